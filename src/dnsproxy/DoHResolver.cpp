/*
 * Sends DNS queries as HTTPS POST requests through one curl multi handle driven by a single
 * thread. resolve() wraps a query in a Transfer and submit() queues it; run() turns it into an
 * easy handle, drives it and collects the body. Ownership of the Transfer travels with the pointer
 * until finish() frees it and calls the completion. Failures of every kind reach the completion as
 * an empty optional, with the reason logged only for exchanges that were started. Completions
 * usually run on the engine's thread, so a slow one holds up the other queries.
 */
#include "dnsproxy/DoHResolver.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace ferrow::dnsproxy {

namespace {

std::once_flag curlInitOnce;

// One query on its way. curl keeps pointers to the query bytes, headers and error buffer without
// copying them, so this must outlive its easy handle.
struct Transfer {
    std::vector<uint8_t> query;
    UpstreamResolver::Deadline deadline = UpstreamResolver::noDeadline;
    std::vector<uint8_t> body;
    UpstreamResolver::Completion completion;
    curl_slist* headers = nullptr;
    char error[CURL_ERROR_SIZE] = {};
};

// May run several times for one response, each call adding a piece. Returning anything but the
// full byte count would make curl abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->body.insert(transfer->body.end(), data, data + size * count);
    return size * count;
}

// Adds the configured CA file to the default trust store curl has loaded.
CURLcode addExtraCA(CURL*, void* sslContext, void* user) {
    auto* path = static_cast<const std::filesystem::path*>(user);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    // An error here fails the connection, so a CA file that cannot be loaded fails the query
    // instead of leaving just the default store in use.
    return X509_STORE_load_file(store, path->c_str()) == 1 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

}  // namespace

struct DoHResolver::Engine {
    Engine(std::string url, platform::Logger logger, TlsClientOptions tls, Timeouts timeouts)
        : url(std::move(url)), logger(std::move(logger)), tls(std::move(tls)), timeouts(timeouts) {
        std::call_once(curlInitOnce, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        multi = curl_multi_init();
        share = curl_share_init();
        // Lets new connections resume TLS sessions of earlier ones. No lock callbacks are set,
        // which works because the easy handles are used on the run thread, and by the destructor
        // only after joining it.
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        curl_multi_setopt(multi, CURLMOPT_PIPELINING, long(CURLPIPE_MULTIPLEX));
        // With four connections to the host busy, further transfers wait inside curl.
        curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 4L);
        // Started last, since run() uses the handles set up above.
        thread = std::thread([this] { run(); });
    }

    ~Engine() {
        // The flag comes before the wakeup so that the loop sees it on waking. Once the thread is
        // joined, running can be touched from here.
        stopping = true;
        curl_multi_wakeup(multi);
        thread.join();
        // Whatever is still open reports nothing.
        for (auto* transfer : pending) finish(transfer, std::nullopt);
        pending.clear();
        for (auto* easy : running) {
            Transfer* transfer = nullptr;
            curl_easy_getinfo(easy, CURLINFO_PRIVATE, &transfer);
            curl_multi_remove_handle(multi, easy);
            // The easy handle goes before finish() frees the memory it points to; the multi and
            // share handles go once no easy handle uses them.
            curl_easy_cleanup(easy);
            finish(transfer, std::nullopt);
        }
        curl_multi_cleanup(multi);
        curl_share_cleanup(share);
    }

    void submit(Transfer* transfer) {
        {
            std::lock_guard lock(queueLock);
            if (!stopping) {
                pending.push_back(transfer);
                // Null now means the queue owns the transfer. A refused one is finished outside
                // the lock, so its completion may submit again without deadlocking.
                transfer = nullptr;
            }
        }
        if (transfer) {
            finish(transfer, std::nullopt);
            return;
        }
        // Ends the poll in run(), or makes the next one return at once, so a query queued just
        // before the poll does not wait out its second.
        curl_multi_wakeup(multi);
    }

    static void finish(Transfer* transfer, std::optional<std::vector<uint8_t>> answer) {
        // Moved out first, so the completion runs with the transfer already freed. An easy handle
        // using the transfer must be gone by now.
        auto completion = std::move(transfer->completion);
        curl_slist_free_all(transfer->headers);
        delete transfer;
        completion(std::move(answer));
    }

    CURL* makeEasy(Transfer* transfer) {
        CURL* easy = curl_easy_init();
        transfer->headers = curl_slist_append(transfer->headers, "Content-Type: application/dns-message");
        transfer->headers = curl_slist_append(transfer->headers, "Accept: application/dns-message");
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer->query.data());
        // The length is given explicitly because a DNS message is binary and may contain zero
        // bytes.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, long(transfer->query.size()));
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer);
        curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error);
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
        // Waits for a connection being set up to show whether it can multiplex, rather than
        // opening another one at once.
        curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
        // Keeps curl from using signals for time-outs, which would not suit a process with several
        // threads.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        // Never through a proxy from the environment.
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
        // The peer and its name are always checked; curl matches IP literals
        // against IP subject names and sends SNI only for host names.
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (tls.extraCAFile) {
            curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, addExtraCA);
            // Points into the engine's own options, which outlive every handle.
            curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &*tls.extraCAFile);
        }
        curl_easy_setopt(easy, CURLOPT_SHARE, share);
        // The caller's deadline shortens both time-outs.
        auto resource = timeouts.resource;
        auto connect = timeouts.request;
        if (transfer->deadline != UpstreamResolver::noDeadline) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(transfer->deadline -
                                                                      std::chrono::steady_clock::now());
            // At least 1 ms, because curl takes 0 as no limit or its default. With 800 ms left,
            // any longer time-out is cut to 800.
            left = std::max(left, std::chrono::milliseconds(1));
            resource = std::min(resource, left);
            connect = std::min(connect, left);
        }
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(resource.count()));
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(connect.count()));
        // No data for the request time-out ends the exchange.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // curl counts whole seconds here, so 1500 ms becomes 2; the minimum of 1 matters because 0
        // would turn the check off.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                         std::max(1L, long((timeouts.request.count() + 999) / 1000)));
        return easy;
    }

    void run() {
        while (!stopping) {
            std::deque<Transfer*> incoming;
            {
                std::lock_guard lock(queueLock);
                // Takes the whole queue at once, so the lock is not held while handles are built
                // or completions run.
                incoming.swap(pending);
            }
            for (auto* transfer : incoming) {
                if (std::chrono::steady_clock::now() >= transfer->deadline) {
                    finish(transfer, std::nullopt);  // no longer wanted
                    continue;
                }
                CURL* easy = makeEasy(transfer);
                running.push_back(easy);
                curl_multi_add_handle(multi, easy);
            }
            int stillRunning = 0;
            curl_multi_perform(multi, &stillRunning);
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
                if (message->msg != CURLMSG_DONE) continue;
                CURL* easy = message->easy_handle;
                // The result is copied and the transfer and status are read first, because the
                // message and the handle are not valid after removal and cleanup.
                CURLcode code = message->data.result;
                Transfer* transfer = nullptr;
                curl_easy_getinfo(easy, CURLINFO_PRIVATE, &transfer);
                long status = 0;
                curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
                curl_multi_remove_handle(multi, easy);
                curl_easy_cleanup(easy);
                std::erase(running, easy);
                if (code != CURLE_OK) {
                    // The error buffer belongs to the transfer, so it is logged before finish()
                    // frees it; when curl left it empty, the general text for the code is used.
                    logger.error("DoH resolution failed: %s",
                                 transfer->error[0] ? transfer->error : curl_easy_strerror(code));
                    finish(transfer, std::nullopt);
                } else if (status != 200) {
                    logger.error("DoH server returned status %ld", status);
                    finish(transfer, std::nullopt);
                } else {
                    auto body = std::move(transfer->body);
                    finish(transfer, std::move(body));
                }
            }
            // Sleeps until a socket is ready, a curl timer is due or a wakeup comes, for at most
            // one second.
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
    }

    std::string url;
    platform::Logger logger;
    TlsClientOptions tls;
    Timeouts timeouts;
    CURLM* multi = nullptr;
    CURLSH* share = nullptr;
    std::atomic<bool> stopping{false};
    std::mutex queueLock;
    std::deque<Transfer*> pending;
    std::vector<CURL*> running;  // run thread only
    std::thread thread;
};

// Parses the URL only to check it; the engine gets the string as given. The check throws before
// the engine and its thread exist, and after the parser's memory is released.
DoHResolver::DoHResolver(std::string serverURL, platform::Logger logger, TlsClientOptions tls, Timeouts timeouts)
    : serverURL_(std::move(serverURL)) {
    CURLU* parsed = curl_url();
    bool valid = curl_url_set(parsed, CURLUPART_URL, serverURL_.c_str(), 0) == CURLUE_OK;
    char* scheme = nullptr;
    if (valid && curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
        valid = std::string(scheme) == "https";
        curl_free(scheme);
    }
    curl_url_cleanup(parsed);
    if (!valid) throw std::invalid_argument("not an https URL: " + serverURL_);
    engine_ = std::make_unique<Engine>(serverURL_, std::move(logger), std::move(tls), timeouts);
}

// Defined here because destroying engine_ needs the complete Engine type. It blocks until the
// thread has ended, and completes open queries without an answer.
DoHResolver::~DoHResolver() = default;

// Returns without waiting for the answer. The completion can run before this returns if the engine
// is already stopping.
void DoHResolver::resolve(std::vector<uint8_t> query, Deadline deadline, Completion completion) {
    auto* transfer = new Transfer;
    transfer->query = std::move(query);
    transfer->deadline = deadline;
    transfer->completion = std::move(completion);
    engine_->submit(transfer);
}

}  // namespace ferrow::dnsproxy
