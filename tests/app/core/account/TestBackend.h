#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DevBackend.h"
#include "app/core/account/BackendEndpoint.h"
#include "support/TempDir.h"

namespace ferrow::test {

// The account most account tests sign in with.
inline const QString readerEmail = QStringLiteral("reader@example.com");
inline const QString readerPassword = QStringLiteral("correct horse battery");

// The local account backend running in this process on its own threads,
// with a signing key of its own, and an endpoint that trusts its CA.
struct TestBackend {
    static constexpr const char* signingKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

    explicit TestBackend(std::chrono::seconds jwtTtl = std::chrono::seconds(900)) {
        devbackend::DevBackend::Options options;
        options.dataDirectory = dir.path() / "backend";
        options.signingKey = signingKey;
        options.passwordIterations = 1000;
        options.jwtTtl = jwtTtl;
        options.log = [this](const std::string& line) {
            std::lock_guard lock(mutex);
            log.push_back(line);
        };
        options.mailbox = [this](const std::string& line) {
            std::lock_guard lock(mutex);
            mail.push_back(line);
        };
        server = std::make_unique<devbackend::DevBackend>(options);
        endpoint.baseUrl = QString::fromStdString(server->baseUrl());
        endpoint.addCaCertificates(QByteArray::fromStdString(server->caCertificatePem()));
    }

    // The same backend's URL without its CA: the system authorities only.
    app::BackendEndpoint untrustedEndpoint() const {
        app::BackendEndpoint plain;
        plain.baseUrl = endpoint.baseUrl;
        return plain;
    }

    size_t count(const std::string& method, const std::string& path) const { return server->requestCount(method, path); }

    TempDir dir;
    std::mutex mutex;
    std::vector<std::string> log;
    std::vector<std::string> mail;
    std::unique_ptr<devbackend::DevBackend> server;
    app::BackendEndpoint endpoint;
};

}  // namespace ferrow::test
