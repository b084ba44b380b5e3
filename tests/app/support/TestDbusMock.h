/*
 * Runs python3-dbusmock as a child process on the bus at a given address and holds the test back
 * until the mock has claimed its name. The constructor does all the work: it builds the command
 * line and environment, starts the child, then watches the bus over a short-lived connection of
 * its own. Once it returns, clients may call the mocked service; the child lives as long as the
 * object.
 */
#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/TestProcess.h"

namespace ferrow::test {

// A python3-dbusmock server on a test's private bus.
class TestDbusMock {
public:
    // Looks only in the distribution's package directory, so a dbusmock installed elsewhere counts
    // as absent.
    static bool available() {
        return std::filesystem::exists(FERROW_SYSTEM_PYTHON3) &&
               std::filesystem::exists("/usr/lib/python3/dist-packages/dbusmock");
    }

    // `template_` is a template name or a path; `busName` is the name it claims.
    TestDbusMock(const std::string& address, const std::string& template_, const QString& busName,
                 const std::filesystem::path& outputFile, const std::string& parameters = {}) {
        TestProcess::Options options;
        options.arguments = {FERROW_SYSTEM_PYTHON3, "-m", "dbusmock", "--session", "--template", template_};
        if (!parameters.empty()) {
            options.arguments.push_back("--parameters");
            options.arguments.push_back(parameters);
        }
        // `--session` makes the mock use the session bus, and this variable decides which bus that
        // is.
        options.environment = {{"DBUS_SESSION_BUS_ADDRESS", address}, {"PYTHONDONTWRITEBYTECODE", "1"}};
        options.unsetEnvironment = {"PYTHONPATH", "PYTHONHOME"};
        options.outputFile = outputFile;
        process_ = std::make_unique<TestProcess>(options);
        // Qt hands back an existing connection when a name is reused, so the object's address
        // keeps the names of mocks living side by side apart.
        const QString name = QStringLiteral("mock-watch-%1").arg(reinterpret_cast<quintptr>(this));
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address), name);
        // interface() is null when the connection failed; the condition then stays false and the
        // wait ends in the exception below.
        const bool up = waitUntil(
            [&] { return bus.interface() && bus.interface()->isServiceRegistered(busName).value(); },
            std::chrono::seconds(20));
        QDBusConnection::disconnectFromBus(name);
        if (!up) throw std::runtime_error("dbusmock did not start: " + process_->output());
    }

    TestProcess& process() { return *process_; }

private:
    std::unique_ptr<TestProcess> process_;
};

}  // namespace ferrow::test
