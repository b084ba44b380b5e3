// Content filter: flow decisions per second (1 to 8 threads) and the relay's
// throughput for allowed flows against a direct connection. The relay
// benchmarks need root: they run inside two network namespaces of their own
// (joined by a veth pair) and remove them at the end.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "contentfilter/ContentFilterLogger.h"
#include "contentfilter/NamespacePair.h"
#include "contentfilter/ContentFilterStatsRecorder.h"
#include "contentfilter/FlowTerminator.h"
#include "contentfilter/TransparentProxyProvider.h"
#include "filter/BlocklistFilter.h"
#include "filter/DNSIPMapReader.h"
#include "format/V4Writer.h"
#include "platform/ProcessIdentityLookup.h"
#include "platform/ProgramNaming.h"
#include "platform/RuledPrograms.h"
#include "platform/TproxyFlowSource.h"
#include "shared/DNSIPMapWriter.h"
#include "shared/SharedConfig.h"
#include "shared/StatsDatabase.h"

using namespace ferrow;
using contentfilter::testing::address;
using contentfilter::testing::enterNamespace;
using contentfilter::testing::NamespacePair;
using contentfilter::testing::socketIn;

namespace {

// mkdtemp fills in the X characters in place, so it needs the string's own writable buffer, and
// the same string then holds the path that is returned. The directory exists from here on, and
// whoever calls this has to remove it.
std::filesystem::path makeTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ferrow-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// A flow that answers every operation at once.
class InstantFlow : public platform::Flow {
public:
    // The three values are fixed here and no method changes them, so one flow can be decided again
    // and again without being rebuilt.
    InstantFlow(std::optional<platform::FlowEndpoint> remote, std::optional<std::string> host, std::string app)
        : remote_(std::move(remote)), host_(std::move(host)), app_(std::move(app)) {}
    Protocol protocol() const override { return Protocol::tcp; }
    std::optional<platform::FlowEndpoint> remoteEndpoint() const override { return remote_; }
    std::optional<std::string> remoteHostname() const override { return host_; }
    std::string sourceAppSigningIdentifier() const override { return app_; }
    // The completion runs inside the call, with no error, before open returns; write does the
    // same. A refusal that opens, answers and closes the flow therefore doesn't wait for a peer,
    // and the time measured is the provider's.
    void open(Completion c) override { c(std::nullopt); }
    void write(std::vector<uint8_t>, Completion c) override { c(std::nullopt); }
    void closeRead(const std::optional<platform::FlowError>&) override {}
    void closeWrite(const std::optional<platform::FlowError>&) override {}

private:
    std::optional<platform::FlowEndpoint> remote_;
    std::optional<std::string> host_;
    std::string app_;
};

// A provider over a support directory with a 20,000-name artifact and a
// DNS-to-IP map of 2,000 addresses.
struct DecisionEnvironment {
    // The order matters: the artifact, the settings and the address map are written first, then
    // the objects that load them are made, and the provider comes last because it is built from
    // references to the others.
    DecisionEnvironment() : dir(makeTempDir()), quiet("bench", "quiet", {}) {
        format::V4Writer::Input input;
        input.categories.push_back({1, "adsTrackersPro"});
        format::CategorySet set;
        set.insert(0);
        // The names run from ads0.example to ads19999.example and share one category set. decide()
        // builds its blocked names from the same pattern, so ads2.example is found here and
        // www4.example is not.
        for (int i = 0; i < 20000; ++i) input.exactDomains["ads" + std::to_string(i) + ".example"] = set;
        auto bytes = format::V4Writer::write(input).bytes;
        // The stream is a temporary, closed at the end of this statement, so the whole artifact is
        // on disk before loadBlocklist() is called below.
        std::ofstream(dir / "blocklist-v4.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        config = std::make_shared<shared::SharedConfig>(dir, quiet);
        shared::SharedConfig::Config c;
        c.filteringEnabled = true;
        c.enabledCategoryKeys = {"adsTrackersPro"};
        config->writeConfig(c);
        {
            // The writer has a scope of its own: its records are flushed and it is destroyed
            // before the reader starts on the same directory.
            shared::DNSIPMapWriter writer(dir, quiet);
            writer.start();
            for (int i = 0; i < 2000; ++i) {
                // Entry i gets the address 198.18.(i / 250).(i % 250), so the 2,000 addresses are
                // distinct and the third number runs from 0 to 7. Entry 259 is ads259.example at
                // 198.18.1.9. Odd entries carry names of the artifact, even ones "site" names that
                // are not in it.
                writer.record((i % 2 ? "ads" : "site") + std::to_string(i) + ".example",
                              {"198.18." + std::to_string(i / 250) + "." + std::to_string(i % 250)}, 3600);
            }
            writer.flush();
        }
        log = std::make_unique<contentfilter::ContentFilterLogger>(dir, config, quiet);
        filter = std::make_unique<filter::BlocklistFilter>(dir, config);
        // The three loads need the artifact and the settings written above, so they can't move
        // before those steps.
        filter->loadBlocklist();
        filter->loadFilteringState();
        filter->loadEnabledCategories();
        mapReader = std::make_unique<filter::DNSIPMapReader>(dir, quiet);
        mapReader->start();
        database = std::make_shared<shared::StatsDatabase>(dir, quiet);
        recorder = std::make_unique<contentfilter::ContentFilterStatsRecorder>(database, quiet);
        terminator = std::make_unique<contentfilter::FlowTerminator>(*log);
        provider = std::make_unique<contentfilter::TransparentProxyProvider>(
            contentfilter::TransparentProxyProvider::Dependencies{dir, *log, *filter, *mapReader, *recorder,
                                                                  *terminator, config, nullptr, nullptr});
    }
    ~DecisionEnvironment() {
        // The provider goes first, since it was built from references to the objects below it, the
        // reader among them. The reader is stopped before its directory is deleted.
        provider.reset();
        mapReader->stop();
        // remove_all with an error code reports a failure without throwing, as an exception
        // leaving a destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // Members are destroyed in reverse order of declaration: keep the terminator, which is built
    // on the log, after the log, and the logger before the objects that are given it.
    std::filesystem::path dir;
    platform::Logger quiet;
    std::shared_ptr<shared::SharedConfig> config;
    std::unique_ptr<contentfilter::ContentFilterLogger> log;
    std::unique_ptr<filter::BlocklistFilter> filter;
    std::unique_ptr<filter::DNSIPMapReader> mapReader;
    std::shared_ptr<shared::StatsDatabase> database;
    std::unique_ptr<contentfilter::ContentFilterStatsRecorder> recorder;
    std::unique_ptr<contentfilter::FlowTerminator> terminator;
    std::unique_ptr<contentfilter::TransparentProxyProvider> provider;
};

DecisionEnvironment& decisionEnvironment() {
    // Built by the first decision benchmark that runs and shared by the later ones and by all
    // their threads; the language makes threads that arrive during construction wait. A run
    // filtered to other benchmarks doesn't pay for it. It is destroyed at exit, after main
    // returns.
    static DecisionEnvironment environment;
    return environment;
}

// Mixed: named flows (a quarter of all flows blocked by name) and address-only
// flows (mapped, half of them to blocked names, and unmapped); every block is
// logged and answered. Allowed: named flows that all pass.
void decide(benchmark::State& state, bool mixed) {
    auto& env = decisionEnvironment();
    // Each benchmark thread runs this function and so builds flows of its own; the environment is
    // what the threads share and contend for.
    std::vector<std::shared_ptr<platform::Flow>> flows;
    for (int i = 0; i < 1024; ++i) {
        using Kind = platform::FlowEndpoint::HostKind;
        const std::string address = "198.18." + std::to_string(i % 8) + "." + std::to_string(i % 250);
        std::optional<std::string> host;
        if (!mixed) {
            host = "www" + std::to_string(i) + ".example";
        } else if (i % 2 == 0) {
            // i is even here, so i % 4 is 0 or 2: flow 2 becomes ads2.example, which is in the
            // artifact, and flow 4 becomes www4.example, which is not.
            host = (i % 4 ? "ads" : "www") + std::to_string(i) + ".example";
        }
        flows.push_back(std::make_shared<InstantFlow>(platform::FlowEndpoint{Kind::ipv4, address, 443}, host,
                                                      "/usr/bin/app" + std::to_string(i % 16)));
    }
    // Threads start 97 flows apart (thread 7 at flow 679), so they don't walk the list in step and
    // ask for the same flow at the same moment.
    size_t i = static_cast<size_t>(state.thread_index()) * 97;
    // Timing starts with this loop, so building the 1,024 flows above is not counted.
    for (auto _ : state) {
        benchmark::DoNotOptimize(env.provider->handleNewFlow(flows[i++ % flows.size()]));
    }
    // Each thread reports its own iterations and the library adds them up, so the rate printed is
    // that of all threads together.
    state.SetItemsProcessed(state.iterations());
}
void BM_DecideMixed(benchmark::State& state) { decide(state, true); }
void BM_DecideAllowed(benchmark::State& state) { decide(state, false); }
// Rates are taken against wall-clock time: with CPU time, which adds up over the threads, a gain
// from more threads would not show.
BENCHMARK(BM_DecideMixed)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_DecideAllowed)->ThreadRange(1, 8)->UseRealTime();

// MARK: relay throughput

constexpr const char* clientAddress = "10.232.0.1";
constexpr const char* originAddress = "10.232.0.2";
// 67,108,864 bytes. The sender stops at exactly this count and relay() compares against it, so
// both must use the same constant.
constexpr size_t transferBytes = 64 << 20;

// Two namespaces and a sender in the origin one; the benchmark thread joins
// the client namespace, so the flow source and the clients live there.
struct RelayEnvironment {
    // Any step that fails returns with ready still false, and relay() then skips its benchmark
    // with an error instead of measuring.
    RelayEnvironment() : namespaces("fcb", {clientAddress, originAddress}) {
        if (!namespaces.ready) return;
        // A socket stays in the namespace it was created in, so the listener and the connections
        // accepted from it belong to the origin, whichever namespace the thread using them is in.
        listener = socketIn(namespaces.origin, AF_INET, SOCK_STREAM);
        int one = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in at = address(originAddress, 5001);
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
            ::listen(listener, 16) != 0) {
            return;
        }
        sender = std::thread([this] {
            std::vector<char> chunk(1 << 20, 'x');
            while (true) {
                // Connections are served one at a time. The destructor's shutdown makes this call
                // fail, which is how the thread ends.
                int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) return;
                std::string request;
                char head[1024];
                // The blank line can arrive split over two reads, so it is searched for in all
                // that has come so far, not in the last piece.
                while (request.find("\r\n\r\n") == std::string::npos) {
                    ssize_t n = ::recv(c, head, sizeof head, 0);
                    if (n <= 0) break;
                    request.append(head, static_cast<size_t>(n));
                }
                for (size_t sent = 0; sent < transferBytes;) {
                    // The last piece is cut to what remains, and a short send just advances the
                    // count, so the total comes out exact. MSG_NOSIGNAL turns a client that has
                    // gone into an error return instead of a SIGPIPE that would kill the
                    // benchmark.
                    ssize_t n = ::send(c, chunk.data(), std::min(chunk.size(), transferBytes - sent), MSG_NOSIGNAL);
                    if (n <= 0) break;
                    sent += static_cast<size_t>(n);
                }
                ::close(c);
            }
        });
        // Done last, once the listener and the sender are set up. Sockets this thread makes from
        // now on, and threads it starts, are in the client namespace.
        ready = enterNamespace(namespaces.client);
    }
    ~RelayEnvironment() {
        // Shutdown, join, close, in this order: shutdown wakes the blocked accept4, and the
        // descriptor is closed once the thread no longer uses it, so its number can't be reused
        // under the thread. After an early return in the constructor there is no thread to join.
        if (listener >= 0) ::shutdown(listener, SHUT_RDWR);
        if (sender.joinable()) sender.join();
        if (listener >= 0) ::close(listener);
    }

    // One request, then everything the sender writes; the bytes read.
    size_t download() const {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to = address(originAddress, 5001);
        const std::string request = "GET /big HTTP/1.1\r\nHost: bench.example\r\n\r\n";
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
            ::close(fd);
            // Zero stands for a failed connect or request; it can't equal transferBytes, so the
            // caller treats it as a short transfer.
            return 0;
        }
        std::vector<char> buffer(1 << 20);
        size_t total = 0;
        // The sender closes after its last byte, and that close ends this loop. A reset ends it
        // too, with a smaller total.
        for (ssize_t n; (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;) total += static_cast<size_t>(n);
        ::close(fd);
        return total;
    }

    // Declared first and so destroyed last, after the destructor has joined the sender and closed
    // the listener.
    NamespacePair namespaces;
    int listener = -1;
    std::thread sender;
    bool ready = false;
};

// Stays null when main finds that it isn't root; relay() checks for that before using it.
std::unique_ptr<RelayEnvironment> relayEnvironment;

void relay(benchmark::State& state, bool throughProxy) {
    if (::geteuid() != 0 || !relayEnvironment || !relayEnvironment->ready) {
        state.SkipWithError("needs root and network namespaces");
        return;
    }
    std::unique_ptr<platform::TproxyFlowSource> source;
    if (throughProxy) {
        platform::TproxyFlowSource::Options options;
        options.port = 0;
        source = std::make_unique<platform::TproxyFlowSource>(options, platform::Logger("bench", "source", {}));
        // Every flow is declined and relayed.
        source->start([](const std::shared_ptr<platform::Flow>&) { return false; });
    }
    size_t bytes = 0;
    for (auto _ : state) {
        size_t n = relayEnvironment->download();
        if (n != transferBytes) {
            // SkipWithError only marks the run as failed; the break is what leaves the loop. The
            // stop() after the loop is still reached.
            state.SkipWithError("short transfer");
            break;
        }
        bytes += n;
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    if (source) source->stop();
}

// What a relayed UDP session's check of its client's socket costs, once a
// wake: the owner of a connected loopback socket, asked of the kernel.
void BM_UdpClientSocketInfo(benchmark::State& state) {
    const int server = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int client = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    // The port is left at zero, so the kernel picks a free one at bind; getsockname then writes it
    // back into the same structure, which the client connects to.
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    ::bind(server, reinterpret_cast<const sockaddr*>(&at), sizeof at);
    ::getsockname(server, reinterpret_cast<sockaddr*>(&at), &length);
    ::connect(client, reinterpret_cast<const sockaddr*>(&at), sizeof at);
    sockaddr_in from{};
    length = sizeof from;
    ::getsockname(client, reinterpret_cast<sockaddr*>(&from), &length);
    using Lookup = ferrow::platform::ProcessIdentityLookup;
    Lookup::Endpoint local;
    local.address = {127, 0, 0, 1};
    local.port = ntohs(from.sin_port);
    Lookup::Endpoint remote = local;
    remote.port = ntohs(at.sin_port);
    for (auto _ : state) {
        auto info = Lookup::socketInfo(Lookup::Transport::udp, local, remote);
        if (!info) state.SkipWithError("no answer");
        benchmark::DoNotOptimize(info);
    }
    ::close(client);
    ::close(server);
}
BENCHMARK(BM_UdpClientSocketInfo);

// Idle threads that hold no sockets of their own, as a program's workers do.
class IdleThreads {
public:
    explicit IdleThreads(int count) {
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this] {
                std::unique_lock lock(mutex_);
                // The condition covers spurious wakes and also a thread that gets here after
                // stopping_ was set, which then doesn't wait at all.
                woken_.wait(lock, [this] { return stopping_; });
            });
        }
    }
    ~IdleThreads() {
        {
            // The flag changes under the lock, so a thread that has tested it and is about to
            // sleep can't miss the notification.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        woken_.notify_all();
        for (auto& thread : threads_) thread.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// A flow's owner look-up: a new connected UDP socket of this process (which
// holds range(0) other sockets and range(1) idle threads), asked of the
// kernel, found among the descriptors and named by its executable; its flow
// then ends, as the filter reports. range(2) 1: a look-up of its own each
// time, which reads every process of the machine once (the first flow's).
void BM_OwnerLookup(benchmark::State& state) {
    using Lookup = ferrow::platform::ProcessIdentityLookup;
    std::vector<int> held;
    // These sockets are there to lengthen the process's descriptor list, in which the look-up has
    // to find the client's socket.
    for (int64_t i = 0; i < state.range(0); ++i) held.push_back(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    IdleThreads threads(static_cast<int>(state.range(1)));
    const bool first = state.range(2) != 0;
    const int server = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    ::bind(server, reinterpret_cast<const sockaddr*>(&at), sizeof at);
    ::getsockname(server, reinterpret_cast<sockaddr*>(&at), &length);
    // Kept over all iterations, so what it has learned of the process carries over; the "first"
    // case makes a new one each time instead.
    auto shared = std::make_unique<Lookup>();
    for (auto _ : state) {
        // Making the socket and the look-up object is not timed; the clock covers the kernel query
        // and the naming of the owner.
        state.PauseTiming();
        auto own = first ? std::make_unique<Lookup>() : nullptr;
        Lookup& lookup = first ? *own : *shared;
        const int client = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ::connect(client, reinterpret_cast<const sockaddr*>(&at), sizeof at);
        sockaddr_in from{};
        length = sizeof from;
        ::getsockname(client, reinterpret_cast<sockaddr*>(&from), &length);
        Lookup::Endpoint local;
        local.address = {127, 0, 0, 1};
        local.port = ntohs(from.sin_port);
        Lookup::Endpoint remote = local;
        remote.port = ntohs(at.sin_port);
        state.ResumeTiming();
        const auto socket = Lookup::socketInfo(Lookup::Transport::udp, local, remote);
        // Without a socket from the kernel there is nothing to name: the identity stays empty and
        // is reported as an error below.
        const std::string identity =
            socket ? lookup.identityForSocket(Lookup::Transport::udp, local, remote, *socket) : std::string();
        state.PauseTiming();
        if (identity.empty()) state.SkipWithError("no owner found");
        if (socket) lookup.forgetSocket(socket->inode);
        ::close(client);
        // Destroyed here while the clock is stopped; left to the end of the scope, it would be
        // torn down after ResumeTiming and counted.
        own.reset();
        state.ResumeTiming();
    }
    ::close(server);
    for (int fd : held) ::close(fd);
}
// The first row is the base; the next three each change one argument (sockets, threads, a fresh
// look-up), and the last combines threads with a fresh look-up.
BENCHMARK(BM_OwnerLookup)
    ->ArgNames({"sockets", "threads", "first"})
    ->Args({10, 0, 0})
    ->Args({1000, 0, 0})
    ->Args({10, 64, 0})
    ->Args({10, 0, 1})
    ->Args({10, 64, 1});

// A process named again at a new flow (ProgramNaming), as the filter does for
// each flow of a browser: this process, with `mappings` more (anonymous pages
// that do not merge), its name given an allowance by a rule or not. Its maps
// are read again each time; what it mapped before is not judged again.
void BM_NamingAgain(benchmark::State& state) {
    using namespace ferrow::platform;
    const int mappings = static_cast<int>(state.range(0));
    const bool allowance = state.range(1) != 0;
    std::vector<void*> pages;
    for (int i = 0; i < mappings; ++i) {
        // The kernel joins neighbouring anonymous mappings with equal protection into one entry.
        // Alternating read-only and read-write keeps them apart, so 2,000 mappings add about 2,000
        // lines to the maps file.
        void* page = ::mmap(nullptr, 4096, i % 2 ? PROT_READ : PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                            -1, 0);
        if (page != MAP_FAILED) pages.push_back(page);
    }
    // The link is resolved to the executable's real path, which is what the allowance rule below
    // names.
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    auto rules = std::make_shared<RuledPrograms>();
    rules->set({"/usr/bin/true"}, allowance ? std::vector<std::string>{self} : std::vector<std::string>{});
    ProgramNaming naming;
    naming.setRules(rules);
    // The first naming is done outside the loop, so the loop times repeats alone.
    naming.name(::getpid());
    for (auto _ : state) {
        auto program = naming.name(::getpid());
        benchmark::DoNotOptimize(program);
    }
    const auto figures = naming.statistics();
    // The figures come from the object that also did the untimed naming above, so this is an
    // average over its namings and not over the iterations alone.
    state.counters["maps KiB a naming"] =
        static_cast<double>(figures.mapsBytes) / 1024.0 / static_cast<double>(figures.namings);
    state.counters["fresh"] = static_cast<double>(figures.fresh);
    for (void* page : pages) ::munmap(page, 4096);
}
BENCHMARK(BM_NamingAgain)
    ->ArgNames({"mappings", "allowance"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({2000, 0})
    ->Args({2000, 1})
    ->Args({20000, 1});

void BM_RelayDirect(benchmark::State& state) { relay(state, false); }
void BM_RelayThroughProxy(benchmark::State& state) { relay(state, true); }
// A fixed 8 downloads, 512 MiB a run. Wall-clock time is used because the sender and the relay
// work on other threads, whose CPU time the benchmark thread's own would leave out.
BENCHMARK(BM_RelayDirect)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_RelayThroughProxy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

}  // namespace

int main(int argc, char** argv) {
    // Initialize takes the library's options out of argv; whatever is left is reported and ends
    // the program before any namespace is made.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Must come before the benchmarks run: this thread joins the client namespace here, and the
    // threads the library starts later inherit it. As root, the loopback benchmarks therefore run
    // in that namespace too.
    if (::geteuid() == 0) relayEnvironment = std::make_unique<RelayEnvironment>();
    benchmark::RunSpecifiedBenchmarks();
    // Torn down explicitly, so the sender is joined and the namespaces are released before main
    // returns, not during static destruction.
    relayEnvironment.reset();
    benchmark::Shutdown();
    return 0;
}
