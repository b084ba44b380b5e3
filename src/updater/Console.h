#pragma once

#include <mutex>
#include <ostream>
#include <string>

namespace ferrow::updater {

// The updater's console: one line per message on standard output, each
// beginning "[FerrowUpdater] "; verbose lines only with --verbose.
class Console {
public:
    static constexpr const char* prefix = "[FerrowUpdater] ";

    Console(std::ostream& out, bool verbose) : out_(out), verbose_(verbose) {}

    bool isVerbose() const { return verbose_; }
    void print(const std::string& message) { raw(prefix + message); }
    void verbose(const std::string& message) {
        if (verbose_) print(message);
    }
    // A line without the prefix (the usage text).
    void raw(const std::string& text) {
        std::lock_guard lock(mutex_);
        out_ << text << '\n';
        out_.flush();
    }

private:
    std::mutex mutex_;
    std::ostream& out_;
    bool verbose_;
};

}  // namespace ferrow::updater
