/*
 * Turns name lookups over to the Ferrow DNS proxy and gives them back. pointAtProxy works through
 * a systemd-resolved drop-in when /etc/resolv.conf leads into that service's runtime folder;
 * otherwise it keeps the previous file aside, puts a managed one in its place and has
 * NetworkManager and dhclient leave it alone. restore undoes both ways. Which way is active is
 * read from the disk each time: a file whose first line starts with the marker is ours. Both
 * operations then renew the link to the upstream list and flush if something changed.
 */
#include "helper/ResolverConfigurator.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "daemon/AtomicFile.h"
#include "helper/HelperFailure.h"

namespace ferrow::helper {

namespace {

namespace fs = std::filesystem;

bool isLink(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Uses lstat, so a link counts as present even when its target is missing.
bool present(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The first line of a regular file (not through a link).
std::string firstLine(const fs::path& path) {
    // A link fails to open and so yields an empty line, which keeps a link from ever counting as
    // ours; O_NONBLOCK keeps a FIFO at this path from blocking the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat info {};
    std::string text;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        char buffer[256];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) text.assign(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return text.substr(0, text.find('\n'));
}

// Reads errno, so call it right after the failed system call, before anything else can change it.
[[noreturn]] void fail(const std::string& what) { throw HelperFailure::failed(what + ": " + std::strerror(errno)); }

// A new link at `path` leading to `target`, replacing whatever is there in one step.
void replaceWithLink(const fs::path& path, const fs::path& target) {
    // The temporary link sits in the same folder, so the rename stays within one file system and
    // readers see either the old entry or the new one.
    const fs::path temporary = path.parent_path() / ("." + path.filename().string() + ".link-tmp");
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0) fail("cannot create a link at " + temporary.string());
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        // The unlink may overwrite errno, and the message must give the reason the rename failed.
        int saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
        fail("cannot replace " + path.string());
    }
}

}  // namespace

ResolverConfigurator::ResolverConfigurator(const HelperPaths& paths, const ServiceManager& services, Flush flush)
    : paths_(paths), services_(services), flush_(std::move(flush)) {}

std::string ResolverConfigurator::dropInText() const {
    return std::string(marker) +
           ": every name goes to the Ferrow DNS proxy.\n[Resolve]\nDNS=" + proxyAddress + "\nDomains=~.\n";
}

std::string ResolverConfigurator::managedResolvConfText() const {
    return std::string(marker) + ": names go to the Ferrow DNS proxy.\n# The previous file is kept as " +
           HelperPaths::savedResolvConf + ".\nnameserver " + proxyAddress + "\noptions edns0 trust-ad\n";
}

// True once a link in the chain from /etc/resolv.conf leads into the runtime folder of
// systemd-resolved. A regular or missing file, an unreadable link or a chain of more than 16 links
// gives false, which sends pointAtProxy to the managed file.
bool ResolverConfigurator::usesResolved() const {
    // Follow the links by hand, below the root.
    fs::path current = HelperPaths::resolvConf;
    for (int hops = 0; hops < 16; ++hops) {
        // Only the lookup goes below the root; `current` stays a system path, because absolute
        // link targets are written as system paths.
        const fs::path physical = paths_.at(current);
        if (!isLink(physical)) return false;
        std::error_code error;
        fs::path target = fs::read_symlink(physical, error);
        if (error) return false;
        // A relative target counts from the link's folder: ../run/x read at /etc/resolv.conf
        // becomes /etc/../run/x and then /run/x, which the prefix test below can match.
        current = (target.is_absolute() ? target : current.parent_path() / target).lexically_normal();
        const std::string text = current.string();
        const std::string runtime = std::string(HelperPaths::resolvedRuntimeDirectory) + "/";
        if (text.rfind(runtime, 0) == 0) return true;
    }
    return false;
}

std::string ResolverConfigurator::networkManagerDropInText() const {
    return std::string(marker) +
           ": NetworkManager leaves /etc/resolv.conf to the Ferrow DNS proxy.\n[main]\nrc-manager=unmanaged\n";
}

std::string ResolverConfigurator::dhclientHookText() const {
    return std::string(marker) +
           ": dhclient leaves /etc/resolv.conf to the Ferrow DNS proxy.\nmake_resolv_conf() {\n    :\n}\n";
}

// The marker must stand at the very start of the first line; a missing or empty file is not ours.
bool ResolverConfigurator::isOurs(const char* systemPath) const {
    return firstLine(paths_.at(systemPath)).rfind(marker, 0) == 0;
}

bool ResolverConfigurator::dropInIsOurs() const { return isOurs(HelperPaths::resolvedDropIn); }

bool ResolverConfigurator::resolvConfIsOurs() const { return isOurs(HelperPaths::resolvConf); }

// The drop-in alone is not enough: if /etc/resolv.conf no longer leads to systemd-resolved,
// lookups that read that file bypass it.
bool ResolverConfigurator::pointsAtProxy() const {
    return resolvConfIsOurs() || (dropInIsOurs() && usesResolved());
}

void ResolverConfigurator::restartResolved() { services_.require({"try-restart", "systemd-resolved.service"}); }

// Not running, or no such unit: nothing to reload.
void ResolverConfigurator::reloadNetworkManager() { services_.run({"try-reload-or-restart", "NetworkManager.service"}); }

// Keeps NetworkManager and dhclient from rewriting /etc/resolv.conf. Can be repeated: a file that
// is already ours is skipped, and an owner that was installed since the last call gets its file
// now.
void ResolverConfigurator::holdResolvConf() {
    struct Hold {
        const char* installedIn;  // the owner is installed where this folder is
        const char* file;
        std::string text;
        bool reload;
    };
    const Hold holds[] = {
        {HelperPaths::networkManagerDirectory, HelperPaths::networkManagerDropIn, networkManagerDropInText(), true},
        {HelperPaths::dhclientHookDirectory, HelperPaths::dhclientHook, dhclientHookText(), false},
    };
    for (const auto& hold : holds) {
        std::error_code error;
        if (!fs::is_directory(paths_.at(hold.installedIn), error) || isOurs(hold.file)) continue;
        const fs::path file = paths_.at(hold.file);
        try {
            fs::create_directories(file.parent_path());
            daemon::AtomicFile::write(file, hold.text, 0644);
        } catch (const std::exception& failure) {
            throw HelperFailure::failed("cannot write " + file.string() + ": " + failure.what());
        }
        // NetworkManager has to reread its configuration before rc-manager=unmanaged takes effect.
        if (hold.reload) reloadNetworkManager();
    }
}

// Undoes holdResolvConf, removing only files that carry the marker.
void ResolverConfigurator::releaseResolvConf() {
    for (const char* systemPath : {HelperPaths::networkManagerDropIn, HelperPaths::dhclientHook}) {
        if (!isOurs(systemPath)) continue;
        const fs::path file = paths_.at(systemPath);
        if (::unlink(file.c_str()) != 0) fail("cannot remove " + file.string());
        if (std::string_view(systemPath) == HelperPaths::networkManagerDropIn) reloadNetworkManager();
    }
}

// Points the proxy's upstream link at a list of real name servers. It depends on whether the
// managed file is in place, so it runs after every change to /etc/resolv.conf; a link to the
// managed file would make the proxy ask itself.
void ResolverConfigurator::linkUpstreams() {
    // While the managed file is in place it names the proxy: the kept one is
    // read, or NetworkManager's current copy of a file it wrote, which it
    // keeps up to date while it leaves /etc/resolv.conf alone.
    fs::path target = resolvConfIsOurs() ? fs::path(HelperPaths::savedResolvConf) : fs::path(HelperPaths::resolvConf);
    if (target == HelperPaths::savedResolvConf && isOurs(HelperPaths::networkManagerDropIn) &&
        firstLine(paths_.at(HelperPaths::savedResolvConf)).rfind("# Generated by NetworkManager", 0) == 0 &&
        present(paths_.at(HelperPaths::networkManagerResolvConf))) {
        target = HelperPaths::networkManagerResolvConf;
    }
    const fs::path link = paths_.support() / HelperPaths::upstreamResolvConfName;
    std::error_code error;
    // The link holds the system path, not the one below the root, so the comparison is with the
    // plain target.
    if (isLink(link) && fs::read_symlink(link, error) == target && !error) return;
    fs::create_directories(paths_.support(), error);
    replaceWithLink(link, target);
}

// Returns whether this call switched the lookups over. A repeated call changes neither the drop-in
// nor the managed file and returns false, but still renews the holds and the upstream link where
// needed.
bool ResolverConfigurator::pointAtProxy() {
    const fs::path resolvConf = paths_.at(HelperPaths::resolvConf);
    const fs::path saved = paths_.at(HelperPaths::savedResolvConf);
    bool changed = false;
    if (resolvConfIsOurs()) {
        // Already managed: the kept file must stay the previous one.
        holdResolvConf();
    } else if (usesResolved()) {
        if (!dropInIsOurs()) {
            const fs::path dropIn = paths_.at(HelperPaths::resolvedDropIn);
            try {
                fs::create_directories(dropIn.parent_path());
                daemon::AtomicFile::write(dropIn, dropInText(), 0644);
            } catch (const std::exception& error) {
                throw HelperFailure::failed(std::string("cannot write the resolver drop-in: ") + error.what());
            }
            restartResolved();
            changed = true;
        }
    } else {
        // Its owners leave it alone first; then the previous file is kept
        // and ours put in its place in one step.
        holdResolvConf();
        try {
            ::unlink(saved.c_str());
            // A link is kept as a link with the same target text, so restore brings back the link
            // itself and not a copy of what it led to.
            if (isLink(resolvConf)) {
                std::error_code error;
                fs::path target = fs::read_symlink(resolvConf, error);
                if (error) throw HelperFailure::failed("cannot read the link " + resolvConf.string());
                if (::symlink(target.c_str(), saved.c_str()) != 0) fail("cannot keep " + resolvConf.string());
            } else if (present(resolvConf)) {
                // The hard link gives the previous file a second name, so /etc/resolv.conf never
                // goes missing while ours is written. With no previous file nothing is kept, and
                // restore then just removes ours.
                if (::link(resolvConf.c_str(), saved.c_str()) != 0) fail("cannot keep " + resolvConf.string());
            }
            try {
                daemon::AtomicFile::write(resolvConf, managedResolvConfText(), 0644);
            } catch (const std::exception& error) {
                ::unlink(saved.c_str());
                throw HelperFailure::failed(std::string("cannot write ") + resolvConf.string() + ": " + error.what());
            }
        } catch (const HelperFailure&) {
            // The switch did not happen, so NetworkManager and dhclient get /etc/resolv.conf back
            // before the failure goes on to the caller.
            releaseResolvConf();
            throw;
        }
        changed = true;
    }
    linkUpstreams();
    if (changed && flush_) flush_();
    return changed;
}

// Checks each way separately, whatever is on disk, so it also works when neither or both are in
// place.
void ResolverConfigurator::restore() {
    const fs::path resolvConf = paths_.at(HelperPaths::resolvConf);
    const fs::path saved = paths_.at(HelperPaths::savedResolvConf);
    const fs::path dropIn = paths_.at(HelperPaths::resolvedDropIn);
    bool changed = false;
    if (dropInIsOurs()) {
        if (::unlink(dropIn.c_str()) != 0) fail("cannot remove " + dropIn.string());
        restartResolved();
        changed = true;
    }
    if (resolvConfIsOurs()) {
        if (present(saved)) {
            // The rename puts the kept file or link back over ours in one step and uses up the
            // saved name.
            if (::rename(saved.c_str(), resolvConf.c_str()) != 0) fail("cannot put back " + resolvConf.string());
        } else if (::unlink(resolvConf.c_str()) != 0) {
            fail("cannot remove " + resolvConf.string());
        }
        changed = true;
    } else if (present(saved)) {
        // Someone replaced the managed file meanwhile: theirs stays.
        ::unlink(saved.c_str());
    }
    // Comes after the previous file is back, so that the owners resume with that file and not with
    // ours.
    releaseResolvConf();
    // The managed file is gone by now, so the upstream link leads to /etc/resolv.conf again.
    linkUpstreams();
    if (changed && flush_) flush_();
}

}  // namespace ferrow::helper
