// The logs page under a steady load, for as long as asked: a writer thread
// fills the query-log ring at --rate entries a second (unique names, in
// batches every 250 ms as the DNS proxy's flushes come, each followed by
// queryLogsUpdated through the notification folder of a run directory),
// while the page's view model follows it as in the application (real
// notification centre, thread-pool reads, the TimerScheduler) and the page
// draws offscreen with the software renderer (`--model-only`: the view model
// without the page). Every --report-seconds it prints the process's resident
// memory, the heap in use, and the CPU of everything but the writer thread
// (the main thread's apart), with the machine's load; at the end the growth
// per minute after the first minute (least squares over the samples).
//
//   logs_page_load_bench [--seconds N] [--rate N] [--report-seconds N] [--model-only]
//                        [--width W --height H] [--grab FILE]
//
// --grab saves the page as it was drawn last (PNG), and prints the frames
// drawn, to check that the page followed the log.
//
// QT_QPA_PLATFORM=xcb (with DISPLAY) draws on a real X server instead.
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <malloc.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/core/foundation/TimerScheduler.h"
#include "app/core/insights/QueryLogsViewModel.h"
#include "app/core/notifications/AppNotificationCenter.h"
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

}  // namespace

int main(int argc, char** argv) {
    int seconds = 1800;
    int rate = 3000;
    int reportSeconds = 60;
    bool modelOnly = false;
    int width = 640, height = 700;
    QString grabFile;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) seconds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--rate") == 0 && i + 1 < argc) rate = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--report-seconds") == 0 && i + 1 < argc) reportSeconds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--model-only") == 0) modelOnly = true;
        else if (std::strcmp(argv[i], "--width") == 0 && i + 1 < argc) width = std::max(100, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--height") == 0 && i + 1 < argc) height = std::max(100, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--grab") == 0 && i + 1 < argc) grabFile = QString::fromLocal8Bit(argv[++i]);
        // Other arguments (the benchmark runner's) are ignored.
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    ferrow::app::AppFonts::install();

    QTemporaryDir dir;
    const std::filesystem::path support = (dir.path() + QStringLiteral("/support")).toStdString();
    const std::filesystem::path run = (dir.path() + QStringLiteral("/run")).toStdString();
    std::filesystem::create_directories(support);
    std::filesystem::create_directories(run / "notify");
    ferrow::platform::Logger logger("quenmark.Tolvane2", "Bench", {});
    const auto ringPath = support / ferrow::shared::QueryLogRing::fileName;
    ferrow::shared::QueryLogRing::ensureFile(ringPath, logger);
    ferrow::shared::QueryLogMmapWriter writer(ringPath, logger);
    if (!writer.open()) {
        std::fprintf(stderr, "cannot open the ring\n");
        return 1;
    }
    ferrow::shared::DarwinNotificationCenter poster(run, logger);  // the proxy's side
    uint64_t written = 0;
    auto append = [&] {
        const auto status = static_cast<ferrow::shared::QueryStatus>(written % 4);
        writer.append(std::time(nullptr), status, "host-" + std::to_string(written) + ".example.net",
                      status == ferrow::shared::QueryStatus::blocked ? std::optional<std::string_view>("adsTrackersPro")
                                                                      : std::nullopt);
        ++written;
    };
    for (uint32_t i = 0; i < ferrow::shared::QueryLogRing::slotCount; ++i) append();

    std::atomic<bool> running{true};
    std::atomic<clockid_t> writerClock{0};
    std::atomic<bool> writerClockSet{false};
    std::thread proxy([&] {
        clockid_t id{};
        pthread_getcpuclockid(pthread_self(), &id);
        writerClock = id;
        writerClockSet = true;
        const auto start = std::chrono::steady_clock::now();
        constexpr auto batch = std::chrono::milliseconds(250);
        const uint64_t base = written;
        for (uint64_t n = 1; running.load(); ++n) {
            std::this_thread::sleep_until(start + batch * n);
            const uint64_t due = base + static_cast<uint64_t>(rate) * n / 4;
            while (written < due) append();
            poster.post(ferrow::shared::DarwinNotificationCenter::Name::queryLogsUpdated);
        }
    });

    ferrow::shared::DarwinNotificationCenter center(run, logger);
    ferrow::app::AppNotificationCenter notifications(&center);
    ferrow::app::TimerScheduler scheduler;
    ferrow::app::QueryLogsViewModel::Dependencies deps;
    deps.supportDir = support;
    deps.database = std::make_shared<ferrow::shared::StatsDatabase>(support, logger);
    deps.notifications = &notifications;
    deps.scheduler = &scheduler;
    deps.logger = logger;
    auto model = std::make_unique<ferrow::app::QueryLogsViewModel>(std::move(deps));

    ferrow::app::Palette palette(nullptr);
    ferrow::app::Palette::setShared(&palette);
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickView> view;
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
            running = false;
            proxy.join();
            return 1;
        }
        view->show();
    }
    while (!writerClockSet.load()) std::this_thread::yield();
    int frames = 0;
    if (view) QObject::connect(view.get(), &QQuickWindow::frameSwapped, [&] { ++frames; });

    clockid_t mainClock{};
    pthread_getcpuclockid(pthread_self(), &mainClock);
    struct Sample {
        double at = 0;  // s
        double process = 0, writer = 0, main = 0;  // CPU s
        long long rss = 0;  // KiB
        size_t heap = 0;    // bytes
    };
    const auto started = std::chrono::steady_clock::now();
    auto sample = [&] {
        Sample s;
        s.at = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        s.process = threadCpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        s.writer = threadCpuSeconds(writerClock.load());
        s.main = threadCpuSeconds(mainClock);
        s.rss = vmRssKiB();
        s.heap = mallinfo2().uordblks;
        return s;
    };
    std::printf("logs %s, %s, writer at %d entries/s (unique names, a batch every 250 ms), %d s, load %s\n",
                modelOnly ? "page's view model (no page)" : "page offscreen (software renderer)",
                qPrintable(qEnvironmentVariable("QT_QPA_PLATFORM")), rate, seconds, loadAverage().c_str());
    std::printf("%8s %10s %10s %9s %9s %9s  %s\n", "time s", "RSS MiB", "heap MiB", "CPU %", "main %", "writer %",
                "load (1 5 15 min)");
    std::fflush(stdout);
    std::vector<Sample> samples{sample()};
    QTimer report;
    report.setInterval(reportSeconds * 1000);
    QObject::connect(&report, &QTimer::timeout, [&] {
        const Sample now = sample();
        const Sample& last = samples.back();
        const double wall = now.at - last.at;
        const double writerCpu = now.writer - last.writer;
        std::printf("%8.0f %10.2f %10.2f %9.2f %9.2f %9.2f  %s\n", now.at, static_cast<double>(now.rss) / 1024.0,
                    static_cast<double>(now.heap) / 1048576.0,
                    100.0 * (now.process - last.process - writerCpu) / wall, 100.0 * (now.main - last.main) / wall,
                    100.0 * writerCpu / wall, loadAverage().c_str());
        std::fflush(stdout);
        samples.push_back(now);
    });
    report.start();
    QTimer::singleShot(seconds * 1000 + 100, &app, &QCoreApplication::quit);
    app.exec();
    running = false;
    proxy.join();

    const Sample& first = samples.front();
    const Sample& end = samples.back();
    const double wall = end.at - first.at;
    std::printf("whole run: CPU %.2f %% of one core without the writer (main thread %.2f %%), %llu entries written, "
                "rows shown %d\n",
                100.0 * ((end.process - first.process) - (end.writer - first.writer)) / std::max(wall, 1e-9),
                100.0 * (end.main - first.main) / std::max(wall, 1e-9), static_cast<unsigned long long>(written),
                model->filteredCount());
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
    if (view) {
        std::printf("frames drawn: %d (%.1f a second)\n", frames, frames / std::max(wall, 1e-9));
        if (!grabFile.isEmpty()) {
            const bool saved = view->grabWindow().save(grabFile);
            std::printf("%s %s\n", saved ? "saved" : "could not save", qPrintable(grabFile));
        }
    }
    view.reset();
    engine.reset();
    model.reset();
    return 0;
}
