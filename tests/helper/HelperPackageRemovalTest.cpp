#include "HelperFixture.h"

#include <set>

using namespace ferrow::test;

namespace {

// A fixture package install: dpkg's file list of the ferrow package names the
// application, and a recording systemd-run stands in for the transient unit.
class HelperPackageRemovalTest : public HelperFixture {
protected:
    void SetUp() override {
        HelperFixture::SetUp();
        if (IsSkipped()) return;
        writeScript(root / "usr/bin/systemd-run", "#!/bin/sh\necho \"$*\" >> '" + (state / "systemd-run.log").string() + "'\n");
        writeAll(root / "var/lib/dpkg/info/ferrow.list",
                 "/.\n/usr\n/usr/lib\n/usr/lib/ferrow\n/usr/lib/ferrow/Ferrow\n/usr/lib/ferrow/FerrowDaemon\n");
        for (const char* file : {"FerrowDaemon", "FerrowUpdater"}) writeAll(root / "usr/lib/ferrow" / file, "binary");
        for (const char* name : {"config.json", "daemon-config.json", "stats.db", "blocklist-v4.bin", "exceptions.json",
                                 "query-logs.mmap"}) {
            writeAll(support() / name, "x");
        }
        writeAll(root / "var/log/tolvane-daemon.log", "log");
    }

    std::set<std::string> supportFiles() const {
        std::set<std::string> names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(support(), error)) names.insert(entry.path().filename().string());
        return names;
    }
    std::vector<std::string> transientUnits() const { return lines(readAll(state / "systemd-run.log")); }
};

}  // namespace

// Each level leaves the support folder as the keep-list says and ends with
// the package's removal as a transient unit: purge at complete removal,
// remove otherwise. The program files are left to dpkg.
TEST_F(HelperPackageRemovalTest, EachLevelRemovesThePackageThroughATransientUnit) {
    struct Case {
        int retention;
        std::set<std::string> kept;
        std::string command;
    };
    const std::string prefix = "--unit=ferrow-package-removal --collect --quiet --on-active=5 /usr/bin/dpkg ";
    const std::vector<Case> cases = {
        {0, {}, prefix + "--purge ferrow"},
        {1, {"config.json", "daemon-config.json"}, prefix + "--remove ferrow"},
        {2, {"config.json", "daemon-config.json", "stats.db", "blocklist-v4.bin", "exceptions.json"},
         prefix + "--remove ferrow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("retention " + std::to_string(c.retention));
        fs::remove_all(root);
        fs::remove_all(state);
        SetUp();
        auto ran = helper("uninstall", json{{"retention", c.retention}, {"appPath", "/usr/lib/ferrow/Ferrow"}}.dump());
        ASSERT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(transientUnits(), std::vector<std::string>{c.command});
        if (c.retention == 0) {
            EXPECT_FALSE(fs::exists(support()));
        } else {
            EXPECT_EQ(supportFiles(), c.kept);
        }
        EXPECT_FALSE(fs::exists(root / "var/log/tolvane-daemon.log"));
        for (const char* kept : {"usr/lib/ferrow/Ferrow", "usr/lib/ferrow/FerrowDaemon", "usr/lib/ferrow/FerrowUpdater"}) {
            EXPECT_TRUE(fs::exists(root / kept)) << kept;
        }
        const auto calls = changingCalls();
        EXPECT_EQ(std::find(calls.begin(), calls.end(), "disable ferrow-daemon.service"), calls.end());
    }
}

// Program files the package does not list (or no package at all) are
// removed by the helper itself, with no transient unit.
TEST_F(HelperPackageRemovalTest, UnpackagedFilesAreRemovedDirectly) {
    for (const std::string list : {"", "/usr/lib/ferrow/FerrowDaemon\n/usr/lib/ferrow/Ferrow.old\n"}) {
        SCOPED_TRACE(list);
        fs::remove_all(root);
        fs::remove_all(state);
        SetUp();
        if (list.empty()) {
            fs::remove(root / "var/lib/dpkg/info/ferrow.list");
        } else {
            writeAll(root / "var/lib/dpkg/info/ferrow.list", list);
        }
        auto ran = helper("uninstall", json{{"retention", 1}, {"appPath", "/usr/lib/ferrow/Ferrow"}}.dump());
        ASSERT_EQ(ran.status, 0) << ran.err;
        EXPECT_TRUE(transientUnits().empty());
        EXPECT_FALSE(fs::exists(root / "usr/lib/ferrow/Ferrow"));
        EXPECT_FALSE(fs::exists(root / "usr/lib/ferrow/FerrowDaemon"));
    }
}
