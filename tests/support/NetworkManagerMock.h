/*
 * Runs two child processes, the bus daemon and the Python mock, and talks to them over one sd-bus
 * connection. The constructor brings up the daemon and connects; startNetworkManager() must then
 * succeed before devices or access points are added, since those calls go to the service name the
 * mock claims. The add methods return D-Bus object paths, which are the handles for the later
 * calls. Failures are thrown as std::runtime_error, with the child's captured output when a start
 * failed. The destructor closes the connection and ends both children.
 */
#pragma once

// A private D-Bus bus started by the test (dbus-daemon with a configuration of
// the test's own, listening on a socket in a temporary folder) with
// python3-dbusmock's NetworkManager template on it, driven through the
// template's own methods.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/TempDir.h"

// spawn() reads this to pass the environment on to its children.
extern char** environ;

namespace ferrow::test {

class NetworkManagerMock {
public:
    // Full paths, because posix_spawn() does not search PATH.
    static constexpr const char* dbusDaemon = "/usr/bin/dbus-daemon";
    static constexpr const char* python = "/usr/bin/python3";
    static constexpr const char* wirelessInterface = "org.freedesktop.NetworkManager.Device.Wireless";

    // Why the mock cannot run here (for a skip message); nothing when it can.
    static std::optional<std::string> unavailableReason() {
        if (::access(dbusDaemon, X_OK) != 0) return std::string(dbusDaemon) + " is missing (package dbus-daemon)";
        if (::access(python, X_OK) != 0) return std::string(python) + " is missing";
        // The import exits with 0 when the module is there. Any other result, a timeout included,
        // is reported as not installed.
        pid_t pid = spawn({python, "-c", "import dbusmock"}, {}, "/dev/null");
        if (wait(pid, std::chrono::seconds(30)) != 0) return std::string("python3-dbusmock is not installed");
        return std::nullopt;
    }

    // Starts the bus only; startNetworkManager() puts the service on it.
    NetworkManagerMock() {
        const auto socket = dir_ / "bus";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the daemon is started to read it. The own="*" rule lets the mock claim
        // NetworkManager's name on this bus.
        std::ofstream(dir_ / "bus.conf") << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                            "<busconfig>\n  <type>session</type>\n  <listen>unix:path="
                                         << socket.string()
                                         << "</listen>\n  <auth>EXTERNAL</auth>\n"
                                            "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                            "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                                            "  </policy>\n</busconfig>\n";
        address_ = "unix:path=" + socket.string();
        // With --nofork the daemon stays the direct child, so busPid_ is the process that stop()
        // signals and reaps.
        busPid_ = spawn({dbusDaemon, "--config-file=" + dir_.file("bus.conf"), "--nofork", "--nopidfile"}, {},
                        dir_ / "dbus-daemon.out");
        try {
            // The socket file appears when it is bound, a moment before the
            // daemon listens: wait until a connection is taken.
            if (!poll([&] {
                    if (!std::filesystem::exists(socket)) return false;
                    try {
                        bus_ = connect();
                        return true;
                    } catch (const std::runtime_error&) {
                        return false;
                    }
                })) {
                throw std::runtime_error("dbus-daemon did not listen: " + readAll(dir_ / "dbus-daemon.out"));
            }
        } catch (...) {
            // The destructor does not run for a constructor that throws, so the daemon has to be
            // ended here.
            stop(busPid_);
            throw;
        }
    }

    // The mock is stopped while its bus is still up, the daemon last. stop() waits for each, so
    // both have ended before dir_ is destroyed. A mock that was never started has pid -1 and is
    // skipped.
    ~NetworkManagerMock() {
        if (bus_) sd_bus_flush_close_unref(bus_);
        stop(mockPid_);
        stop(busPid_);
    }
    NetworkManagerMock(const NetworkManagerMock&) = delete;
    NetworkManagerMock& operator=(const NetworkManagerMock&) = delete;

    const std::string& address() const { return address_; }

    // Call it once per object: mockPid_ holds a single child, and a second start would overwrite
    // it.
    void startNetworkManager() {
        // The address in the environment is what makes --session mean the private bus instead of
        // the user's own.
        mockPid_ = spawn({python, "-m", "dbusmock", "--session", "--template", "networkmanager"},
                         {"DBUS_SESSION_BUS_ADDRESS=" + address_}, dir_ / "dbusmock.out");
        bool owned = poll([&] {
            sd_bus_message* reply = nullptr;
            // Asks the daemon whether the mock has claimed its name yet; the process runs for a
            // while before it does.
            int result = sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s", service);
            int has = 0;
            bool ready = result >= 0 && sd_bus_message_read(reply, "b", &has) >= 0 && has;
            sd_bus_message_unref(reply);
            if (!ready && ::waitpid(mockPid_, nullptr, WNOHANG) == mockPid_) {
                mockPid_ = -1;  // ended: nothing left to stop
                // Returning true ends the polling at once instead of after 30 seconds; the check
                // of mockPid_ below then tells this case from a real start.
                return true;
            }
            return ready;
        });
        if (!owned || mockPid_ < 0) throw std::runtime_error("the NetworkManager mock did not start: " + readAll(dir_ / "dbusmock.out"));
    }

    // A Wi-Fi device without an active access point; returns its object path.
    std::string addWifiDevice(const std::string& name) {
        // The second string is the name with "w" in front, so "lan0" gives "wlan0". The temporary
        // string lives until the call has returned, which keeps its pointer valid.
        std::string path = callForPath("AddWiFiDevice", "ssi", name.c_str(), ("w" + name).c_str(), 100);
        Error error;
        // After "ssv", the variant is passed as its own type "o" followed by the value "/".
        // setActiveAccessPoint() changes this same property later.
        check(sd_bus_call_method(bus_, service, path.c_str(), "org.freedesktop.DBus.Mock", "AddProperty", &error.error,
                                 nullptr, "ssv", wirelessInterface, "ActiveAccessPoint", "o", "/"),
              error, "AddProperty");
        return path;
    }

    std::string addEthernetDevice(const std::string& name) {
        return callForPath("AddEthernetDevice", "ssi", name.c_str(), ("e" + name).c_str(), 100);
    }

    std::string addAccessPoint(const std::string& device, const std::string& name, const std::string& ssid,
                               const std::string& bssid) {
        // The arguments pass through C varargs, where nothing checks them against the signature,
        // so each must have the exact type its letter names: u for the unsigned values, y for the
        // uint8_t.
        return callForPath("AddAccessPoint", "ssssuuuyu", device.c_str(), name.c_str(), ssid.c_str(), bssid.c_str(),
                           2u, 2437u, 54000u, uint8_t{80}, 0x188u);
    }

    // "/" disconnects the device.
    void setActiveAccessPoint(const std::string& device, const std::string& accessPoint) {
        Error error;
        check(sd_bus_set_property(bus_, service, device.c_str(), wirelessInterface, "ActiveAccessPoint", &error.error,
                                  "o", accessPoint.c_str()),
              error, "Set ActiveAccessPoint");
    }

    // Connects the device to a new access point and returns the point's path.
    std::string associate(const std::string& device, const std::string& name, const std::string& ssid,
                          const std::string& bssid) {
        // The access point has to exist first, since its path is what the device's property is set
        // to. Keep the returned path to reconnect to the same point later.
        std::string accessPoint = addAccessPoint(device, name, ssid, bssid);
        setActiveAccessPoint(device, accessPoint);
        return accessPoint;
    }

private:
    static constexpr const char* service = "org.freedesktop.NetworkManager";

    // Frees what sd-bus stored in the error at the end of the scope, also when check() throws. Use
    // a new one for each call, as sd-bus expects an error that is not yet set.
    struct Error {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        ~Error() { sd_bus_error_free(&error); }
    };

    // The error is taken by reference, so it already holds what the call in the first argument
    // wrote. Without a D-Bus message the text comes from the result, a negative errno: -ETIMEDOUT
    // is shown as the text for ETIMEDOUT.
    static void check(int result, const Error& error, const std::string& what) {
        if (result < 0) {
            throw std::runtime_error(what + " failed: " +
                                     (error.error.message ? error.error.message : std::strerror(-result)));
        }
    }

    // Calls a template method on the mock's main object and expects one string back. A reply of
    // another type or an empty string throws, so callers always get a usable path.
    template <typename... Args>
    std::string callForPath(const char* method, const char* signature, Args... args) {
        Error error;
        sd_bus_message* reply = nullptr;
        check(sd_bus_call_method(bus_, service, "/org/freedesktop/NetworkManager", "org.freedesktop.DBus.Mock", method,
                                 &error.error, &reply, signature, args...),
              error, method);
        const char* path = nullptr;
        int result = sd_bus_message_read(reply, "s", &path);
        // The pointer refers to memory inside the reply, so the text is copied before the reply is
        // released.
        std::string text = result >= 0 && path ? path : "";
        sd_bus_message_unref(reply);
        if (text.empty()) throw std::runtime_error(std::string(method) + " returned no path");
        return text;
    }

    // The caller owns the returned connection. Being a bus client makes sd-bus register with the
    // daemon, which its method calls need; the call timeout is in microseconds, so 10 seconds.
    sd_bus* connect() {
        sd_bus* bus = nullptr;
        if (sd_bus_new(&bus) < 0) throw std::runtime_error("sd_bus_new failed");
        if (sd_bus_set_address(bus, address_.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
            sd_bus_set_method_call_timeout(bus, 10'000'000) < 0 || sd_bus_start(bus) < 0) {
            sd_bus_unref(bus);
            throw std::runtime_error("cannot connect to the private bus at " + address_);
        }
        return bus;
    }

    // The condition is tried before the first sleep and at least once, whatever the limit. The
    // limit does not interrupt a condition that is itself slow.
    template <typename Condition>
    static bool poll(Condition condition, std::chrono::seconds limit = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // The program with this process's environment plus `extra`, output to `output`.
    static pid_t spawn(std::vector<std::string> args, std::vector<std::string> extra,
                       const std::filesystem::path& output) {
        std::vector<std::string> environment(extra);
        for (char** entry = environ; *entry; ++entry) {
            std::string_view text(*entry);
            bool replaced = false;
            for (const auto& own : extra) {
                // Compares the names up to and including "=", so "PATH=/usr/bin" counts as
                // "PATH=". An inherited variable that `extra` also sets is left out, so the child
                // sees one value for it.
                replaced |= text.substr(0, text.find('=') + 1) == std::string_view(own).substr(0, own.find('=') + 1);
            }
            if (!replaced) environment.emplace_back(text);
        }
        // These arrays point into the strings of args and environment, which must not change from
        // here until the spawn. Both end with a null pointer, as exec requires.
        std::vector<char*> argv, envp;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        // The actions run in order, so descriptor 1 is already the output file when 2 is made a
        // copy of it. Error messages therefore reach the text that readAll() returns.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        // posix_spawn() returns the error number itself rather than -1, hence the test against 0.
        int result = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (result != 0) throw std::runtime_error("cannot start " + args[0]);
        return pid;
    }

    // Exit code, or -1 after a signal or past the limit (then killed).
    static int wait(pid_t pid, std::chrono::seconds limit) {
        int status = 0;
        // The pid must be a child that has not been reaped yet: waitpid() would not return it a
        // second time, and the wait would run to its limit.
        bool ended = poll([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, limit);
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static void stop(pid_t pid) {
        // A pid of -1 means nothing was started. Passed to kill(), it would signal every process
        // this user may signal, and 0 the whole process group.
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        // Gives the child ten seconds to end on SIGTERM; after that wait() kills it.
        wait(pid, std::chrono::seconds(10));
    }

    static std::string readAll(const std::filesystem::path& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Declared first, so it exists before the constructor's body uses it and is destroyed after
    // the other members.
    TempDir dir_;
    std::string address_;
    pid_t busPid_ = -1;
    pid_t mockPid_ = -1;
    // Owned; null until the constructor has connected.
    sd_bus* bus_ = nullptr;
};

}  // namespace ferrow::test
