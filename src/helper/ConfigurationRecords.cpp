/*
 * Stores network configuration records as JSON files in one folder and reads that folder afresh
 * for each lookup, so no state is cached between calls. Both lookups filter what load() returns
 * and yield the first match in path order. Writing and removing work on a path the caller passes
 * in, either the fixed one for a kind or the one a lookup returned.
 */
#include "helper/ConfigurationRecords.h"

#include <algorithm>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "daemon/AtomicFile.h"
#include "helper/HelperFailure.h"
#include "shared/WholeFile.h"

namespace ferrow::helper {

using Record = shared::NetworkConfigurationRecord;

ConfigurationRecords::ConfigurationRecords(const HelperPaths& paths) : paths_(paths) {}

std::vector<ConfigurationRecords::Stored> ConfigurationRecords::load() const {
    std::vector<Stored> stored;
    std::error_code error;
    std::vector<std::filesystem::path> files;
    for (std::filesystem::directory_iterator it(paths_.configurations(), error), end; !error && it != end;
         it.increment(error)) {
        // is_regular_file follows links, so the separate symlink test is what keeps a link to a
        // regular file out.
        if (it->path().extension() == ".json" && it->is_regular_file(error) && !it->is_symlink(error)) {
            files.push_back(it->path());
        }
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        auto bytes = shared::WholeFile::contentsOf(file);
        if (!bytes || bytes->size() > 65536) continue;
        // Malformed text gives a discarded value here instead of an exception, and fromJson gets
        // it like any other value.
        auto json = nlohmann::json::parse(*bytes, nullptr, false);
        try {
            stored.push_back({file, Record::fromJson(json)});
        } catch (const std::invalid_argument&) {
        }
    }
    return stored;
}

std::optional<ConfigurationRecords::Stored> ConfigurationRecords::find(const Record& record) const {
    for (auto& stored : load()) {
        if (stored.record == record) return stored;
    }
    return std::nullopt;
}

std::filesystem::path ConfigurationRecords::fileFor(Record::Kind kind) const {
    return paths_.configurations() / Record::fileName(kind);
}

std::optional<ConfigurationRecords::Stored> ConfigurationRecords::ofKind(Record::Kind kind) const {
    for (auto& stored : load()) {
        // Both must match: a record of this kind under another file name is listed by load() but
        // not returned here.
        if (stored.file == fileFor(kind) && stored.record.kind == kind) return stored;
    }
    return std::nullopt;
}

void ConfigurationRecords::write(const std::filesystem::path& file, const Record& record) const {
    try {
        std::filesystem::create_directories(file.parent_path());
        ::chmod(file.parent_path().c_str(), 0755);
        daemon::AtomicFile::write(file, record.serialized(), 0644);
    } catch (const std::exception& error) {
        throw HelperFailure::failed(std::string("cannot save the configuration: ") + error.what());
    }
}

void ConfigurationRecords::remove(const std::filesystem::path& file) const {
    std::error_code error;
    // A file that is already gone sets no error, so removing it twice succeeds.
    std::filesystem::remove(file, error);
    if (error) throw HelperFailure::failed("cannot remove the configuration: " + error.message());
}

}  // namespace ferrow::helper
