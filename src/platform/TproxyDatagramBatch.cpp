/*
 * Moves datagrams from one socket to another in batches, with one system call for many of them.
 * receive points the headers at the slots and fills them, takeOthers may then compact the batch to
 * one sender, and send passes on what is left from the same slots. The arrays run in parallel by
 * index, and size_ says how many entries count.
 */
#include "platform/TproxyDatagramBatch.h"

#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace ferrow::platform {

TproxyDatagramBatch::TproxyDatagramBatch()
    // Not written here: the system gives pages as datagrams reach them.
    : slots_(std::make_unique_for_overwrite<uint8_t[]>(capacity * slotSize)) {}

size_t TproxyDatagramBatch::receive(int fd) {
    // The headers are built anew on each call: the kernel writes lengths into them, send clears
    // the names and shortens the vectors, and takeOthers changes which slot an index uses.
    for (size_t i = 0; i < capacity; ++i) {
        vectors_[i] = {slots_.get() + i * slotSize, slotSize};
        messages_[i] = {};
        messages_[i].msg_hdr.msg_iov = &vectors_[i];
        messages_[i].msg_hdr.msg_iovlen = 1;
        messages_[i].msg_hdr.msg_name = &senders_[i];
        messages_[i].msg_hdr.msg_namelen = sizeof senders_[i];
    }
    int n;
    do {
        n = ::recvmmsg(fd, messages_.data(), capacity, MSG_DONTWAIT, nullptr);
    } while (n < 0 && errno == EINTR);
    // An error and an empty socket both end as 0 datagrams, so views of the previous batch must
    // not be used after this call.
    size_ = n > 0 ? static_cast<size_t>(n) : 0;
    bytes_ = 0;
    for (size_t i = 0; i < size_; ++i) bytes_ += messages_[i].msg_len;
    return size_;
}

// Only the family, port and address count, as the rest of the storage may differ for one sender.
// The copies avoid reading the bytes through a type they may not have.
bool TproxyDatagramBatch::sameSender(const sockaddr_storage& address, const sockaddr* sender) {
    if (address.ss_family != sender->sa_family) return false;
    if (address.ss_family == AF_INET) {
        sockaddr_in a{}, b{};
        std::memcpy(&a, &address, sizeof a);
        std::memcpy(&b, sender, sizeof b);
        return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
    }
    if (address.ss_family == AF_INET6) {
        sockaddr_in6 a{}, b{};
        std::memcpy(&a, &address, sizeof a);
        std::memcpy(&b, sender, sizeof b);
        return a.sin6_port == b.sin6_port && std::memcmp(&a.sin6_addr, &b.sin6_addr, sizeof a.sin6_addr) == 0;
    }
    return false;
}

std::vector<TproxyDatagramBatch::Datagram> TproxyDatagramBatch::takeOthers(const sockaddr* sender) {
    std::vector<Datagram> others;
    size_t kept = 0;
    for (size_t i = 0; i < size_; ++i) {
        if (sameSender(senders_[i], sender)) {
            // Kept in place: its slot goes with it.
            if (kept != i) {
                // Swapped, not copied, so that no two indexes share a slot. With senders A, B, A
                // the third datagram moves to index 1 and B's slot, copied out already, goes to
                // index 2.
                std::swap(vectors_[kept], vectors_[i]);
                messages_[kept].msg_len = messages_[i].msg_len;
                senders_[kept] = senders_[i];
            }
            ++kept;
            continue;
        }
        const auto datagram = (*this)[i];
        others.push_back(Datagram{senders_[i], std::vector<uint8_t>(datagram.begin(), datagram.end())});
        bytes_ -= datagram.size();
    }
    size_ = kept;
    return others;
}

size_t TproxyDatagramBatch::send(int fd, size_t& calls) {
    for (size_t i = 0; i < size_; ++i) {
        // The vector still has the slot's full size from receive; it must shrink to the datagram's
        // length, or 65536 bytes would be sent. With no name in the header the datagram goes to
        // the connected peer.
        vectors_[i].iov_len = messages_[i].msg_len;
        messages_[i].msg_hdr = {};
        messages_[i].msg_hdr.msg_iov = &vectors_[i];
        messages_[i].msg_hdr.msg_iovlen = 1;
    }
    size_t sent = 0;
    size_t dropped = 0;
    while (sent < size_) {
        const int n = ::sendmmsg(fd, messages_.data() + sent, static_cast<unsigned>(size_ - sent), MSG_DONTWAIT);
        ++calls;
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)) {
            break;  // the socket is full: the rest is dropped
        } else {
            ++sent;  // an error that this datagram met (or an earlier one's, reported now): it is dropped
            ++dropped;
        }
    }
    // With 5 datagrams, 2 sent, the third refused and the socket then full, sent is 3 and dropped
    // is 1, so the result is 1 + 2 = 3.
    return dropped + (size_ - sent);
}

// The copies own their bytes, so they outlast the next receive, which overwrites the slots.
std::vector<std::vector<uint8_t>> TproxyDatagramBatch::copies() const {
    std::vector<std::vector<uint8_t>> result;
    result.reserve(size_);
    for (size_t i = 0; i < size_; ++i) {
        const auto datagram = (*this)[i];
        result.emplace_back(datagram.begin(), datagram.end());
    }
    return result;
}

}  // namespace ferrow::platform
