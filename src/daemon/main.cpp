/*
 * Starts the daemon from its command line and keeps the process alive until a stop signal.
 * Arguments are read into one options object; a bad or missing one prints the usage and ends with
 * 64 before anything is started. Stop signals are blocked before the daemon is built, so its
 * threads leave them to the sigwait loop in main, which then stops the daemon in order. The
 * uninstall clean-up ends the process along the same path.
 */
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <cstring>
#include <iostream>
#include <pthread.h>
#include <unistd.h>
#include <string>

#include "daemon/Daemon.h"

namespace {

void usage() {
    std::cerr << "usage: FerrowDaemon --support-dir DIR --run-dir DIR [--log-dir DIR]\n"
                 "                    [--allowed-client PATH]... [--client-group NAME]\n"
                 "                    [--updater PATH] [--updater-base-url URL] [--updater-ca-file FILE]\n"
                 "                    [--first-check-delay SECONDS] [--lock-wait-limit MILLISECONDS]\n"
                 "                    [--app-path PATH] [--unit-dir DIR] [--systemctl PATH]\n"
                 "                    [--system-bus ADDRESS] [--helper PATH] [--system-root DIR]\n"
                 "                    [--subuid FILE] [--first-config-retry SECONDS]\n";
}

// A whole number from 0 to `most`.
std::optional<long> wholeNumber(const char* text, long most) {
    char* end = nullptr;
    // strtol sets errno on overflow but leaves it alone on success, so an old value would make a
    // good number look out of range.
    errno = 0;
    long value = std::strtol(text, &end, 10);
    // The number must use up the whole text: "15" gives 15, while "15s", an empty text and "-1"
    // give nothing.
    if (errno != 0 || end == text || *end != '\0' || value < 0 || value > most) return std::nullopt;
    return value;
}

// Seconds up to one day, milliseconds up to one minute.
std::optional<long> seconds(const char* text) { return wholeNumber(text, 86400); }
std::optional<long> milliseconds(const char* text) { return wholeNumber(text, 60000); }

}  // namespace

int main(int argc, char** argv) {
    ferrow::daemon::Daemon::Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Steps i on to the following argument, so the loop does not read a value as an option.
        // Null for a missing value makes the branch's condition fail, and the chain ends in the
        // usage text.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) return nullptr;
            return argv[++i];
        };
        const char* v = nullptr;
        if (arg == "--support-dir" && (v = value())) {
            options.supportDir = v;
        } else if (arg == "--run-dir" && (v = value())) {
            options.runDir = v;
        } else if (arg == "--log-dir" && (v = value())) {
            options.logDir = v;
        } else if (arg == "--allowed-client" && (v = value())) {
            // Can be given repeatedly, each path being added; the other options keep the last
            // value given.
            options.allowedClients.emplace_back(v);
        } else if (arg == "--client-group" && (v = value())) {
            options.clientGroup = v;
        } else if (arg == "--updater" && (v = value())) {
            options.updaterPath = v;
        } else if (arg == "--updater-base-url" && (v = value())) {
            options.updaterBaseUrl = v;
        } else if (arg == "--updater-ca-file" && (v = value())) {
            options.updaterCaFile = v;
        } else if (arg == "--first-check-delay" && (v = value()) && seconds(v)) {
            options.firstCheckDelay = std::chrono::seconds(*seconds(v));
        } else if (arg == "--first-config-retry" && (v = value()) && seconds(v) && *seconds(v) > 0) {
            // Gets 1 to 86400 here. An optional holding 0 still counts as true, so zero needs its
            // own test in the condition; --first-check-delay has none and accepts 0.
            options.firstConfigRetryInterval = std::chrono::seconds(*seconds(v));
        } else if (arg == "--lock-wait-limit" && (v = value()) && milliseconds(v)) {
            options.lockWaitLimit = std::chrono::milliseconds(*milliseconds(v));
        } else if (arg == "--app-path" && (v = value())) {
            options.appInstallPath = v;
        } else if (arg == "--unit-dir" && (v = value())) {
            options.unitDir = v;
        } else if (arg == "--systemctl" && (v = value())) {
            options.serviceManager = v;
        } else if (arg == "--system-bus" && (v = value())) {
            options.systemBusAddress = v;
        } else if (arg == "--helper" && (v = value())) {
            options.helperPath = v;
        } else if (arg == "--system-root" && (v = value())) {
            options.systemRoot = v;
        } else if (arg == "--subuid" && (v = value())) {
            options.subordinateIds = v;
        } else {
            usage();
            return 64;
        }
    }
    // An empty text given as the value counts as missing too.
    if (options.supportDir.empty() || options.runDir.empty()) {
        usage();
        return 64;
    }

    // A client that goes away mid-reply must not kill the daemon.
    std::signal(SIGPIPE, SIG_IGN);
    // Stop signals are taken by sigwait below; every thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // Must come before the daemon is built: a thread started earlier would keep the signals
    // unblocked, and a SIGTERM delivered to it would end the process without daemon.stop().
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // The uninstall clean-up ends the daemon like a stop request.
    options.onSelfRemoved = [] { ::kill(::getpid(), SIGTERM); };

    try {
        ferrow::daemon::Daemon daemon(options);
        daemon.start();
        int signal = 0;
        // sigwait returns an error number, so anything but 0 means no signal was taken and the
        // wait is repeated. A signal sent during start is not lost, as it stays pending while
        // blocked.
        while (sigwait(&stopSignals, &signal) != 0) {
        }
        daemon.log().info(std::string("Stopping on signal ") + strsignal(signal));
        daemon.stop();
    } catch (const std::exception& error) {
        // The daemon object lives inside the try block, so it is already destroyed when this
        // message is written.
        std::cerr << "FerrowDaemon: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
