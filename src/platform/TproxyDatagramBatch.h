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
// `capacity`, each in a slot that holds the largest datagram, with its
// sender. A slot's memory is touched only as far as its datagrams reach. Not
// safe across threads: the sessions of one listener share one on their strand.
class TproxyDatagramBatch {
public:
    static constexpr size_t capacity = 64;
    static constexpr size_t slotSize = 65536;

    // A datagram taken out of the batch, and its sender.
    struct Datagram {
        sockaddr_storage sender{};
        std::vector<uint8_t> bytes;
    };

    TproxyDatagramBatch();
    TproxyDatagramBatch(const TproxyDatagramBatch&) = delete;
    TproxyDatagramBatch& operator=(const TproxyDatagramBatch&) = delete;

    // Reads what the socket holds, at most capacity datagrams, without
    // waiting: how many (0 when none, or on an error).
    size_t receive(int fd);
    size_t size() const { return size_; }
    size_t bytes() const { return bytes_; }
    std::span<const uint8_t> operator[](size_t i) const {
        return {static_cast<const uint8_t*>(vectors_[i].iov_base), messages_[i].msg_len};
    }
    // Takes the datagrams of any sender but `sender` out of the batch (a
    // connected socket may hold a few that the system queued there before it
    // was connected): copies of them, in order.
    std::vector<Datagram> takeOthers(const sockaddr* sender);
    // Sends what was read on the connected socket, without waiting: what a
    // full socket or an error refuses is dropped, as a network drops it. The
    // calls made are added to `calls`; how many were dropped.
    size_t send(int fd, size_t& calls);
    // Copies of what was read.
    std::vector<std::vector<uint8_t>> copies() const;

    // Whether a sender's address is `sender` (its address and port).
    static bool sameSender(const sockaddr_storage& address, const sockaddr* sender);

private:
    std::unique_ptr<uint8_t[]> slots_;
    std::array<mmsghdr, capacity> messages_{};
    std::array<iovec, capacity> vectors_{};
    std::array<sockaddr_storage, capacity> senders_{};
    size_t size_ = 0;
    size_t bytes_ = 0;
};

}  // namespace ferrow::platform
