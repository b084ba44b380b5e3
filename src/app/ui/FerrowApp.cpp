#include "app/ui/FerrowApp.h"

#include <QApplication>
#include <QDBusConnection>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QStandardPaths>
#include <csignal>

#include "app/core/AccountService.h"
#include "app/core/ActivityCoordinator.h"
#include "app/core/AppLanguage.h"
#include "app/core/BackendEndpoint.h"
#include "app/core/DeepLinkRouter.h"
#include "app/core/ExpertModeManager.h"
#include "app/core/LanguageManager.h"
#include "app/core/Localizer.h"
#include "app/core/NetworkClient.h"
#include "app/core/NotificationManager.h"
#include "app/core/NullNotificationSink.h"
#include "app/core/PreferenceKeys.h"
#include "app/core/Preferences.h"
#include "app/core/RequestSigner.h"
#include "app/core/SecretStore.h"
#include "app/core/SessionManager.h"
#include "app/core/SignalPipe.h"
#include "app/core/SingleInstance.h"
#include "app/core/StderrLogSink.h"
#include "app/core/TimerScheduler.h"
#include "app/linux/AlwaysOnAgent.h"
#include "app/linux/DbusNotificationSink.h"
#include "app/linux/SecretStoreFactory.h"
#include "app/ui/AppFonts.h"
#include "app/ui/Palette.h"
#include "app/ui/TrayStatusItemHost.h"
#include "platform/SyslogSink.h"
#include "shared/Localization.h"

namespace ferrow::app {

namespace Keys = PreferenceKeys;

namespace {

platform::Logger makeLogger() {
    return platform::Logger("quenmark.Tolvane2", "Ferrow",
                            {std::make_shared<platform::SyslogSink>(), std::make_shared<StderrLogSink>()});
}

QString languageCode(AppLanguage::Value language) {
    return AppLanguage::languageCode(language).value_or(QStringLiteral("en"));
}

}  // namespace

FerrowApp::FerrowApp(AppArguments arguments, QStringList rawArguments)
    : arguments_(std::move(arguments)), rawArguments_(std::move(rawArguments)), logger_(makeLogger()) {}

FerrowApp::~FerrowApp() { shutDown(); }

int FerrowApp::run() {
    // Installed first, so a signal during start-up still ends cleanly.
    SignalPipe signalPipe({SIGTERM, SIGINT});
    connect(&signalPipe, &SignalPipe::received, this, [this](int number) {
        logger_.info("Received signal %d: quitting", number);
        QCoreApplication::quit();
    });

    const QString runtimeDirectory = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    scheduler_ = std::make_unique<TimerScheduler>();
    instance_ = std::make_unique<SingleInstance>(runtimeDirectory, *scheduler_, logger_.withCategory("SingleInstance"));
    switch (instance_->claim()) {
        case SingleInstance::Role::failed: return 1;
        case SingleInstance::Role::secondary: return runSecondary();
        case SingleInstance::Role::primary: break;
    }
    const QString stateDirectory = arguments_.stateDirectory.value_or(
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    startServices(stateDirectory, runtimeDirectory);
    logger_.info("Ferrow is running (state in %s)", qPrintable(stateDirectory));
    QCoreApplication::exec();
    logger_.info("Ferrow quits");
    shutDown();
    return 0;
}

int FerrowApp::runSecondary() {
    const bool autostart = arguments_.autostart;
    instance_->forward(rawArguments_, [this, autostart](bool delivered) {
        if (delivered) logger_.info("Another Ferrow is running: arguments handed over");
        // Started by the keep-alive unit: a status the unit does not restart on.
        QCoreApplication::exit(autostart ? AlwaysOnAgent::alreadyRunningExitStatus : (delivered ? 0 : 1));
    });
    const int status = QCoreApplication::exec();
    instance_.reset();
    return status;
}

void FerrowApp::startServices(const QString& stateDirectory, const QString& runtimeDirectory) {
    preferences_ = std::make_unique<Preferences>(stateDirectory, logger_.withCategory("Preferences"));

    // Language: the platform lookup and the locale follow the language of the start.
    const QStringList systemLanguages = QLocale::system().uiLanguages();
    shared::Localization::shared().setPreferredLanguages(
        [&] {
            std::vector<std::string> tags;
            for (const QString& tag : systemLanguages) tags.push_back(tag.toStdString());
            return tags;
        }());
    const std::optional<QString> startup = LanguageManager::startupLanguage(*preferences_);
    if (startup) {
        QLocale::setDefault(QLocale(*startup));
    } else if (QLocale::system().language() == QLocale::C) {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    localizer_ = std::make_unique<Localizer>(QString::fromLatin1(Localizer::defaultDirectory),
                                             logger_.withCategory("Localizer"));
    localizer_->setPlatformLanguage(startup.value_or(languageCode(LanguageManager::detect(systemLanguages))));
    languages_ = std::make_unique<LanguageManager>(*preferences_, systemLanguages);
    localizer_->setLanguage(languageCode(languages_->effectiveLanguage()));
    QGuiApplication::setLayoutDirection(languages_->layoutDirection());
    connect(languages_.get(), &LanguageManager::languageDidChange, this, [this] {
        localizer_->setLanguage(languageCode(languages_->effectiveLanguage()));
        QGuiApplication::setLayoutDirection(languages_->layoutDirection());
        if (engine_) engine_->retranslate();
    });

    if (!AppFonts::install()) logger_.warning("The Material Icons font is missing: symbols are not drawn");
    palette_ = std::make_unique<Palette>(nullptr);
    Palette::setShared(palette_.get());
    auto applyAppearance = [this] {
        palette_->setDark(preferences_->flag(QString::fromUtf16(Keys::darkAppearance)));
        palette_->setReduceMotion(preferences_->flag(QString::fromUtf16(Keys::reduceMotion)));
    };
    applyAppearance();
    connect(preferences_.get(), &Preferences::changed, this, applyAppearance);

    if (preferences_->flag(QString::fromUtf16(Keys::alwaysOnEnabled))) {
        AlwaysOnAgent::Options agent;
        agent.configDirectory = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        agent.runtimeDirectory = runtimeDirectory;
        agent.executable = QCoreApplication::applicationFilePath();
        AlwaysOnAgent(agent, logger_.withCategory("AppDelegate")).setAlwaysOnMode(true);
    }

    router_ = std::make_unique<DeepLinkRouter>(logger_.withCategory("DeepLinkRouter"));
    activity_ = std::make_unique<ActivityCoordinator>(
        *scheduler_, QGuiApplication::applicationState() == Qt::ApplicationActive,
        logger_.withCategory("ActivityCoordinator"));
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { activity_->setAppActive(state == Qt::ApplicationActive); });
    expertMode_ = std::make_unique<ExpertModeManager>(*preferences_);

    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        notificationSink_ = std::make_unique<DbusNotificationSink>(session, logger_.withCategory("NotificationManager"));
    } else {
        notificationSink_ = std::make_unique<NullNotificationSink>();
    }
    notifications_ = std::make_unique<NotificationManager>(*preferences_, *notificationSink_, *localizer_,
                                                           logger_.withCategory("NotificationManager"));
    notifications_->configureNotificationCategories();
    logger_.info("NotificationManager initialized");

    startAccount(stateDirectory);

    if (TrayStatusItemHost::isAvailable()) {
        statusItem_ = std::make_unique<TrayStatusItemHost>(*localizer_);
        connect(statusItem_.get(), &StatusItemHost::openRequested, this, &FerrowApp::showMainWindow);
        connect(statusItem_.get(), &StatusItemHost::quitRequested, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        statusItem_->show();
        logger_.info("Status item shown in the system tray");
    } else {
        logger_.info("No system tray on this desktop: the status item is absent");
    }

    connect(instance_.get(), &SingleInstance::argumentsReceived, this,
            [this](const QStringList& arguments) { handleArguments(arguments, true); });
    handleArguments(rawArguments_, false);
}

void FerrowApp::startAccount(const QString& stateDirectory) {
    // The backend: the command line's, else the build's defaults. A bad
    // setting is logged and the application runs on; account calls then fail
    // with an error.
    const QString backendUrl = arguments_.backendUrl.value_or(QStringLiteral(FERROW_BACKEND_URL));
    const QString caFile = arguments_.backendCaFile.value_or(QStringLiteral(FERROW_BACKEND_CA_FILE));
    QString error;
    std::optional<BackendEndpoint> endpoint = BackendEndpoint::make(backendUrl, caFile, error);
    if (!endpoint) {
        logger_.error("Account backend: %s", qPrintable(error));
        QString urlError;
        endpoint = BackendEndpoint::make(backendUrl, QString(), urlError);
        if (!endpoint) endpoint = BackendEndpoint{};
    }

    // The request signing key, from a file or the build's configuration; never logged.
    std::optional<QByteArray> key;
    const QString keyFile = arguments_.signingKeyFile.value_or(QStringLiteral(FERROW_SIGNING_KEY_FILE));
    if (!keyFile.isEmpty()) {
        QString keyError;
        key = RequestSigner::readKeyFile(keyFile, keyError);
        if (!key) logger_.error("Request signing: %s", qPrintable(keyError));
    } else if (*FERROW_SIGNING_KEY) {
        key = QByteArray(FERROW_SIGNING_KEY);
    }
    networkManager_ = std::make_unique<QNetworkAccessManager>();
    NetworkClient::Options clientOptions;
    clientOptions.ssl = endpoint->ssl;
    networkClient_ =
        std::make_unique<NetworkClient>(*networkManager_, logger_.withCategory("NetworkClient"), clientOptions);
    networkClient_->setRequestSigner(std::make_shared<RequestSigner>(key, logger_.withCategory("RequestSigner")));

    secretStore_ = SecretStoreFactory::create(stateDirectory, QDBusConnection::sessionBus(),
                                              logger_.withCategory("SecretStore"));
    sessionManager_ = std::make_unique<SessionManager>(logger_.withCategory("SessionManager"));
    AccountService::Options options;
    options.endpoint = *endpoint;
    account_ = std::make_unique<AccountService>(options, *secretStore_, *preferences_, *scheduler_, *localizer_,
                                                *sessionManager_, logger_.withCategory("AccountService"));
    logger_.info("Account backend at %s", qPrintable(endpoint->baseUrl.isEmpty() ? QStringLiteral("(none)")
                                                                                   : endpoint->baseUrl));
}

void FerrowApp::handleArguments(const QStringList& arguments, bool forwarded) {
    const AppArguments parsed = AppArguments::parse(arguments);
    if (forwarded) {
        if (parsed.autostart) logger_.info("Ignoring --autostart from another Ferrow: already running");
        if (parsed.stateDirectory) logger_.info("Ignoring --state-dir from another Ferrow");
        if (parsed.backendUrl || parsed.backendCaFile || parsed.signingKeyFile) {
            logger_.info("Ignoring backend options from another Ferrow");
        }
        if (!parsed.error.isEmpty()) logger_.info("Ignoring forwarded arguments: %s", qPrintable(parsed.error));
    }
    if (!parsed.ignored.isEmpty()) logger_.info("Ignoring %lld unknown arguments", static_cast<long long>(parsed.ignored.size()));
    for (const QString& url : parsed.urls) {
        if (router_->handleURL(url)) {
            showMainWindow();
            break;
        }
    }
}

void FerrowApp::showMainWindow() {
    if (!engine_) {
        engine_ = std::make_unique<QQmlApplicationEngine>();
        engine_->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine_->load(QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/MainWindow.qml")));
        if (!engine_->rootObjects().isEmpty()) mainWindow_ = qobject_cast<QQuickWindow*>(engine_->rootObjects().first());
        if (!mainWindow_) {
            logger_.error("The main window could not be loaded");
            return;
        }
        connect(mainWindow_, &QWindow::visibleChanged, this, [this](bool visible) {
            activity_->setMainWindowVisible(visible);
            activity_->recomputeTier();
        });
    }
    mainWindow_->show();
    mainWindow_->raise();
    mainWindow_->requestActivate();
}

void FerrowApp::shutDown() {
    mainWindow_ = nullptr;
    engine_.reset();
    statusItem_.reset();
    account_.reset();
    sessionManager_.reset();
    networkClient_.reset();
    networkManager_.reset();
    secretStore_.reset();
    notifications_.reset();
    notificationSink_.reset();
    expertMode_.reset();
    activity_.reset();
    router_.reset();
    if (instance_) instance_->release();
    if (preferences_) preferences_->flush();
    Palette::setShared(nullptr);
    palette_.reset();
    languages_.reset();
    localizer_.reset();
    preferences_.reset();
    instance_.reset();
    scheduler_.reset();
}

}  // namespace ferrow::app
