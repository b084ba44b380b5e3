#include "app/ui/shell/SceneGraphChoice.h"

#include <gtest/gtest.h>

#include <filesystem>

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
        EXPECT_EQ(SceneGraphChoice::drawsInSoftware(true, [&] { return QString::fromLatin1(c.renderer); }), c.software)
            << c.renderer;
    }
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
    ferrow::test::writeText(dir.path() / "card0", "");
    EXPECT_FALSE(SceneGraphChoice::hasRenderNode(devices));
    ferrow::test::writeText(dir.path() / "renderD128", "");
    EXPECT_TRUE(SceneGraphChoice::hasRenderNode(devices));
    EXPECT_FALSE(SceneGraphChoice::hasRenderNode(devices + QStringLiteral("/missing")));
}

// Each render node with the device and driver behind it, and the platform:
// another GPU, driver or platform is another fingerprint.
TEST(SceneGraphChoiceTest, TheFingerprintNamesEachRenderNodesDeviceAndDriver) {
    namespace fs = std::filesystem;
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
    EXPECT_EQ(first, QStringLiteral("xcb;renderD128=") + QString::fromStdString(fs::canonical(pci).string()) +
                         QStringLiteral(":i915"));
    EXPECT_NE(fingerprint("wayland"), first);
    fs::remove(pci / "driver");
    fs::create_directory_symlink(dir.path() / "drivers" / "xe", pci / "driver");
    EXPECT_NE(fingerprint("xcb"), first);
    EXPECT_EQ(SceneGraphChoice::renderNodeFingerprint(QStringLiteral("xcb"),
                                                      QString::fromStdString((dir.path() / "none").string())),
              QStringLiteral("xcb"));
}

// The renderer is asked once per fingerprint and remembered; a damaged or
// foreign file, or another fingerprint, asks again; no answer is not kept.
TEST(SceneGraphChoiceTest, TheRendererIsAskedOncePerFingerprint) {
    ferrow::test::TempDir dir;
    const QString file = QString::fromStdString((dir.path() / "opengl-renderer.json").string());
    int asked = 0;
    QString answer = QStringLiteral("llvmpipe (LLVM 15.0.6, 256 bits)");
    const auto ask = [&] {
        ++asked;
        return answer;
    };
    EXPECT_EQ(SceneGraphChoice::rememberedRenderer(file, QStringLiteral("a"), ask), answer);
    EXPECT_EQ(SceneGraphChoice::rememberedRenderer(file, QStringLiteral("a"), ask), answer);
    EXPECT_EQ(asked, 1);
    answer = QStringLiteral("Mesa Intel(R) UHD Graphics 620");
    EXPECT_EQ(SceneGraphChoice::rememberedRenderer(file, QStringLiteral("b"), ask), answer);
    EXPECT_EQ(asked, 2);
    ferrow::test::writeText(dir.path() / "opengl-renderer.json", "{\"fingerprint\": \"b\", \"rend");
    EXPECT_EQ(SceneGraphChoice::rememberedRenderer(file, QStringLiteral("b"), ask), answer);
    EXPECT_EQ(asked, 3);
    answer.clear();
    EXPECT_EQ(SceneGraphChoice::rememberedRenderer(file, QStringLiteral("c"), ask), QString());
    EXPECT_EQ(SceneGraphChoice::rememberedRenderer(file, QStringLiteral("c"), ask), QString());
    EXPECT_EQ(asked, 5);
}
