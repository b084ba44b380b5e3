/*
 * Sends test requests over libcurl and returns the outcome as plain data. The post and get helpers
 * build the bearer header and go through send, which sets up and frees its own handle, so no
 * connection or cookie carries over between calls. A transport failure comes back as status 0 with
 * error text, while a handle that can't be created throws.
 */
#pragma once

#include <curl/curl.h>

#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace ferrow::test {

// The account the backend tests sign in with.
inline const std::string readerEmail = "reader@example.com";
inline const std::string readerPassword = "correct horse battery";

// A small HTTPS client over libcurl that trusts one CA given as PEM.
class HttpsTestClient {
public:
    struct Reply {
        long status = 0;  // 0: no answer (transport failure)
        std::string body;
        std::string error;

        // With exceptions switched off, a body that is not JSON gives a discarded value. That
        // value is not an object, so code() returns "" for it.
        nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
        std::string code() const {
            auto j = json();
            return j.is_object() && j.contains("code") && j["code"].is_string() ? j["code"].get<std::string>() : "";
        }
    };

    HttpsTestClient(std::string baseUrl, std::string caPem) : baseUrl_(std::move(baseUrl)), caPem_(std::move(caPem)) {}

    Reply send(const std::string& method, const std::string& target, const std::string& body = {},
               const std::map<std::string, std::string>& headers = {}) const {
        CURL* curl = curl_easy_init();
        if (!curl) throw std::runtime_error("curl_easy_init failed");
        Reply reply;
        const std::string url = baseUrl_ + target;
        // The const_cast is needed because curl_blob takes a non-const pointer.
        curl_blob ca{const_cast<char*>(caPem_.data()), caPem_.size(), CURL_BLOB_COPY};
        curl_slist* list = nullptr;
        // A header name with no value makes libcurl drop that header, so a larger body is sent
        // without waiting for a 100 Continue.
        list = curl_slist_append(list, "Expect:");
        list = curl_slist_append(list, "Content-Type: application/json");
        for (const auto& [name, value] : headers) list = curl_slist_append(list, (name + ": " + value).c_str());
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &ca);
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        // POST and PATCH take this path even with an empty body, so a zero length is sent. libcurl
        // keeps the pointer without copying, so body must outlive the perform call.
        if (!body.empty() || method == "POST" || method == "PATCH") {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        }
        // The unary plus turns the lambda into a plain function pointer, which a variadic call
        // needs. Returning any other count would abort the transfer.
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
            static_cast<std::string*>(out)->append(data, size * count);
            return size * count;
        });
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
        CURLcode rc = curl_easy_perform(curl);
        // An HTTP error such as 404 still counts as CURLE_OK here, so it arrives as a status and
        // not as error text.
        if (rc == CURLE_OK) {
            curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
        } else {
            reply.error = curl_easy_strerror(rc);
        }
        curl_slist_free_all(list);
        curl_easy_cleanup(curl);
        return reply;
    }

    Reply post(const std::string& target, const nlohmann::json& body, const std::string& bearer = {}) const {
        std::map<std::string, std::string> headers;
        if (!bearer.empty()) headers["Authorization"] = "Bearer " + bearer;
        return send("POST", target, body.dump(), headers);
    }

    Reply get(const std::string& target, const std::string& bearer) const {
        return send("GET", target, {}, {{"Authorization", "Bearer " + bearer}});
    }

private:
    std::string baseUrl_;
    std::string caPem_;
};

}  // namespace ferrow::test
