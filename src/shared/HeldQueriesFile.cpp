#include "shared/HeldQueriesFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shared/OwnedFile.h"
#include "shared/WholeFile.h"

namespace ferrow::shared {

HeldQueriesFile::HeldQueriesFile(std::filesystem::path supportDir) : path_(std::move(supportDir) / fileName) {}

bool HeldQueriesFile::exists() const {
    std::error_code ec;
    return std::filesystem::symlink_status(path_, ec).type() != std::filesystem::file_type::not_found;
}

HeldQueriesFile::Contents HeldQueriesFile::read() const {
    using State = Contents::State;
    WholeFile::SettingsOptions options;
    options.limit = sizeLimit;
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

std::string HeldQueriesFile::write(const std::vector<Part>& parts) const {
    nlohmann::json json{{"format", format}, {"parts", nlohmann::json::array()}};
    for (const auto& part : parts) json["parts"].push_back({{"id", part.id}, {"body", part.body}});
    const std::string bytes = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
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
