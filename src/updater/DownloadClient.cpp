/*
 * Performs one blocking GET per call through libcurl, with a fresh easy handle each time.
 * fetchData() and downloadArtifact() fill a Transfer, and perform() sets the options and runs it;
 * libcurl then calls back into headersDone() and data(), which apply the status and size rules
 * while bytes arrive. A callback that refuses stores its exception in the Transfer and stops
 * libcurl, and perform() rethrows it afterwards. Documents collect in the body string, while
 * artifact bytes go straight to the sink.
 */
#include "updater/DownloadClient.h"

#include <curl/curl.h>

#include <exception>
#include <memory>
#include <mutex>

#include "updater/DownloadTooLargeError.h"
#include "updater/HTTPStatusError.h"
#include "updater/TransportError.h"
#include "updater/UpdaterError.h"

namespace ferrow::updater {

namespace {

struct UrlHandle {
    CURLU* url = curl_url();
    ~UrlHandle() { curl_url_cleanup(url); }
};

struct EasyHandle {
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    ~EasyHandle() {
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
    }
};

// Returns an empty string when the part is missing or unreadable. libcurl allocates the text, so
// it is copied and then released with curl_free().
std::string urlPart(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return {};
    std::string result(text);
    curl_free(text);
    return result;
}

// Maps a libcurl result to a TransportError code. FailureClassifier tells network trouble from the
// rest by that code, so moving a case can change the failure kind.
TransportError transportError(CURLcode code, const char* detail) {
    using Code = TransportError::Code;
    Code kind = Code::unknown;
    std::string text;
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            kind = Code::cannotFindHost;
            text = "A server with the specified hostname could not be found.";
            break;
        case CURLE_COULDNT_CONNECT:
            kind = Code::cannotConnectToHost;
            text = "Could not connect to the server.";
            break;
        case CURLE_OPERATION_TIMEDOUT:
            kind = Code::timedOut;
            text = "The request timed out.";
            break;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
            kind = Code::networkConnectionLost;
            text = "The network connection was lost.";
            break;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
            kind = Code::secureConnectionFailed;
            text = "An SSL error has occurred and a secure connection to the server cannot be made.";
            break;
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            kind = Code::unsupportedURL;
            text = "unsupported URL";
            break;
        case CURLE_TOO_MANY_REDIRECTS:
            kind = Code::tooManyRedirects;
            text = "too many HTTP redirects";
            break;
        // A refusal by headersDone() or data() does not get here, because perform() rethrows the
        // stored exception first.
        case CURLE_ABORTED_BY_CALLBACK:
        case CURLE_WRITE_ERROR:
            kind = Code::cancelled;
            text = "cancelled";
            break;
        default:
            text = curl_easy_strerror(code);
            break;
    }
    if (detail && *detail) text += std::string(" (") + detail + ")";
    return TransportError(kind, text);
}

}  // namespace

// State of one request, shared by perform() and the libcurl callbacks, which receive its address
// as a void pointer; it must stay in place until perform() returns. The sink and progress pointers
// are borrowed from the caller and set only for an artifact.
struct DownloadClient::Transfer {
    EasyHandle handle;
    std::string url;
    bool artifact = false;
    // The largest body taken, and what it is called in the error.
    int64_t limit = sizeCap;
    std::string subject = "Download";
    const Progress* progress = nullptr;
    const Sink* sink = nullptr;
    std::string body;  // documents only
    int64_t received = 0;
    int64_t expected = 0;
    std::exception_ptr error;
    char errorText[CURL_ERROR_SIZE] = {};

    long status() const {
        long code = 0;
        curl_easy_getinfo(handle.curl, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }
    std::string effectiveUrl() const {
        char* text = nullptr;
        curl_easy_getinfo(handle.curl, CURLINFO_EFFECTIVE_URL, &text);
        return text ? std::string(text) : url;
    }

    // End of a response's header block.
    bool headersDone() {
        // Runs once per response, so a redirect chain passes here several times. Returning false
        // makes onHeader() report 0 bytes, which libcurl takes as an order to abort.
        long code = status();
        if (code >= 400) {
            error = std::make_exception_ptr(HTTPStatusError(code, effectiveUrl()));
            return false;
        }
        if (code < 200 || code > 299) return true;  // interim or redirect
        curl_off_t length = -1;
        curl_easy_getinfo(handle.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        // An unknown length arrives as -1 and becomes 0, which is also what the progress callback
        // then sees.
        expected = length > 0 ? static_cast<int64_t>(length) : 0;
        if (expected > limit) {
            error = std::make_exception_ptr(DownloadTooLargeError(expected, limit, subject));
            return false;
        }
        return true;
    }

    bool data(const char* bytes, size_t length) {
        // Catches a body that comes with a status below 400 but outside 2xx, such as a redirect
        // without a Location header, which libcurl does not follow.
        long code = status();
        if (code < 200 || code > 299) {
            error = std::make_exception_ptr(HTTPStatusError(code, effectiveUrl()));
            return false;
        }
        received += static_cast<int64_t>(length);
        // Counts the bytes really delivered, since a length need not be announced. With a limit of
        // 100, chunks of 60 and 50 make 110, so the second is refused before it is stored or
        // passed on.
        if (received > limit) {
            error = std::make_exception_ptr(DownloadTooLargeError(received, limit, subject));
            return false;
        }
        if (!artifact) {
            body.append(bytes, length);
            return true;
        }
        // Exceptions must not unwind through libcurl's C frames, so whatever the sink or progress
        // callback throws is kept here for perform().
        try {
            (*sink)(bytes, length);
            if (*progress) (*progress)(received, expected);
        } catch (...) {
            error = std::current_exception();
            return false;
        }
        return true;
    }

    static size_t onHeader(char* buffer, size_t size, size_t count, void* self) {
        size_t length = size * count;
        std::string_view line(buffer, length);
        if (line == "\r\n" || line == "\n") {
            if (!static_cast<Transfer*>(self)->headersDone()) return 0;
        }
        return length;
    }
    static size_t onData(char* buffer, size_t size, size_t count, void* self) {
        size_t length = size * count;
        // A count other than the length handed in makes libcurl stop with a write error.
        return static_cast<Transfer*>(self)->data(buffer, length) ? length : 0;
    }
};

DownloadClient::DownloadClient(Options options) : options_(std::move(options)) {
    // libcurl's global setup is process-wide, so it runs once however many clients are created.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::optional<std::string> DownloadClient::cacheBusted(const std::string& url,
                                                       std::chrono::system_clock::time_point now) {
    UrlHandle handle;
    if (!handle.url || curl_url_set(handle.url, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    if (urlPart(handle.url, CURLUPART_SCHEME) != "https") return std::nullopt;
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    std::string item = "t=" + std::to_string(seconds);
    // CURLU_APPENDQUERY adds the separator when a query already exists: x=1 at second 1700000000
    // becomes x=1&t=1700000000.
    if (curl_url_set(handle.url, CURLUPART_QUERY, item.c_str(), CURLU_APPENDQUERY) != CURLUE_OK) return std::nullopt;
    std::string result = urlPart(handle.url, CURLUPART_URL);
    if (result.empty()) return std::nullopt;
    return result;
}

void DownloadClient::perform(Transfer& transfer, std::chrono::seconds timeout) {
    CURL* curl = transfer.handle.curl;
    if (!curl) throw TransportError(TransportError::Code::unknown, "cannot create an HTTP request");
    // The list grows through a reference to the handle's own field, so EasyHandle frees it.
    // libcurl does not copy it, so it must outlive the transfer.
    curl_slist*& headers = transfer.handle.headers;
    headers = curl_slist_append(headers, "Cache-Control: no-cache, no-store, must-revalidate");
    headers = curl_slist_append(headers, "Pragma: no-cache");

    curl_easy_setopt(curl, CURLOPT_URL, transfer.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, maxRedirects);
    // An empty proxy string makes libcurl ignore the proxy environment variables.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options_.caFile) curl_easy_setopt(curl, CURLOPT_CAINFO, options_.caFile->c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeout.count()));
    // Fails when the rate stays below 1 byte per second for the whole time-out. Total duration is
    // not limited, so a slow but moving artifact can finish.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeout.count()));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Transfer::onData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, transfer.errorText);

    CURLcode result = curl_easy_perform(curl);
    // Comes before the result check: libcurl reports a refusing callback only as a write error,
    // which would hide the real cause.
    if (transfer.error) std::rethrow_exception(transfer.error);
    if (result != CURLE_OK) throw transportError(result, transfer.errorText);
    long status = transfer.status();
    // A non-2xx response below 400 without a body passes headersDone() and never reaches data(),
    // so the status is tested once more.
    if (status < 200 || status > 299) throw HTTPStatusError(status, transfer.effectiveUrl());
}

std::string DownloadClient::fetchData(const std::string& url, const std::string& label, int64_t sizeLimit,
                                      Console& console) {
    auto busted = cacheBusted(url, options_.now());
    if (!busted) throw UpdaterError(1, "Invalid " + label + " URL");
    console.verbose("Fetching " + label + " with cache buster: " + *busted);
    Transfer transfer;
    transfer.url = *busted;
    transfer.limit = sizeLimit;
    transfer.subject = label;
    perform(transfer, options_.documentTimeout);
    return std::move(transfer.body);
}

int64_t DownloadClient::downloadArtifact(const std::string& url, Console& console, const Progress& progress,
                                         const Sink& sink) {
    auto busted = cacheBusted(url, options_.now());
    if (!busted) throw UpdaterError(2, "Invalid blocklist URL: " + url);
    console.verbose("Downloading blocklist with cache buster: " + *busted);
    Transfer transfer;
    transfer.url = *busted;
    transfer.artifact = true;
    // Borrowed pointers suffice because perform() blocks until the transfer is over. The limit
    // keeps its default, sizeCap.
    transfer.progress = &progress;
    transfer.sink = &sink;
    perform(transfer, options_.artifactTimeout);
    return transfer.received;
}

}  // namespace ferrow::updater
