// quenmark.Tolvane2.contentfilter: the content filter as a transparent proxy.
#include <signal.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "contentfilter/ContentFilterLogSink.h"
#include "contentfilter/ContentFilterLogger.h"
#include "contentfilter/ContentFilterStatsRecorder.h"
#include "contentfilter/FlowTerminator.h"
#include "contentfilter/TransparentProxyProvider.h"
#include "filter/BlocklistFilter.h"
#include "filter/DNSIPMapReader.h"
#include "platform/LogRateLimiter.h"
#include "platform/Logger.h"
#include "platform/TproxyFlowSource.h"
#include "shared/DarwinNotificationCenter.h"
#include "shared/SharedConfig.h"
#include "shared/StatsDatabase.h"

using namespace ferrow;

namespace {

// Printed to stdout with status 0 for --help and to stderr with status 2 after a bad argument. The
// defaults are repeated here as text, so a change to one in Arguments must be made here as well.
constexpr const char* usage =
    "Usage: quenmark.Tolvane2.contentfilter [--support-dir DIR] [--run-dir DIR] [--log-dir DIR]\n"
    "                                       [--tproxy-port PORT] [--peek-timeout MS] [--no-network-rules]\n"
    "       quenmark.Tolvane2.contentfilter --remove-network-rules\n"
    "  --support-dir DIR    shared support directory (default /var/lib/ferrow)\n"
    "  --run-dir DIR        runtime directory for notifications (default /run/ferrow)\n"
    "  --log-dir DIR        directory of ferrow-contentfilter.log (default /var/log)\n"
    "  --tproxy-port PORT   port of the transparent listeners (default 15380)\n"
    "  --peek-timeout MS    how long a connection's first bytes are awaited for its host name\n"
    "                       (default 1000; a server that speaks first ends the wait)\n"
    "  --no-network-rules   do not install the nftables and routing rules (the caller did)\n"
    "  --remove-network-rules  remove the nftables table and policy routing a run installs\n"
    "                       (what a killed run left) and exit: the unit's clean-up after\n"
    "                       the filter ends, however it ends\n"
    "  --version            print <version>/<build> and exit\n";

// Holds the settings of one run, preset to the defaults, so parse() only overwrites what the
// command line names. An unset peekTimeout means the flow source keeps the value its own Options
// start with.
struct Arguments {
    std::filesystem::path supportDir = "/var/lib/ferrow";
    std::filesystem::path runDir = "/run/ferrow";
    std::filesystem::path logDir = "/var/log";
    uint16_t port = 15380;
    std::optional<std::chrono::milliseconds> peekTimeout;
    bool installRules = true;
    bool removeRules = false;
};

// Reads the arguments from left to right and stops at the first bad one, returning nothing with
// the reason in `error`. When an option is repeated, the last value wins. --help and --version
// exit the process on the spot, so arguments after them are not looked at.
std::optional<Arguments> parse(int argc, char** argv, std::string& error) {
    Arguments a;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the argument after the current one and moves `i` past it, so the loop does not
        // read the value as an option. With `--run-dir` as the last argument there is nothing to
        // take: `error` is set and the caller gives up.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return std::nullopt;
            }
            return std::string(argv[++i]);
        };
        if (arg == "--support-dir" || arg == "--run-dir" || arg == "--log-dir") {
            auto v = value();
            if (!v) return std::nullopt;
            if (v->empty()) {
                error = arg + " needs a non-empty value";
                return std::nullopt;
            }
            (arg == "--support-dir" ? a.supportDir : arg == "--run-dir" ? a.runDir : a.logDir) = *v;
        } else if (arg == "--tproxy-port") {
            auto v = value();
            if (!v) return std::nullopt;
            // Parsed into an unsigned wider than the port, so 70000 reaches the range check
            // instead of being cut down to 4464 by a 16-bit type.
            unsigned port = 0;
            auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), port);
            // The whole value has to be digits: "80x" stops before its end, while "-1" and an
            // empty value fail to parse at all. Zero is refused too, so the cast below cannot lose
            // anything.
            if (ec != std::errc() || end != v->data() + v->size() || port == 0 || port > 65535) {
                error = "--tproxy-port needs a port number from 1 to 65535";
                return std::nullopt;
            }
            a.port = static_cast<uint16_t>(port);
        } else if (arg == "--peek-timeout") {
            auto v = value();
            if (!v) return std::nullopt;
            unsigned ms = 0;
            auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), ms);
            // The same strict parse as for the port; the upper bound of 3600000 ms is one hour.
            if (ec != std::errc() || end != v->data() + v->size() || ms == 0 || ms > 3600000) {
                error = "--peek-timeout needs a number of milliseconds from 1 to 3600000";
                return std::nullopt;
            }
            a.peekTimeout = std::chrono::milliseconds(ms);
        } else if (arg == "--no-network-rules") {
            a.installRules = false;
        } else if (arg == "--remove-network-rules") {
            a.removeRules = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << usage;
            std::exit(0);
        } else if (arg == "--version") {
            std::cout << FERROW_EXTENSION_VERSION << "\n";
            std::exit(0);
        } else {
            error = "unknown argument: " + arg;
            return std::nullopt;
        }
    }
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    auto args = parse(argc, argv, error);
    if (!args) {
        std::cerr << "quenmark.Tolvane2.contentfilter: " << error << "\n" << usage;
        return 2;
    }
    // Handled before the signal mask, the log and the database are set up, so a clean-up run
    // touches none of them and ignores the other options given with it.
    if (args->removeRules) {
        // The rules a run installs (the same options: only the port differs,
        // and removing does not name it).
        if (platform::TproxyRules(platform::TproxyFlowSource::Options{}.rules).remove()) {
            std::cerr << "quenmark.Tolvane2.contentfilter: removed the network rules a run left in place\n";
        }
        // The status is 0 as well when remove() reports nothing removed, so a clean-up after a run
        // that left no rules still succeeds.
        return 0;
    }

    // Signals are taken by sigwait below; every thread started later inherits the mask.
    sigset_t signals;
    // The mask has to be in place before the first object that may start a thread. A thread
    // without it could take SIGTERM with its default action, ending the process without
    // stopProxy() or any destructor. A signal that arrives during start-up stays pending until
    // sigwait collects it. SIGHUP is in the set, so it stops the filter like the other two.
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a connection whose peer has closed it then fails with EPIPE instead of killing
    // the whole filter.
    signal(SIGPIPE, SIG_IGN);

    // Lines that a fault repeats for every flow or write pass once per 30 s, with a count.
    const platform::Logger logger =
        platform::Logger("quenmark.Tolvane2.contentfilter", "ContentFilter")
            .withRateLimiter(std::make_shared<platform::LogRateLimiter>(platform::LogRateLimiter::defaultInterval, 256));
    try {
        // Declaration order matters from here on: later objects take references or pointers to
        // earlier ones, and destruction runs in reverse. The notification center comes first
        // because the config, the map reader and the provider all receive its address.
        shared::DarwinNotificationCenter notifications(args->runDir, logger.withCategory("Notifications"));
        auto config = std::make_shared<shared::SharedConfig>(args->supportDir, logger.withCategory("Config"),
                                                             &notifications);
        contentfilter::ContentFilterLogger log(args->logDir, config, logger);
        filter::BlocklistFilter blocklistFilter(args->supportDir, config);
        filter::DNSIPMapReader mapReader(args->supportDir, logger.withCategory("DNSIPMapReader"), &notifications);
        auto database = std::make_shared<shared::StatsDatabase>(args->supportDir, logger.withCategory("StatsDatabase"));
        contentfilter::ContentFilterStatsRecorder recorder(database, logger.withCategory("StatsRecorder"));
        // Started before the provider exists, so the timer is already set when the first flow is
        // decided.
        recorder.startFlushTimer();
        contentfilter::FlowTerminator terminator(log);

        platform::TproxyFlowSource::Options sourceOptions;
        sourceOptions.port = args->port;
        sourceOptions.installRules = args->installRules;
        // Overrides the source's own default only when --peek-timeout was given.
        if (args->peekTimeout) sourceOptions.peekTimeout = *args->peekTimeout;
        // Its lines (the bound, the accounts' shares, resets) go to the filter's log too.
        platform::TproxyFlowSource flowSource(
            sourceOptions,
            platform::Logger("quenmark.Tolvane2.contentfilter", "FlowSource",
                             {std::make_shared<contentfilter::ContentFilterLogSink>(log, "FLOWS")}));

        // The braces fill Dependencies by position, so their order must match its field order. The
        // provider keeps references and raw pointers to these locals and owns only a share of the
        // config; being declared last, it is destroyed before all of them.
        contentfilter::TransparentProxyProvider provider({args->supportDir, log, blocklistFilter, mapReader, recorder,
                                                          terminator, config, &notifications, &flowSource});
        std::optional<std::string> startError;
        // The check below relies on the completion having run by the time startProxy() returns,
        // since `startError` is read straight away and is a local captured by reference.
        provider.startProxy([&](const std::optional<std::string>& e) { startError = e; });
        if (startError) {
            std::cerr << "quenmark.Tolvane2.contentfilter: " << *startError << "\n";
            // A failed start goes through stopProxy() as well, with reason 0 because no signal was
            // received.
            provider.stopProxy(0, {});
            return 1;
        }
        int received = 0;
        // The main thread sleeps here for the life of the filter. The signal number it wakes with,
        // such as 15 for SIGTERM on Linux, becomes the stop reason.
        sigwait(&signals, &received);
        provider.stopProxy(received, {});
    } catch (const std::exception& e) {
        // Reached when a constructor or the start throws on this thread. The objects already built
        // have been destroyed by then, and status 1 tells this failure from the 2 of a usage
        // error.
        std::cerr << "quenmark.Tolvane2.contentfilter: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
