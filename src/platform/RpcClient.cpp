/*
 * Sends requests over a Unix stream socket and hands each reply to the callback waiting under its
 * id. call() files the callback in pending_ and writes the frame on the caller's thread, while one
 * reader thread runs readLoop(), matches replies by id and runs their callbacks. When reading
 * ends, for whatever reason, failAll() fails the calls still waiting. callSync() is call() with a
 * promise behind its callback.
 */
#include "platform/RpcClient.h"

#include <cerrno>
#include <cstring>
#include <future>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "platform/RpcError.h"
#include "platform/RpcFrame.h"

namespace ferrow::platform {

namespace {

// A stream may hand over a frame in pieces, so this loops until size bytes are in; end of stream
// and errors both give false.
bool readExactly(int fd, char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::recv(fd, data + done, size - done, 0);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

RpcClient::RpcClient(const std::filesystem::path& socketPath, Logger logger) : logger_(std::move(logger)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& path = socketPath.native();
    // The terminating zero must fit too: with Linux's 108-byte sun_path, 107 bytes is the longest
    // path taken.
    if (path.size() >= sizeof address.sun_path) {
        throw RpcError(RpcError::Kind::connectFailed, "socket path too long: " + path);
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw RpcError(RpcError::Kind::connectFailed, std::string("socket: ") + std::strerror(errno));
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // Saved first, as close() may overwrite errno.
        int error = errno;
        ::close(fd_);
        fd_ = -1;
        throw RpcError(RpcError::Kind::connectFailed, "connect(" + path + "): " + std::strerror(error));
    }
    // Set before the reader starts, since the reader may clear it at once if the server hangs up.
    connected_ = true;
    reader_ = std::thread([this] { readLoop(); });
}

RpcClient::~RpcClient() {
    // Shutting the socket down ends the reader's recv(), without which the join below could wait
    // for ever.
    close();
    if (reader_.joinable()) {
        if (reader_.get_id() == std::this_thread::get_id()) {
            reader_.detach();
        } else {
            reader_.join();
        }
    }
    if (fd_ >= 0) ::close(fd_);
}

void RpcClient::close() {
    std::lock_guard lock(mutex_);
    if (connected_) ::shutdown(fd_, SHUT_RDWR);  // wakes the reader, which fails the pending calls
}

bool RpcClient::isConnected() const {
    std::lock_guard lock(mutex_);
    return connected_;
}

bool RpcClient::sendAll(const std::string& bytes) {
    // Held for the whole frame so that frames of two threads do not mix. It is not mutex_, so the
    // reader can go on delivering replies while a send blocks.
    std::lock_guard lock(sendMutex_);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

void RpcClient::call(const std::string& method, nlohmann::json args, Callback callback) {
    int64_t id;
    {
        std::lock_guard lock(mutex_);
        if (!connected_) {
            callback({std::nullopt, "connection closed"});
            return;
        }
        id = nextId_++;
    }
    std::string frame;
    try {
        frame = RpcFrame::encode({{"id", id}, {"method", method}, {"args", std::move(args)}});
    } catch (const RpcError& error) {
        callback({std::nullopt, error.what()});
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // The connection may have ended during encoding. failAll() empties pending_ under this
        // same mutex, so a callback added after it would never be run.
        if (!connected_) {
            callback({std::nullopt, "connection closed"});
            return;
        }
        // Filed before sending, because the reply can arrive before sendAll() returns.
        pending_.emplace(id, std::move(callback));
    }
    if (!sendAll(frame)) {
        logger_.error("Rpc send of %s failed: %s", method.c_str(), std::strerror(errno));
        std::lock_guard lock(mutex_);
        ::shutdown(fd_, SHUT_RDWR);  // the reader fails every pending call, this one included
    }
}

// Must not be called from a callback on the reader thread: that thread is the one that reads the
// reply, so the wait would run out.
nlohmann::json RpcClient::callSync(const std::string& method, nlohmann::json args, std::chrono::milliseconds timeout) {
    // Shared with the callback, which may still run after a timeout has ended this method.
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    call(method, std::move(args), [promise](Result result) { promise->set_value(std::move(result)); });
    if (future.wait_for(timeout) != std::future_status::ready) {
        throw RpcError(RpcError::Kind::timedOut, "no reply to " + method + " in time");
    }
    Result result = future.get();
    if (result.ok()) return std::move(*result.reply);
    // Must match the text that call() and readLoop() use for a lost connection.
    bool closed = result.error == "connection closed";
    throw RpcError(closed ? RpcError::Kind::disconnected : RpcError::Kind::remoteError, result.error);
}

void RpcClient::readLoop() {
    std::vector<char> body;
    for (;;) {
        unsigned char header[RpcFrame::headerSize];
        if (!readExactly(fd_, reinterpret_cast<char*>(header), sizeof header)) break;
        uint32_t size = RpcFrame::decodeLength(header);
        // Checked before the resize, so a bad length cannot make the client allocate up to 4 GiB.
        if (size == 0 || size > RpcFrame::maxPayloadSize) {
            logger_.error("Rpc reply frame of %u bytes refused; closing connection", size);
            break;
        }
        body.resize(size);
        if (!readExactly(fd_, body.data(), size)) {
            logger_.error("Rpc reply frame truncated; closing connection");
            break;
        }
        auto frame = RpcFrame::parseObject(body.data(), body.size());
        auto id = frame ? frame->find("id") : nlohmann::json::iterator{};
        if (!frame || id == frame->end() || !id->is_number_integer()) {
            logger_.error("Malformed Rpc reply frame; closing connection");
            break;
        }
        Callback callback;
        {
            std::lock_guard lock(mutex_);
            auto found = pending_.find(id->get<int64_t>());
            if (found == pending_.end()) continue;  // caller gave up waiting
            // Taken out under the lock but run without it, so that the callback may itself use the
            // client.
            callback = std::move(found->second);
            pending_.erase(found);
        }
        Result result;
        if (auto reply = frame->find("reply"); reply != frame->end()) {
            result.reply = std::move(*reply);
        } else if (auto error = frame->find("error"); error != frame->end() && error->is_string()) {
            result.error = error->get<std::string>();
        } else {
            result.error = "reply frame without reply";
        }
        callback(std::move(result));
    }
    failAll("connection closed");
}

void RpcClient::failAll(const std::string& message) {
    std::map<int64_t, Callback> pending;
    {
        std::lock_guard lock(mutex_);
        connected_ = false;
        pending.swap(pending_);
    }
    for (auto& [id, callback] : pending) callback({std::nullopt, message});
}

}  // namespace ferrow::platform
