/*
 * Installs, versions and removes systemd units for a fixed pair of extensions. The version comes
 * from running the extension's executable, is written into the unit text from a template, and is
 * later read back from the unit file to detect a replacement. The unit file on disk is the sole
 * record of what is installed, so activation has to read it before overwriting it.
 */
#include "helper/ExtensionUnits.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "daemon/AtomicFile.h"
#include "helper/ExtensionUnitTemplates.h"
#include "helper/HelperFailure.h"
#include "platform/ProcessRunner.h"

namespace ferrow::helper {

namespace {

constexpr const char* versionKey = "X-Ferrow-Version=";

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a replacement that contains the pattern is
    // not expanded again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace

ExtensionUnits::ExtensionUnits(const HelperPaths& paths, const ServiceManager& services)
    : paths_(paths), services_(services) {}

bool ExtensionUnits::isKnown(const std::string& id) { return id == dnsProxyId || id == contentFilterId; }

bool ExtensionUnits::isVersion(const std::string& text) {
    auto slash = text.find('/');
    if (text.size() > 64 || slash == std::string::npos || slash == 0 || slash + 1 == text.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool digit = c >= '0' && c <= '9';
        // For "1.2/34" the slash is at index 3: indexes 0 to 2 may be digits or dots, 4 and 5 must
        // be digits. A second slash falls in the digits part and fails.
        if (i < slash ? !(digit || c == '.') : (i > slash && !digit)) return false;
    }
    return true;
}

// lstat does not follow links, so a unit path that is a symbolic link counts as not installed.
bool ExtensionUnits::isInstalled(const std::string& id) const {
    struct stat info {};
    return ::lstat(paths_.unitFile(unitName(id)).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<std::string> ExtensionUnits::installedVersion(const std::string& id) const {
    std::ifstream in(paths_.unitFile(unitName(id)));
    for (std::string line; std::getline(in, line);) {
        // The first line that starts with the key decides: a malformed version there ends the
        // search with no version.
        if (line.rfind(versionKey, 0) == 0) {
            std::string version = line.substr(std::strlen(versionKey));
            if (isVersion(version)) return version;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::string ExtensionUnits::executableVersion(const std::string& id) const {
    platform::ProcessRunner::Options options;
    options.executable = paths_.installed(id);
    options.arguments = {"--version"};
    options.timeLimit = std::chrono::seconds(10);
    options.outputLimit = 4096;
    platform::ProcessRunner runner(std::move(options));
    auto result = runner.run();
    if (!result.launched()) {
        throw HelperFailure::failed("cannot run " + paths_.installed(id).string() + ": " +
                                    std::strerror(result.launchError));
    }
    // The trailing newline has to go before the check, because isVersion accepts nothing but
    // digits after the slash.
    std::string version = result.standardOutput;
    while (!version.empty() && (version.back() == '\n' || version.back() == ' ')) version.pop_back();
    if (!result.succeeded() || !isVersion(version)) {
        throw HelperFailure::failed(paths_.installed(id).string() + " --version did not report <version>/<build>");
    }
    return version;
}

std::string ExtensionUnits::unitText(const std::string& id, const std::string& version) const {
    std::string text = id == dnsProxyId ? ExtensionUnitTemplates::dnsProxy : ExtensionUnitTemplates::contentFilter;
    text = replaceAll(std::move(text), "@PKGLIBDIR@", paths_.installDirectory.string());
    return replaceAll(std::move(text), "@VERSION@", version);
}

std::optional<ExtensionUnits::Replacement> ExtensionUnits::activate(const std::string& id) {
    const std::string unit = unitName(id);
    // Asked first, so an executable that cannot run or reports no version fails the activation
    // before the unit file is touched.
    const std::string newVersion = executableVersion(id);
    std::optional<Replacement> replacement;
    if (isInstalled(id)) {
        auto oldVersion = installedVersion(id);
        // An installed unit without a readable version is not counted as a replacement, so it is
        // overwritten and enabled but not restarted below.
        if (oldVersion && *oldVersion != newVersion) replacement = Replacement{*oldVersion, newVersion};
    }
    try {
        std::filesystem::create_directories(paths_.at(HelperPaths::unitDirectory));
        daemon::AtomicFile::write(paths_.unitFile(unit), unitText(id, newVersion), 0644);
    } catch (const std::exception& error) {
        throw HelperFailure::failed(std::string("cannot install ") + unit + ": " + error.what());
    }
    // systemd must reload to see the new unit text before the unit is enabled or restarted.
    services_.require({"daemon-reload"});
    services_.require({"enable", unit});
    // A running older version is replaced by the installed one.
    if (replacement) services_.require({"try-restart", unit});
    return replacement;
}

void ExtensionUnits::deactivate(const std::string& id) {
    const std::string unit = unitName(id);
    if (!isInstalled(id)) return;
    // The unit is stopped and disabled while its file still exists; the reload after the removal
    // makes systemd forget it.
    services_.require({"disable", "--now", unit});
    std::error_code error;
    std::filesystem::remove(paths_.unitFile(unit), error);
    if (error) throw HelperFailure::failed("cannot remove " + unit + ": " + error.message());
    services_.require({"daemon-reload"});
}

std::string ExtensionUnits::listing() const {
    std::ostringstream out;
    for (const auto& id : ids()) {
        if (!isInstalled(id)) continue;
        out << id;
        if (auto version = installedVersion(id)) out << " (" << *version << ")";
        out << (services_.isEnabled(unitName(id)) ? " [activated enabled]" : " [activated disabled]") << "\n";
    }
    return out.str();
}

}  // namespace ferrow::helper
