#pragma once

#include <cstdint>
#include <string>

namespace ferrow::updater {

// Decompresses gzip data (one member or several in a row) from one file
// descriptor to another in fixed-size steps, never producing more than a cap,
// and hashes the output as it goes.
class GzipInflater {
public:
    struct Result {
        int64_t length = 0;
        std::string sha256;  // lower-case hex of the output
    };

    // Reads `input` from its start. Throws UpdaterError (code 3) for data
    // that is not gzip, is damaged or truncated, or inflates beyond `cap`
    // bytes; std::system_error when reading or writing a descriptor fails.
    static Result inflate(int input, int output, int64_t cap);
};

}  // namespace ferrow::updater
