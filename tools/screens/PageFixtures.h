/*
 * Fills a temporary folder with example data and builds the insight pages' models over it. The
 * constructor writes the database, ring, icons and desktop entries first and then waits for
 * application discovery, so the page methods start from finished data. Models run their background
 * jobs on the calling thread, and each page method waits for the first data before it returns. Two
 * times are kept apart: `now` stays fixed for the models, while `clockNow` is moved about to date
 * the database records. The waits process Qt events, so an application object has to exist.
 */
#pragma once

// Example data for the statistics, logs and application detail pages: a
// stats.db filled through its own writers, a query-log ring written by the
// proxy's writer and desktop entries (one icon from an icon theme, one a
// file, one none), in a temporary folder, with the view models over them.
// Used by `screens` and the page tests.
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QTemporaryDir>
#include <QVariantMap>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>

#include "app/core/foundation/ManualClock.h"
#include "app/core/insights/AppDetailModel.h"
#include "app/core/insights/AppDetailModelFactory.h"
#include "app/core/insights/AppDiscoveryService.h"
#include "app/core/insights/AppRuleService.h"
#include "app/core/insights/QueryLogsViewModel.h"
#include "app/core/insights/StatsViewModel.h"
#include "app/core/parental/ParentalLockManager.h"
#include "app/core/shell/ToastModel.h"
#include "app/ui/insights/InsightModels.h"
#include "platform/Logger.h"
#include "shared/LocalCalendar.h"
#include "shared/QueryLogMmapWriter.h"
#include "shared/QueryLogRing.h"
#include "shared/StatsDatabase.h"

namespace ferrow::screens {

// A parental lock that stays as it was set.
class FixedParentalLock : public app::ParentalLockManager {
public:
    // Plain fields without a change notice from this class, so set them before a page is built on
    // the lock.
    bool enabled = false;
    bool locked = false;
    bool isEnabled() const override { return enabled; }
    bool isLocked() const override { return locked; }
};

// Stored rules that answer at once; changes are accepted.
class FixedAppRules : public app::AppRuleService {
public:
    std::vector<shared::AppRule> rules;
    // The completion runs inside the call, before getAppRules returns, so a caller must be ready
    // for the answer at that point.
    void getAppRules(RulesCompletion completion) override { completion(rules); }
    void setAppRule(const QString&, shared::AppRulePolicy, AckCompletion completion) override {
        // The answer comes at once but `rules` is not changed: a later getAppRules still returns
        // the old policy.
        completion(app::DaemonAck(std::monostate{}));
    }
};

// Lambdas given to the database, the models and the makers capture `this`, so the object has to
// stay at its address. The models are declared after the database, discovery, lock and rules they
// use and are therefore destroyed before them.
class PageFixtures {
public:
    using SystemTime = std::chrono::system_clock::time_point;

    // `countScale` multiplies every query count (20000: six- and seven-digit counts).
    explicit PageFixtures(bool parentalLocked = false, int64_t countScale = 1) : scale(countScale) {
        namespace fs = std::filesystem;
        root = fs::path(dir.path().toStdString());
        // The writers below do not create directories, so the whole tree is made first.
        fs::create_directories(support());
        fs::create_directories(root / "applications");
        fs::create_directories(root / "bin");
        fs::create_directories(root / "icons" / "hicolor" / "48x48" / "apps");
        // One flag sets both: the lock is either switched on and locked, or off and open.
        lock.enabled = parentalLocked;
        lock.locked = parentalLocked;
        now = fixedNow();
        // Needs its value before the database exists, because the database reads its time through
        // the lambda on the next line. The lambda looks at the member at the moment of the call,
        // so at() takes effect without touching the database.
        clockNow = now;
        database = std::make_shared<shared::StatsDatabase>(support(), logger, [this] { return clockNow; });
        fillDatabase();
        writeRing();
        writeIcons();
        writeDesktopEntries();

        app::AppDiscoveryService::Options options;
        options.supportDir = support();
        // Discovery is pointed at the example entries alone and gets an empty search path, so the
        // applications installed on the machine do not change the pages.
        options.desktopDirectories = {root / "applications"};
        options.searchPath = {};
        options.helperParents = {};
        // The first prefix covers /usr/sbin/ntpd, which fillDatabase records without a desktop
        // entry.
        options.systemPrefixes = {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/lib/systemd")};
        // Comes after the desktop entries and icons have been written, since discovery loads them
        // from the folder.
        discovery = std::make_unique<app::AppDiscoveryService>(options, logger);
        waitFor([this] { return discovery->isLoaded(); });
        // The rule uses the full executable path, the same key as the statistics. No model exists
        // yet, so setting it this late is early enough.
        rules.rules = {{executable("browser"), shared::AppRulePolicy::allowAll}};
    }

    // The previews' wall clock: a Wednesday afternoon in May, local time, so
    // that every run draws the same figures, well inside its hour and day.
    static SystemTime fixedNow() {
        std::tm local{};
        // std::tm counts years from 1900 and months from 0, so month 4 is May.
        local.tm_year = 2025 - 1900;
        local.tm_mon = 4;
        local.tm_mday = 14;
        local.tm_hour = 15;
        local.tm_min = 30;
        // A negative value lets mktime work out whether summer time applies; with 0 the result
        // would be an hour off in zones that observe it in May.
        local.tm_isdst = -1;
        return std::chrono::system_clock::from_time_t(std::mktime(&local));
    }

    static app::BackgroundWork::Executor immediate() {
        // A job returns a second callable, and both run here in turn on the calling thread. The
        // result has thus been handed over when the executor returns.
        return [](app::BackgroundWork::Job job) { job()(); };
    }

    // Until the state is reached; the bound only ends a wait that never would
    // (a loaded machine takes seconds to load the example data).
    static void waitFor(const std::function<bool()>& condition) {
        // A condition that already holds returns without processing events. After two minutes the
        // function returns just the same and reports nothing, so the caller goes on without the
        // state it waited for.
        QElapsedTimer timer;
        timer.start();
        while (!condition() && timer.elapsed() < 120000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    QVariantMap statistics(bool expertMode) {
        app::StatsViewModel::Dependencies deps;
        deps.database = database;
        deps.scheduler = &clock;
        deps.wallClock = [this] { return now; };
        deps.discovery = discovery.get();
        deps.logger = logger;
        deps.executor = immediate();
        // The fixture owns the model. A second call replaces it, which leaves the pointer in an
        // earlier map dangling.
        stats = std::make_unique<app::StatsViewModel>(std::move(deps));
        waitFor([this] { return stats->lastRefresh().has_value(); });
        // Made once and shared with insightMakers(), so that a pointer handed out earlier stays
        // valid.
        if (!factory) factory = std::make_unique<app::AppDetailModelFactory>(detailDependencies());
        return {{"viewModel", QVariant::fromValue<QObject*>(stats.get())},
                {"expertMode", expertMode},
                {"detailFactory", QVariant::fromValue<QObject*>(factory.get())}};
    }

    QVariantMap logs() {
        app::QueryLogsViewModel::Dependencies deps;
        deps.supportDir = support();
        deps.database = database;
        deps.scheduler = &clock;
        deps.wallClock = [this] { return now; };
        deps.logger = logger;
        deps.executor = immediate();
        logsModel = std::make_unique<app::QueryLogsViewModel>(std::move(deps));
        // Relies on the entries of writeRing(); without any entry this waits for the full time
        // limit.
        waitFor([this] { return logsModel->entryCount() > 0; });
        toast = std::make_unique<app::ToastModel>(clock);
        return {{"viewModel", QVariant::fromValue<QObject*>(logsModel.get())},
                {"parentalLock", QVariant::fromValue<QObject*>(&lock)},
                {"toast", QVariant::fromValue<QObject*>(toast.get())}};
    }

    // The page of "browser", or of "player" (traffic on connections opened earlier).
    QVariantMap appDetail(const std::string& name = "browser") {
        // The full path identifies the application, as in the database records. As in the other
        // page methods, the next call destroys this model.
        detail = std::make_unique<app::AppDetailModel>(QString::fromStdString(executable(name)), detailDependencies());
        // Loading has to be asked for here, otherwise the wait below would have nothing to wait
        // for.
        detail->loadData();
        waitFor([this] { return detail->isLoaded(); });
        return {{"model", QVariant::fromValue<QObject*>(detail.get())}};
    }

    // The application's page models over the example data, as the
    // destinations of the window and the popover get them.
    app::InsightModels::Makers insightMakers() {
        // The makers can be called at any later time and reach the database, clock and discovery
        // through `this`, so the fixture has to outlive both the makers and their models.
        if (!factory) factory = std::make_unique<app::AppDetailModelFactory>(detailDependencies());
        app::InsightModels::Makers makers;
        makers.appDetailFactory = factory.get();
        makers.statsViewModel = [this](QObject* owner) -> QObject* {
            app::StatsViewModel::Dependencies deps;
            deps.database = database;
            deps.scheduler = &clock;
            deps.wallClock = [this] { return now; };
            deps.discovery = discovery.get();
            deps.logger = logger;
            deps.executor = immediate();
            // Unlike in statistics(), the model belongs to `owner` and the fixture keeps no
            // pointer, so several can exist side by side.
            auto* model = new app::StatsViewModel(std::move(deps), owner);
            // Drawn with its first figures.
            waitFor([model] { return model->lastRefresh().has_value(); });
            return model;
        };
        makers.queryLogsViewModel = [this](QObject* owner) -> QObject* {
            app::QueryLogsViewModel::Dependencies deps;
            deps.supportDir = support();
            deps.database = database;
            deps.scheduler = &clock;
            deps.wallClock = [this] { return now; };
            deps.logger = logger;
            deps.executor = immediate();
            auto* model = new app::QueryLogsViewModel(std::move(deps), owner);
            // Returns with entries present, so the page is not first drawn empty.
            waitFor([model] { return model->entryCount() > 0; });
            return model;
        };
        makers.toast = [this](QObject* owner) -> QObject* { return new app::ToastModel(clock, owner); };
        return makers;
    }

    ~PageFixtures() {
        // The icon search path is shared by the whole process. Only this fixture's folder is taken
        // out, so paths that others have added stay. The members are still alive here, so
        // iconsDir() can be used.
        QStringList paths = QIcon::themeSearchPaths();
        paths.removeAll(iconsDir());
        QIcon::setThemeSearchPaths(paths);
    }

    // The example icons' colours: the browser's from the icon theme, the mail
    // program's from its file.
    static QColor themeIconColor() { return QColor(0xe8, 0x59, 0x0c); }
    static QColor fileIconColor() { return QColor(0x70, 0x48, 0xe8); }

    std::filesystem::path support() const { return root / "support"; }
    // This string is the application's key in the database and the rules and also the Exec value
    // of its desktop entry. The three have to stay the same for the records to be matched to the
    // application.
    std::string executable(const std::string& name) const { return (root / "bin" / name).string(); }

    int64_t scale = 1;
    QTemporaryDir dir;
    std::filesystem::path root;
    platform::Logger logger{"quenmark.Tolvane2", "PageFixtures"};
    // The time the models see as the present; the ring entries are dated from it too.
    SystemTime now;
    // The time the database sees; fillDatabase() moves it and leaves it equal to `now`.
    SystemTime clockNow;
    // Serves as the models' scheduler and does not follow real time, so timed work in the models
    // waits until it is advanced.
    app::ManualClock clock;
    std::shared_ptr<shared::StatsDatabase> database;
    std::unique_ptr<app::AppDiscoveryService> discovery;
    FixedParentalLock lock;
    FixedAppRules rules;
    std::unique_ptr<app::StatsViewModel> stats;
    std::unique_ptr<app::AppDetailModelFactory> factory;
    std::unique_ptr<app::QueryLogsViewModel> logsModel;
    std::unique_ptr<app::ToastModel> toast;
    std::unique_ptr<app::AppDetailModel> detail;

private:
    // Hands out addresses of members, so discovery has to be created before this is called.
    app::AppDetailModel::Dependencies detailDependencies() {
        app::AppDetailModel::Dependencies deps;
        deps.database = database;
        deps.discovery = discovery.get();
        deps.rules = &rules;
        deps.parentalLock = &lock;
        deps.logger = logger;
        deps.executor = immediate();
        return deps;
    }

    void at(SystemTime time) { clockNow = time; }

    void fillDatabase() {
        using namespace std::chrono;
        // 15:30 becomes 15:00, so the loop below covers the hours from 16:00 on 13 May to 15:00 on
        // 14 May.
        const SystemTime hour = shared::startOfHour(now);
        // Every hour of the last day but one, with a daytime curve.
        for (int h = 23; h >= 0; --h) {
            // Leaves 09:00 on 14 May without a record, so the hourly figures have a gap.
            if (h == 6) continue;
            // One minute past the hour puts the record clearly inside it.
            at(hour - hours(h) + minutes(1));
            const int64_t total = (40 + (h * 37) % 90) * scale;
            // Dividing by the scale first keeps the rounding the same at any scale. For h = 5 and
            // scale 1 the total is 40 + 185 % 90 = 45 and blocked is 11 + 10 = 21; the next line
            // then passes 23 and 1, which add up to 45. At 20000 blocked is 21 * 20000 = 420000.
            const int64_t blocked = (total / scale / 4 + (h % 3) * 5) * scale;
            database->recordQueryCounts(total, blocked, total - blocked - 1, 1);
            // Drained before the clock moves on, so no waiting write can meet the time of the next
            // hour.
            database->drain();
        }
        // The days before (eight days in all, today included).
        const SystemTime today = shared::startOfDay(now);
        for (int d = 7; d >= 1; --d) {
            // A day is not 24 hours long when the clocks change. Adding 12 hours before startOfDay
            // lands near noon of the wanted day, so an hour more or less cannot slip into its
            // neighbour. For d = 1 the record falls on noon of 13 May, four hours before the
            // hourly records above begin.
            at(shared::startOfDay(today - hours(24 * d) + hours(12)) + hours(12));
            // For d = 7, which is 7 May, this gives 2970 queries with 615 blocked, before scaling.
            database->recordQueryCounts((1500 + d * 210) * scale, (300 + d * 45) * scale, (1100 + d * 150) * scale,
                                        20 * scale);
            database->drain();
        }
        // Back from the past days: what follows belongs to the present hour.
        at(now);
        // Scaled as the counts (the largest a seven-digit one at 20 000 times).
        database->recordCategoryBlocks({{"adsTrackersPro", 412 * scale},
                                        {"popUpAds", 37 * scale},
                                        {"malwarePhishing", 96 * scale},
                                        {"socialNetworksAll", 58 * scale},
                                        {"newlyRegisteredDomains", 21 * scale},
                                        {"gambling", 9 * scale}},
                                       now);
        // These counts are not multiplied by the scale, and neither are the application figures
        // below.
        database->recordBlockedDomains({{"ads.doubleclick.example", {148, {"adsTrackersPro"}}},
                                        {"metrics.tracker.example", {97, {"adsTrackersPro"}}},
                                        {"phish-login.example", {41, {"malwarePhishing"}}},
                                        {"pixel.social.example", {33, {"socialNetworksAll"}}},
                                        {"new-domain-2931.example", {12, {"newlyRegisteredDomains"}}}});
        // 15:28:30 lies a little before the present but still inside the same hour.
        at(now - seconds(90));
        database->recordAppStats({{executable("browser"), {420, 37}},
                                  {executable("mail"), {96, 4}},
                                  {executable("editor"), {31, 0}},
                                  {"/usr/sbin/ntpd", {12, 0}}});
        // The player is missing from the application counts above and appears here alone, which
        // gives a page with traffic and no queries.
        database->recordBandwidth({{executable("browser"), {48'300'000, 2'100'000}},
                                   {executable("mail"), {5'400'000, 800'000}},
                                   {executable("editor"), {120'000, 40'000}},
                                   // Traffic of a connection opened before the period, none opened in it.
                                   {executable("player"), {7'772, 1'236}}});
        database->drain();
        at(now);
        // Runs after the application counts have been drained and the clock is back at `now`, so
        // the rollup finds them in the past.
        database->rollupAppStats();
        // The key joins the executable path and the domain with a "|".
        database->recordAppDomainStats({{executable("browser") + "|www.example.org", {64, 0}},
                                        {executable("browser") + "|ads.doubleclick.example", {12, 12}},
                                        {executable("browser") + "|cdn.news.example", {31, 3}},
                                        {executable("browser") + "|fonts.example.net", {9, 0}}});
        database->drain();
    }

    void writeRing() {
        const std::filesystem::path path = support() / shared::QueryLogRing::fileName;
        shared::QueryLogRing::ensureFile(path, logger);
        shared::QueryLogMmapWriter writer(path, logger);
        // On failure the ring stays without entries, and logs() would then wait until its time
        // limit.
        if (!writer.open()) return;
        const char* domains[] = {"www.example.org", "ads.doubleclick.example", "cdn.news.example",
                                 "api.weather.example", "metrics.tracker.example", "mail.example.com",
                                 "a-very-long-subdomain-name.with.many.labels.cdn.example.net", "fonts.example.net"};
        // 30 entries four seconds apart run from 120 to 4 seconds before `now`, so none lies in
        // the future.
        const int64_t start = shared::unixSeconds(now) - 120;
        for (int i = 0; i < 30; ++i) {
            // The first match wins: 17 fits both i % 4 == 1 and i % 7 == 3 and gets status 0. For
            // example, 3 gets 2, 16 gets 3 and 0 gets 1.
            const auto status = static_cast<shared::QueryStatus>(i % 4 == 1 ? 0 : i % 7 == 3 ? 2 : i % 11 == 5 ? 3 : 1);
            // Stays empty unless the status is blocked, so other entries are written without a
            // category.
            std::optional<std::string_view> category;
            if (status == shared::QueryStatus::blocked) category = "adsTrackersPro";
            writer.append(start + i * 4, status, domains[i % 8], category);
        }
    }

    // The destructor removes the search path by comparing strings, so it has to use this same
    // function as writeIcons().
    QString iconsDir() const { return QString::fromStdString((root / "icons").string()); }
    std::string iconFile() const { return (root / "icons" / "mail.png").string(); }

    // An icon theme of one icon, searched first (as "hicolor", the theme the
    // icons fall back to), and an icon file.
    void writeIcons() {
        QFile index(iconsDir() + QStringLiteral("/hicolor/index.theme"));
        if (index.open(QIODevice::WriteOnly)) {
            // Qt needs this index to take the folder for a theme, and its Directories line has to
            // name the folder in which the icon is saved below.
            index.write("[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n"
                        "[48x48/apps]\nSize=48\nContext=Applications\nType=Threshold\n");
        }
        index.close();
        QImage image(48, 48, QImage::Format_ARGB32);
        image.fill(themeIconColor());
        // The file name without its extension is the icon name used in the browser's desktop
        // entry.
        image.save(iconsDir() + QStringLiteral("/hicolor/48x48/apps/ferrow-example-browser.png"));
        image.fill(fileIconColor());
        image.save(QString::fromStdString(iconFile()));
        // Put first, so that this folder is searched before the system's themes; the destructor
        // takes it out again.
        QIcon::setThemeSearchPaths(QStringList{iconsDir()} + QIcon::themeSearchPaths());
    }

    void writeDesktopEntries() {
        const std::string mailIcon = iconFile();
        // The third value decides how an icon is found: a bare name goes through the theme, an
        // absolute path names the file, and an empty string leaves the Icon line out.
        for (const auto& [name, title, icon] : {std::tuple{"browser", "Web Browser", std::string("ferrow-example-browser")},
                                                std::tuple{"mail", "Mail", mailIcon},
                                                std::tuple{"editor", "Text Editor", std::string()},
                                                std::tuple{"player", "Music Player", std::string()}}) {
            QFile exec(QString::fromStdString(executable(name)));
            if (exec.open(QIODevice::WriteOnly)) exec.write("#!/bin/sh\n");
            exec.close();
            // Gives the stub the execute permission that an installed program has.
            exec.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QFile entry(QString::fromStdString((root / "applications" / (std::string(name) + ".desktop")).string()));
            // The entry file is closed when it goes out of scope at the end of the pass, so it is
            // complete before discovery starts.
            if (entry.open(QIODevice::WriteOnly)) {
                entry.write(("[Desktop Entry]\nType=Application\nName=" + std::string(title) + "\nExec=" +
                             executable(name) + "\n" + (icon.empty() ? std::string() : "Icon=" + icon + "\n"))
                                .c_str());
            }
        }
    }
};

}  // namespace ferrow::screens
