/*
 * Decompresses gzip data from one descriptor to another in fixed-size chunks, so memory use does
 * not grow with the file. Each output chunk is checked against the cap, hashed and written, in
 * that order. The result holds the total length and the hash of the decompressed bytes. Bad data
 * raises UpdaterError with code 3, a failed system call std::system_error. Both descriptors stay
 * open for the caller.
 */
#include "updater/GzipInflater.h"

#include <zlib.h>

#include <cerrno>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "updater/Sha256.h"
#include "updater/UpdaterError.h"

namespace ferrow::updater {

namespace {

constexpr size_t chunkSize = 64 * 1024;

void writeAll(int fd, const unsigned char* data, size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::system_error(n == 0 ? EIO : errno, std::generic_category(), "write");
        data += n;
        length -= static_cast<size_t>(n);
    }
}

struct Stream {
    z_stream z{};
    bool ready = false;
    Stream() {
        // 15 selects the largest window, 32 KB, and adding 16 accepts gzip framing only, not zlib
        // or raw data.
        if (inflateInit2(&z, 15 + 16) != Z_OK) throw UpdaterError(3, "cannot initialise decompression");
        ready = true;
    }
    ~Stream() {
        if (ready) inflateEnd(&z);
    }
};

}  // namespace

GzipInflater::Result GzipInflater::inflate(int input, int output, int64_t cap) {
    // Reading starts at the beginning wherever the input's offset was left, while the output is
    // written from its current position.
    if (::lseek(input, 0, SEEK_SET) < 0) throw std::system_error(errno, std::generic_category(), "lseek");
    Stream stream;
    Sha256 hasher;
    std::vector<unsigned char> in(chunkSize);
    std::vector<unsigned char> out(chunkSize);
    Result result;
    bool sawInput = false;
    bool inMember = false;  // a member has started and not yet ended
    for (;;) {
        ssize_t n = ::read(input, in.data(), in.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::system_error(errno, std::generic_category(), "read");
        if (n == 0) break;
        sawInput = true;
        stream.z.next_in = in.data();
        stream.z.avail_in = static_cast<uInt>(n);
        // One input chunk can expand into many output chunks, so inflate() runs until the input is
        // used up.
        while (stream.z.avail_in > 0) {
            inMember = true;
            stream.z.next_out = out.data();
            stream.z.avail_out = static_cast<uInt>(out.size());
            int status = ::inflate(&stream.z, Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
                std::string detail = stream.z.msg ? stream.z.msg : "invalid compressed data";
                throw UpdaterError(3, "invalid compressed data: " + detail);
            }
            size_t produced = out.size() - stream.z.avail_out;
            // Tested before writing, so the output stays within the cap: with a cap of 100,000, a
            // first chunk of 65,536 is written and a second full one, making 131,072, is refused.
            if (result.length + static_cast<int64_t>(produced) > cap) {
                throw UpdaterError(3, "decompressed data exceeds " + std::to_string(cap) + " bytes");
            }
            if (produced > 0) {
                hasher.update(out.data(), produced);
                writeAll(output, out.data(), produced);
                result.length += static_cast<int64_t>(produced);
            }
            if (status == Z_STREAM_END) {
                inMember = false;
                // Gzip allows several members in a row. The reset keeps the unread input, and the
                // next member adds to the same length and hash.
                if (inflateReset(&stream.z) != Z_OK) throw UpdaterError(3, "cannot reset decompression");
            } else if (status == Z_BUF_ERROR && produced == 0) {
                throw UpdaterError(3, "invalid compressed data");
            }
        }
    }
    if (!sawInput) throw UpdaterError(3, "unexpected end of compressed data");
    if (inMember) {
        // Drain what the last input left in the window.
        for (;;) {
            stream.z.next_out = out.data();
            stream.z.avail_out = static_cast<uInt>(out.size());
            int status = ::inflate(&stream.z, Z_FINISH);
            size_t produced = out.size() - stream.z.avail_out;
            if (result.length + static_cast<int64_t>(produced) > cap) {
                throw UpdaterError(3, "decompressed data exceeds " + std::to_string(cap) + " bytes");
            }
            if (produced > 0) {
                hasher.update(out.data(), produced);
                writeAll(output, out.data(), produced);
                result.length += static_cast<int64_t>(produced);
            }
            if (status == Z_STREAM_END) break;
            // No input is left, so a call that yields nothing and does not reach the end means the
            // data was cut short.
            if (produced == 0) throw UpdaterError(3, "unexpected end of compressed data");
        }
    }
    result.sha256 = hasher.finishHex();
    return result;
}

}  // namespace ferrow::updater
