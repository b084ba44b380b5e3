#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace ferrow::dnsproxy {

// What the proxy reads of one query: enough to check it and to know its
// name, type and class.
struct DNSQueryInfo {
    std::string domain = "unknown";  // labels joined with "."; empty for the root
    std::string type = "A";
    uint16_t typeValue = 1;
    uint16_t queryClass = 1;
    uint16_t transactionID = 0;
    uint16_t flags = 0;
    size_t rawSize = 0;
    bool isValid = false;
    std::optional<std::string> validationError;
    // Offset just past the first question (valid queries only).
    size_t questionEnd = 0;
};

}  // namespace ferrow::dnsproxy
