/*
 * Tests how SceneGraphChoice decides between Qt Quick's software renderer and OpenGL, and how it
 * avoids asking for the OpenGL renderer's name more often than needed. The decision takes a render
 * node flag and a callback that yields the name; the remembered name is stored in a file under a
 * fingerprint string made from the platform, the render nodes and the OpenGL stack. The device
 * trees, library folders and cache files are built in temporary directories passed in as
 * arguments, so those tests don't depend on the machine's GPU. Counters in the callbacks show
 * whether the question was really asked. The last test looks at the running process instead, and
 * so depends on the libraries it has loaded.
 */
#include "app/ui/shell/SceneGraphChoice.h"

#include <gtest/gtest.h>

#include <QDir>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "support/FileContents.h"
#include "support/TempDir.h"

using ferrow::app::SceneGraphChoice;

// OpenGL through a software rasterizer is drawn by Qt Quick's software
// renderer instead; without a GPU's render node OpenGL is not even asked.
TEST(SceneGraphChoiceTest, SoftwareWhereOpenGlCanOnlyBeASoftwareRasterizer) {
    struct Case {
        const char* renderer;
        bool software;
    };
    // The AMD name contains "LLVM 15.0.6" just as the llvmpipe one does, yet counts as hardware,
    // so a match on "LLVM" alone would be wrong. An empty name, meaning no answer, does not count
    // as software either.
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Mesa DRI swrast", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false},
        {"NVIDIA GeForce GTX 1650/PCIe/SSE2", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SceneGraphChoice::isSoftwareRasterizer(QString::fromLatin1(c.renderer)), c.software) << c.renderer;
        // With a render node present, the verdict must be the same as that of the name check
        // alone.
        EXPECT_EQ(SceneGraphChoice::drawsInSoftware(true, [&] { return QString::fromLatin1(c.renderer); }), c.software)
            << c.renderer;
    }
    // The callback would name a hardware GPU, so a true result here can only come from the missing
    // render node; the counter staying at 0 shows the callback was not run.
    int asked = 0;
    EXPECT_TRUE(SceneGraphChoice::drawsInSoftware(false, [&] {
        ++asked;
        return QStringLiteral("Mesa Intel(R) UHD Graphics 620");
    }));
    EXPECT_EQ(asked, 0);
}

TEST(SceneGraphChoiceTest, ARenderNodeIsOneNamedRenderD) {
    ferrow::test::TempDir dir;
    const QString devices = QString::fromStdString(dir.path().string());
    EXPECT_FALSE(SceneGraphChoice::hasRenderNode(devices));
    // A card node alone is not enough: with only card0 the answer stays false, and it turns true
    // once renderD128 stands beside it.
    ferrow::test::writeText(dir.path() / "card0", "");
    EXPECT_FALSE(SceneGraphChoice::hasRenderNode(devices));
    ferrow::test::writeText(dir.path() / "renderD128", "");
    EXPECT_TRUE(SceneGraphChoice::hasRenderNode(devices));
    // A folder that does not exist reads as having no render node, not as an error.
    EXPECT_FALSE(SceneGraphChoice::hasRenderNode(devices + QStringLiteral("/missing")));
}

// Each render node with the device and driver behind it, and the platform:
// another GPU, driver or platform is another fingerprint.
TEST(SceneGraphChoiceTest, TheFingerprintNamesEachRenderNodesDeviceAndDriver) {
    namespace fs = std::filesystem;
    // A small copy of the layout Linux uses: dev holds the node, drm/renderD128/device links to
    // the PCI device's directory, and that directory's driver link points at a directory named
    // after the driver.
    ferrow::test::TempDir dir;
    const fs::path dev = dir.path() / "dev";
    const fs::path drm = dir.path() / "drm";
    const fs::path pci = dir.path() / "devices" / "0000:00:02.0";
    fs::create_directories(dev);
    fs::create_directories(drm / "renderD128");
    fs::create_directories(pci);
    fs::create_directories(dir.path() / "drivers" / "i915");
    fs::create_directories(dir.path() / "drivers" / "xe");
    ferrow::test::writeText(dev / "renderD128", "");
    fs::create_directory_symlink(pci, drm / "renderD128" / "device");
    fs::create_directory_symlink(dir.path() / "drivers" / "i915", pci / "driver");
    const auto fingerprint = [&](const char* platform) {
        return SceneGraphChoice::renderNodeFingerprint(QString::fromLatin1(platform),
                                                       QString::fromStdString(dev.string()),
                                                       QString::fromStdString(drm.string()));
    };
    const QString first = fingerprint("xcb");
    // The device appears as its resolved path, hence canonical() here, which also resolves links
    // in the temporary directory's own path. The result has the form
    // "xcb;renderD128=<path>/devices/0000:00:02.0:i915", the driver being the last part of its
    // link's target.
    EXPECT_EQ(first, QStringLiteral("xcb;renderD128=") + QString::fromStdString(fs::canonical(pci).string()) +
                         QStringLiteral(":i915"));
    EXPECT_NE(fingerprint("wayland"), first);
    // The old link has to go first, since creating a symlink over an existing name fails. The
    // device path stays the same, so only the driver's name can make the next fingerprint differ.
    fs::remove(pci / "driver");
    fs::create_directory_symlink(dir.path() / "drivers" / "xe", pci / "driver");
    EXPECT_NE(fingerprint("xcb"), first);
    // Without a device folder the platform stands alone, with no trailing separator.
    EXPECT_EQ(SceneGraphChoice::renderNodeFingerprint(QStringLiteral("xcb"),
                                                      QString::fromStdString((dir.path() / "none").string())),
              QStringLiteral("xcb"));
}

// The renderer is asked once per fingerprint and remembered; a damaged or
// foreign file, or another fingerprint, asks again; no answer is not kept.
TEST(SceneGraphChoiceTest, TheRendererIsAskedOncePerFingerprint) {
    ferrow::test::TempDir dir;
    const QString file = QString::fromStdString((dir.path() / "opengl-renderer.json").string());
    // Running total of questions: 1 after two calls for "a", 2 after "b", 3 after the damaged
    // file, 5 after two calls for "c".
    int asked = 0;
    QString answer = QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)");
    const auto ask = [&] {
        ++asked;
        return answer;
    };
    EXPECT_EQ(SceneGraphChoice::rememberedRenderer(file, QStringLiteral("a"), ask), answer);
    EXPECT_EQ(SceneGraphChoice::rememberedRenderer(file, QStringLiteral("a"), ask), answer);
    EXPECT_EQ(asked, 1);
    // The answer changes along with the fingerprint, so returning the name remembered for "a"
    // would fail the comparison as well as the count.
    answer = QStringLiteral("Mesa Intel(R) UHD Graphics 620");
    EXPECT_EQ(SceneGraphChoice::rememberedRenderer(file, QStringLiteral("b"), ask), answer);
    EXPECT_EQ(asked, 2);
    // Cut off in the middle of a key, though the fingerprint "b" is still legible: a matching
    // fingerprint in a file that does not parse must not be enough.
    ferrow::test::writeText(dir.path() / "opengl-renderer.json", "{\"fingerprint\": \"b\", \"rend");
    EXPECT_EQ(SceneGraphChoice::rememberedRenderer(file, QStringLiteral("b"), ask), answer);
    EXPECT_EQ(asked, 3);
    // An empty answer is returned as it is but not remembered, so both calls for "c" ask, taking
    // the count from 3 to 5.
    answer.clear();
    EXPECT_EQ(SceneGraphChoice::rememberedRenderer(file, QStringLiteral("c"), ask), QString());
    EXPECT_EQ(SceneGraphChoice::rememberedRenderer(file, QStringLiteral("c"), ask), QString());
    EXPECT_EQ(asked, 5);
}

// The remembered renderer is kept only while the user-space OpenGL stack
// stays the same: a driver or GL library replaced by a package, one added
// or removed, or a variable that picks another driver asks again; a file
// that is none of the stack's changes nothing.
TEST(SceneGraphChoiceTest, TheGlStackIsPartOfTheFingerprint) {
    namespace fs = std::filesystem;
    ferrow::test::TempDir dir;
    const fs::path lib = dir.path() / "lib";
    fs::create_directories(lib / "dri");
    ferrow::test::writeText(lib / "libEGL.so.1.1.0", "egl");
    fs::create_symlink("libEGL.so.1.1.0", lib / "libEGL.so.1");
    ferrow::test::writeText(lib / "libGLX_mesa.so.0.0.0", "glx mesa 22.3.6");
    ferrow::test::writeText(lib / "dri" / "iris_dri.so", "mesa 22.3.6");
    // Both driver names share one file at first. Replacing iris_dri.so by rename later detaches
    // it, leaving swrast_dri.so on the old file, so the append to that one is a change of its own.
    fs::create_hard_link(lib / "dri" / "iris_dri.so", lib / "dri" / "swrast_dri.so");
    const QStringList folders{QString::fromStdString(lib.string())};
    const QString initial = SceneGraphChoice::glStackFingerprint(folders);
    // Two readings of an unchanged tree must agree, or the differences checked below would prove
    // nothing.
    ASSERT_EQ(SceneGraphChoice::glStackFingerprint(folders), initial);

    // Writes the new file beside the old one and renames it over, so the name ends up on a
    // different file. "mesa 22.3.6" and "mesa 22.3.7" have the same length, so size alone would
    // not reveal that upgrade.
    const auto replace = [](const fs::path& file, const std::string& text) {
        const fs::path next = file.string() + ".dpkg-new";
        ferrow::test::writeText(next, text);
        fs::rename(next, file);
    };
    struct Case {
        const char* change;
        std::function<void()> apply;
        bool asksAgain;
    };
    // The order matters: the changes pile up in one tree, and later entries work on what earlier
    // ones left, such as the swrast_dri.so that is first appended to and then removed.
    const Case cases[] = {
        {"an unrelated library added", [&] { ferrow::test::writeText(lib / "libfoo.so.1", "x"); }, false},
        {"a file that is no driver in dri/", [&] { ferrow::test::writeText(lib / "dri" / "README", "x"); }, false},
        {"the driver replaced by an upgrade", [&] { replace(lib / "dri" / "iris_dri.so", "mesa 22.3.7"); }, true},
        {"the driver's size changed in place",
         [&] { std::ofstream(lib / "dri" / "swrast_dri.so", std::ios::app) << "patched"; }, true},
        {"the vendor library's time changed",
         [&] {
             // Moves the time a day back with content and size untouched, so an older time must
             // count as a change just as a newer one would.
             fs::last_write_time(lib / "libGLX_mesa.so.0.0.0",
                                 fs::last_write_time(lib / "libGLX_mesa.so.0.0.0") - std::chrono::hours(24));
         },
         true},
        {"the dispatch library behind its link replaced", [&] { replace(lib / "libEGL.so.1.1.0", "egl 1.7"); }, true},
        {"another vendor's library installed",
         [&] { ferrow::test::writeText(lib / "libGLX_nvidia.so.0", "nv"); }, true},
        {"Mesa's gallium library installed", [&] { ferrow::test::writeText(lib / "libgallium-24.2.so", "g"); }, true},
        {"a driver removed", [&] { fs::remove(lib / "dri" / "swrast_dri.so"); }, true},
        {"a variable that picks the driver", [&] { qputenv("GALLIUM_DRIVER", "llvmpipe"); }, true},
    };
    // Each step is compared with the one before it, not with the initial state; otherwise every
    // step after the first real change would seem to differ.
    QString before = initial;
    for (const Case& c : cases) {
        c.apply();
        const QString after = SceneGraphChoice::glStackFingerprint(folders);
        EXPECT_EQ(after != before, c.asksAgain) << c.change;
        before = after;
    }
    // The environment belongs to the whole process, so the variable would otherwise reach the
    // fingerprints below and later tests.
    qunsetenv("GALLIUM_DRIVER");

    // The renderer remembered for the old stack is asked again for the new one.
    const QString file = QString::fromStdString((dir.path() / "opengl-renderer.json").string());
    int asked = 0;
    const auto ask = [&] {
        ++asked;
        return QStringLiteral("Mesa Intel(R) UHD Graphics 620");
    };
    // Computed afresh at each call, so the replacement below shows up in the third call while the
    // first two agree and ask just once.
    const auto fingerprint = [&] { return QStringLiteral("xcb;gl=") + SceneGraphChoice::glStackFingerprint(folders); };
    SceneGraphChoice::rememberedRenderer(file, fingerprint(), ask);
    SceneGraphChoice::rememberedRenderer(file, fingerprint(), ask);
    EXPECT_EQ(asked, 1);
    replace(lib / "dri" / "iris_dri.so", "mesa 24.2.8");
    SceneGraphChoice::rememberedRenderer(file, fingerprint(), ask);
    EXPECT_EQ(asked, 2);
}

// The folders are those of the OpenGL libraries this process links (Qt's
// GUI library links libEGL and libGLX here), where the drivers sit beside them.
TEST(SceneGraphChoiceTest, TheGlLibrariesAreFoundWhereThisProcessLoadedThem) {
    const QStringList folders = SceneGraphChoice::glLibraryDirectories();
    ASSERT_FALSE(folders.isEmpty());
    bool found = false;
    for (const QString& folder : folders) {
        EXPECT_TRUE(QDir(folder).isAbsolute()) << folder.toStdString();
        // One folder holding any of these libraries is enough, whereas the absolute path is
        // required of each folder.
        found = found || !QDir(folder).entryList({QStringLiteral("libEGL.so*"), QStringLiteral("libGLX.so*"),
                                                  QStringLiteral("libQt6Gui.so*")})
                              .isEmpty();
    }
    EXPECT_TRUE(found) << folders.join(QLatin1Char(' ')).toStdString();
}
