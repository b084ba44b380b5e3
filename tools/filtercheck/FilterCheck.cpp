/*
 * Resolves domain names through the same filter object and state files, and prints one
 * tab-separated line per name. Arguments are checked first, then the directory, and the filter is
 * built and loaded before the first lookup, so a usage error or a missing directory leaves `out`
 * empty. The filter and its config share one log sink setup whose messages are not printed here.
 */
#include "FilterCheck.h"

#include <filesystem>
#include <memory>

#include "filter/BlocklistFilter.h"
#include "platform/CaptureLogSink.h"
#include "platform/Logger.h"
#include "shared/SharedConfig.h"

namespace ferrow::tools {

namespace {

const char* outcomeText(shared::BlockResult result) {
    switch (result) {
        case shared::BlockResult::allowed: return "allowed";
        case shared::BlockResult::allowedBySystem: return "allowedBySystem";
        case shared::BlockResult::allowedByUser: return "allowedByUser";
        case shared::BlockResult::allowedByException: return "allowedByException";
        case shared::BlockResult::blockedByList: return "blockedByList";
        case shared::BlockResult::blockedByUser: return "blockedByUser";
    }
    // Reached only by a value outside the listed enumerators; having no default label lets the
    // compiler warn when an enumerator is added.
    return "allowed";
}

}  // namespace

int runFilterCheck(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::string supportDir;
    std::vector<std::string> names;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--support-dir") {
            if (i + 1 >= args.size()) {
                err << "--support-dir needs a directory\n";
                return 2;
            }
            // The increment consumes the directory, so it is not taken for a name as well. When
            // the option is repeated, the last directory wins.
            supportDir = args[++i];
        } else {
            names.push_back(args[i]);
        }
    }
    if (supportDir.empty() || names.empty()) {
        err << "usage: filtercheck --support-dir DIR NAME...\n";
        return 2;
    }
    std::error_code error;
    // The error_code overload reports an unreadable path as false instead of throwing, so it ends
    // in the same message.
    if (!std::filesystem::is_directory(supportDir, error)) {
        err << "support directory not found: " << supportDir << "\n";
        return 1;
    }

    auto sink = std::make_shared<platform::CaptureLogSink>();
    auto config = std::make_shared<shared::SharedConfig>(supportDir, platform::Logger("ferrow.filtercheck", "config", {sink}));
    filter::BlocklistFilter filter(supportDir, config);
    filter.loadFilteringState();
    filter.loadBlocklist();
    filter.loadUserOverrides(std::filesystem::path(supportDir) / "daemon-config.json");
    filter.loadExceptions();
    filter.loadEnabledCategories();

    for (const auto& name : names) {
        auto result = filter.checkDomain(name);
        std::string categories;
        for (const auto& key : result.categories) {
            if (!categories.empty()) categories += ",";
            categories += key;
        }
        out << name << "\t" << outcomeText(result.outcome) << "\t" << (categories.empty() ? "-" : categories) << "\t"
            << result.matchedDomain.value_or("-") << "\n";
    }
    return 0;
}

}  // namespace ferrow::tools
