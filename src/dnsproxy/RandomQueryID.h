#pragma once

#include <cstdint>
#include <vector>

namespace ferrow::dnsproxy {

// Transaction identifiers for queries sent upstream, drawn from a
// cryptographically secure source so that an off-path sender cannot guess
// them. Any thread.
class RandomQueryID {
public:
    static uint16_t next();
    // Gives the message (at least 2 bytes) a fresh identifier; returns the old one.
    static uint16_t assign(std::vector<uint8_t>& message);
    // Puts an identifier into a message of at least 2 bytes.
    static void restore(std::vector<uint8_t>& message, uint16_t id);
};

}  // namespace ferrow::dnsproxy
