#pragma once

#include <stdexcept>
#include <string>

namespace ferrow::updater {

// A request that failed below HTTP: connection, name lookup, TLS, time-out,
// a refused redirect, a truncated body.
class TransportError : public std::runtime_error {
public:
    enum class Code {
        notConnectedToInternet,
        networkConnectionLost,
        cannotFindHost,
        cannotConnectToHost,
        dnsLookupFailed,
        timedOut,
        secureConnectionFailed,
        unsupportedURL,
        tooManyRedirects,
        cancelled,
        unknown,
    };

    TransportError(Code code, const std::string& description) : std::runtime_error(description), code_(code) {}
    Code code() const { return code_; }

private:
    Code code_;
};

}  // namespace ferrow::updater
