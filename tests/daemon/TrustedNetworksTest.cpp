// Trusted networks, reports of the current one and the end of trust.
// Through DaemonService, as every connection reaches them.

#include "DaemonServiceFixture.h"

namespace {

// Adds nothing to the fixture but gives these tests their own suite name. GoogleTest builds a new
// fixture object for each test, so lists, flags and read counts kept in its members start afresh
// each time.
struct TrustedNetworksTest : DaemonServiceFixture {};

}  // namespace

TEST_F(TrustedNetworksTest, TrustedNetworkListAndReports) {
    // The last argument before the reply is the PIN, left out here because parental control is not
    // enabled in this test.
    auto add = [&](const std::string& ssid, std::optional<std::string> bssid) {
        return outcome([&](auto r) { service->addTrustedNetwork(ssid, bssid, std::nullopt, r); });
    };
    // Counts the replies because the callback must run exactly once and before
    // reportCurrentNetwork returns; the result is read straight after the call. The reported BSSID
    // "aa:bb" differs from the stored "11:22" on purpose: while unlocked it does not affect trust.
    auto report = [&](const std::string& ssid) {
        bool trusted = false;
        int replies = 0;
        service->reportCurrentNetwork(ssid, "aa:bb", false, [&](bool value, std::optional<std::string> message) {
            trusted = value;
            EXPECT_FALSE(message);
            ++replies;
        });
        EXPECT_EQ(replies, 1);
        return trusted;
    };
    EXPECT_EQ(add("Home", "11:22"), Outcome(true, std::nullopt));
    // Names alone decide what a duplicate is, so another BSSID does not make a second entry. The
    // list read below still shows "11:22", which means the refused call changed nothing.
    EXPECT_EQ(add("Home", "33:44"), Outcome(false, "Network 'Home' is already in the trusted list"));
    EXPECT_EQ(add("Office", std::nullopt), Outcome(true, std::nullopt));
    std::vector<P::TrustedNetwork> listed;
    service->getTrustedNetworks([&](auto networks) { listed = networks; });
    EXPECT_EQ(listed, (std::vector<P::TrustedNetwork>{{"Home", true, "11:22"}, {"Office", true, std::nullopt}}));

    EXPECT_TRUE(report("Home"));
    // A report does more than answer the caller: it also writes its result to the shared flag. The
    // flag is true here and goes back to false after the report of the disabled entry.
    EXPECT_TRUE(sharedConfig.reload().trustedNetworkActive);
    EXPECT_EQ(outcome([&](auto r) { service->setTrustedNetworkEnabled("Home", false, std::nullopt, r); }),
              Outcome(true, std::nullopt));
    EXPECT_FALSE(report("Home"));  // stored but disabled
    EXPECT_FALSE(sharedConfig.reload().trustedNetworkActive);
    EXPECT_FALSE(report("home"));  // case-sensitive
    EXPECT_EQ(outcome([&](auto r) { service->setTrustedNetworkEnabled("Nowhere", true, std::nullopt, r); }),
              Outcome(false, "Network 'Nowhere' not found in trusted list"));

    // Two entries of one SSID, as only an edited file can hold.
    DaemonConfig config = stored();
    config.trustedNetworks.push_back({"Home", std::nullopt, false});
    ASSERT_TRUE(configService.saveConfig(config));
    EXPECT_EQ(outcome([&](auto r) { service->setTrustedNetworkEnabled("Home", true, std::nullopt, r); }),
              Outcome(true, std::nullopt));
    // The list is now Home, Office, Home at indexes 0, 1 and 2, with both Home entries disabled.
    // Enabling by name changes the first match only, so index 0 is on and index 2 stays off.
    EXPECT_TRUE(stored().trustedNetworks[0].enabled);
    EXPECT_FALSE(stored().trustedNetworks[2].enabled);
    EXPECT_EQ(outcome([&](auto r) { service->removeTrustedNetwork("Home", std::nullopt, r); }),
              Outcome(true, std::nullopt));
    // Removal differs from enabling: it drops every entry of that name, so of the three only
    // Office is left.
    EXPECT_EQ(stored().trustedNetworks, (std::vector<ferrow::shared::TrustedNetworkConfig>{{"Office", std::nullopt, true}}));
    // Removing an unknown name counts as success, since the wanted state already holds, while
    // enabling an unknown name is an error.
    EXPECT_EQ(outcome([&](auto r) { service->removeTrustedNetwork("Unknown", std::nullopt, r); }),
              Outcome(true, std::nullopt));

    // The flag has to be set first, or the check after clearTrustedNetworkFlag would pass even if
    // that call did nothing.
    ASSERT_TRUE(report("Office"));
    EXPECT_EQ(outcome([&](auto r) { service->clearTrustedNetworkFlag(r); }), Outcome(true, std::nullopt));
    EXPECT_FALSE(sharedConfig.reload().trustedNetworkActive);
    EXPECT_EQ(outcome([&](auto r) { service->networkHeartbeat("Office", r); }), Outcome(true, std::nullopt));
    // Without parental control the name decides: no Wi-Fi reading, no access point stored.
    EXPECT_EQ(wifi.reads, 0);
    EXPECT_TRUE(stored().trustedNetworks[0].accessPoints.empty());
}

TEST_F(TrustedNetworksTest, WhileLockedOnlyNetworksAddedUnderParentalControlAreTrusted) {
    auto report = [&](const std::string& ssid) {
        bool trusted = false;
        service->reportCurrentNetwork(ssid, std::nullopt, false, [&](bool value, auto) { trusted = value; });
        return trusted;
    };
    // Added before parental control existed, for example by the child.
    ASSERT_EQ(outcome([&](auto r) { service->addTrustedNetwork("Hotspot", std::nullopt, std::nullopt, r); }),
              Outcome(true, std::nullopt));
    enableParentalControl("1234");  // locked from the start
    EXPECT_FALSE(report("Hotspot"));
    EXPECT_FALSE(sharedConfig.reload().trustedNetworkActive);
    // The log line tells which rule refused the report. It is the missing approval that counts
    // here, not the Wi-Fi reading, and the entry itself is still stored and enabled.
    EXPECT_TRUE(captured.sink->contains("Network 'Hotspot' was not added under parental control; not trusted while locked"));

    // The reading has to be in place before the call with the PIN, because that call stores the
    // access points seen at that moment and the report below is compared with them.
    wifi.connect({{"Home", "aa:00:00:00:00:01"}});
    ASSERT_EQ(outcome([&](auto r) { service->addTrustedNetwork("Home", std::nullopt, "1234", r); }),
              Outcome(true, std::nullopt));
    EXPECT_TRUE(report("Home"));
    // Enabling it again with the PIN, on it, approves the older entry.
    wifi.connect({{"Hotspot", "aa:00:00:00:00:02"}});
    ASSERT_EQ(outcome([&](auto r) { service->setTrustedNetworkEnabled("Hotspot", true, "1234", r); }),
              Outcome(true, std::nullopt));
    EXPECT_TRUE(report("Hotspot"));
    // The entry must be removed first, since adding a name that is already listed is refused.
    // Added again with the PIN, it passes as a new network.
    ASSERT_EQ(outcome([&](auto r) { service->removeTrustedNetwork("Hotspot", "1234", r); }), Outcome(true, std::nullopt));
    ASSERT_EQ(outcome([&](auto r) { service->addTrustedNetwork("Hotspot", std::nullopt, "1234", r); }),
              Outcome(true, std::nullopt));

    // Unlocked, every enabled trusted network counts.
    ASSERT_TRUE(validate("1234"));
    ASSERT_EQ(unlock(), Outcome(true, std::nullopt));
    DaemonConfig config = stored();
    // Written straight into the configuration, this entry has neither approval nor access points.
    // While locked it would be refused as Hotspot was at the start; unlocked, its name and enabled
    // flag are enough.
    config.trustedNetworks.push_back({"Edited", std::nullopt, true});
    ASSERT_TRUE(configService.saveConfig(config));
    EXPECT_TRUE(report("Edited"));
}

// While locked, a report is trusted only when the daemon's own reading of the
// Wi-Fi devices shows that network on an access point it read when the
// network was trusted with the PIN (and the one named, where one is).
TEST_F(TrustedNetworksTest, WhileLockedATrustReportNeedsTheDaemonsOwnWifiReading) {
    using Reading = ferrow::platform::WifiNetworkReader::Reading;
    const std::string homeAP = "AA:BB:CC:00:00:01";
    // A reading holds whether it could be taken, the connected networks as name and access point,
    // and the error text when it failed. "Connected to nothing" is {true, {}, {}} and differs from
    // "could not read", which is {false, {}, text}.
    const Reading onHome{true, {{"Home", homeAP}}, {}};
    // Each row uses two readings: whenTrusted is active while the network is added with the PIN,
    // and reading while it is reported. An empty logLine means that the log is not checked for
    // that row.
    struct Row {
        std::string name;
        Reading reading;
        std::optional<std::string> reportedBssid;
        std::optional<std::string> storedBssid;
        bool trusted;
        std::string logLine;
        // What the daemon read when the parent trusted the network with the PIN.
        Reading whenTrusted;
    };
    // The rows differ from the first one mostly in a single point. In "a BSSID a client sent" the
    // client stores :02 while the daemon reads :01, so only :01 is confirmed and a later reading
    // of :02 is refused. In "a hotspot named like the stored access point" the report and the
    // reading agree on :02, which still does not help, because agreement cannot replace
    // confirmation.
    const std::vector<Row> rows = {
        {"on the network", {true, {{"Home", homeAP}}, {}}, homeAP, std::nullopt, true, "Network 'Home' is TRUSTED",
         onHome},
        {"on the network, no BSSID reported", {true, {{"Home", homeAP}}, {}}, std::nullopt, std::nullopt, true, "",
         onHome},
        {"BSSIDs in other case", {true, {{"Home", "aa:bb:cc:00:00:01"}}, {}}, homeAP, homeAP, true, "", onHome},
        // Protection pauses for the whole machine: the other device is on a network that is not trusted.
        {"second Wi-Fi device on the network", {true, {{"School", "AA:00:00:00:00:09"}, {"Home", homeAP}}, {}},
         homeAP, std::nullopt, false,
         "Network 'Home' not trusted while locked: another Wi-Fi device is connected to 'School' "
         "(AA:00:00:00:00:09), which is not a trusted network",
         onHome},
        {"second Wi-Fi device on the same access point", {true, {{"Home", homeAP}, {"Home", homeAP}}, {}}, homeAP,
         std::nullopt, true, "", onHome},
        {"reported from elsewhere", {true, {{"School", "AA:00:00:00:00:09"}}, {}}, homeAP, std::nullopt, false,
         "Network 'Home' not trusted while locked: the connected Wi-Fi network is 'School' (AA:00:00:00:00:09)", onHome},
        {"no Wi-Fi connected", {true, {}, {}}, homeAP, std::nullopt, false,
         "Network 'Home' not trusted while locked: no Wi-Fi network is connected", onHome},
        {"NetworkManager missing", {false, {}, "NetworkManager did not answer"}, homeAP, std::nullopt, false,
         "Network 'Home' not trusted while locked: cannot read the current Wi-Fi network (NetworkManager did not "
         "answer)",
         onHome},
        {"another access point than reported", {true, {{"Home", "AA:BB:CC:00:00:02"}}, {}}, homeAP, std::nullopt,
         false, "Network 'Home' not trusted while locked: the connected Wi-Fi network is 'Home' (AA:BB:CC:00:00:02)",
         onHome},
        {"a hotspot named like the stored access point", {true, {{"Home", "AA:BB:CC:00:00:02"}}, {}},
         std::string("AA:BB:CC:00:00:02"), homeAP, false, "", onHome},
        {"a BSSID a client sent", {true, {{"Home", "AA:BB:CC:00:00:02"}}, {}}, std::nullopt,
         std::string("AA:BB:CC:00:00:02"), false, "", onHome},
        // The application reports the name alone.
        {"a hotspot named like the network", {true, {{"Home", "AA:BB:CC:00:00:02"}}, {}}, std::nullopt,
         std::nullopt, false,
         "Network 'Home' not trusted while locked: the access point AA:BB:CC:00:00:02 of 'Home' was not confirmed "
         "with the PIN",
         onHome},
        {"trusted away from it, by its name only", {true, {{"Home", homeAP}}, {}}, std::nullopt, std::nullopt, false,
         "Network 'Home' not trusted while locked: 'Home' is trusted by its name only, which counts while locked "
         "once confirmed with the PIN on that network",
         {true, {{"School", "AA:00:00:00:00:09"}}, {}}},
        {"trusted with NetworkManager missing", {true, {{"Home", homeAP}}, {}}, std::nullopt, std::nullopt, false,
         "by its name only", {false, {}, "no system bus"}},
    };
    // Every row gets its own directory, configuration, attempt limiter and service, so no stored
    // network or flag passes to the next row. The log, clock, auth and flusher are shared.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir rowDir;
        ConfigService rowConfig{rowDir / "support", captured.log, clock.function()};
        SharedConfig rowShared{rowDir / "support", captured.logger, nullptr};
        PinAttemptLimiter rowAttempts{rowDir / "support", captured.log, clock.function()};
        FakeWifi rowWifi;
        // The service receives the address of rowWifi, so rowWifi is declared before it and is
        // destroyed after it.
        DaemonService rowService(rowConfig, auth, rowAttempts, rowShared, nullptr, flusher, captured.log,
                                 rowDir / "manifest.json", clock.function(),
                                 DaemonService::Services{nullptr, nullptr, nullptr, &rowWifi});
        auto call = [](auto method) { return outcome(method); };
        ASSERT_EQ(call([&](auto r) { rowService.enableParentalControl("1234", r); }), Outcome(true, std::nullopt));
        // Set after parental control is enabled and before the add, so that the add is made under
        // the PIN and stores the access points of this reading.
        rowWifi.reading = row.whenTrusted;
        ASSERT_EQ(call([&](auto r) { rowService.addTrustedNetwork("Home", row.storedBssid, "1234", r); }),
                  Outcome(true, std::nullopt));
        // Filtering has to be on before the report, or the switch-off at the end of the row would
        // have nothing to change and its check would prove nothing.
        ASSERT_EQ(call([&](auto r) { rowService.setFilteringEnabled(true, true, std::nullopt, r); }),
                  Outcome(true, std::nullopt));
        rowWifi.reading = row.reading;
        // Clears what the setup logged, so a match below can come only from the report.
        captured.sink->clear();
        // Stays empty if the callback never runs, and an empty optional equals neither true nor
        // false, so a missing reply fails the row whichever result it expects.
        std::optional<bool> trusted;
        rowService.reportCurrentNetwork("Home", row.reportedBssid, false, [&](bool value, auto message) {
            trusted = value;
            EXPECT_FALSE(message);
        });
        EXPECT_EQ(trusted, row.trusted);
        EXPECT_EQ(rowShared.reload().trustedNetworkActive, row.trusted);
        if (!row.logLine.empty()) {
            EXPECT_TRUE(captured.sink->contains(row.logLine)) << row.logLine;
        }
        // What the report decided is what a system-initiated switch-off gets.
        EXPECT_EQ(call([&](auto r) { rowService.setFilteringEnabled(false, true, std::nullopt, r); }),
                  row.trusted ? Outcome(true, std::nullopt) : Outcome(false, lockedText));
        // A trusted report lets the switch-off through and filtering ends up off. In "no Wi-Fi
        // connected", for example, the call returns lockedText and filtering stays on.
        EXPECT_EQ(rowShared.reload().filteringEnabled, !row.trusted);
    }
}

// Trusting a network under parental control stores the access points of it
// that the daemon itself reads then (a client's BSSID is not taken for one);
// enabling it again with the PIN on another one adds that one. Access points
// stored without the parent's approval give way to those read at it.
TEST_F(TrustedNetworksTest, TrustUnderParentalControlStoresTheAccessPointsTheDaemonReads) {
    using AccessPoints = std::vector<std::string>;
    auto report = [&](const std::string& ssid) {
        bool trusted = false;
        service->reportCurrentNetwork(ssid, std::nullopt, false, [&](bool value, auto) { trusted = value; });
        return trusted;
    };
    // Enabling an entry that is already enabled is how a network is confirmed again. The PIN is a
    // parameter so that the same call can be tried without it.
    auto confirm = [&](const std::string& ssid, std::optional<std::string> pin) {
        return outcome([&](auto r) { service->setTrustedNetworkEnabled(ssid, true, pin, r); });
    };
    // Returns the text "not listed" for a missing network, so that it cannot be mistaken for a
    // listed one with no access points.
    auto accessPointsOf = [&](const std::string& ssid) {
        std::vector<P::TrustedNetwork> listed;
        service->getTrustedNetworks([&](auto networks) { listed = networks; });
        for (const auto& network : listed) {
            if (network.ssid == ssid) return network.accessPoints;
        }
        return AccessPoints{"not listed"};
    };
    // Added first, so it is index 0 in the stored list, and added before the PIN exists, so it is
    // not approved. The hand edit further down relies on both.
    ASSERT_EQ(outcome([&](auto r) { service->addTrustedNetwork("Cafe", std::nullopt, std::nullopt, r); }),
              Outcome(true, std::nullopt));
    enableParentalControl("1234");

    wifi.connect({{"School", "aa:00:00:00:00:09"}, {"Home", "aa:00:00:00:00:01"}});
    ASSERT_EQ(outcome([&](auto r) { service->addTrustedNetwork("Home", "aa:00:00:00:00:99", "1234", r); }),
              Outcome(true, std::nullopt));
    // Only the access point read for Home is stored. School's :09 belongs to another name, and :99
    // came from the client, not from the reading.
    EXPECT_EQ(accessPointsOf("Home"), AccessPoints{"aa:00:00:00:00:01"});
    EXPECT_TRUE(captured.sink->contains("Access points of 'Home' trusted while locked: aa:00:00:00:00:01"));

    // Another access point of that name, a second router or a phone's hotspot.
    wifi.connect({{"Home", "AA:00:00:00:00:02"}});
    EXPECT_FALSE(report("Home"));
    // Without the PIN the confirmation is refused, and the next report shows that the refused call
    // did not store :02 either.
    EXPECT_EQ(confirm("Home", std::nullopt), Outcome(false, lockedText));
    EXPECT_FALSE(report("Home"));
    EXPECT_EQ(confirm("Home", "1234"), Outcome(true, std::nullopt));
    EXPECT_TRUE(report("Home"));
    // For an approved entry the new access point is appended and the old one kept, so both routers
    // of a home stay valid. The letters keep the case in which they were read.
    EXPECT_EQ(accessPointsOf("Home"), (AccessPoints{"aa:00:00:00:00:01", "AA:00:00:00:00:02"}));
    // Confirmed away from it, or with no reading, it keeps them.
    wifi.unavailable("no system bus");
    EXPECT_EQ(confirm("Home", "1234"), Outcome(true, std::nullopt));
    // The reading gives :02 in lower case while the list holds it in upper case. The comparison
    // ignores case, so the list stays at two entries, and Cafe's access point is not taken for
    // Home.
    wifi.connect({{"Home", "aa:00:00:00:00:02"}, {"Cafe", "aa:00:00:00:00:07"}});
    EXPECT_EQ(confirm("Home", "1234"), Outcome(true, std::nullopt));
    EXPECT_EQ(accessPointsOf("Home"), (AccessPoints{"aa:00:00:00:00:01", "AA:00:00:00:00:02"}));

    // Added before parental control, with an access point written in by hand.
    DaemonConfig config = stored();
    config.trustedNetworks[0].accessPoints = {"aa:00:00:00:00:66"};
    ASSERT_TRUE(configService.saveConfig(config));
    wifi.connect({{"Cafe", "aa:00:00:00:00:66"}});
    // The stored and the connected access point are the same here, yet the report fails: access
    // points mean nothing while the entry itself is not approved.
    EXPECT_FALSE(report("Cafe"));
    wifi.connect({{"Cafe", "aa:00:00:00:00:07"}});
    EXPECT_EQ(confirm("Cafe", "1234"), Outcome(true, std::nullopt));
    // The first confirmation of an unapproved entry replaces its list, so :66 gives way to :07.
    // Appending, as for Home, would have let the hand-written access point count from now on.
    EXPECT_EQ(accessPointsOf("Cafe"), AccessPoints{"aa:00:00:00:00:07"});
    EXPECT_TRUE(report("Cafe"));
    wifi.connect({{"Cafe", "aa:00:00:00:00:66"}});
    EXPECT_FALSE(report("Cafe"));

    // Unlocked, the name decides.
    ASSERT_TRUE(validate("1234"));
    ASSERT_EQ(unlock(), Outcome(true, std::nullopt));
    // The machine is still on :66, which was refused just before. Only the lock has changed.
    EXPECT_TRUE(report("Cafe"));
}

TEST_F(TrustedNetworksTest, WithoutAWifiReaderReportsAreTrustedOnlyWhileUnlocked) {
    // Replaces the fixture's service before anything else happens, so parental control, the add
    // and the reports all go to a service that has no Wi-Fi reader.
    service = makeService(nullptr);
    enableParentalControl("1234");
    // The PIN is enough to add the network even without a reader. The refusal below therefore
    // comes from the missing reading and not from a failed add.
    ASSERT_EQ(outcome([&](auto r) { service->addTrustedNetwork("Home", std::nullopt, "1234", r); }),
              Outcome(true, std::nullopt));
    auto report = [&] {
        bool trusted = false;
        service->reportCurrentNetwork("Home", std::nullopt, false, [&](bool value, auto) { trusted = value; });
        return trusted;
    };
    EXPECT_FALSE(report());
    EXPECT_TRUE(captured.sink->contains("Network 'Home' not trusted while locked: cannot read the current Wi-Fi network"));
    ASSERT_TRUE(validate("1234"));
    ASSERT_EQ(unlock(), Outcome(true, std::nullopt));
    EXPECT_TRUE(report());
    // The fixture's wifi object still exists but was not given to this service, so its counter
    // must not move.
    EXPECT_EQ(wifi.reads, 0);
}

TEST_F(TrustedNetworksTest, UnlockedReportsDoNotReadTheWifi) {
    ASSERT_EQ(outcome([&](auto r) { service->addTrustedNetwork("Home", std::nullopt, std::nullopt, r); }),
              Outcome(true, std::nullopt));
    // A failing reading makes any dependence on it visible: while locked it would refuse the
    // report, but here the report is trusted and the read count stays at zero.
    wifi.unavailable("no bus");
    bool trusted = false;
    service->reportCurrentNetwork("Home", std::nullopt, false, [&](bool value, auto) { trusted = value; });
    EXPECT_TRUE(trusted);
    EXPECT_EQ(outcome([&](auto r) { service->setFilteringEnabled(false, true, std::nullopt, r); }),
              Outcome(true, std::nullopt));
    EXPECT_EQ(wifi.reads, 0);
}

// Trust ends with the network: while the flag is set, the daemon's own
// reading decides whether the machine is still on an enabled trusted network
// (approved, while locked). A reading that cannot be taken ends trust only
// while locked; a report that arrives during the reading wins.
TEST_F(TrustedNetworksTest, TrustEndsWhenTheDaemonsReadingShowsAnotherNetwork) {
    using Reading = ferrow::platform::WifiNetworkReader::Reading;
    const Reading home{true, {{"Home", "AA:00:00:00:00:01"}}, {}};
    // The field ends is the value expected from endTrustIfLeft, and its opposite is expected in
    // the shared flag afterwards.
    struct Row {
        std::string name;
        bool locked;
        Reading reading;
        bool ends;
        std::string logLine;
    };
    // The same reading can end differently with the lock. A Home network on :66 keeps trust while
    // unlocked, because its name matches, but ends it while locked, because only :01 was read when
    // Home was added with the PIN. A failed reading follows the same split.
    const std::vector<Row> rows = {
        {"still on the network", false, home, false, ""},
        {"on another network", false, {true, {{"School", "AA:00:00:00:00:09"}}, {}}, true,
         "Trusted network left (the connected Wi-Fi network is 'School' (AA:00:00:00:00:09)): trustedNetworkActive "
         "cleared"},
        {"no Wi-Fi", false, {true, {}, {}}, true, "Trusted network left (no Wi-Fi network is connected)"},
        {"NetworkManager away, unlocked", false, {false, {}, "no bus"}, false, ""},
        {"NetworkManager away, locked", true, {false, {}, "no bus"}, true,
         "Trusted network left (cannot read the current Wi-Fi network (no bus))"},
        {"still on the network, locked", true, home, false, ""},
        {"a hotspot of that name, locked", true, {true, {{"Home", "AA:00:00:00:00:66"}}, {}}, true,
         "Trusted network left (the access point AA:00:00:00:00:66 of 'Home' was not confirmed with the PIN)"},
        {"a hotspot of that name, unlocked", false, {true, {{"Home", "AA:00:00:00:00:66"}}, {}}, false, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir rowDir;
        ConfigService rowConfig{rowDir / "support", captured.log, clock.function()};
        SharedConfig rowShared{rowDir / "support", captured.logger, nullptr};
        PinAttemptLimiter rowAttempts{rowDir / "support", captured.log, clock.function()};
        FakeWifi rowWifi;
        // Every row starts on Home, so that locked rows store :01 when the network is added and
        // the first report is trusted.
        rowWifi.reading = home;
        DaemonService rowService(rowConfig, auth, rowAttempts, rowShared, nullptr, flusher, captured.log,
                                 rowDir / "manifest.json", clock.function(),
                                 DaemonService::Services{nullptr, nullptr, nullptr, &rowWifi});
        if (row.locked) {
            ASSERT_EQ(outcome([&](auto r) { rowService.enableParentalControl("1234", r); }), Outcome(true, std::nullopt));
        }
        ASSERT_EQ(outcome([&](auto r) { rowService.addTrustedNetwork("Home", std::nullopt, "1234", r); }),
                  Outcome(true, std::nullopt));
        bool trusted = false;
        rowService.reportCurrentNetwork("Home", std::nullopt, false, [&](bool value, auto) { trusted = value; });
        // Trust has to be active before the reading changes. Without it endTrustIfLeft would
        // return false anyway, and the rows that expect false would pass without testing anything.
        ASSERT_TRUE(trusted);
        rowWifi.reading = row.reading;
        captured.sink->clear();
        EXPECT_EQ(rowService.endTrustIfLeft(), row.ends);
        EXPECT_EQ(rowShared.reload().trustedNetworkActive, !row.ends);
        if (!row.logLine.empty()) {
            EXPECT_TRUE(captured.sink->contains(row.logLine)) << row.logLine;
        }
        if (row.ends) {
            // Once ended, nothing more is read.
            const int reads = rowWifi.reads;
            EXPECT_FALSE(rowService.endTrustIfLeft());
            // The flag is checked before the Wi-Fi is read, so a repeated call costs no reading
            // once trust has ended.
            EXPECT_EQ(rowWifi.reads, reads);
        }
    }
}

TEST_F(TrustedNetworksTest, AReportDuringTheDaemonsReadingWins) {
    ASSERT_EQ(outcome([&](auto r) { service->addTrustedNetwork("Office", std::nullopt, std::nullopt, r); }),
              Outcome(true, std::nullopt));
    bool trusted = false;
    service->reportCurrentNetwork("Office", std::nullopt, false, [&](bool value, auto) { trusted = value; });
    ASSERT_TRUE(trusted);
    // The reading still shows the old network while the application reports the new one.
    struct ReportingWifi : ferrow::platform::WifiNetworkReader {
        // Runs inside the reading, so the report arrives after the reading has begun and before
        // its result is known. This gives the race a fixed order without threads.
        std::function<void()> during;
        Reading activeAccessPoints() override {
            during();
            return Reading{true, {{"Cafe", "AA:00:00:00:00:05"}}, {}};
        }
    } reportingWifi;
    // A second service on the same shared configuration, so it finds the flag that the first one
    // set. The hook is filled in afterwards because it needs this service, and the service needs
    // the reader first.
    auto racing = makeService(&reportingWifi);
    reportingWifi.during = [&] { racing->reportCurrentNetwork("Office", std::nullopt, false, [](bool, auto) {}); };
    // The reading shows only Cafe, which is not a trusted network and would end trust by itself.
    // The report of Office made meanwhile is newer, so the result is false and the flag stays set.
    EXPECT_FALSE(racing->endTrustIfLeft());
    EXPECT_TRUE(sharedConfig.reload().trustedNetworkActive);
}
