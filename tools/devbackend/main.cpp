// devbackend: the local account backend for tests and demos.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "AccountRoutes.h"
#include "DevBackend.h"

namespace {

const char* usage =
    "devbackend - a local account backend over HTTPS on 127.0.0.1\n"
    "\n"
    "Usage:\n"
    "  devbackend --data-dir DIR --ca-out FILE --signing-key-file FILE [--port N]\n"
    "             [--jwt-ttl SECONDS] [--seed-user EMAIL:PASSWORD]\n"
    "\n"
    "  --data-dir DIR          Where the accounts database lives (created 0700)\n"
    "  --ca-out FILE           Where to write this run's CA certificate (PEM)\n"
    "  --signing-key-file FILE The request signing key shared with the application\n"
    "                          (44 characters of base64)\n"
    "  --port N                Port on 127.0.0.1 (default: any free port)\n"
    "  --jwt-ttl SECONDS       Lifetime of access tokens (default 900)\n"
    "  --seed-user EMAIL:PASS  A verified account to sign in with";

// Held for the whole of one line, so the text and its newline stay together whichever thread
// prints.
std::mutex outputMutex;

// std::endl flushes after each line, so a program reading this output through a pipe gets the line
// at once.
void print(const std::string& line) {
    std::lock_guard lock(outputMutex);
    std::cout << line << std::endl;
}

// Accepts the text only if std::stol uses all of it and the value lies between low and high, both
// included. "80x" stops after 2 of 3 characters and gives nothing. An empty text, or a value too
// large for long, makes stol throw and ends the same way.
std::optional<long> number(const std::string& text, long low, long high) {
    try {
        size_t used = 0;
        long value = std::stol(text, &used);
        if (used != text.size() || value < low || value > high) return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Gives nothing only when the file cannot be opened; an empty file gives an empty string. The
// bytes are not trimmed, so a newline at the end stays in the result.
std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes through a temporary file and a rename, so readers never see half a file.
bool writeFile(const std::filesystem::path& path, const std::string& text) {
    // The temporary file sits beside the target, so the rename stays within one directory and
    // replaces the target in a single step.
    const std::string temporary = path.string() + ".tmp";
    // O_TRUNC clears what an interrupted run may have left under this name, and O_NOFOLLOW makes
    // the open fail if the name is a symbolic link.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    // A short write counts as failure. The fsync comes before the rename, so the final name is not
    // given to data that has not reached the disk.
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    // close stands on the left of && so that the descriptor is released even when the write has
    // failed.
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

// Returns 1 so that main can report and leave in one statement; mistakes on the command line
// return 2 instead.
int fail(const std::string& message) {
    std::cerr << "devbackend: " << message << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    ferrow::devbackend::DevBackend::Options options;
    std::filesystem::path caOut;
    std::filesystem::path keyFile;
    std::optional<std::pair<std::string, std::string>> seedUser;
    for (size_t i = 0; i < args.size(); ++i) {
        // An option given last without its value matches no branch below, because each one asks
        // for hasValue, and so ends in the usage text.
        const bool hasValue = i + 1 < args.size();
        const std::string& arg = args[i];
        if (arg == "--data-dir" && hasValue) {
            options.dataDirectory = args[++i];
        } else if (arg == "--ca-out" && hasValue) {
            caOut = args[++i];
        } else if (arg == "--signing-key-file" && hasValue) {
            keyFile = args[++i];
        } else if (arg == "--port" && hasValue) {
            auto port = number(args[++i], 0, 65535);
            // The comma operator prints the message first and then yields 2 as the value returned.
            if (!port) return std::cerr << "devbackend: --port needs a number from 0 to 65535\n", 2;
            options.port = static_cast<uint16_t>(*port);
        } else if (arg == "--jwt-ttl" && hasValue) {
            auto ttl = number(args[++i], 1, 365L * 24 * 3600);
            if (!ttl) return std::cerr << "devbackend: --jwt-ttl needs a number of seconds\n", 2;
            options.jwtTtl = std::chrono::seconds(*ttl);
        } else if (arg == "--seed-user" && hasValue) {
            const std::string value = args[++i];
            const size_t colon = value.find(':');
            if (colon == std::string::npos || colon == 0 || colon + 1 == value.size()) {
                return std::cerr << "devbackend: --seed-user needs EMAIL:PASSWORD\n", 2;
            }
            seedUser.emplace(value.substr(0, colon), value.substr(colon + 1));
        } else {
            std::cerr << usage << "\n";
            return 2;
        }
    }
    if (options.dataDirectory.empty() || caOut.empty() || keyFile.empty()) {
        std::cerr << usage << "\n";
        return 2;
    }
    auto key = readFile(keyFile);
    if (!key) return fail("cannot read the signing key file " + keyFile.string());
    options.signingKey = *key;
    options.log = [](const std::string& line) { print(line); };
    options.mailbox = [](const std::string& line) { print("mail: " + line); };

    // SIGINT and SIGTERM are taken by sigwait below, on this thread only.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Threads inherit the signal mask of the thread that creates them, so this has to come before
    // the backend is built. A signal that arrives during startup stays pending until sigwait takes
    // it.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::unique_ptr<ferrow::devbackend::DevBackend> backend;
    try {
        backend = std::make_unique<ferrow::devbackend::DevBackend>(options);
        if (seedUser) {
            backend->ensureUser(seedUser->first, seedUser->second);
            print("Seeded " + ferrow::devbackend::AccountRoutes::maskedEmail(seedUser->first));
        }
    } catch (const std::exception& error) {
        return fail(error.what());
    }
    // The certificate is written before the address is printed, so whoever waits for the address
    // line finds the file already in place.
    if (!writeFile(caOut, backend->caCertificatePem())) return fail("cannot write " + caOut.string());
    print("Account backend at " + backend->baseUrl());

    int received = 0;
    sigwait(&signals, &received);
    print("Stopping on signal " + std::to_string(received));
    backend->stop();
    return 0;
}
