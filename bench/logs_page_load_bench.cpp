// The logs page under a steady load, for as long as asked: a writer
// process (standing in for the DNS proxy) fills the query-log ring at
// --rate entries a second (unique names, in batches every 250 ms as the
// proxy's flushes come, each followed by queryLogsUpdated through the
// notification folder of a run directory) and writes the same queries to
// stats.db, while the page's view model follows it as in the application
// (real notification centre, thread-pool reads, the TimerScheduler) and the
// page draws offscreen with the software renderer. `--model-only`: the view
// model without the page; `--application`: the whole application (its object
// graph in this process, as the end-to-end suite runs it) with its main
// window on --destination (logs, or basic for Home). Every --report-seconds
// it prints this process's resident memory, the heap in use (and what
// SQLite holds of it: its page caches fill up to their bound) and its CPU
// (the main thread's apart; the writer is another process), with the
// machine's load; at the end the growth per minute after the first minute
// (least squares over the samples). `--locked` (with --application):
// parental control on and locked, as the application last knew it.
// `--startup-heap`: the heap prepared first, as Ferrow's own start does
// (to compare the page's cost with and without).
//
// Defaults: 60 s at 3 000 entries a second, a report every 20 s (every
// minute from three minutes on).
//
//   logs_page_load_bench [--seconds N] [--rate N] [--report-seconds N] [--model-only]
//                        [--application [--destination logs|basic] [--pointer-away] [--locked]]
//                        [--startup-heap]
//                        [--width W --height H]
//                        [--grab FILE]
//
// On a display the pointer rests at the screen's centre, over the list:
// --pointer-away moves it off the main window.
//
// --grab saves the page (or the main window) as it was drawn last (PNG), and
// prints the frames drawn, to check that the page followed the log.
// QT_QPA_PLATFORM=xcb (with DISPLAY) draws on a real X server instead.
#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QScreen>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <malloc.h>
#include <sqlite3.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/core/foundation/TimerScheduler.h"
#include "app/core/insights/QueryLogsViewModel.h"
#include "app/core/notifications/AppNotificationCenter.h"
#include "app/core/shell/AppArguments.h"
#include "app/linux/StartupHeap.h"
#include "app/ui/FerrowApp.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/Palette.h"
#include "shared/DarwinNotificationCenter.h"
#include "shared/QueryLogMmapWriter.h"
#include "shared/QueryLogRing.h"
#include "shared/StatsDatabase.h"

Q_IMPORT_QML_PLUGIN(FerrowPlugin)

namespace {

double threadCpuSeconds(clockid_t clock) {
    timespec t{};
    if (clock_gettime(clock, &t) != 0) return 0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

long long vmRssKiB() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atoll(line.c_str() + 6);
    }
    return -1;
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Slope of y over x by least squares.
double slope(const std::vector<double>& x, const std::vector<double>& y) {
    const double n = static_cast<double>(x.size());
    if (x.size() < 2) return 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    const double d = n * sxx - sx * sx;
    return d == 0 ? 0 : (n * sxy - sx * sy) / d;
}

// The DNS proxy's side, in a process of its own until the parent goes:
// ring appends and stats.db rows at `rate` a second, a batch every 250 ms,
// each followed by queryLogsUpdated.
[[noreturn]] void writeLikeTheProxy(const std::filesystem::path& support, const std::filesystem::path& run, int rate,
                                    pid_t parent) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(0);
    ferrow::platform::Logger logger("quenmark.Tolvane2", "BenchWriter", {});
    const auto ringPath = support / ferrow::shared::QueryLogRing::fileName;
    ferrow::shared::QueryLogMmapWriter writer(ringPath, logger);
    if (!writer.open()) ::_exit(1);
    ferrow::shared::StatsDatabase database(support, logger);
    ferrow::shared::DarwinNotificationCenter poster(run, logger);
    uint64_t written = ferrow::shared::QueryLogRing::slotCount;
    const auto start = std::chrono::steady_clock::now();
    constexpr auto batch = std::chrono::milliseconds(250);
    const uint64_t base = written;
    for (uint64_t n = 1;; ++n) {
        std::this_thread::sleep_until(start + batch * n);
        const uint64_t due = base + static_cast<uint64_t>(rate) * n / 4;
        ferrow::shared::StatsDatabase::QueryBatch rows;
        for (; written < due; ++written) {
            const auto status = static_cast<ferrow::shared::QueryStatus>(written % 4);
            const std::string domain = "host-" + std::to_string(written) + ".example.net";
            std::optional<std::string> category;
            if (status == ferrow::shared::QueryStatus::blocked) category = "adsTrackersPro";
            writer.append(std::time(nullptr), status, domain, category);
            rows.entries.push_back({domain, status, category});
            ++rows.total;
            if (status == ferrow::shared::QueryStatus::blocked) ++rows.blocked;
            else if (status == ferrow::shared::QueryStatus::failed) ++rows.failed;
            else ++rows.allowed;
        }
        database.recordQueryBatch(std::move(rows));
        poster.post(ferrow::shared::DarwinNotificationCenter::Name::queryLogsUpdated);
    }
}

// An item anywhere in the visual tree (delegates are not QObject children).
QQuickItem* findBenchItem(QQuickItem* root, const QString& name) {
    if (!root) return nullptr;
    if (root->objectName() == name && root->isVisible()) return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findBenchItem(child, name)) return found;
    }
    return nullptr;
}

void clickItem(QQuickWindow* window, QQuickItem* item) {
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, centre, centre, window->mapToGlobal(centre), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QGuiApplication::sendEvent(window, &event);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 60;  // `make bench` runs it so; the soak is --seconds 1800
    int rate = 3000;
    int reportSeconds = 0;
    bool modelOnly = false;
    bool application = false;
    QString destination = QStringLiteral("logs");
    int width = 640, height = 700;
    QString grabFile;
    bool pointerAway = false;
    bool locked = false;
    bool startupHeap = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) seconds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--rate") == 0 && i + 1 < argc) rate = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--report-seconds") == 0 && i + 1 < argc) reportSeconds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--model-only") == 0) modelOnly = true;
        else if (std::strcmp(argv[i], "--application") == 0) application = true;
        else if (std::strcmp(argv[i], "--destination") == 0 && i + 1 < argc) destination = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--width") == 0 && i + 1 < argc) width = std::max(100, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--height") == 0 && i + 1 < argc) height = std::max(100, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--grab") == 0 && i + 1 < argc) grabFile = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--pointer-away") == 0) pointerAway = true;
        else if (std::strcmp(argv[i], "--locked") == 0) locked = true;
        else if (std::strcmp(argv[i], "--startup-heap") == 0) startupHeap = true;
        // Other arguments (the benchmark runner's) are ignored.
    }
    if (startupHeap) ferrow::app::StartupHeap::prepare();
    if (reportSeconds == 0) reportSeconds = std::clamp(seconds / 3, 1, 60);
    char pattern[] = "/tmp/ferrow-logs-load-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const std::filesystem::path root = pattern;
    const std::filesystem::path support = root / "support", run = root / "run", state = root / "state",
                                xdg = root / "xdg";
    for (const auto& dir : {support, run / "notify", state, root / "shots", xdg / "runtime", xdg / "cache",
                            xdg / "config", xdg / "data"}) {
        std::filesystem::create_directories(dir);
    }
    std::filesystem::permissions(xdg / "runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    ferrow::platform::Logger logger("quenmark.Tolvane2", "Bench", {});
    {
        // A full ring and a stats.db, as after a while of use.
        const auto ringPath = support / ferrow::shared::QueryLogRing::fileName;
        ferrow::shared::QueryLogRing::ensureFile(ringPath, logger);
        ferrow::shared::QueryLogMmapWriter writer(ringPath, logger);
        if (!writer.open()) {
            std::fprintf(stderr, "cannot open the ring\n");
            return 1;
        }
        for (uint32_t i = 0; i < ferrow::shared::QueryLogRing::slotCount; ++i) {
            writer.append(std::time(nullptr), ferrow::shared::QueryStatus::allowed,
                          "host-" + std::to_string(i) + ".example.net", std::nullopt);
        }
        ferrow::shared::StatsDatabase database(support, logger);
        database.recordQueryCounts(2000, 0, 2000, 0);
        database.drain();
    }
    // The writer first, before this process has threads.
    const pid_t parent = ::getpid();
    const pid_t writerPid = ::fork();
    if (writerPid == 0) writeLikeTheProxy(support, run, rate, parent);
    if (writerPid < 0) return 1;
    auto stopWriter = [&] {
        ::kill(writerPid, SIGTERM);
        ::waitpid(writerPid, nullptr, 0);
    };

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    if (application) {
        // The application's own folders, and no session bus.
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString((xdg / "runtime").string()));
        qputenv("XDG_CACHE_HOME", QByteArray::fromStdString((xdg / "cache").string()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((xdg / "config").string()));
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((xdg / "data").string()));
        qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString("unix:path=" + (root / "no-bus").string()));
        std::ofstream(state / "preferences.json")
            << "{\n" << (locked ? "  \"ParentalControlEnabledCached\": true,\n  \"ParentalControlLockedCached\": true,\n" : "")
            << "  \"expertModeEnabled\": true,\n  \"hasCompletedSetup\": true\n}\n";
    }
    QApplication::setApplicationName(QStringLiteral("Ferrow"));
    QApplication qtApp(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    std::unique_ptr<ferrow::shared::DarwinNotificationCenter> center;
    std::unique_ptr<ferrow::app::AppNotificationCenter> notifications;
    std::unique_ptr<ferrow::app::TimerScheduler> scheduler;
    std::unique_ptr<ferrow::app::QueryLogsViewModel> model;
    std::unique_ptr<ferrow::app::Palette> palette;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickView> view;
    std::unique_ptr<ferrow::app::FerrowApp> ferrowApp;
    QQuickWindow* shown = nullptr;  // the window drawn
    int frames = 0;
    bool ready = false;
    if (application) {
        const QStringList raw = {QStringLiteral("--state-dir"), QString::fromStdString(state.string()),
                                 QStringLiteral("--support-dir"), QString::fromStdString(support.string()),
                                 QStringLiteral("--run-dir"), QString::fromStdString(run.string()),
                                 QStringLiteral("--screenshot-dir"), QString::fromStdString((root / "shots").string())};
        ferrowApp = std::make_unique<ferrow::app::FerrowApp>(ferrow::app::AppArguments::parse(raw), raw);
    } else {
        ferrow::app::AppFonts::install();
        center = std::make_unique<ferrow::shared::DarwinNotificationCenter>(run, logger);
        notifications = std::make_unique<ferrow::app::AppNotificationCenter>(center.get());
        scheduler = std::make_unique<ferrow::app::TimerScheduler>();
        ferrow::app::QueryLogsViewModel::Dependencies deps;
        deps.supportDir = support;
        deps.database = std::make_shared<ferrow::shared::StatsDatabase>(support, logger, std::chrono::system_clock::now,
                                                                        ferrow::shared::StatsDatabase::defaultQueryLogRowLimit,
                                                                        ferrow::shared::StatsDatabase::Role::reader);
        deps.notifications = notifications.get();
        deps.scheduler = scheduler.get();
        deps.logger = logger;
        model = std::make_unique<ferrow::app::QueryLogsViewModel>(std::move(deps));
        palette = std::make_unique<ferrow::app::Palette>(nullptr);
        ferrow::app::Palette::setShared(palette.get());
        if (modelOnly) {
            model->startStreaming();
        } else {
            engine = std::make_unique<QQmlEngine>();
            engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
            view = std::make_unique<QQuickView>(engine.get(), nullptr);
            view->setResizeMode(QQuickView::SizeRootObjectToView);
            // The page starts streaming when it has its model.
            view->setInitialProperties({{"viewModel", QVariant::fromValue<QObject*>(model.get())}});
            view->resize(width, height);
            view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/LogsPage.qml")));
            if (view->status() != QQuickView::Ready) {
                std::fprintf(stderr, "the logs page did not load\n");
                stopWriter();
                return 1;
            }
            view->show();
            shown = view.get();
            QObject::connect(shown, &QQuickWindow::frameSwapped, [&] { ++frames; });
        }
        ready = true;
    }

    struct Sample {
        double at = 0;  // s
        double process = 0, main = 0;  // CPU s
        long long rss = 0;  // KiB
        size_t heap = 0;    // bytes
        int64_t sqlite = 0;  // bytes SQLite holds (its page caches among them)
    };
    clockid_t mainClock{};
    pthread_getcpuclockid(pthread_self(), &mainClock);
    std::chrono::steady_clock::time_point started;
    auto sample = [&] {
        Sample s;
        s.at = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        s.process = threadCpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        s.main = threadCpuSeconds(mainClock);
        s.rss = vmRssKiB();
        s.heap = mallinfo2().uordblks;
        s.sqlite = sqlite3_memory_used();
        return s;
    };
    std::vector<Sample> samples;
    QTimer report;
    report.setInterval(reportSeconds * 1000);
    QObject::connect(&report, &QTimer::timeout, [&] {
        const Sample now = sample();
        const Sample& last = samples.back();
        const double wall = now.at - last.at;
        std::printf("%8.0f %10.2f %10.2f %10.2f %9.2f %9.2f  %s\n", now.at, static_cast<double>(now.rss) / 1024.0,
                    static_cast<double>(now.heap) / 1048576.0, static_cast<double>(now.sqlite) / 1048576.0,
                    100.0 * (now.process - last.process) / wall,
                    100.0 * (now.main - last.main) / wall, loadAverage().c_str());
        std::fflush(stdout);
        samples.push_back(now);
    });
    // The figures, and the grab, while everything is still up; then quit.
    auto finish = [&] {
        report.stop();
        const Sample& first = samples.front();
        const Sample& end = samples.back();
        const double wall = end.at - first.at;
        std::printf("whole run: CPU %.2f %% of one core (main thread %.2f %%)%s\n",
                    100.0 * (end.process - first.process) / std::max(wall, 1e-9),
                    100.0 * (end.main - first.main) / std::max(wall, 1e-9),
                    model ? qPrintable(QStringLiteral(", rows shown %1").arg(model->filteredCount())) : "");
        // Growth after the first minute (or the first report, when shorter).
        std::vector<double> minutes, rss, heap;
        for (const Sample& s : samples) {
            if (s.at + 1 < std::min(60.0, static_cast<double>(reportSeconds))) continue;
            minutes.push_back(s.at / 60.0);
            rss.push_back(static_cast<double>(s.rss) / 1024.0);
            heap.push_back(static_cast<double>(s.heap) / 1048576.0);
        }
        if (minutes.size() >= 2) {
            std::printf("after the first minute: RSS %+.3f MiB/min (%.2f -> %.2f MiB), heap %+.3f MiB/min\n",
                        slope(minutes, rss), rss.front(), rss.back(), slope(minutes, heap));
        }
        std::printf("load at the end: %s\n", loadAverage().c_str());
        if (shown) {
            std::printf("frames drawn: %d (%.1f a second)\n", frames, frames / std::max(wall, 1e-9));
            if (!grabFile.isEmpty()) {
                const bool saved = shown->grabWindow().save(grabFile);
                std::printf("%s %s\n", saved ? "saved" : "could not save", qPrintable(grabFile));
            }
        }
        std::fflush(stdout);
        QCoreApplication::quit();
    };
    auto begin = [&] {
        started = std::chrono::steady_clock::now();
        samples.push_back(sample());
        std::printf("%s, %s, writer process at %d entries/s (unique names, ring and stats.db, a batch every 250 ms), "
                    "%d s, load %s\n",
                    application ? qPrintable(QStringLiteral("the application, main window on ") + destination +
                                             (locked ? QStringLiteral(", parental control locked") : QString()))
                    : modelOnly ? "logs page's view model (no page)"
                                : "logs page (software renderer)",
                    qPrintable(qEnvironmentVariable("QT_QPA_PLATFORM")), rate, seconds, loadAverage().c_str());
        std::printf("%8s %10s %10s %10s %9s %9s  %s\n", "time s", "RSS MiB", "heap MiB", "SQLite MiB", "CPU %",
                    "main %", "load (1 5 15 min)");
        std::fflush(stdout);
        report.start();
        QTimer::singleShot(seconds * 1000 + 100, &qtApp, [&] {
            samples.push_back(sample());
            finish();
        });
    };
    if (ready) {
        begin();
    } else {
        // The main window, without the popover that the screenshots opened, on the destination.
        auto* wait = new QTimer(&qtApp);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        QObject::connect(wait, &QTimer::timeout, [&, wait, deadline] {
            if (std::chrono::steady_clock::now() > deadline) {
                std::fprintf(stderr, "the main window did not show its %s page\n", qPrintable(destination));
                QCoreApplication::exit(1);
                return;
            }
            QQuickWindow* main = nullptr;
            for (QWindow* candidate : QGuiApplication::topLevelWindows()) {
                auto* quick = qobject_cast<QQuickWindow*>(candidate);
                if (quick && quick->isVisible() && findBenchItem(quick->contentItem(), QStringLiteral("sidebarRow-basic")) &&
                    quick->width() > 600) {
                    main = quick;
                }
            }
            if (!main) return;
            for (QWindow* candidate : QGuiApplication::topLevelWindows()) {
                if (candidate != main && candidate->isVisible()) candidate->hide();
            }
            // In front: the log is followed only while the application is (a display without a window manager
            // activates only when asked).
            if (!main->isActive()) {
                main->requestActivate();
                return;
            }
            const QString pageName = destination == QLatin1String("logs") ? QStringLiteral("logsPage")
                                                                          : QString();
            if (!pageName.isEmpty() && !findBenchItem(main->contentItem(), pageName)) {
                if (QQuickItem* row = findBenchItem(main->contentItem(), QStringLiteral("sidebarRow-") + destination)) {
                    clickItem(main, row);
                }
                return;
            }
            wait->stop();
            std::printf("main window active: %s\n", main->isActive() ? "yes" : "no");
            // The pointer off the window (a display's pointer starts at its centre, over the list).
            if (pointerAway) QCursor::setPos(main->screen(), main->geometry().bottomRight() + QPoint(100, 100));
            shown = main;
            QObject::connect(shown, &QQuickWindow::frameSwapped, [&] { ++frames; });
            begin();
        });
        wait->start(200);
    }
    const int status = ferrowApp ? ferrowApp->run() : qtApp.exec();
    stopWriter();
    view.reset();
    engine.reset();
    model.reset();
    std::error_code error;
    std::filesystem::remove_all(root, error);
    return status;
}
