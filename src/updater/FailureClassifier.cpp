/*
 * Sorts an exception into a failure kind by its dynamic type first and its error code second. An
 * HTTP status error counts as server, connection-level transport codes as network, and
 * storage-related errno values as disk. Whatever matches none of these becomes other.
 */
#include "updater/FailureClassifier.h"

#include <cerrno>
#include <system_error>

#include "updater/HTTPStatusError.h"
#include "updater/TransportError.h"

namespace ferrow::updater {

using Kind = shared::BlocklistUpdaterStatus::FailureKind;

Kind FailureClassifier::classify(const std::exception& error) {
    if (dynamic_cast<const HTTPStatusError*>(&error)) return Kind::server;
    if (auto* transport = dynamic_cast<const TransportError*>(&error)) {
        switch (transport->code()) {
            case TransportError::Code::notConnectedToInternet:
            case TransportError::Code::networkConnectionLost:
            case TransportError::Code::cannotFindHost:
            case TransportError::Code::cannotConnectToHost:
            case TransportError::Code::dnsLookupFailed:
            case TransportError::Code::timedOut:
                return Kind::network;
            default:
                // Takes in TLS failures, unsupported URLs, too many redirects and cancelled
                // transfers.
                return Kind::other;
        }
    }
    if (auto* system = dynamic_cast<const std::system_error*>(&error)) {
        // In these two categories the values are errno numbers; in another one the same number
        // could mean something else. std::filesystem::filesystem_error derives from
        // std::system_error, so it is covered too.
        if (system->code().category() == std::generic_category() ||
            system->code().category() == std::system_category()) {
            switch (system->code().value()) {
                case EACCES:
                case EPERM:
                case ENOSPC:
                case EDQUOT:
                case EROFS:
                case EEXIST:
                case ENAMETOOLONG:
                case EIO:
                    return Kind::disk;
                default:
                    break;
            }
        }
    }
    return Kind::other;
}

}  // namespace ferrow::updater
