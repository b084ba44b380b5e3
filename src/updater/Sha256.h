#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace ferrow::updater {

// Incremental SHA-256 with a lower-case hex result.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, size_t length);
    // 64 lower-case hex digits; the hasher is spent afterwards.
    std::string finishHex();

    static std::string hex(std::string_view bytes);

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

}  // namespace ferrow::updater
