// Filtering, categories, user lists, exception choices, the blocklist format,
// the status getters and config.json kept repaired and announced.
// Through DaemonService, as every connection reaches them.

#include "DaemonServiceFixture.h"

namespace {

// Adds nothing to the fixture; the separate type gives these tests a suite name of their own.
struct ProtectionSettingsTest : DaemonServiceFixture {};

}  // namespace

// With the lock on and no PIN passed, the system may switch filtering on, but switching it off
// takes two things at once: the trusted network flag in the shared configuration and a Wi-Fi
// reading that shows the trusted network at that moment. The steps below take away one or the
// other before granting both. Each reply is checked together with the stored value, so a refusal
// cannot hide a write that went through.
TEST_F(ProtectionSettingsTest, SystemInitiatedSkipsTheLockOnlyToEnableOrOnATrustedNetwork) {
    enableParentalControl("1234");
    // Connected before it is added with the PIN: while locked, a network trusted by its name alone
    // does not count until it is confirmed with the PIN on that network.
    wifi.connect({{"Home", "aa:00:00:00:00:02"}});
    ASSERT_EQ(outcome([&](auto r) { service->addTrustedNetwork("Home", std::nullopt, "1234", r); }),
              Outcome(true, std::nullopt));
    auto setFiltering = [&](bool enabled) {
        return outcome([&](auto r) { service->setFilteringEnabled(enabled, true, std::nullopt, r); });
    };
    EXPECT_EQ(setFiltering(true), Outcome(true, std::nullopt));
    EXPECT_TRUE(sharedConfig.reload().filteringEnabled);
    EXPECT_FALSE(sharedConfig.reload().userWantsFilteringEnabled.has_value());  // not manual

    // Refused although Home is connected, because the trusted network flag has not been set yet.
    EXPECT_EQ(setFiltering(false), Outcome(false, lockedText));
    EXPECT_TRUE(sharedConfig.reload().filteringEnabled);

    // A trusted flag left from earlier does not switch off away from that network.
    sharedConfig.setTrustedNetworkActive(true);
    wifi.connect({{"School", "aa:00:00:00:00:01"}});
    EXPECT_EQ(setFiltering(false), Outcome(false, lockedText));
    // The caller gets the general lock text; the network and access point that caused the refusal
    // are found in the log.
    EXPECT_TRUE(captured.sink->contains(
        "systemInitiated not honoured while locked: the connected Wi-Fi network is 'School' (aa:00:00:00:00:01)"));
    // A Wi-Fi state that cannot be read counts as untrusted while locked, so losing the system bus
    // does not open the lock.
    wifi.unavailable("no system bus");
    EXPECT_EQ(setFiltering(false), Outcome(false, lockedText));
    EXPECT_TRUE(sharedConfig.reload().filteringEnabled);

    // The flag has stayed set since before the School step, so the reading alone turns the refusal
    // into a success.
    wifi.connect({{"Home", "aa:00:00:00:00:02"}});
    EXPECT_EQ(setFiltering(false), Outcome(true, std::nullopt));
    EXPECT_FALSE(sharedConfig.reload().filteringEnabled);
}

// wasManuallyPaused follows manual switches: off sets it and on clears it. A system-initiated
// switch changes filteringEnabled and leaves the pause as it is, so the user's own choice can
// still be told from an automatic one.
TEST_F(ProtectionSettingsTest, ManualSwitchRecordsTheManualPauseSystemSwitchKeepsIt) {
    // No lock is set for the first three switches, so both kinds pass without a PIN and differ
    // just in what they record.
    auto setFiltering = [&](bool enabled, bool systemInitiated) {
        return outcome([&](auto r) { service->setFilteringEnabled(enabled, systemInitiated, std::nullopt, r); });
    };
    ASSERT_EQ(setFiltering(false, false), Outcome(true, std::nullopt));
    EXPECT_TRUE(sharedConfig.reload().wasManuallyPaused);
    EXPECT_FALSE(sharedConfig.reload().filteringEnabled);
    // The system's switch on keeps the user's pause on record.
    ASSERT_EQ(setFiltering(true, true), Outcome(true, std::nullopt));
    EXPECT_TRUE(sharedConfig.reload().wasManuallyPaused);
    ASSERT_EQ(setFiltering(true, false), Outcome(true, std::nullopt));
    EXPECT_FALSE(sharedConfig.reload().wasManuallyPaused);
    EXPECT_TRUE(sharedConfig.reload().filteringEnabled);
    // A refused switch leaves it as it was.
    enableParentalControl("1234");
    // A manual switch off without a PIN is turned down by the lock. If the pause were recorded
    // before that check, the flag would read true here.
    ASSERT_EQ(setFiltering(false, false), Outcome(false, lockedText));
    EXPECT_FALSE(sharedConfig.reload().wasManuallyPaused);
}

// Two obstacles make the saves fail: a directory at the temporary path of the daemon's own
// configuration, then a directory in place of the lock file of config.json. Each setter has to
// report the failure, and the observed notifications have to stay silent, since listeners would
// otherwise reload settings that were never stored.
TEST_F(ProtectionSettingsTest, FailedWritesReplyFailureAndPostNothing) {
    std::promise<void> posted;
    notifications.observe(DarwinNotificationCenter::Name::userListsChanged, [&] { posted.set_value(); });
    // A directory cannot be opened as a file for writing, not even by root, whom file permissions
    // would not stop. The failure is therefore the same whichever user runs the tests.
    std::filesystem::create_directories(AtomicFile::temporaryPath(configService.configPath()));
    EXPECT_EQ(outcome([&](auto r) { service->setUserAllowlist({"a.example"}, std::nullopt, r); }),
              Outcome(false, writeFailed));
    // This failure also has to leave the lock off: the setters below pass no PIN and expect the
    // write error, not the lock text.
    EXPECT_EQ(outcome([&](auto r) { service->enableParentalControl("1234", r); }), Outcome(false, writeFailed));

    // config.json cannot be changed while its lock cannot be taken.
    std::filesystem::remove(support / "config.json.lock");
    // A plain file of this name would make create_directories throw, hence the removal first,
    // which is no error when there is nothing to remove.
    std::filesystem::create_directories(support / "config.json.lock");
    EXPECT_EQ(outcome([&](auto r) { service->setFilteringEnabled(true, false, std::nullopt, r); }),
              Outcome(false, writeFailed));
    EXPECT_EQ(outcome([&](auto r) { service->setEnabledCategories({"gambling"}, std::nullopt, std::nullopt, r); }),
              Outcome(false, writeFailed));
    EXPECT_EQ(outcome([&](auto r) { service->setBlocklistFormatVersion(3, r); }), Outcome(false, writeFailed));
    // Atomic because an observer may be called on another thread than the one that reads the flag.
    std::atomic<bool> levelPosted{false};
    notifications.observe(DarwinNotificationCenter::Name::loggingLevelChanged, [&] { levelPosted = true; });
    EXPECT_EQ(outcome([&](auto r) { service->setLoggingLevel(2, r); }), Outcome(false, writeFailed));
    // Notifications may arrive after the reply, so their absence can be judged only after a pause.
    // These 300 ms cover levelPosted too, which is read once they are over.
    EXPECT_EQ(posted.get_future().wait_for(300ms), std::future_status::timeout);
    EXPECT_FALSE(levelPosted);
}

// The observers read the configuration file at the moment they are notified. Finding the new value
// in that copy proves the order: a listener that reloads on the notification must not see the old
// settings.
TEST_F(ProtectionSettingsTest, ListChangesArePostedAfterTheSave) {
    // A promise takes one value and throws on a second, so each of the two notifications may come
    // once in this test.
    std::promise<std::string> lists;
    std::promise<std::string> exceptions;
    notifications.observe(DarwinNotificationCenter::Name::userListsChanged,
                          [&] { lists.set_value(readFile(configService.configPath())); });
    notifications.observe(DarwinNotificationCenter::Name::exceptionsChanged,
                          [&] { exceptions.set_value(readFile(configService.configPath())); });
    // Stored exactly as sent: duplicates and case kept.
    ASSERT_EQ(outcome([&](auto r) { service->setUserBlocklist({"B.example", "b.example", "b.example"}, std::nullopt, r); }),
              Outcome(true, std::nullopt));
    // Asking for the future after the call is no race: the promise keeps its value when the
    // notification came first.
    auto listsFuture = lists.get_future();
    ASSERT_EQ(listsFuture.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(DaemonConfig::decode(listsFuture.get()).userBlocklist,
              (std::vector<std::string>{"B.example", "b.example", "b.example"}));
    // Enabled against a default of false departs from the default, which is what puts the
    // identifier on the opted-in list.
    ASSERT_EQ(outcome([&](auto r) { service->setExceptionBundle("whatsapp", true, false, std::nullopt, r); }),
              Outcome(true, std::nullopt));
    auto exceptionsFuture = exceptions.get_future();
    ASSERT_EQ(exceptionsFuture.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(DaemonConfig::decode(exceptionsFuture.get()).exceptionBundlesOptedIn,
              std::vector<std::string>{"whatsapp"});
}

// A choice is stored only where it differs from the bundle's default: off against a default of on
// goes to the opted-out list, on against off to the opted-in list. Returning to the default
// removes the entry, so an untouched bundle and a restored one look the same on disk.
TEST_F(ProtectionSettingsTest, ExceptionChoicesFollowTheBundleDefault) {
    auto set = [&](const std::string& id, bool enabled, bool defaultEnabled) {
        return outcome([&](auto r) { service->setExceptionBundle(id, enabled, defaultEnabled, std::nullopt, r); });
    };
    // The reply passes the opted-out list first and the opted-in list second; the pair keeps that
    // order.
    auto preferences = [&] {
        std::pair<std::vector<std::string>, std::vector<std::string>> result;
        service->getExceptionPreferences([&](auto out, auto in) { result = {out, in}; });
        return result;
    };
    EXPECT_EQ(preferences(), (std::pair<std::vector<std::string>, std::vector<std::string>>{}));
    ASSERT_TRUE(set("whatsapp", false, true).first);
    ASSERT_TRUE(set("linkedin-embeds", true, false).first);
    ASSERT_TRUE(set("meta-graph", false, true).first);
    // Sent as whatsapp, then meta-graph, but read back in alphabetical order.
    EXPECT_EQ(preferences().first, (std::vector<std::string>{"meta-graph", "whatsapp"}));
    EXPECT_EQ(preferences().second, std::vector<std::string>{"linkedin-embeds"});

    // The same three bundles, now each set to its own default. Both lists run empty, and an empty
    // list is left out of the file.
    ASSERT_TRUE(set("whatsapp", true, true).first);
    ASSERT_TRUE(set("meta-graph", true, true).first);
    ASSERT_TRUE(set("linkedin-embeds", false, false).first);
    EXPECT_FALSE(stored().exceptionBundlesOptedIn.has_value());  // absent, not []
    EXPECT_FALSE(stored().exceptionBundlesOptedOut.has_value());

    std::string before = readFile(configService.configPath());
    // Each identifier breaks the accepted form in one way: a capital letter, no characters at all,
    // an underscore, 65 characters, a line break.
    for (const std::string& bad : std::vector<std::string>{"Meta", "", "a_b", std::string(65, 'a'), "evil\nline"}) {
        EXPECT_EQ(set(bad, true, false), Outcome(false, "Invalid input provided")) << bad;
    }
    // Comparing the whole file shows that a refused identifier causes no write at all, not even
    // one with the same settings.
    EXPECT_EQ(readFile(configService.configPath()), before);
    EXPECT_TRUE(captured.sink->contains("setExceptionBundle called: evil\nline enabled=true default=false"));
}

// An identifier is accepted when it is a known key or when the installed manifest names it. Others
// are dropped and logged while the call still succeeds, so one unknown category does not block the
// rest of a selection.
TEST_F(ProtectionSettingsTest, CategoriesAreCheckedAgainstTheKnownKeysAndTheInstalledManifest) {
    auto setCategories = [&](std::vector<std::string> ids) {
        return outcome([&](auto r) { service->setEnabledCategories(ids, std::nullopt, std::nullopt, r); });
    };
    // Of three identifiers one is stored: futureCategory is unknown at this point, and the
    // repeated gambling collapses because the keys form a set.
    EXPECT_EQ(setCategories({"gambling", "futureCategory", "gambling"}), Outcome(true, std::nullopt));
    EXPECT_EQ(sharedConfig.reload().enabledCategoryKeys, std::set<std::string>{"gambling"});
    EXPECT_FALSE(sharedConfig.reload().basePresetId.has_value());
    EXPECT_TRUE(captured.sink->contains(LogLevel::error, "ERROR: Unknown category ID: futureCategory"));

    ferrow::format::V4Manifest manifest;
    manifest.categories = {"futureCategory"};
    // The service is not restarted after this write, so the manifest has to be looked up when the
    // call comes in, not once at start.
    writeFile(support / ferrow::format::V4Manifest::fileName, manifest.encode());
    EXPECT_EQ(outcome([&](auto r) { service->setEnabledCategories({"futureCategory"}, "myPreset", std::nullopt, r); }),
              Outcome(true, std::nullopt));
    EXPECT_EQ(sharedConfig.reload().enabledCategoryKeys, std::set<std::string>{"futureCategory"});
    EXPECT_EQ(sharedConfig.reload().basePresetId, "myPreset");
    // Only known categories are reported back.
    std::vector<std::string> reported;
    // The manifest lets futureCategory into the stored set, but does not make it known to this
    // getter, so the reply is empty although a key is stored.
    service->getEnabledCategories([&](auto keys) { reported = keys; });
    EXPECT_TRUE(reported.empty());

    // A manifest that cannot be decoded names nothing. The request then contains no acceptable
    // identifier, and the successful call replaces the earlier selection with an empty set.
    writeFile(support / ferrow::format::V4Manifest::fileName, "{broken");
    EXPECT_EQ(setCategories({"futureCategory"}), Outcome(true, std::nullopt));
    EXPECT_TRUE(sharedConfig.reload().enabledCategoryKeys.empty());
    EXPECT_TRUE(captured.sink->contains(LogLevel::error, "ERROR: Failed to decode V4 manifest at "));

    // A manifest larger than any real one is not read: it names nothing.
    manifest.categories.assign(ferrow::format::V4Manifest::maxFileBytes / 16 + 1, "futureCategory");
    writeFile(support / ferrow::format::V4Manifest::fileName, manifest.encode());
    // Checks the setup itself: should the encoding ever become shorter, the test would otherwise
    // pass without reaching the size limit.
    ASSERT_GT(std::filesystem::file_size(support / ferrow::format::V4Manifest::fileName),
              ferrow::format::V4Manifest::maxFileBytes);
    EXPECT_EQ(setCategories({"futureCategory"}), Outcome(true, std::nullopt));
    EXPECT_TRUE(sharedConfig.reload().enabledCategoryKeys.empty());
}

TEST_F(ProtectionSettingsTest, StatusAndStatisticsComeFromBothFiles) {
    P::Status status;
    service->getStatus([&](auto s) { status = s; });
    // The daemon reports the product's version.
    P::Status expected;
    expected.daemonVersion = ferrow::daemon::DaemonService::version;
    // Before anything is configured the status equals a default one except for the version, so the
    // comparison covers the other fields as well.
    EXPECT_EQ(status, expected);
    P::BlocklistStats stats;
    service->getBlocklistStats([&](auto s) { stats = s; });
    EXPECT_EQ(stats.totalDomains, 0);
    EXPECT_FALSE(stats.lastUpdated.has_value());

    enableParentalControl("1234");
    // The lock is set through the service, while these two go straight to the shared
    // configuration; the next status has to combine both sources.
    sharedConfig.enableFiltering(true);
    sharedConfig.updateBlocklistMetadata(1234);
    service->getStatus([&](auto s) { status = s; });
    EXPECT_TRUE(status.filteringEnabled);
    EXPECT_TRUE(status.parentalControlEnabled);
    EXPECT_TRUE(status.extensionActive);
    EXPECT_EQ(status.blockedCount, 0);
    service->getBlocklistStats([&](auto s) { stats = s; });
    EXPECT_EQ(stats.totalDomains, 1234);
    EXPECT_TRUE(stats.lastUpdated.has_value());
    EXPECT_EQ(stats.categories.size(), 3u);
}

// getStatus is asked every few seconds: an unreadable stats.db is logged
// once per interval, the next line counting those held back.
TEST_F(ProtectionSettingsTest, AnUnreadableStatisticsDatabaseIsLoggedOncePerInterval) {
    // A run of 'x' has no SQLite header, so the file exists but cannot be read as a database.
    writeFile(support / "stats.db", std::string(8192, 'x'));
    // The reader and the service below take their time from the test clock, so an interval passes
    // by moving clock.now and nothing has to wait.
    ferrow::shared::StatsDatabase reader(support, captured.logger, clock.function(),
                                         ferrow::shared::StatsDatabase::defaultQueryLogRowLimit,
                                         ferrow::shared::StatsDatabase::Role::reader);
    // A second service beside the fixture's, this one with a statistics reader. It holds a pointer
    // to that reader and is declared after it, so it is destroyed first.
    auto withStatistics = std::make_unique<DaemonService>(
        configService, auth, *attempts, sharedConfig, &notifications, flusher, captured.log,
        support / ferrow::format::V4Manifest::fileName, clock.function(),
        DaemonService::Services{nullptr, nullptr, nullptr, &wifi, &reader});
    auto warnings = [&] {
        std::vector<std::string> lines;
        for (const auto& message : captured.sink->messages()) {
            if (message.find("Cannot read today's counts from stats.db") != std::string::npos) lines.push_back(message);
        }
        return lines;
    };
    for (int call = 0; call < 5; ++call) {
        P::Status status;
        // Starts at a value no count can have: a 0 afterwards was put there by the reply.
        status.blockedCount = -1;
        withStatistics->getStatus([&](auto s) { status = s; });
        EXPECT_EQ(status.blockedCount, 0);
        // The five calls fall at 0, 1, 2, 3 and 4 seconds. The first is logged and four are held
        // back; the clock then stands at 5.
        clock.now += 1s;
    }
    EXPECT_EQ(warnings().size(), 1u);
    // Now 35 seconds after the first warning, which is past the interval. The next call logs again
    // and reports the four lines held back.
    clock.now += 30s;
    withStatistics->getStatus([](auto) {});
    ASSERT_EQ(warnings().size(), 2u);
    EXPECT_EQ(warnings().back(),
              "WARN: Cannot read today's counts from stats.db; reporting 0 blocked and 0 allowed (repeated 4 times)");
}

TEST_F(ProtectionSettingsTest, FormatVersionIsStoredAndAnnounced) {
    std::promise<void> posted;
    // A second post would throw from set_value, so the refused version 5 has to stay silent and
    // version 3 may announce itself once.
    notifications.observe(DarwinNotificationCenter::Name::blocklistUpdated, [&] { posted.set_value(); });
    SharedConfig::Config current;
    current.configVersion = 2;  // an installed configuration, past its read migration
    sharedConfig.writeConfig(current);
    EXPECT_EQ(outcome([&](auto r) { service->setBlocklistFormatVersion(5, r); }),
              Outcome(false, "Unsupported blocklist format version: 5"));
    EXPECT_EQ(outcome([&](auto r) { service->setBlocklistFormatVersion(3, r); }), Outcome(true, std::nullopt));
    EXPECT_EQ(sharedConfig.reload().blocklistFormatVersion, 3);
    EXPECT_EQ(posted.get_future().wait_for(5s), std::future_status::ready);
}

// Whoever asked (the application, ferrowctl, a stale request), every write
// that changes what the proxy and the content filter enforce is announced by
// the daemon itself.
TEST_F(ProtectionSettingsTest, EveryWriteOfWhatIsEnforcedIsAnnounced) {
    using N = DarwinNotificationCenter::Name;
    // One setter and the notification its success must cause.
    struct Write {
        const char* notification;
        std::function<void(P::OutcomeReply)> call;
    };
    // Both user lists share one notification. A new setter of an enforced setting needs a row
    // here, or nothing in this test notices that its announcement is missing.
    const std::vector<Write> writes = {
        {N::filteringStateChanged, [&](auto r) { service->setFilteringEnabled(true, false, std::nullopt, r); }},
        {N::categoriesChanged, [&](auto r) { service->setEnabledCategories({"gambling"}, "custom", std::nullopt, r); }},
        {N::userListsChanged, [&](auto r) { service->setUserBlocklist({"blocked.example"}, std::nullopt, r); }},
        {N::userListsChanged, [&](auto r) { service->setUserAllowlist({"allowed.example"}, std::nullopt, r); }},
        {N::exceptionsChanged, [&](auto r) { service->setExceptionBundle("meta-login", false, true, std::nullopt, r); }},
        {N::appRulesChanged, [&](auto r) { service->setAppRule("/usr/bin/app", "blockAll", std::nullopt, r); }},
        {N::loggingLevelChanged, [&](auto r) { service->setLoggingLevel(1, r); }},
        {N::blocklistUpdated, [&](auto r) { service->setBlocklistFormatVersion(4, r); }},
    };
    PostCounter posts(notifications);
    for (const auto& write : writes) {
        SCOPED_TRACE(write.notification);
        // Read again before each call, so the post caused by the blocklist row cannot pass for the
        // one the allowlist row owes.
        const int before = posts.of(write.notification);
        EXPECT_EQ(outcome(write.call), Outcome(true, std::nullopt));
        EXPECT_TRUE(posts.cameAfter(write.notification, before));
    }
    // A restarted daemon announces everything once.
    std::map<std::string, int> before;
    // Counted before the restart, so the posts caused by the setters above do not stand in for
    // those of the restarted daemon.
    for (const char* name : DarwinNotificationCenter::allNames) before[name] = posts.of(name);
    restart();
    service->announceSettings();
    for (const auto& write : writes) EXPECT_TRUE(posts.cameAfter(write.notification, before[write.notification]));
}

// The daemon's record follows the switch and the categories of config.json,
// whoever changed them, so that it can stand in for a damaged file.
TEST_F(ProtectionSettingsTest, TheDaemonsRecordFollowsFilteringAndCategories) {
    ASSERT_EQ(outcome([&](auto r) { service->setFilteringEnabled(true, false, std::nullopt, r); }),
              Outcome(true, std::nullopt));
    ASSERT_EQ(outcome([&](auto r) { service->setEnabledCategories({"gambling", "adultContent"}, "strict", std::nullopt, r); }),
              Outcome(true, std::nullopt));
    EXPECT_TRUE(stored().filteringEnabled);
    // Sent as gambling, adultContent and recorded in sorted order.
    EXPECT_EQ(stored().enabledCategories, (std::vector<std::string>{"adultContent", "gambling"}));
    EXPECT_EQ(stored().activePresetId, "strict");

    // Another writer (the helper while the daemon was away) switched it off.
    SharedConfig other(support, captured.logger);
    other.disableFiltering(true);
    service->reconcileSharedConfig();
    EXPECT_FALSE(stored().filteringEnabled);
    // The other writer touched the switch alone, so the recorded categories have to survive the
    // reconciliation.
    EXPECT_EQ(stored().enabledCategories, (std::vector<std::string>{"adultContent", "gambling"}));
}

// When config.json cannot be used, the switch and the categories come back from the daemon's
// record, the damaged bytes are kept under another name, and both settings are announced so that
// listeners drop what they read from the damaged file.
TEST_F(ProtectionSettingsTest, ADamagedSharedConfigIsRepairedAndAnnounced) {
    using N = DarwinNotificationCenter::Name;
    // These two calls fill the record the repair draws on; without them there would be nothing to
    // tell restored values from defaults.
    ASSERT_EQ(outcome([&](auto r) { service->setFilteringEnabled(true, false, std::nullopt, r); }),
              Outcome(true, std::nullopt));
    ASSERT_EQ(outcome([&](auto r) { service->setEnabledCategories({"gambling"}, std::nullopt, std::nullopt, r); }),
              Outcome(true, std::nullopt));
    PostCounter posts(notifications);
    const int filteringBefore = posts.of(N::filteringStateChanged);
    const int categoriesBefore = posts.of(N::categoriesChanged);
    // Well-formed JSON, but a number stands where the categories belong. That damages the file as
    // a whole: its readable filteringEnabled of false is not believed either, and the recorded
    // true wins.
    writeFile(support / "config.json", R"({"filteringEnabled": false, "enabledCategories": 3})");
    service->reconcileSharedConfig();
    // A new instance reads what is on disk, independent of anything sharedConfig holds in memory.
    auto repaired = SharedConfig(support, captured.logger).reloadFromFile();
    ASSERT_TRUE(repaired);
    EXPECT_TRUE(repaired->filteringEnabled);
    EXPECT_EQ(repaired->enabledCategoryKeys, std::set<std::string>{"gambling"});
    EXPECT_TRUE(posts.cameAfter(N::filteringStateChanged, filteringBefore));
    EXPECT_TRUE(posts.cameAfter(N::categoriesChanged, categoriesBefore));
    EXPECT_TRUE(captured.sink->contains("config.json was damaged and has been repaired"));
    bool keptAside = false;
    // The end of the name is not fixed, so the copy is searched for by its prefix and recognised
    // by holding the damaged text byte for byte.
    for (const auto& entry : std::filesystem::directory_iterator(support)) {
        if (entry.path().filename().string().starts_with("config.json.corrupt-")) {
            keptAside = readFile(entry.path()) == R"({"filteringEnabled": false, "enabledCategories": 3})";
        }
    }
    EXPECT_TRUE(keptAside);
    // The record still says on: the repair changed nothing there.
    EXPECT_TRUE(stored().filteringEnabled);
}
