#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <pthread.h>
#include <string>

#include "daemon/Daemon.h"

namespace {

void usage() {
    std::cerr << "usage: FerrowDaemon --support-dir DIR --run-dir DIR [--log-dir DIR]\n"
                 "                    [--allowed-client PATH]... [--client-group NAME]\n";
}

}  // namespace

int main(int argc, char** argv) {
    ferrow::daemon::Daemon::Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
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
            options.allowedClients.emplace_back(v);
        } else if (arg == "--client-group" && (v = value())) {
            options.clientGroup = v;
        } else {
            usage();
            return 64;
        }
    }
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
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        ferrow::daemon::Daemon daemon(options);
        daemon.start();
        int signal = 0;
        while (sigwait(&stopSignals, &signal) != 0) {
        }
        daemon.log().info(std::string("Stopping on signal ") + strsignal(signal));
        daemon.stop();
    } catch (const std::exception& error) {
        std::cerr << "FerrowDaemon: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
