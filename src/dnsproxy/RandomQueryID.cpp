#include "dnsproxy/RandomQueryID.h"

#include <openssl/rand.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace ferrow::dnsproxy {

namespace {

// Fills the buffer from OpenSSL's generator, else from the kernel's.
void fill(uint8_t* data, size_t size) {
    if (RAND_bytes(data, static_cast<int>(size)) == 1) return;
    size_t have = 0;
    while (have < size) {
        ssize_t n = ::getrandom(data + have, size - have, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error(std::string("no random source: ") + std::strerror(errno));
        have += static_cast<size_t>(n);
    }
}

}  // namespace

uint16_t RandomQueryID::next() {
    // Drawn in batches per thread: one generator call per 64 identifiers.
    thread_local std::array<uint16_t, 64> batch{};
    thread_local size_t used = batch.size();
    if (used == batch.size()) {
        fill(reinterpret_cast<uint8_t*>(batch.data()), sizeof batch);
        used = 0;
    }
    uint16_t id = batch[used];
    batch[used++] = 0;  // not kept once handed out
    return id;
}

uint16_t RandomQueryID::assign(std::vector<uint8_t>& message) {
    const uint16_t old = static_cast<uint16_t>((message.at(0) << 8) | message.at(1));
    restore(message, next());
    return old;
}

void RandomQueryID::restore(std::vector<uint8_t>& message, uint16_t id) {
    message.at(0) = static_cast<uint8_t>(id >> 8);
    message.at(1) = static_cast<uint8_t>(id);
}

}  // namespace ferrow::dnsproxy
