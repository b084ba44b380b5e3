// screens --out DIR: draws every registered page of the application offscreen
// in the light and the dark appearance and writes <page>-light.png and
// <page>-dark.png. Fails on any QML warning, a blank page or a text below
// the contrast it needs (each printed with its colours).
// screens --wizard --out DIR: the set-up window instead, one page per step
// and state (wizard-<step>-<state>-light.png ...).
// --language CODE draws them in that language (right to left for "ar").
// It also writes the tray icon's five states at 16, 22 and 24 px on a dark and a light
// panel (tray-icons-dark.png, tray-icons-light.png), and the statistics and
// home pages with six- and seven-digit counts (*-large-*.png).
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QGuiApplication>
#include <QPainter>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "app/core/account/ConnectionStateModel.h"
#include "app/core/foundation/Localizer.h"
#include "app/core/foundation/RetryCountdown.h"
#include "app/core/insights/TodayStatsProvider.h"
#include "app/core/shell/ShellModel.h"
#include "app/core/shell/SidebarDestination.h"
#include "app/ui/controls/AppFonts.h"
#include "app/ui/controls/Palette.h"
#include "app/ui/protection/ProtectionModels.h"
#include "app/ui/shell/MenuBarIconPainter.h"
#include "app/ui/shell/TrayIconState.h"
#include "screens/DeveloperFixtures.h"
#include "screens/PageFixtures.h"
#include "screens/previews/AccountPagePreviews.h"
#include "screens/previews/PageHarness.h"
#include "screens/previews/SetupWizardPreview.h"
#include "screens/previews/ShellPreview.h"

Q_IMPORT_QML_PLUGIN(FerrowPlugin)
Q_IMPORT_QML_PLUGIN(FerrowPreviewsPlugin)

int main(int argc, char** argv) {
    QString out;
    bool wizard = false;
    QString language;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc) {
            out = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--language") == 0 && i + 1 < argc) {
            language = QString::fromLocal8Bit(argv[++i]);
        } else if (std::strcmp(argv[i], "--wizard") == 0) {
            wizard = true;
        } else {
            std::fprintf(stderr, "usage: screens [--wizard] [--language CODE] --out DIR\n");
            return 2;
        }
    }
    if (out.isEmpty()) {
        std::fprintf(stderr, "usage: screens [--wizard] [--language CODE] --out DIR\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    if (!ferrow::app::AppFonts::install()) std::fprintf(stderr, "screens: the Material Icons font is missing\n");
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "screens: cannot create %s\n", qPrintable(out));
        return 1;
    }
    ferrow::app::Localizer localizer(QString::fromLatin1(ferrow::app::Localizer::defaultDirectory),
                                     ferrow::platform::Logger("screens", "i18n"));
    if (!language.isEmpty()) {
        // Numbers, dates and times as the language writes them, as in the application.
        QLocale::setDefault(QLocale(language));
        localizer.setPlatformLanguage(language);
        localizer.setLanguage(language);
        if (language == QLatin1String("ar")) QGuiApplication::setLayoutDirection(Qt::RightToLeft);
        ferrow::app::AccountPagePreviews::setLanguage(language);
    }
    // English too: its catalog holds the plural forms.
    if (language.isEmpty()) localizer.setLanguage(QStringLiteral("en"));
    ferrow::app::Palette palette(nullptr);
    ferrow::app::PageHarness harness(palette);
    int failures = 0;
    ferrow::app::ShellPreview preview(&localizer);
    ferrow::app::ProtectionModels::setShared(&preview.protectionModels());
    // The pages of figures are drawn over example data.
    ferrow::screens::PageFixtures fixtures;
    // The fixtures the statistics page is drawn over.
    ferrow::screens::PageFixtures* figures = &fixtures;
    // The surfaces' statistics and logs destinations over the same data.
    ferrow::app::InsightModels insight(nullptr);
    insight.setMakers(fixtures.insightMakers());
    ferrow::app::InsightModels::setShared(&insight);
    ferrow::screens::DeveloperFixtures developer;
    QObject developerModels;
    auto draw = [&](const ferrow::app::PageHarness::Page& page, const QString& name) {
        using Context = ferrow::app::FerrowViewContext;
        QVariantMap properties = page.initialProperties;
        if (page.name == QLatin1String("main-window")) properties = preview.properties(Context::window);
        if (page.name == QLatin1String("popover")) properties = preview.properties(Context::popover);
        if (page.name == QLatin1String("controls")) {
            properties = {{QStringLiteral("shell"), preview.properties(Context::window).value(QStringLiteral("shell"))}};
        }
        // The preview's tour is finished: the pages show their tips.
        const QVariant shell = preview.properties(Context::window).value(QStringLiteral("shell"));
        if (page.name.startsWith(QLatin1String("blocklists"))) properties.insert(QStringLiteral("shell"), shell);
        if (page.name == QLatin1String("statistics")) {
            properties = figures->statistics(true);
            properties.insert(QStringLiteral("shell"), shell);
        }
        if (page.name == QLatin1String("logs")) properties = fixtures.logs();
        // A search that matches none of the logged queries.
        if (name == QLatin1String("logs-no-match")) {
            fixtures.logsModel->setSearchText(QStringLiteral("no-such-name"));
            fixtures.waitFor([&] { return !fixtures.logsModel->searchPending(); });
        }
        if (page.name == QLatin1String("app-detail")) properties = fixtures.appDetail();
        // The sign-in form's countdown as the form writes it, 42 s left.
        if (page.name == QLatin1String("error-banner")) {
            properties.insert(QStringLiteral("countdown"), ferrow::app::RetryCountdown::formatCountdown(42));
        }
        if (page.name == QLatin1String("developer")) properties = developer.properties(&developerModels);
        for (bool dark : {false, true}) {
            const auto result = harness.render(page, dark, properties);
            const QString file = QDir(out).filePath(name + (dark ? "-dark.png" : "-light.png"));
            for (const QString& warning : result.warnings) std::fprintf(stderr, "%s: %s\n", qPrintable(file), qPrintable(warning));
            for (const QString& text : result.lowContrast) {
                std::fprintf(stderr, "%s: low contrast: %s\n", qPrintable(file), qPrintable(text));
            }
            if (!result.ok() || !result.image.save(file, "PNG")) {
                std::fprintf(stderr, "screens: %s failed\n", qPrintable(file));
                ++failures;
                continue;
            }
            std::printf("%s\n", qPrintable(file));
            std::fflush(stdout);  // a line as each image is written: a pipe reads it at once
        }
    };
    // The tray icon as panels show it, at 16, 22 and 24 px (one row each,
    // scaled from the icon's pixmaps as the panel does), then 4 × larger to
    // look at: GNOME's dark top bar and a light panel.
    auto drawTrayIcons = [&](const QColor& panel, const QString& name) {
        using State = ferrow::app::MenuBarIconState;
        const State states[] = {State::normal, State::attention, State::paused, State::preparing, State::checking,
                                State::failed};
        const int sizes[] = {16, 22, 24};
        constexpr int count = std::size(states);
        const int cell = 24 + 8;
        QImage strip(cell * count + 8, cell * int(std::size(sizes)) + 8, QImage::Format_RGB32);
        strip.fill(panel);
        QPainter painter(&strip);
        for (size_t row = 0; row < std::size(sizes); ++row) {
            for (int i = 0; i < count; ++i) {
                ferrow::app::TrayIconState icon;
                icon.set(states[i]);
                const int size = sizes[row];
                QPixmap pixmap = icon.icon().pixmap(QSize(size, size), 1.0);
                painter.drawPixmap(8 + i * cell + (24 - size) / 2, 8 + int(row) * cell + (24 - size) / 2, pixmap);
            }
        }
        painter.end();
        const QString file = QDir(out).filePath(name);
        if (!strip.scaled(strip.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation).save(file, "PNG")) {
            std::fprintf(stderr, "screens: %s failed\n", qPrintable(file));
            ++failures;
            return;
        }
        std::printf("%s\n", qPrintable(file));
        std::fflush(stdout);  // a line as each image is written: a pipe reads it at once
    };
    if (!wizard) {
        drawTrayIcons(QColor(0, 0, 0), QStringLiteral("tray-icons-dark.png"));
        drawTrayIcons(QColor(0xEF, 0xF0, 0xF1), QStringLiteral("tray-icons-light.png"));
    }
    if (wizard) {
        const ferrow::app::PageHarness::Page page{QStringLiteral("wizard"),
                                                  QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/StartupCheckView.qml")),
                                                  QSize(540, 600)};
        for (const auto& c : ferrow::app::SetupWizardPreview::allCases()) {
            ferrow::app::SetupWizardPreview model(c.step, c.state, c.repair, c.allHealthy, c.failed);
            ferrow::app::PageHarness::Page step = page;
            step.initialProperties = {{QStringLiteral("wizard"), QVariant::fromValue<QObject*>(&model)}};
            draw(step, QStringLiteral("wizard-") + c.name());
        }
        // A close refused before the set-up completed, with a tray and without.
        for (bool tray : {true, false}) {
            ferrow::app::SetupWizardPreview model(ferrow::app::SetupWizardPreview::Step::dnsProxyExtension,
                                                 ferrow::app::SetupWizardPreview::State::waitingForAction, false, false);
            ferrow::app::PageHarness::Page step = page;
            const char* note =
                tray ? "This window stays open until Ferrow's set-up is complete. To quit Ferrow, choose \"Quit Ferrow\" in "
                       "the menu of its tray icon."
                     : "This window stays open until Ferrow's set-up is complete. Without a tray icon, closing it asks "
                       "whether to quit Ferrow.";
            step.initialProperties = {{QStringLiteral("wizard"), QVariant::fromValue<QObject*>(&model)},
                                      {QStringLiteral("closeNote"), QCoreApplication::translate("Ferrow", note)}};
            draw(step, tray ? QStringLiteral("wizard-close-refused") : QStringLiteral("wizard-close-refused-no-tray"));
        }
        return failures == 0 ? 0 : 1;
    }
    for (const auto& page : ferrow::app::PageHarness::registeredPages()) {
        const bool surface = page.name == QLatin1String("main-window") || page.name == QLatin1String("popover");
        preview.select(QStringLiteral("basic"));
        draw(page, page.name);
        if (page.name == QLatin1String("logs")) draw(page, QStringLiteral("logs-no-match"));
        if (page.name == QLatin1String("app-detail")) {
            // An application whose traffic came on connections opened earlier.
            ferrow::app::PageHarness::Page earlier = page;
            earlier.name = QStringLiteral("app-detail-opened-earlier");
            earlier.initialProperties = fixtures.appDetail("player");
            draw(earlier, earlier.name);
        }
        if (!surface) continue;
        // Each page of the surface.
        for (auto destination : ferrow::app::SidebarDestination::allCases()) {
            const QString raw = ferrow::app::SidebarDestination::rawValue(destination);
            preview.select(raw);
            draw(page, page.name + QLatin1Char('-') + raw);
        }
        preview.select(QStringLiteral("basic"));
    }
    // Both surfaces' home page before the extension's first check, after one
    // that found it not installed, and with its process stopped: the status
    // bar and the card agree.
    for (const char* extension : {"checking", "notInstalled", "notRunning", "notAnswering", "starting", "setupPending",
                                  "setupPendingApproval", "setupError"}) {
        preview.setExtension(QString::fromLatin1(extension));
        for (const auto& page : ferrow::app::PageHarness::registeredPages()) {
            if (page.name != QLatin1String("main-window") && page.name != QLatin1String("popover")) continue;
            draw(page, page.name + QStringLiteral("-extension-") + QString::fromLatin1(extension));
        }
    }
    preview.setExtension(QStringLiteral("running"));
    auto drawSurfaces = [&](const QString& suffix) {
        for (const auto& page : ferrow::app::PageHarness::registeredPages()) {
            if (page.name != QLatin1String("main-window") && page.name != QLatin1String("popover")) continue;
            draw(page, page.name + suffix);
        }
    };
    // A notice while protection works (an application update, an
    // unverified address): protection stays shown as active.
    for (const char* notice : {"update", "unverified"}) {
        preview.setNotice(QString::fromLatin1(notice));
        drawSurfaces(QStringLiteral("-notice-") + QString::fromLatin1(notice));
    }
    preview.setNotice(QString());
    // Signed out: the sidebar's "Sign In" row, and the popover's rail item.
    preview.setSignedIn(false);
    drawSurfaces(QStringLiteral("-signed-out"));
    preview.setSignedIn(true);
    // A switch of protection under way: the state from before it, the
    // button busy.
    for (bool on : {true, false}) {
        preview.startSwitch(on);
        drawSurfaces(on ? QStringLiteral("-enabling") : QStringLiteral("-pausing"));
        preview.endSwitch();
    }
    // A refused switch: the note under the bar says why.
    preview.setRefusal(QStringLiteral("Invalid PIN"));
    drawSurfaces(QStringLiteral("-refused"));
    preview.setRefusal(QStringLiteral("Too many incorrect PIN attempts. Try again in 30 seconds."));
    drawSurfaces(QStringLiteral("-refused-long"));
    preview.setRefusal(QStringLiteral("Settings are locked. Unlock parental controls to make changes."));
    drawSurfaces(QStringLiteral("-refused-locked"));
    preview.setRefusal(QString());
    // Parental control on, unlocked and locked: the bar's row says
    // "Settings unlocked" with the Lock button, the header "Locked".
    for (bool locked : {false, true}) {
        preview.setLockState(true, locked);
        for (const auto& page : ferrow::app::PageHarness::registeredPages()) {
            if (page.name != QLatin1String("main-window") && page.name != QLatin1String("popover")) continue;
            draw(page, page.name + (locked ? QStringLiteral("-parental-locked") : QStringLiteral("-parental-unlocked")));
        }
    }
    preview.setLockState(false, false);
    // The popover header's connection dot and its title: offline, the backend
    // answering in part; none for a locked keyring (the status bar has none).
    {
        using ferrow::app::BackendConnectionState;
        using Reason = BackendConnectionState::DegradedReason;
        const QDateTime since = QDateTime::currentDateTimeUtc();
        const std::pair<const char*, BackendConnectionState> states[] = {
            {"offline", BackendConnectionState::offline(since)},
            {"degraded", BackendConnectionState::degraded(Reason::sessionRestoreFailed, since)},
            {"keyring-locked", BackendConnectionState::degraded(Reason::keychainUnavailable, since)}};
        for (const auto& [state, connection] : states) {
            preview.shell().connection().setState(connection);
            for (const auto& page : ferrow::app::PageHarness::registeredPages()) {
                if (page.name == QLatin1String("popover")) {
                    draw(page, page.name + QStringLiteral("-connection-") + QString::fromLatin1(state));
                }
            }
        }
        preview.shell().connection().setState(BackendConnectionState::online());
    }
    // Counts of six and seven digits: the statistics page and both
    // surfaces' Activity and home pages (the home preview keeps its own).
    {
        ferrow::screens::PageFixtures large(false, 20000);
        figures = &large;
        insight.setMakers(large.insightMakers());
        ferrow::app::TodayStatsProvider today([&large] { return large.database->getTodayStats(); }, large.clock);
        today.refresh();
        ferrow::screens::PageFixtures::waitFor([&today] { return today.totalQueries() > 0; });
        preview.protectionModels().todayStats = &today;
        for (const auto& page : ferrow::app::PageHarness::registeredPages()) {
            if (page.name == QLatin1String("statistics")) draw(page, page.name + QStringLiteral("-large"));
            if (page.name != QLatin1String("main-window") && page.name != QLatin1String("popover")) continue;
            for (const char* destination : {"statistics", "basic"}) {
                preview.select(QString::fromLatin1(destination));
                draw(page, page.name + QLatin1Char('-') + QLatin1String(destination) + QStringLiteral("-large"));
            }
        }
        preview.select(QStringLiteral("basic"));
        preview.protectionModels().todayStats = nullptr;
        insight.setMakers(fixtures.insightMakers());
        figures = &fixtures;
    }
    // The statistics and logs destinations for a user outside the records' group.
    insight.setMembershipNeeded(QStringLiteral("ferrow"), QStringLiteral("alice"));
    for (const auto& page : ferrow::app::PageHarness::registeredPages()) {
        if (page.name != QLatin1String("main-window") && page.name != QLatin1String("popover")) continue;
        for (const char* destination : {"statistics", "logs"}) {
            preview.select(QString::fromLatin1(destination));
            draw(page, page.name + QLatin1Char('-') + QLatin1String(destination) + QStringLiteral("-no-membership"));
        }
        preview.select(QStringLiteral("basic"));
    }
    // The account page in its states and forms.
    for (const auto& account : ferrow::app::AccountPagePreviews::shared().previews()) {
        ferrow::app::PageHarness::Page page = account.page;
        page.initialProperties = account.properties;
        draw(page, page.name);
    }
    return failures == 0 ? 0 : 1;
}
