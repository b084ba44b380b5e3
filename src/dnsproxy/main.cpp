// quenmark.Tolvane2.extension: the DNS proxy. Answers DNS queries on its
// listen addresses until SIGTERM or SIGINT.

#include <signal.h>
#include <cerrno>
#include <cstdlib>

#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dnsproxy/DNSProxyProvider.h"
#include "dnsproxy/ExtensionFilterLogger.h"
#include "dnsproxy/DNSStatsWriter.h"
#include "dnsproxy/ExtensionLogger.h"
#include "dnsproxy/ProxyQueryRecorder.h"
#include "dnsproxy/QueryCounter.h"
#include "dnsproxy/QueryLogRingWriter.h"
#include "dnsproxy/ProviderConfiguration.h"
#include "filter/BlocklistFilter.h"
#include "platform/FileLogSink.h"
#include "platform/LogRateLimiter.h"
#include "platform/Logger.h"
#include "platform/SyslogSink.h"
#include "shared/DarwinNotificationCenter.h"
#include "shared/FilterLogger.h"
#include "shared/DNSIPMapWriter.h"
#include "shared/SharedConfig.h"
#include "shared/StatsDatabase.h"

namespace {

constexpr const char* usage =
    "usage: quenmark.Tolvane2.extension --support-dir DIR --run-dir DIR [--listen ADDR:PORT]...\n"
    "                                   [--config FILE] [--resolv-conf FILE] [--log-file FILE]\n"
    "                                   [--log-dir DIR] [--threads N]\n"
    "  --listen       address to answer on, repeatable (default 127.0.0.1:53 and [::1]:53)\n"
    "  --config       provider configuration (JSON object: providerName, protocol, servers, ...)\n"
    "  --resolv-conf  the system's DNS servers (default /etc/resolv.conf)\n"
    "  --log-file     also write the log to this file\n"
    "  --log-dir      directory of the extension log tolvane-extension.log (default /var/log)\n"
    "  --threads      threads answering queries, 1-256 (default one per hardware thread)\n"
    "  --version      print <version>/<build> and exit\n";

// The command line as given. An empty supportDir or runDir means the option is still missing, and
// threads stays 0 when --threads is left out.
struct Arguments {
    std::string supportDir, runDir;
    std::vector<ferrow::platform::SocketAddress> listen;
    std::optional<std::string> config, logFile, logDir;
    std::string resolvConf = "/etc/resolv.conf";
    unsigned threads = 0;
};

// Returns the code so that main can end with "return fail(...)". Code 2 is for a wrong command
// line and adds the usage text; failures while starting pass 1 and print the message alone.
int fail(const std::string& message, int code = 2) {
    std::cerr << "quenmark.Tolvane2.extension: " << message << "\n";
    if (code == 2) std::cerr << usage;
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace ferrow;
    // Signals are taken by sigwait below; block them before any thread starts.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // Threads created later inherit this mask, so neither signal can end the process by its
    // default action. One that arrives during start-up stays pending until the wait loop near the
    // end of main takes it.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    Arguments args;
    std::vector<std::string> list(argv + 1, argv + argc);
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& arg = list[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << usage;
            return 0;
        }
        if (arg == "--version") {
            std::cout << FERROW_EXTENSION_VERSION << "\n";
            return 0;
        }
        // The options that take no value have been handled above, so everything from here on
        // consumes the next argument. An unknown option in last place is therefore reported as
        // needing a value.
        if (i + 1 >= list.size()) return fail(arg + " needs a value");
        // The value is taken as it stands, even if it looks like an option: "--config --threads"
        // names a file called "--threads".
        const auto& value = list[++i];
        if (arg == "--support-dir") args.supportDir = value;
        else if (arg == "--run-dir") args.runDir = value;
        else if (arg == "--config") args.config = value;
        else if (arg == "--resolv-conf") args.resolvConf = value;
        else if (arg == "--log-file") args.logFile = value;
        else if (arg == "--log-dir") args.logDir = value;
        else if (arg == "--threads") {
            char* end = nullptr;
            // strtol sets errno on overflow but does not clear it on success, so an older error
            // would otherwise reject a good number.
            errno = 0;
            long n = std::strtol(value.c_str(), &end, 10);
            // An empty value leaves end at its start, and "8x" leaves it at the x; both are
            // refused, as are 0 and 257.
            if (errno != 0 || end == value.c_str() || *end != '\0' || n < 1 || n > 256) {
                return fail("--threads needs a whole number from 1 to 256, not " + value);
            }
            args.threads = static_cast<unsigned>(n);
        } else if (arg == "--listen") {
            auto address = platform::SocketAddress::parse(value);
            if (!address) return fail("--listen needs ADDR:PORT or [ADDR]:PORT with a port of 1-65535, not " + value);
            args.listen.push_back(*address);
        } else {
            return fail("unknown option " + arg);
        }
    }
    // Checked only after the loop, so the options may come in any order.
    if (args.supportDir.empty() || args.runDir.empty()) return fail("--support-dir and --run-dir are required");
    if (args.listen.empty()) {
        // The defaults apply only when no --listen was given; a single --listen replaces both
        // loopback addresses instead of adding to them.
        args.listen = {platform::SocketAddress("127.0.0.1", 53), platform::SocketAddress("::1", 53)};
    }

    std::vector<std::shared_ptr<platform::LogSink>> sinks = {std::make_shared<platform::SyslogSink>()};
    if (args.logFile) {
        try {
            sinks.push_back(std::make_shared<platform::FileLogSink>(*args.logFile));
        } catch (const std::exception& error) {
            // A log file that was asked for by name must open, or the start ends here with code 1.
            // The extension log below is treated more leniently.
            return fail(std::string("cannot open the log file: ") + error.what(), 1);
        }
    }
    // The extension log is no reason not to run: without it the lines still
    // reach the system log, and it is said once.
    auto extensionLog = std::make_shared<dnsproxy::ExtensionLogger>(
        args.logDir.value_or(dnsproxy::ExtensionLogger::defaultDirectory), shared::LoggingLevel::minimal);
    sinks.push_back(extensionLog);
    // Lines that a fault repeats for every query or write pass once per 30 s, with a count.
    const platform::Logger log =
        platform::Logger("quenmark.Tolvane2.extension", "PROXY", sinks)
            .withRateLimiter(std::make_shared<platform::LogRateLimiter>(platform::LogRateLimiter::defaultInterval, 256));
    if (!extensionLog->isOpen()) {
        const std::string message = "cannot open the extension log " + extensionLog->path().string() + ": " +
                                    extensionLog->openError() + "; going on without it";
        std::cerr << "quenmark.Tolvane2.extension: " << message << "\n";
        // The text goes in as an argument, not as the format, because the path inside it may
        // contain percent signs.
        log.warning("%s", message.c_str());
    }

    // The objects built in this block are destroyed in reverse order, whether it ends by return or
    // exception, so the provider goes before the recorder, the filter and the others it was built
    // with. The logger and its sinks are declared outside and remain usable in the handler below.
    try {
        dnsproxy::DNSProxyProvider::Options options;
        options.listenAddresses = args.listen;
        options.threads = args.threads;
        options.resolvConfPath = args.resolvConf;
        // The lambda holds its own shared pointer, so the extension log exists as long as the
        // observer does. Until the observer is first called, the level stays at the minimal one
        // passed at construction.
        options.loggingLevelObserver = [extensionLog](shared::LoggingLevel level) {
            extensionLog->setLoggingLevel(level);
        };
        if (args.config) {
            // A configuration that cannot be used is no reason to leave the
            // machine without DNS: the built-in defaults answer instead.
            try {
                options.configuration = dnsproxy::ProviderConfiguration::load(*args.config, log);
                // Reached only when load has returned; if it throws, both the configuration and
                // this flag keep their defaults.
                options.hasConfiguration = true;
            } catch (const dnsproxy::ProviderConfigurationError& error) {
                // Only ProviderConfigurationError leads to the defaults. Another exception derived
                // from std::exception passes to the outer handler and ends the start.
                log.withCategory("CONFIG").error("%s - using the defaults (system DNS)", error.what());
            }
        }

        // Must be declared before the shared configuration, the map writer and the counter: they
        // receive its address or a callback that refers to it, so it has to outlive them.
        shared::DarwinNotificationCenter notifications(args.runDir, log.withCategory("DarwinNotificationCenter"));
        auto sharedConfig =
            std::make_shared<shared::SharedConfig>(args.supportDir, log.withCategory("SharedConfig"), &notifications);
        shared::FilterLogger::setShared(std::make_shared<dnsproxy::ExtensionFilterLogger>(log));
        filter::BlocklistFilter blocklistFilter(args.supportDir, sharedConfig);
        shared::StatsDatabase statsDatabase(args.supportDir, log.withCategory("StatsDatabase"));
        statsDatabase.runAtBackgroundPriority();
        dnsproxy::DNSStatsWriter statsWriter(statsDatabase);
        dnsproxy::QueryLogRingWriter ringWriter(args.supportDir, log.withCategory("QueryLogMmapWriter"));
        shared::DNSIPMapWriter mapWriter(args.supportDir, log.withCategory("DNSIPMapWriter"), &notifications);
        // One reading supplies the database size limit and the counter's buffer size and flush
        // interval, so all three come from the same state of the configuration.
        auto counterConfig = sharedConfig->blocklistConfig();
        statsDatabase.setMaxDatabaseSizeMB(counterConfig.maxDatabaseSizeMB);
        dnsproxy::QueryCounter counter(
            statsWriter, ringWriter, [&notifications] { notifications.post(shared::DarwinNotificationCenter::Name::queryLogsUpdated); },
            {counterConfig.logBufferSize, counterConfig.logFlushInterval}, log.withCategory("QueryCounter"));
        // Joins the counter, which was given the statistics and ring writers, with the map writer,
        // so that the provider needs just this one object for recording.
        dnsproxy::ProxyQueryRecorder recorder(counter, mapWriter);
        options.dnsIPMapWriter = &mapWriter;
        dnsproxy::DNSProxyProvider provider(options, log, *sharedConfig, notifications, blocklistFilter, recorder);
        provider.startProxy();

        // Once a second: recording that has fallen far behind is let catch up,
        // and what a burst of queries left in the allocator goes back.
        int signal = 0;
        // sigtimedwait returns the signal's number, or -1 after one second without a signal or
        // when interrupted; both of the latter run keepUp and wait again. SIGTERM, for example,
        // returns 15 and ends the loop.
        const timespec second{1, 0};
        while ((signal = sigtimedwait(&signals, nullptr, &second)) <= 0) recorder.keepUp();
        // The stop's whole wait for stats.db counts from the signal; the
        // recording gets the CPU from now on, as the stop waits for it.
        const auto locksDeadline = std::chrono::steady_clock::now() + dnsproxy::ProxyQueryRecorder::stopWait;
        recorder.hurry();
        // The provider stops before the recorder it was given. As the deadline was fixed before
        // this call, two seconds spent here leave recorder.stop two seconds less.
        provider.stopProxy(signal);
        recorder.stop(locksDeadline);
        shared::FilterLogger::setShared(nullptr);
        return 0;
    } catch (const std::exception& error) {
        // The error goes to the log sinks here and to standard error through fail, where code 1
        // keeps the usage text out.
        log.error("Start failed: %s", error.what());
        return fail(error.what(), 1);
    }
}
