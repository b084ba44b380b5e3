// Statistics page refreshes over a year of stats.db rows (StatsDbGenerator.h):
// refreshes at a 1 s interval (StatsViewModel's reads on the worker, results
// applied on the main thread) while a 1 ms probe timer measures how late the
// main thread runs it. Prints the refresh wall time (request to applied
// results) and the main thread's longest stall.
//
//   statistics_refresh_bench [--refreshes N] [--generate DIR]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "ApplyTimer.h"
#include "StatsDbGenerator.h"
#include "app/core/AppDiscoveryService.h"
#include "app/core/StatsViewModel.h"
#include "app/core/TimerScheduler.h"

namespace {

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
    return values[index];
}

}  // namespace

int main(int argc, char** argv) {
    int refreshes = 60;
    const char* generateOnly = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--refreshes") == 0 && i + 1 < argc) refreshes = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--generate") == 0 && i + 1 < argc) generateOnly = argv[++i];
        // Other arguments (the benchmark runner's) are ignored.
    }
    QCoreApplication app(argc, argv);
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
