// ferrow-helper: the application's privileged work through fixed verbs, run
// through pkexec (see packaging/polkit). Usage:
//
//   ferrow-helper VERB < input.json
//
// (the verbs and their input in `usage` below and in HelperCommand.h).
// Exit status: 0 done, 1 failed, 2 refused; the reason is one line on
// standard error. The testing build (ferrow-helper-testing, never installed)
// also takes --root DIR, --systemctl PATH, --system-bus ADDRESS,
// --update-key HEX and --lock-wait-limit MILLISECONDS, which move every path,
// the service manager, the D-Bus system bus and the update signing key and
// shorten the wait for the helper's lock; it accepts them only from a parent
// process of root's, never through pkexec.

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "helper/HelperCommand.h"
#include "helper/HelperFailure.h"
#include "helper/HelperPaths.h"
#include "platform/Logger.h"

namespace {

constexpr const char* usage =
    "usage: ferrow-helper VERB < input.json\n"
    "Verbs that take one JSON object on standard input:\n"
    "  set-filtering {\"enabled\"}, set-categories {\"keys\", \"presetId\"},\n"
    "  uninstall {\"retention\", \"appPath\"}, activate-extension {\"id\"}, deactivate-extension {\"id\"},\n"
    "  save-configuration {\"record\"}, remove-configuration {\"record\"},\n"
    "  install-update {\"feed\", \"signature\", \"build\", \"package\"}, ask-apps-to-quit {},\n"
    "  reset-parental-control {\"pin\"}: parental control on and locked with this new PIN (4 to 8 digits);\n"
    "    the PIN goes on standard input only, never on the command line\n"
    "Verbs without input: start-transparent-proxy, reapply-configurations, list, state";

int refuse(const std::string& reason) {
    std::cerr << reason << "\n";
    return ferrow::helper::HelperFailure::refusedStatus;
}

#ifdef FERROW_HELPER_TEST_OPTIONS
// The real user of the parent process is root.
bool parentIsRoots() {
    std::ifstream status("/proc/" + std::to_string(::getppid()) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Uid:", 0) == 0) return std::strtol(line.c_str() + 4, nullptr, 10) == 0;
    }
    return false;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    ::umask(022);
    ferrow::helper::HelperPaths paths;
    paths.installDirectory = FERROW_PKGLIBDIR;
    std::string verb;
#ifdef FERROW_HELPER_TEST_OPTIONS
    std::string root;
    bool testOptions = false;
    std::optional<std::string> lockWaitText;
    std::optional<long> lockWaitLimit;
#endif
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
#ifdef FERROW_HELPER_TEST_OPTIONS
        if ((arg == "--root" || arg == "--systemctl" || arg == "--system-bus" || arg == "--update-key" ||
             arg == "--lock-wait-limit") &&
            i + 1 < argc && verb.empty()) {
            testOptions = true;
            if (arg == "--lock-wait-limit") {
                lockWaitText = argv[++i];
            } else if (arg == "--root") {
                root = argv[++i];
            } else if (arg == "--update-key") {
                paths.updatePublicKey = argv[++i];
            } else if (arg == "--system-bus") {
                paths.systemBus = argv[++i];
            } else {
                paths.systemctl = argv[++i];
            }
            continue;
        }
#endif
        if (verb.empty() && !arg.empty() && arg[0] != '-') {
            verb = arg;
        } else {
            return refuse(usage);
        }
    }
    if (verb.empty()) return refuse(usage);
#ifdef FERROW_HELPER_TEST_OPTIONS
    if (testOptions && (::getuid() != 0 || !parentIsRoots() || std::getenv("PKEXEC_UID") != nullptr)) {
        return refuse("--root, --systemctl, --system-bus, --update-key and --lock-wait-limit are for tests started by root");
    }
    if (lockWaitText) {
        char* end = nullptr;
        lockWaitLimit = std::strtol(lockWaitText->c_str(), &end, 10);
        if (lockWaitText->empty() || *end != '\0' || *lockWaitLimit < 0 || *lockWaitLimit > 600000) {
            return refuse("--lock-wait-limit needs 0-600000 milliseconds");
        }
    }
    if (!root.empty()) {
        char resolved[PATH_MAX];
        if (::realpath(root.c_str(), resolved) == nullptr) return refuse("--root needs an existing folder");
        paths.root = resolved;
    }
#endif
    if (!ferrow::helper::HelperCommand::isReadOnly(verb) && ::geteuid() != 0) {
        return refuse(ferrow::helper::HelperCommand::isVerb(verb) ? "this verb needs root (run it through pkexec)"
                                                                   : "unknown verb");
    }

    ferrow::platform::Logger logger("quenmark.Tolvane2", "ferrow-helper");
    ferrow::helper::HelperCommand command(paths, logger);
#ifdef FERROW_HELPER_TEST_OPTIONS
    if (lockWaitLimit) command.setLockWaitLimit(std::chrono::milliseconds(*lockWaitLimit));
#endif
    std::string reason;
    int status = command.run(verb, std::cin, std::cout, reason);
    std::cout.flush();
    if (status != 0) {
        for (char& c : reason) {
            if (c == '\n' || c == '\r') c = ' ';
        }
        std::cerr << reason << "\n";
    }
    return status;
}
