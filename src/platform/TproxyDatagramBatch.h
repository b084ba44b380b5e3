#pragma once

#include <sys/socket.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace ferrow::platform {

// Datagrams read from a socket in one call and sent on in one: up to
// `capacity`, each in a slot that holds the largest datagram. A slot's memory
// is touched only as far as its datagrams reach. Not safe across threads:
// the sessions of one listener share one on their strand.
class TproxyDatagramBatch {
public:
    static constexpr size_t capacity = 64;
    static constexpr size_t slotSize = 65536;

    TproxyDatagramBatch();
    TproxyDatagramBatch(const TproxyDatagramBatch&) = delete;
    TproxyDatagramBatch& operator=(const TproxyDatagramBatch&) = delete;

    // Reads what the socket holds, at most capacity datagrams, without
    // waiting: how many (0 when none, or on an error).
    size_t receive(int fd);
    size_t size() const { return size_; }
    size_t bytes() const { return bytes_; }
    std::span<const uint8_t> operator[](size_t i) const {
        return {slots_.get() + i * slotSize, messages_[i].msg_len};
    }
    // Sends what was read on the connected socket, without waiting: what a
    // full socket or an error refuses is dropped, as a network drops it. The
    // calls made are added to `calls`.
    void send(int fd, size_t& calls);
    // Copies of what was read.
    std::vector<std::vector<uint8_t>> copies() const;

private:
    std::unique_ptr<uint8_t[]> slots_;
    std::array<mmsghdr, capacity> messages_{};
    std::array<iovec, capacity> vectors_{};
    size_t size_ = 0;
    size_t bytes_ = 0;
};

}  // namespace ferrow::platform
