// Statistics page refreshes over a year of stats.db rows (StatsDbGenerator.h):
// refreshes at a 1 s interval (StatsViewModel's reads on the worker, results
// applied on the main thread) while a 1 ms probe timer measures how late the
// main thread runs it. Prints the refresh wall time (request to applied
// results) and the main thread's longest stall.
// `--scroll` shows the statistics page (expert mode: every section) on that
// model offscreen with the software renderer and scrolls it 20 px a frame,
// top to bottom and back, frames back to back, for N seconds while the page
// refreshes itself: the frame intervals.
//
//   statistics_refresh_bench [--refreshes N] [--generate DIR] [--scroll [--seconds N]]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "ApplyTimer.h"
#include "ScrollProbe.h"
#include "StatsDbGenerator.h"
#include "app/core/foundation/TimerScheduler.h"
#include "app/core/insights/AppDiscoveryService.h"
#include "app/core/insights/StatsViewModel.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/Palette.h"

Q_IMPORT_QML_PLUGIN(FerrowPlugin)

namespace {

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
    return values[index];
}

// The page over the loaded model, scrolled for `seconds`.
int scrollPage(QCoreApplication& app, ferrow::app::StatsViewModel& model, const QElapsedTimer& clock, int seconds) {
    ferrow::app::AppFonts::install();
    ferrow::app::Palette palette(nullptr);
    ferrow::app::Palette::setShared(&palette);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickView view(&engine, nullptr);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setInitialProperties({{"viewModel", QVariant::fromValue<QObject*>(&model)}, {"expertMode", true}});
    view.resize(640, 700);
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/StatisticsPage.qml")));
    QQuickItem* scroller = ferrow::bench::ScrollProbe::findFlickable(view.rootObject());
    if (view.status() != QQuickView::Ready || !scroller) {
        std::fprintf(stderr, "the statistics page did not load\n");
        return 1;
    }
    ferrow::bench::ScrollProbe probe(view, *scroller, 20.0, clock);
    QObject::connect(&view, &QQuickWindow::frameSwapped, [&] { probe.frameSwapped(); });
    int refreshes = 0;
    QObject::connect(&model, &ferrow::app::StatsViewModel::refreshApplied, [&](bool) { ++refreshes; });
    view.show();
    view.update();
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    std::printf("statistics page over a year of rows (expert mode), scrolling 20 px a frame, %d s:\n", seconds);
    std::printf("  frame interval ms (%zu frames, software renderer): p50 %.2f  p99 %.2f  max %.2f (target p99 <= 16)\n",
                probe.intervals.size(), percentile(probe.intervals, 0.5), percentile(probe.intervals, 0.99),
                percentile(probe.intervals, 1.0));
    std::printf("  scrolled %.0f px over %.0f px of page (%d passes top to bottom or back); %d refreshes applied\n",
                probe.travelled, probe.maxRange, probe.passes, refreshes);
    std::printf("  values: hourly %zu, daily %zu, categories %zu, apps %zu, top blocked %zu\n", model.hourlyStats().size(),
                model.dailyStats().size(), model.categoryBreakdown().size(), model.appActivity().size(),
                model.topBlockedDomains().size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int refreshes = 60;
    const char* generateOnly = nullptr;
    bool scroll = false;
    int seconds = 10;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--refreshes") == 0 && i + 1 < argc) refreshes = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--generate") == 0 && i + 1 < argc) generateOnly = argv[++i];
        else if (std::strcmp(argv[i], "--scroll") == 0) scroll = true;
        else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) seconds = std::max(1, std::atoi(argv[++i]));
        // Other arguments (the benchmark runner's) are ignored.
    }
    if (scroll) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    }
    std::unique_ptr<QCoreApplication> application =
        scroll ? std::make_unique<QGuiApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication& app = *application;
    const auto now = std::chrono::system_clock::now();
    if (generateOnly) {
        std::filesystem::create_directories(generateOnly);
        ferrow::bench::generateYearOfStats(generateOnly, now);
        std::printf("wrote %s/stats.db\n", generateOnly);
        return 0;
    }

    QTemporaryDir dir;
    const std::filesystem::path support = dir.path().toStdString();
    QElapsedTimer generation;
    generation.start();
    ferrow::bench::generateYearOfStats(support, now);
    std::printf("generated a year of stats.db rows in %.1f s\n", generation.elapsed() / 1000.0);

    ferrow::platform::Logger logger("quenmark.Tolvane2", "Bench", {});
    ferrow::app::TimerScheduler scheduler;
    ferrow::app::AppDiscoveryService::Options options;
    options.supportDir = support;
    options.desktopDirectories = {};
    options.searchPath = {};
    ferrow::app::AppDiscoveryService discovery(options, logger);

    ferrow::app::StatsViewModel::Dependencies deps;
    deps.database = std::make_shared<ferrow::shared::StatsDatabase>(support, logger);
    deps.scheduler = &scheduler;
    deps.discovery = &discovery;
    deps.logger = logger;
    // Reads on the thread pool; each hand-over is bracketed by two marks on
    // the main thread's queue, which time the apply on the main thread.
    QElapsedTimer clock;
    clock.start();
    ferrow::bench::ApplyTimer applyTimer(clock, app);
    deps.executor = applyTimer.executor();
    ferrow::app::StatsViewModel model(std::move(deps));
    // The first load (construction) is not counted.
    QElapsedTimer settle;
    settle.start();
    while (!model.lastRefresh() && settle.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    if (scroll) return scrollPage(app, model, clock, seconds);

    std::vector<double> wall;  // ms
    std::vector<double> lateness;  // ms
    double longestStall = 0;
    applyTimer.times.clear();  // the first load is not counted
    qint64 requested = -1;
    QObject::connect(&model, &ferrow::app::StatsViewModel::refreshApplied, [&](bool) {
        if (requested < 0) return;
        wall.push_back(static_cast<double>(clock.nsecsElapsed() - requested) / 1e6);
        requested = -1;
        if (static_cast<int>(wall.size()) == refreshes) app.quit();
    });
    QTimer interval;
    interval.setInterval(1000);
    QObject::connect(&interval, &QTimer::timeout, [&] {
        requested = clock.nsecsElapsed();
        model.refresh();
    });
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    qint64 lastProbe = clock.nsecsElapsed();
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 t = clock.nsecsElapsed();
        const double late = std::max(0.0, static_cast<double>(t - lastProbe) / 1e6 - 1.0);
        lateness.push_back(late);
        longestStall = std::max(longestStall, late);
        lastProbe = t;
    });
    interval.start();
    probe.start();
    app.exec();

    std::printf("statistics refresh over a year of rows, %d refreshes at 1 s:\n", refreshes);
    std::printf("  refresh wall time (request to applied) ms: p50 %.2f  p99 %.2f  max %.2f\n", percentile(wall, 0.5),
                percentile(wall, 0.99), percentile(wall, 1.0));
    std::printf("  main-thread lateness of a 1 ms probe ms: p50 %.2f  p99 %.2f  longest stall %.2f (target <= 16)\n",
                percentile(lateness, 0.5), percentile(lateness, 0.99), longestStall);
    std::printf("  applying one refresh on the main thread ms: p50 %.2f  p99 %.2f  max %.2f\n",
                percentile(applyTimer.times, 0.5), percentile(applyTimer.times, 0.99), percentile(applyTimer.times, 1.0));
    std::printf("  values: today %lld, all time %lld, hourly %zu, daily %zu, categories %zu, apps %zu\n",
                static_cast<long long>(model.todayStats().totalQueries),
                static_cast<long long>(model.allTimeStats().totalQueries), model.hourlyStats().size(),
                model.dailyStats().size(), model.categoryBreakdown().size(), model.appActivity().size());
    return 0;
}
