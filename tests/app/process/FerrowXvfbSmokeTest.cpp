#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <cerrno>
#include <csignal>
#include <memory>
#include <optional>
#include <vector>

#include "support/FileMode.h"
#include "support/TempDir.h"
#include "support/TestProcess.h"
#include "FerrowLaunch.h"

using namespace std::chrono_literals;
using ferrow::test::changeLimit;
using ferrow::test::startLimit;
using ferrow::test::TestProcess;

namespace {

constexpr auto xvfbStartLimit = 60s;
const char* xvfbPath = "/usr/bin/Xvfb";

// Whether `pixel` is `color`, give or take rounding in the renderer.
bool near(QRgb pixel, QRgb color) {
    return std::abs(qRed(pixel) - qRed(color)) <= 4 && std::abs(qGreen(pixel) - qGreen(color)) <= 4 &&
           std::abs(qBlue(pixel) - qBlue(color)) <= 4;
}

// The distinct colours of every other pixel (a blank picture has a handful).
int colourCount(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y) & 0xFFFFFF);
    }
    return static_cast<int>(colours.size());
}

// The sidebar of the main window drawn at `origin` in `image` (its size
// `size`): how much of it is the sidebar's background, how many pixels the
// selected item's sage mark holds, and the mark's mean height in the window.
struct SidebarFigures {
    int background = 0;
    int strip = 0;
    int marks = 0;
    double markHeight = 0;
};

SidebarFigures sidebarFigures(const QImage& image, QPoint origin, QSize size) {
    // The appearance from the window's own background (its header's corner),
    // not from whatever the page draws in the middle.
    const bool dark = qGray(image.pixel(origin + QPoint(4, 4))) < 128;
    const QRgb sidebarBackground = dark ? qRgb(0x2B, 0x2D, 0x31) : qRgb(0xFF, 0xFF, 0xFF);
    const QRgb sage = dark ? qRgb(0x70, 0xC3, 0x95) : qRgb(0x1F, 0x6B, 0x40);
    SidebarFigures figures;
    double heights = 0;
    for (int y = 130; y < size.height() - 40; ++y) {
        for (int x = 0; x < 180; ++x, ++figures.strip) {
            const QRgb pixel = image.pixel(origin.x() + x, origin.y() + y);
            figures.background += near(pixel, sidebarBackground);
            if (near(pixel, sage)) {
                ++figures.marks;
                heights += y;
            }
        }
    }
    if (figures.marks > 0) figures.markHeight = heights / figures.marks;
    return figures;
}

// Where the window's header (the logo and the name, the same on every page)
// shows on the screen, if it does.
std::optional<QPoint> locate(const QImage& screen, const QImage& window) {
    const QRect header(8, 8, std::min(300, window.width() - 16), 64);
    std::vector<QPoint> samples;
    for (int y = header.top(); y <= header.bottom(); y += 3) {
        for (int x = header.left(); x <= header.right(); x += 5) samples.emplace_back(x, y);
    }
    for (int top = 0; top + window.height() <= screen.height(); ++top) {
        for (int left = 0; left + window.width() <= screen.width(); ++left) {
            bool same = true;
            for (const QPoint& sample : samples) {
                if (!near(screen.pixel(left + sample.x(), top + sample.y()), window.pixel(sample))) {
                    same = false;
                    break;
                }
            }
            if (same) return QPoint(left, top);
        }
    }
    return std::nullopt;
}

// The real Ferrow on a private X server: set-up completed, its folders in a
// temporary directory, no session bus.
class FerrowXvfbSmokeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(xvfbPath)) GTEST_SKIP() << "Xvfb is not installed (apt-get install xvfb)";
        for (const char* name : {"runtime", "state", "support", "run"}) std::filesystem::create_directories(dir / name);
        std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
        ferrow::test::writeText(dir / "state" / "preferences.json", R"({"hasCompletedSetup": true})");

        TestProcess::Options xvfb;
        xvfb.arguments = {xvfbPath, "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x800x24"};
        xvfb.outputFile = dir / "xvfb.out";
        display = std::make_unique<TestProcess>(xvfb);
        // -displayfd writes the display number and a newline once it accepts clients.
        ASSERT_TRUE(ferrow::test::waitUntil(
            [&] {
                const std::string out = display->output();
                const size_t digit = out.find_first_of("0123456789");
                if (digit == std::string::npos) return false;
                const size_t end = out.find_first_not_of("0123456789", digit);
                if (end == std::string::npos || out[end] != '\n') return false;
                displayName = ":" + out.substr(digit, end - digit);
                return true;
            },
            changeLimit))
            << display->output();
    }

    std::unique_ptr<TestProcess> start(const std::string& name, std::vector<std::string> arguments = {}) {
        TestProcess::Options options = ferrow::test::ferrowLaunch(dir.path(), name, arguments);
        options.environment["QT_QPA_PLATFORM"] = "xcb";
        options.environment["DISPLAY"] = displayName;
        // No session bus, and none autolaunched on the display either.
        options.environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (dir / "no-bus").string();
        options.unsetEnvironment = {"WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP"};
        return std::make_unique<TestProcess>(options);
    }

    // What the X server shows: a screenshot of its root window.
    QImage grabScreen() {
        TestProcess::Options options;
        const std::filesystem::path file = dir / "screen.png";
        std::filesystem::remove(file);
        options.arguments = {FERROW_ROOT_WINDOW_GRAB, file.string()};
        options.environment = {{"DISPLAY", displayName}, {"XDG_RUNTIME_DIR", (dir / "grab-runtime").string()}};
        options.outputFile = dir / "grab.log";
        std::filesystem::create_directories(dir / "grab-runtime");
        std::filesystem::permissions(dir / "grab-runtime", std::filesystem::perms::owner_all);
        TestProcess grab(options);
        if (!grab.waitForExit(changeLimit) || grab.exitCode() != 0) {
            ADD_FAILURE() << "no screenshot of the screen: " << grab.output();
            return {};
        }
        return QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB32);
    }

    // Processes other than the test's own whose command line names the temporary folder.
    std::vector<std::string> processesOnOurFolders() {
        std::vector<std::string> found;
        const std::string folder = dir.path().string();
        std::error_code error;
        for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end;
             entry.increment(error)) {
            const std::string pid = entry->path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
            if (display && pid == std::to_string(display->pid())) continue;
            std::string commandLine = ferrow::test::readText(entry->path() / "cmdline");
            for (char& c : commandLine) c = c ? c : ' ';
            if (commandLine.find(folder) != std::string::npos) found.push_back(pid + ": " + commandLine);
        }
        return found;
    }

    ferrow::test::TempDir dir;
    std::unique_ptr<TestProcess> display;
    std::string displayName;
};

}  // namespace

TEST_F(FerrowXvfbSmokeTest, ShowsTheMainWindowAnswersADeepLinkAndQuitsCleanly) {
    const std::filesystem::path shots = dir / "shots";
    auto app = start("app", {"--screenshot-dir", shots.string()});
    ASSERT_TRUE(app->waitForOutput("Screenshot of the main window saved to", xvfbStartLimit)) << app->output();
    ASSERT_TRUE(app->waitForOutput("Screenshot of the popover saved to", xvfbStartLimit)) << app->output();

    // The main window drew its content: many colours, and the sidebar's
    // background with the selected item's sage mark down its left side.
    QImage image(QString::fromStdString((shots / "main-window.png").string()));
    ASSERT_FALSE(image.isNull());
    image = image.convertToFormat(QImage::Format_RGB32);
    ASSERT_GE(image.width(), 640);
    ASSERT_GE(image.height(), 500);
    EXPECT_GT(colourCount(image), 200) << colourCount(image) << " colours: the main window looks blank";
    const SidebarFigures inWindow = sidebarFigures(image, QPoint(0, 0), image.size());
    EXPECT_GT(inWindow.background, inWindow.strip / 2)
        << inWindow.background << " of " << inWindow.strip << ": the sidebar's background is missing";
    EXPECT_GE(inWindow.marks, 150) << inWindow.marks << " pixels: the selected sidebar item's colour is missing";
    QImage popover(QString::fromStdString((shots / "popover.png").string()));
    EXPECT_FALSE(popover.isNull());

    // A second launch with a link hands it over and the first opens that page.
    auto link = start("link", {"ferrow://account"});
    ASSERT_TRUE(link->waitForExit(startLimit)) << link->output();
    EXPECT_EQ(link->exitCode(), 0) << link->output();
    ASSERT_TRUE(app->waitForOutput("Deep link path: account", changeLimit)) << app->output();

    // On the screen itself (the X server's root window): the main window in
    // front, not blank, its sidebar's colours, and the selected item now the
    // account's (its mark moved from where the first page's was).
    QImage screen;
    std::optional<QPoint> origin;
    SidebarFigures onScreen;
    const bool shown = ferrow::test::waitUntil(
        [&] {
            screen = grabScreen();
            if (screen.isNull()) return false;
            origin = locate(screen, image);
            if (!origin) return false;
            onScreen = sidebarFigures(screen, *origin, image.size());
            return onScreen.background > onScreen.strip / 2 && onScreen.marks >= 150 &&
                   std::abs(onScreen.markHeight - inWindow.markHeight) > 40;
        },
        changeLimit);
    ASSERT_FALSE(screen.isNull());
    ASSERT_TRUE(origin) << "the main window is not on the screen";
    EXPECT_TRUE(shown) << "sidebar background " << onScreen.background << " of " << onScreen.strip << ", mark "
                       << onScreen.marks << " pixels at height " << onScreen.markHeight << " (first page's at "
                       << inWindow.markHeight << ")";
    EXPECT_GT(colourCount(screen), 200) << colourCount(screen) << " colours: the screen looks blank";

    app->signal(SIGTERM);
    ASSERT_TRUE(app->waitForExit(changeLimit)) << app->output();
    EXPECT_EQ(app->exitCode(), 0) << app->output();
    // Nothing of its process group is left, nor any process on its folders.
    errno = 0;
    EXPECT_EQ(::kill(-app->pid(), 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_TRUE(processesOnOurFolders().empty()) << processesOnOurFolders().front();
    // No socket, lock or port file left behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "runtime"))
        << std::filesystem::directory_iterator(dir / "runtime")->path();
    const QJsonObject saved = QJsonDocument::fromJson(QByteArray::fromStdString(
                                                          ferrow::test::readText(dir / "state" / "preferences.json")))
                                  .object();
    EXPECT_EQ(saved.value("app.selectedTab").toString(), "account");
}

// Qt Quick's default on this display: without a GPU's render node OpenGL
// could only be a software rasterizer, so the software renderer draws, and
// the window is drawn all the same.
TEST_F(FerrowXvfbSmokeTest, WithoutAGpuTheSoftwareRendererDrawsTheWindows) {
    if (std::filesystem::exists("/dev/dri")) {
        for (const auto& entry : std::filesystem::directory_iterator("/dev/dri")) {
            if (entry.path().filename().string().rfind("renderD", 0) == 0) GTEST_SKIP() << "this machine has a GPU";
        }
    }
    const std::filesystem::path shots = dir / "shots";
    TestProcess::Options options = ferrow::test::ferrowLaunch(dir.path(), "default", {"--screenshot-dir", shots.string()});
    options.environment["QT_QPA_PLATFORM"] = "xcb";
    options.environment["DISPLAY"] = displayName;
    options.environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (dir / "no-bus").string();
    // Qt Quick left to its default (OpenGL where it can).
    options.environment.erase("QT_QUICK_BACKEND");
    options.unsetEnvironment = {"WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "QT_QUICK_BACKEND", "QSG_RHI_BACKEND"};
    TestProcess app(options);
    ASSERT_TRUE(app.waitForOutput("Screenshot of the main window saved to", xvfbStartLimit)) << app.output();
    EXPECT_NE(app.output().find("Drawing with Qt Quick's software renderer (no GPU"), std::string::npos) << app.output();
    QImage image(QString::fromStdString((shots / "main-window.png").string()));
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(colourCount(image.convertToFormat(QImage::Format_RGB32)), 200);
    app.signal(SIGTERM);
    ASSERT_TRUE(app.waitForExit(changeLimit)) << app.output();
    EXPECT_EQ(app.exitCode(), 0) << app.output();
}
