// Prints the query counts, the most blocked names and the applications' names
// from a support directory's stats.db, opened read-only as the application does.
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/CaptureLogSink.h"
#include "shared/StatsDatabase.h"

namespace {

// The default of 10 named here is the initial value of `top` in main().
const char* usage =
    "usage: stats-dump SUPPORT_DIR [--line] [--top N] [--apps]\n"
    "  --line   one line: today's queries, blocked, allowed and failed\n"
    "  --top N  the N most blocked names (default 10)\n"
    "  --apps   also the applications' names: signing id, display name\n";

// The casts make the arguments match %lld whatever integer type the counts have. The label is
// padded to nine characters, so "today" and "all time" line up their columns.
void printCounts(const char* label, const ferrow::shared::QueryStatsSnapshot& s) {
    std::printf("%-9s %8lld queries  %8lld blocked  %8lld allowed  %8lld failed\n", label,
                static_cast<long long>(s.totalQueries), static_cast<long long>(s.blockedQueries),
                static_cast<long long>(s.allowedQueries), static_cast<long long>(s.failedQueries));
}

}  // namespace

// Exits with 2 for wrong arguments, 1 when the database is missing or cannot be opened, and 0 once
// the counts are printed.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    std::filesystem::path supportDir = argv[1];
    bool line = false;
    bool apps = false;
    long top = 10;
    // The first argument is taken as the directory, so options start at the second.
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--line") {
            line = true;
        } else if (arg == "--apps") {
            apps = true;
        } else if (arg == "--top" && i + 1 < argc) {
            try {
                top = std::stol(argv[++i]);
            } catch (const std::exception&) {
                // Text that is no number, or one too big for a long, ends in the same range error
                // as a negative number.
                top = -1;
            }
            if (top < 0 || top > 1000) {
                std::fprintf(stderr, "stats-dump: --top needs a number from 0 to 1000\n");
                return 2;
            }
        } else {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    // Reading never creates a database.
    std::error_code error;
    // With the error code passed in, a folder that cannot be read counts as having no database
    // instead of throwing.
    if (!std::filesystem::is_regular_file(supportDir / "stats.db", error)) {
        std::fprintf(stderr, "stats-dump: no stats.db in %s\n", supportDir.c_str());
        return 1;
    }
    // The sink keeps the database's log messages in memory, so they are printed just when opening
    // fails and do not mix with the figures.
    auto sink = std::make_shared<ferrow::platform::CaptureLogSink>();
    ferrow::shared::StatsDatabase database(supportDir, ferrow::platform::Logger("stats-dump", "StatsDatabase", {sink}),
                                           std::chrono::system_clock::now,
                                           ferrow::shared::StatsDatabase::defaultQueryLogRowLimit,
                                           ferrow::shared::StatsDatabase::Role::reader);
    if (!database.isOpen()) {
        std::fprintf(stderr, "stats-dump: cannot open %s\n", database.databaseURL().c_str());
        for (const auto& message : sink->messages()) std::fprintf(stderr, "  %s\n", message.c_str());
        return 1;
    }
    auto today = database.getTodayStats();
    // The one-line form returns here, so --apps and --top have no effect together with it.
    if (line) {
        std::printf("%lld queries, %lld blocked, %lld allowed, %lld failed\n",
                    static_cast<long long>(today.totalQueries), static_cast<long long>(today.blockedQueries),
                    static_cast<long long>(today.allowedQueries), static_cast<long long>(today.failedQueries));
        return 0;
    }
    if (apps) {
        for (const auto& [id, metadata] : database.getAppMetadata()) {
            // An application without a display name is listed with its id and an empty name.
            std::printf("app %s  %s\n", id.c_str(), metadata.displayName.value_or("").c_str());
        }
    }
    printCounts("today", today);
    printCounts("all time", database.getAllTimeStats());
    // --top 0 leaves the list out altogether.
    if (top > 0) {
        // The cast cannot overflow, since `top` was limited to 1000 above.
        auto blocked = database.getTopBlockedDomains(static_cast<int32_t>(top));
        if (!blocked.empty()) std::printf("most blocked:\n");
        for (const auto& [domain, count] : blocked) {
            std::printf("  %8lld  %s\n", static_cast<long long>(count), domain.c_str());
        }
    }
    return 0;
}
