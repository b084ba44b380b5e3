#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "RecordedRequest.h"
#include "ScriptedAnswer.h"

namespace ferrow::devbackend {

// A local account backend for tests and demos: the account API over HTTPS
// on 127.0.0.1 with a certificate from a throw-away authority made for this
// run, accounts in SQLite in the data directory, HS256 access tokens and
// rotating refresh tokens, the account's devices, passkeys verified as a
// relying party does, and the realtime WebSocket at /ws on the same port.
// Tests drive it through hooks: scripted answers per route, the log of
// received requests (upgrades included), the latest code and reset token
// sent "by e-mail", a clock they can move, and the realtime controls.
// Requests are handled one at a time; every public member is thread-safe.
class DevBackend {
public:
    struct Options {
        std::filesystem::path dataDirectory;  // created 0700 when missing
        uint16_t port = 0;                    // 0: any free port
        // The request signing key shared with the application (44 characters
        // of base64); without one the ticket request is refused.
        std::optional<std::string> signingKey;
        std::chrono::seconds jwtTtl{900};
        std::chrono::seconds refreshGrace{30};
        std::chrono::seconds signatureWindow{300};
        bool rotateRefreshTokens = true;
        int passwordIterations = 100000;
        // The relying party of passkeys; their origin is "https://" followed by it.
        std::string relyingPartyId = "localhost";
        // One line per request (method, path, status; never bodies or tokens).
        std::function<void(const std::string&)> log;
        // What a real backend would e-mail: verification codes and reset tokens.
        std::function<void(const std::string&)> mailbox;
    };

    static constexpr size_t bodyLimit = 64 * 1024;

    // Throws std::runtime_error when the data directory, the database or the
    // port cannot be used, or the signing key is not valid.
    explicit DevBackend(Options options);
    ~DevBackend();
    DevBackend(const DevBackend&) = delete;
    DevBackend& operator=(const DevBackend&) = delete;

    uint16_t port() const;
    std::string baseUrl() const;  // "https://127.0.0.1:<port>"
    const std::string& caCertificatePem() const;
    std::filesystem::path databasePath() const;
    void stop();

    // A verified account with this password, created when missing; its id.
    std::string ensureUser(const std::string& email, const std::string& password);

    void setJwtTtl(std::chrono::seconds ttl);
    void setRotateRefreshTokens(bool rotate);
    void setRefreshGrace(std::chrono::seconds grace);

    // The next `times` calls of `method` `path` get `answer` (in the order scripted).
    void script(const std::string& method, const std::string& path, const ScriptedAnswer& answer, int times = 1);
    void clearScripts();

    std::vector<RecordedRequest> requests() const;
    size_t requestCount(const std::string& method, const std::string& path) const;
    void clearRequests();

    std::optional<std::string> latestVerificationCode() const;
    std::optional<std::string> latestResetToken() const;
    // The user of a ticket, once; nothing when unknown, used or expired.
    std::optional<std::string> consumeTicket(const std::string& ticket);

    // Realtime: refuse the next `count` upgrades (503), cut every open
    // connection without a close frame, send a frame to every connection.
    void refuseRealtimeUpgrades(int count);
    void dropRealtimeConnections();
    // Open connections stop reading and answering pings until resumed.
    void stallRealtimeConnections();
    void resumeRealtimeConnections();
    void pushRealtimeText(const std::string& text);
    void pushRealtimeBinary(const std::string& bytes);
    size_t realtimeConnectionCount() const;  // upgrades accepted so far
    size_t openRealtimeConnections() const;
    // The close code and reason of every connection that ended (1006: no close frame).
    std::vector<std::pair<uint16_t, std::string>> realtimeCloses() const;

    // Unix seconds on the backend's clock, which tests can move.
    int64_t now() const;
    void advanceClock(std::chrono::seconds step);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ferrow::devbackend
