#pragma once

#include <stdlib.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QVariant>
#include <QDBusReply>
#include <filesystem>
#include <fstream>
#include <optional>
#include <memory>
#include <string>

#include "support/TempDir.h"
#include "support/TestProcess.h"
#include "support/TestSessionBus.h"

namespace ferrow::test {

// gnome-keyring's Secret Service on a private session bus, with an unlocked
// login keyring in a temporary data directory. The bus address becomes this
// process's session bus (libsecret reads it from the environment). The
// desktop's password prompter is keyring_prompter.py: each unlock prompt is
// counted; it closes the prompt, after unlocking the keyring with the
// password once answerPrompts() was called (as the person at the prompt).
class TestKeyring {
public:
    static constexpr const char* daemonPath = "/usr/bin/gnome-keyring-daemon";
    static constexpr const char* password = "ferrow-test-password";
    static constexpr const char* prompterName = "org.ferrow.TestPrompter";

    // One keyring per test process: libsecret keeps its first session bus
    // connection for the whole process. Tests that lock or stop it start it again.
    static TestKeyring& shared() {
        static TestKeyring instance;
        return instance;
    }

    static bool available() {
        return TestSessionBus::available() && std::filesystem::exists(daemonPath) &&
               std::filesystem::exists(FERROW_SYSTEM_PYTHON3);
    }

    TestKeyring() : bus_(dir_.path() / "bus") {
        std::filesystem::create_directories(dir_.path() / "data");
        std::filesystem::create_directories(dir_.path() / "runtime");
        std::filesystem::create_directories(dir_.path() / "prompter");
        std::filesystem::permissions(dir_.path() / "runtime", std::filesystem::perms::owner_all);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
        control_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), QStringLiteral("keyring-control")));
        TestProcess::Options prompter;
        prompter.arguments = {FERROW_SYSTEM_PYTHON3, std::string(FERROW_TEST_SUPPORT_DIR) + "/keyring_prompter.py",
                              prompterName, (dir_.path() / "prompter").string()};
        prompter.environment = {{"DBUS_SESSION_BUS_ADDRESS", bus_.address()}};
        prompter.outputFile = dir_.path() / "prompter.out";
        prompter_ = std::make_unique<TestProcess>(prompter);
        if (!prompter_->waitForOutput("ready", std::chrono::seconds(10))) {
            throw std::runtime_error("the keyring prompter did not start: " + prompter_->output());
        }
        start();
    }

    ~TestKeyring() {
        daemon_.reset();
        prompter_.reset();
        control_.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("keyring-control"));
    }

    // Unlock prompts shown so far.
    int prompts() const { return lines(dir_.path() / "prompter" / "prompts"); }
    // Prompts of any kind begun so far: unlock prompts, and those that make
    // a keyring (which the prompter declines).
    int promptsBegun() const { return lines(dir_.path() / "prompter" / "begun"); }
    // From now on the person at the prompt types the password (or, with
    // false, closes the prompt).
    void answerPrompts(bool withPassword) {
        const auto answer = dir_.path() / "prompter" / "answer";
        if (withPassword) {
            std::ofstream(answer) << password;
        } else {
            std::filesystem::remove(answer);
        }
    }

    // From now on nobody answers the prompt (or, with false, the person is back).
    void holdPrompts(bool hold) {
        const auto file = dir_.path() / "prompter" / "hold";
        if (hold) {
            std::ofstream(file) << "";
        } else {
            std::filesystem::remove(file);
        }
    }

    // Whether the default collection is locked (nothing when it cannot be told).
    std::optional<bool> defaultCollectionLocked() {
        QDBusInterface service(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                               QStringLiteral("org.freedesktop.Secret.Service"), *control_);
        QDBusReply<QDBusObjectPath> alias = service.call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
        if (!alias.isValid() || alias.value().path() == QLatin1String("/")) return std::nullopt;
        QDBusInterface collection(QStringLiteral("org.freedesktop.secrets"), alias.value().path(),
                                  QStringLiteral("org.freedesktop.DBus.Properties"), *control_);
        QDBusReply<QVariant> locked = collection.call(QStringLiteral("Get"),
                                                      QStringLiteral("org.freedesktop.Secret.Collection"),
                                                      QStringLiteral("Locked"));
        if (!locked.isValid()) return std::nullopt;
        return locked.value().toBool();
    }

    bool serviceRunning() const {
        return control_->interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
    }

    // (Re)starts the daemon, unlocking the login keyring with the password.
    void start() { launch(true); }

    // (Re)starts the daemon with no keyring at all, as on a desktop where
    // none was made yet: storing asks for the prompt that makes one. start()
    // makes the login keyring again.
    void startWithoutKeyring() {
        stop();
        std::filesystem::remove_all(dir_.path() / "data" / "keyrings");
        launch(false);
    }

    void launch(bool withLogin) {
        stop();
        TestProcess::Options options;
        options.arguments = {daemonPath, "--foreground", "--components=secrets"};
        if (withLogin) options.arguments.push_back("--unlock");
        options.environment = {{"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
                               {"GNOME_KEYRING_TEST_PROMPTER", prompterName},
                               {"XDG_DATA_HOME", (dir_.path() / "data").string()},
                               {"XDG_RUNTIME_DIR", (dir_.path() / "runtime").string()},
                               {"HOME", dir_.path().string()}};
        options.unsetEnvironment = {"GNOME_KEYRING_CONTROL", "DISPLAY", "WAYLAND_DISPLAY"};
        if (withLogin) options.standardInput = password;
        options.outputFile = dir_.path() / "keyring.out";
        daemon_ = std::make_unique<TestProcess>(options);
        if (!waitUntil([this] { return serviceRunning(); }, std::chrono::seconds(10))) {
            throw std::runtime_error("gnome-keyring-daemon did not start: " + daemon_->output());
        }
    }

    void stop() {
        if (!daemon_) return;
        daemon_->kill();
        daemon_.reset();
        waitUntil([this] { return !serviceRunning(); }, std::chrono::seconds(10));
    }

    // Locks the default collection (no prompt is needed to lock).
    bool lockDefaultCollection() {
        QDBusInterface service(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                               QStringLiteral("org.freedesktop.Secret.Service"), *control_);
        QDBusReply<QDBusObjectPath> alias = service.call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
        if (!alias.isValid() || alias.value().path() == QLatin1String("/")) return false;
        QDBusMessage reply =
            service.call(QStringLiteral("Lock"), QVariant::fromValue(QList<QDBusObjectPath>{alias.value()}));
        return reply.type() == QDBusMessage::ReplyMessage;
    }

    QDBusConnection& control() { return *control_; }
    const std::string& address() const { return bus_.address(); }

private:
    static int lines(const std::filesystem::path& file) {
        std::ifstream in(file);
        int count = 0;
        for (std::string line; std::getline(in, line);) ++count;
        return count;
    }

    TempDir dir_;
    TestSessionBus bus_;
    std::unique_ptr<QDBusConnection> control_;
    std::unique_ptr<TestProcess> prompter_;
    std::unique_ptr<TestProcess> daemon_;
};

}  // namespace ferrow::test
