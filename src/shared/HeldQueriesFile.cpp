#include "shared/HeldQueriesFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shared/OwnedFile.h"
#include "shared/WholeFile.h"

namespace ferrow::shared {

HeldQueriesFile::HeldQueriesFile(std::filesystem::path supportDir, size_t limit)
    : path_(std::move(supportDir) / fileName), limit_(limit) {}

HeldQueriesFile::Contents HeldQueriesFile::read() const {
    using State = Contents::State;
    WholeFile::SettingsOptions options;
    options.limit = limit_;
    options.followLinks = false;
    options.ownMode = fileMode;
    WholeFile file = WholeFile::readSettings(path_, options);
    Contents contents;
    switch (file.state) {
        case WholeFile::State::missing: return contents;
        case WholeFile::State::failed:
            contents.state = State::unreadable;
            contents.error = file.error;
            return contents;
        case WholeFile::State::refused:
            contents.state = State::damaged;
            contents.error = file.error;
            return contents;
        case WholeFile::State::ok: break;
    }
    contents.state = State::damaged;
    const auto json = nlohmann::json::parse(file.contents, nullptr, false);
    if (json.is_discarded()) {
        contents.error = "not JSON";
        return contents;
    }
    if (!json.is_object() || json.value("format", 0) != format || !json.contains("parts") ||
        !json["parts"].is_array()) {
        contents.error = "not a file of held queries in format " + std::to_string(format);
        return contents;
    }
    for (const auto& part : json["parts"]) {
        if (!part.is_object() || !part.contains("id") || !part["id"].is_string() || part["id"].get<std::string>().empty() ||
            !part.contains("body") || !part["body"].is_object()) {
            contents.error = "a part without an id or a body";
            contents.parts.clear();
            return contents;
        }
        contents.parts.push_back({part["id"].get<std::string>(), part["body"]});
    }
    contents.state = State::ok;
    return contents;
}

std::string HeldQueriesFile::write(const std::vector<Part>& parts, size_t* dropped) const {
    // Each part encoded on its own, so that the oldest can be left out by their size.
    const size_t newest = parts.size() > maxParts ? parts.size() - maxParts : 0;
    std::vector<std::string> encoded;
    for (size_t i = newest; i < parts.size(); ++i) {
        encoded.push_back(R"({"id":)" + nlohmann::json(parts[i].id).dump() + R"(,"body":)" +
                          parts[i].body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}");
    }
    const std::string head = R"({"format":)" + std::to_string(format) + R"(,"parts":[)";
    const std::string tail = "]}";
    size_t first = 0;
    size_t size = head.size() + tail.size();
    for (const auto& part : encoded) size += part.size() + 1;
    for (; first < encoded.size() && size > limit_; ++first) size -= encoded[first].size() + 1;
    if (first == encoded.size() && !encoded.empty()) {
        return "its newest part alone is larger than " + std::to_string(limit_) + " bytes";
    }
    if (dropped) *dropped = newest + first;
    std::string bytes = head;
    bytes.reserve(size);
    for (size_t i = first; i < encoded.size(); ++i) {
        if (i > first) bytes += ',';
        bytes += encoded[i];
        std::string().swap(encoded[i]);
    }
    bytes += tail;
    const auto temporary = path_.string() + ".tmp";
    std::string error;
    const int fd = OwnedFile::createFresh(temporary, O_WRONLY, fileMode, &error);
    if (fd < 0) return error;
    bool written = ::fchmod(fd, fileMode) == 0;
    for (size_t at = 0; written && at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) at += static_cast<size_t>(n);
    }
    written = written && ::fsync(fd) == 0;
    if (!written) error = std::strerror(errno);
    if (::close(fd) != 0 && written) {
        written = false;
        error = std::strerror(errno);
    }
    if (written && ::rename(temporary.c_str(), path_.c_str()) != 0) {
        written = false;
        error = std::strerror(errno);
    }
    if (!written) {
        ::unlink(temporary.c_str());
        return error.empty() ? "cannot be written" : error;
    }
    const int dir = ::open(path_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

bool HeldQueriesFile::remove() const { return ::unlink(path_.c_str()) == 0 || errno == ENOENT; }

void HeldQueriesFile::setAside() const {
    const auto aside = path_.string() + damagedSuffix;
    if (::rename(path_.c_str(), aside.c_str()) != 0) remove();
}

}  // namespace ferrow::shared
