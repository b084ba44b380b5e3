#include "platform/TproxyDatagramBatch.h"

#include <cerrno>

namespace ferrow::platform {

TproxyDatagramBatch::TproxyDatagramBatch()
    // Not written here: the system gives pages as datagrams reach them.
    : slots_(std::make_unique_for_overwrite<uint8_t[]>(capacity * slotSize)) {}

size_t TproxyDatagramBatch::receive(int fd) {
    for (size_t i = 0; i < capacity; ++i) {
        vectors_[i] = {slots_.get() + i * slotSize, slotSize};
        messages_[i] = {};
        messages_[i].msg_hdr.msg_iov = &vectors_[i];
        messages_[i].msg_hdr.msg_iovlen = 1;
    }
    int n;
    do {
        n = ::recvmmsg(fd, messages_.data(), capacity, MSG_DONTWAIT, nullptr);
    } while (n < 0 && errno == EINTR);
    size_ = n > 0 ? static_cast<size_t>(n) : 0;
    bytes_ = 0;
    for (size_t i = 0; i < size_; ++i) bytes_ += messages_[i].msg_len;
    return size_;
}

void TproxyDatagramBatch::send(int fd, size_t& calls) {
    for (size_t i = 0; i < size_; ++i) {
        vectors_[i].iov_len = messages_[i].msg_len;
        messages_[i].msg_hdr = {};
        messages_[i].msg_hdr.msg_iov = &vectors_[i];
        messages_[i].msg_hdr.msg_iovlen = 1;
    }
    size_t sent = 0;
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
        }
    }
}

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
