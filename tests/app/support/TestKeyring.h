#pragma once

#include <stdlib.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <filesystem>
#include <memory>
#include <string>

#include "support/TempDir.h"
#include "support/TestProcess.h"
#include "support/TestSessionBus.h"

namespace ferrow::test {

// gnome-keyring's Secret Service on a private session bus, with an unlocked
// login keyring in a temporary data directory. The bus address becomes this
// process's session bus (libsecret reads it from the environment).
class TestKeyring {
public:
    static constexpr const char* daemonPath = "/usr/bin/gnome-keyring-daemon";
    static constexpr const char* password = "ferrow-test-password";

    static bool available() { return TestSessionBus::available() && std::filesystem::exists(daemonPath); }

    TestKeyring() : bus_(dir_.path() / "bus") {
        std::filesystem::create_directories(dir_.path() / "data");
        std::filesystem::create_directories(dir_.path() / "runtime");
        std::filesystem::permissions(dir_.path() / "runtime", std::filesystem::perms::owner_all);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
        control_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(bus_.address()), QStringLiteral("keyring-control")));
        start();
    }

    ~TestKeyring() {
        daemon_.reset();
        control_.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("keyring-control"));
    }

    bool serviceRunning() const {
        return control_->interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
    }

    // (Re)starts the daemon, unlocking the login keyring with the password.
    void start() {
        stop();
        TestProcess::Options options;
        options.arguments = {daemonPath, "--foreground", "--components=secrets", "--unlock"};
        options.environment = {{"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
                               {"XDG_DATA_HOME", (dir_.path() / "data").string()},
                               {"XDG_RUNTIME_DIR", (dir_.path() / "runtime").string()},
                               {"HOME", dir_.path().string()}};
        options.unsetEnvironment = {"GNOME_KEYRING_CONTROL", "DISPLAY", "WAYLAND_DISPLAY"};
        options.standardInput = password;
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
    TempDir dir_;
    TestSessionBus bus_;
    std::unique_ptr<QDBusConnection> control_;
    std::unique_ptr<TestProcess> daemon_;
};

}  // namespace ferrow::test
