#include "app/ui/shell/SceneGraphChoice.h"

#include <gtest/gtest.h>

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
