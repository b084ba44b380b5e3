// The provider's decision on what a flow's program may be trusted with: an
// allowAll rule lets a flow through only when its program has an allowance
// (else the lists decide), and the blockAll rule of any program mapped into
// it blocks it, whatever it is named; so does the owner claim that ends such
// a program's flows early.

#include <gtest/gtest.h>

#include "FakeFlow.h"
#include "ProviderFixture.h"
#include "contentfilter/TransparentProxyProvider.h"

namespace ferrow::contentfilter::allowancetest {
namespace {

using Protocol = platform::Flow::Protocol;

// A flow that tells what is known of its program.
class ProgramFlow : public testing::FakeFlow {
public:
    ProgramFlow(std::optional<std::string> hostname, platform::ProgramIdentity program)
        : FakeFlow(Protocol::tcp, FakeFlow::ipv4("198.51.100.1", 443), std::move(hostname), program.name),
          program_(std::move(program)) {}
    platform::ProgramIdentity sourceProgram() const override { return program_; }

private:
    platform::ProgramIdentity program_;
};

struct Row {
    const char* name;
    platform::ProgramIdentity program;
    std::string host;
    bool claimed;
    std::string logLine;
};

TEST(ProgramAllowanceDecisionTest, AnAllowanceNeedsTheProgramsOwnCodeAndABlockedProgramBlocksWhereverItIsMapped) {
    const std::string reason = "pid 7 runs in a user namespace of its own";
    const std::vector<Row> rows = {
        {"an allowance lets a blocked name through", {"/app/trusted", true, "", {}}, "user-blocked.example", false,
         "[APPRULE] ALLOW ALL: user-blocked.example (/app/trusted)"},
        {"no allowance: the lists block a blocked name", {"/app/trusted", false, reason, {}}, "user-blocked.example",
         true, "[APPRULE] NO ALLOWANCE: user-blocked.example (/app/trusted): " + reason},
        {"no allowance: the lists let an allowed name through", {"/app/trusted", false, reason, {}}, "fine.example",
         false, "[ALLOW] ✓ fine.example"},
        {"a blocked program mapped into an unruled one", {"/usr/lib/ld-linux.so", false, "", {"/app/blocked"}},
         "fine.example", true, "[APPRULE] BLOCK ALL: fine.example (/app/blocked mapped into /usr/lib/ld-linux.so)"},
        {"a blocked program mapped into an allowed one", {"/app/trusted", true, "", {"/usr/bin/x", "/app/blocked"}},
         "fine.example", true, "[APPRULE] BLOCK ALL: fine.example (/app/blocked mapped into /app/trusted)"},
        {"the blocked program itself, without an allowance", {"/app/blocked", false, reason, {"/app/trusted"}},
         "fine.example", true, "[APPRULE] BLOCK ALL: fine.example (/app/blocked)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testing::ProviderFixture f;
        f.start();
        auto flow = std::make_shared<ProgramFlow>(row.host, row.program);
        EXPECT_EQ(f.provider->handleNewFlow(flow), row.claimed);
        EXPECT_TRUE(f.logs.sink->contains(row.logLine)) << row.logLine;
        // Counted under the name the flow's program has.
        ContentFilterStatsRecorder::AppCounts apps;
        apps[row.program.name] = {1, row.claimed ? 1 : 0};
        EXPECT_EQ(f.recorder->appCounts(), apps);
        // The early claim of a blocked program's flows follows the same rules.
        EXPECT_EQ(f.provider->blockingProgram(row.program.name, row.program.mapped).has_value(),
                  row.logLine.find("BLOCK ALL") != std::string::npos);
    }
}

}  // namespace
}  // namespace ferrow::contentfilter::allowancetest
