// The logs page with a full ring (2 000 entries) while a writer thread
// appends 500 entries a second: main-thread time of one refresh (ring read,
// comparison, filter, list-model update) at the notification rate (one per
// 0.2 s), and frame intervals of the page offscreen with the software
// renderer while frames are requested back to back. `--plain-rows` shows
// the same list with empty rows instead of the page: the floor that the
// list, the model updates and the renderer cost without the rows' content.
// `--scroll` moves the list one row (40 px) per frame, top to bottom and
// back, through all it shows (the newest 200 entries of the ring), so each
// frame draws rows that move; the frame intervals are then scrolling's.
// `--no-writer` leaves the full ring as it is (no entries arrive).
//
//   query_log_page_bench [--seconds N] [--plain-rows] [--scroll] [--no-writer]
#include <QElapsedTimer>
#include <QAbstractItemModel>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "ApplyTimer.h"
#include "ScrollProbe.h"
#include "app/core/foundation/TimerScheduler.h"
#include "app/core/insights/QueryLogsViewModel.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/Palette.h"
#include "shared/QueryLogMmapWriter.h"
#include "shared/QueryLogRing.h"
#include "shared/StatsDatabase.h"

Q_IMPORT_QML_PLUGIN(FerrowPlugin)

namespace {

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
    return values[index];
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = 10;
    bool plainRows = false;
    bool scroll = false;
    bool writing = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) seconds = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--plain-rows") == 0) plainRows = true;
        else if (std::strcmp(argv[i], "--scroll") == 0) scroll = true;
        else if (std::strcmp(argv[i], "--no-writer") == 0) writing = false;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    ferrow::app::AppFonts::install();

    QTemporaryDir dir;
    const std::filesystem::path support = dir.path().toStdString();
    ferrow::platform::Logger logger("quenmark.Tolvane2", "Bench", {});
    const auto ringPath = support / ferrow::shared::QueryLogRing::fileName;
    ferrow::shared::QueryLogRing::ensureFile(ringPath, logger);
    ferrow::shared::QueryLogMmapWriter writer(ringPath, logger);
    if (!writer.open()) {
        std::fprintf(stderr, "cannot open the ring\n");
        return 1;
    }
    auto append = [&](int i) {
        const auto status = static_cast<ferrow::shared::QueryStatus>(i % 4);
        writer.append(std::time(nullptr), status, "host-" + std::to_string(i) + ".example.net",
                      status == ferrow::shared::QueryStatus::blocked ? std::optional<std::string_view>("adsTrackersPro")
                                                                      : std::nullopt);
    };
    for (int i = 0; i < 2000; ++i) append(i);

    std::atomic<bool> running{writing};
    std::thread proxy([&] {
        auto next = std::chrono::steady_clock::now();
        for (int i = 2000; running.load(); ++i) {
            append(i);
            next += std::chrono::milliseconds(2);  // 500 a second
            std::this_thread::sleep_until(next);
        }
    });

    ferrow::app::TimerScheduler scheduler;
    ferrow::app::QueryLogsViewModel::Dependencies deps;
    deps.supportDir = support;
    deps.database = std::make_shared<ferrow::shared::StatsDatabase>(support, logger);
    deps.scheduler = &scheduler;
    deps.logger = logger;
    // Reads on the thread pool; the hand-over of each result is bracketed by
    // two marks on the main thread's queue, which time the apply (comparison,
    // filter, list-model update).
    QElapsedTimer clock;
    clock.start();
    ferrow::bench::ApplyTimer applyTimer(clock, app);
    deps.executor = applyTimer.executor();
    ferrow::app::QueryLogsViewModel model(std::move(deps));

    ferrow::app::Palette palette(nullptr);
    ferrow::app::Palette::setShared(&palette);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQuickView view(&engine, nullptr);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setInitialProperties({{"viewModel", QVariant::fromValue<QObject*>(&model)}});
    view.resize(640, 700);
    if (plainRows) {
        QQmlComponent list(&engine);
        list.setData(R"(import QtQuick
import Ferrow
Rectangle {
    property var viewModel
    color: Theme.colors.windowBackground
    ListView {
        anchors.fill: parent
        anchors.margins: 16
        clip: true
        reuseItems: true
        cacheBuffer: 0
        model: viewModel.rows
        delegate: Rectangle {
            width: ListView.view.width
            height: 40
            color: Theme.colors.windowBackground
            Rectangle { y: 39; width: parent.width; height: 1; color: Theme.colors.separator }
        }
    }
})",
                     QUrl(QStringLiteral("qrc:/bench/PlainRows.qml")));
        QObject* root = list.createWithInitialProperties({{"viewModel", QVariant::fromValue<QObject*>(&model)}});
        if (!root) std::fprintf(stderr, "%s\n", qPrintable(list.errorString()));
        view.setContent(list.url(), &list, root);
    } else {
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/LogsPage.qml")));
    }
    if (view.status() != QQuickView::Ready) {
        std::fprintf(stderr, "the logs page did not load\n");
        running = false;
        proxy.join();
        return 1;
    }
    view.show();

    std::unique_ptr<ferrow::bench::ScrollProbe> probe;
    if (scroll) {
        QQuickItem* list = ferrow::bench::ScrollProbe::findFlickable(view.rootObject(), "logList");
        if (!list) {
            std::fprintf(stderr, "no list to scroll\n");
            running = false;
            proxy.join();
            return 1;
        }
        probe = std::make_unique<ferrow::bench::ScrollProbe>(view, *list, 40.0, clock);
    }
    std::vector<double> refreshTimes;  // ms
    std::vector<double> frameIntervals;  // ms
    qint64 lastFrame = -1;
    QObject::connect(&view, &QQuickWindow::frameSwapped, [&] {
        if (probe) {
            probe->frameSwapped();  // scrolls and asks for the next frame
            return;
        }
        const qint64 t = clock.nsecsElapsed();
        if (lastFrame >= 0) frameIntervals.push_back(static_cast<double>(t - lastFrame) / 1e6);
        lastFrame = t;
        view.update();  // frames back to back
    });
    QTimer notifications;
    notifications.setInterval(200);  // the throttle's rate
    QObject::connect(&notifications, &QTimer::timeout, [&] {
        const qint64 t0 = clock.nsecsElapsed();
        model.refresh();
        refreshTimes.push_back(static_cast<double>(clock.nsecsElapsed() - t0) / 1e6);
    });
    // Resets once the list has rows (the first fill may be one).
    int resets = 0;
    bool filled = false;
    auto* rows = qobject_cast<QAbstractItemModel*>(model.rows());
    QObject::connect(rows, &QAbstractItemModel::modelReset, [&] {
        if (filled) ++resets;
        filled = filled || rows->rowCount() > 0;
    });
    QObject::connect(rows, &QAbstractItemModel::rowsInserted, [&] { filled = true; });
    notifications.start();
    view.update();
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    running = false;
    proxy.join();

    if (probe) frameIntervals = probe->intervals;
    std::printf("%s%s, full ring, %s, %d s:\n", plainRows ? "plain rows" : "logs page",
                probe ? " scrolling 40 px a frame" : "", writing ? "writer at 500 entries/s" : "no writer", seconds);
    std::printf("  refresh request on the main thread ms (%zu): p50 %.3f  p99 %.3f  max %.3f\n", refreshTimes.size(),
                percentile(refreshTimes, 0.5), percentile(refreshTimes, 0.99), percentile(refreshTimes, 1.0));
    std::printf("  first apply (the initial 200 rows) ms: %.3f\n", applyTimer.times.empty() ? 0.0 : applyTimer.times.front());
    if (!applyTimer.times.empty()) applyTimer.times.erase(applyTimer.times.begin());
    std::printf("  applying a read on the main thread ms (%zu): p50 %.3f  p99 %.3f  max %.3f (target p99 <= 4)\n",
                applyTimer.times.size(), percentile(applyTimer.times, 0.5), percentile(applyTimer.times, 0.99),
                percentile(applyTimer.times, 1.0));
    std::printf("  frame interval ms (%zu frames, software renderer): p50 %.2f  p99 %.2f  max %.2f (target p99 <= 16)\n",
                frameIntervals.size(), percentile(frameIntervals, 0.5), percentile(frameIntervals, 0.99),
                percentile(frameIntervals, 1.0));
    if (probe) {
        std::printf("  scrolled %.0f px over %.0f px of list (%d passes top to bottom or back)\n", probe->travelled,
                    probe->maxRange, probe->passes);
    }
    std::printf("  rows shown: %d of %d; list resets after the first: %d\n", model.filteredCount(), model.entryCount(),
                resets);
    return 0;
}
