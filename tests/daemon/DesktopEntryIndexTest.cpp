/*
 * Checks how an index of desktop entries maps an executable's resolved path, or a desktop
 * identifier, to a name, identifier and icon. The test writes five small files into a temporary
 * directory, builds the index over it and queries both lookups.
 */
#include "platform/DesktopEntryIndex.h"

#include <climits>
#include <cstdlib>

#include <gtest/gtest.h>

#include "DaemonTestSupport.h"
#include "support/TempDir.h"

using namespace ferrow::test;
using ferrow::platform::DesktopEntryIndex;

namespace {

TEST(DesktopEntryIndexTest, NamesComeFromTheEntryWhoseProgramIsTheExecutable) {
    TempDir dir;
    auto apps = dir / "applications";
    std::filesystem::create_directories(apps);
    // The bare sh has to be found through the program directories given to the index, and the
    // plain Name is expected rather than Name[de].
    writeFile(apps / "org.example.Shell.desktop",
              "[Desktop Entry]\nName=Example Shell\nName[de]=Beispiel\nExec=sh -c true %U\nIcon=utilities-terminal\n");
    writeFile(apps / "quoted.desktop", "[Desktop Entry]\nName=Quoted Cat\nExec=\"/bin/cat\" --flag\n");
    writeFile(apps / "other-group.desktop", "[Desktop Action x]\nName=Action\nExec=/bin/ls\n");
    writeFile(apps / "missing.desktop", "[Desktop Entry]\nName=Missing\nExec=/no/such/program\n");
    writeFile(apps / "notes.txt", "[Desktop Entry]\nName=Not an entry\nExec=/bin/ls\n");

    DesktopEntryIndex index({apps, dir / "absent"}, {"/bin", "/usr/bin"});
    // /bin/sh is often a link, so the query uses its resolved target.
    EXPECT_EQ(index.find(canonical("/bin/sh")),
              (DesktopEntryIndex::Entry{"Example Shell", "org.example.Shell", "utilities-terminal"}));
    EXPECT_EQ(index.find(canonical("/bin/cat")), (DesktopEntryIndex::Entry{"Quoted Cat", "quoted", ""}));
    // Two files name /bin/ls, but one has no [Desktop Entry] group and the other does not end in
    // .desktop.
    EXPECT_FALSE(index.find(canonical("/bin/ls")));
    // By desktop identifier, also for an entry whose program is not installed.
    EXPECT_EQ(index.findByDesktopId("org.example.Shell"),
              (DesktopEntryIndex::Entry{"Example Shell", "org.example.Shell", "utilities-terminal"}));
    EXPECT_EQ(index.findByDesktopId("missing"), (DesktopEntryIndex::Entry{"Missing", "missing", ""}));
    EXPECT_FALSE(index.findByDesktopId("other-group"));
}

}  // namespace
