/*
 * Gives a test its own dbus-daemon and the address to reach it. The constructor starts the daemon,
 * which prints its address to standard output, and reads that line back from the output file. It
 * returns only with a complete address, so clients can connect at once; the daemon ends with the
 * object.
 */
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "support/TestProcess.h"

namespace ferrow::test {

// A private D-Bus session bus for one test: dbus-daemon with the test's own
// configuration (no service activation), listening in `directory`.
class TestSessionBus {
public:
    static constexpr const char* daemonPath = "/usr/bin/dbus-daemon";

    static bool available() { return std::filesystem::exists(daemonPath); }

    explicit TestSessionBus(const std::filesystem::path& directory) {
        std::filesystem::create_directories(directory);
        const auto output = directory / "dbus-daemon.out";
        TestProcess::Options options;
        // `--nofork` keeps the daemon the very process that TestProcess started and later kills.
        options.arguments = {daemonPath, std::string("--config-file=") + FERROW_TEST_SUPPORT_DIR + "/session-bus.conf",
                             "--address=unix:dir=" + directory.string(), "--nofork", "--nopidfile",
                             "--print-address=1"};
        options.outputFile = output;
        process_ = std::make_unique<TestProcess>(options);
        // The newline shows that a line was written to its end; without it the address could be
        // read half-finished.
        const bool ready = process_->waitForOutput("\n", std::chrono::seconds(10));
        std::string text = process_->output();
        auto start = text.find("unix:");
        // When "unix:" was not found, `start` is npos and this search yields npos as well, so the
        // check below covers both.
        auto end = text.find('\n', start);
        if (!ready || start == std::string::npos || end == std::string::npos) {
            throw std::runtime_error("dbus-daemon did not start: " + text);
        }
        // From "unix:path=/tmp/b,guid=1f" and a newline, this keeps everything before the newline,
        // guid included.
        address_ = text.substr(start, end - start);
    }

    const std::string& address() const { return address_; }

private:
    std::unique_ptr<TestProcess> process_;
    std::string address_;
};

}  // namespace ferrow::test
