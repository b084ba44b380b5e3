#include <sys/stat.h>

#include <memory>

#include "HelperFixture.h"
#include "shared/ExclusiveFileLock.h"
#include "support/OtherUidLockHolder.h"

using namespace ferrow::test;

namespace {

// The DNS configuration on with a managed /etc/resolv.conf, which something
// else then rewrote: reapply-configurations is to put it back.
class VerbLockTest : public HelperFixture {
protected:
    void SetUp() override {
        HelperFixture::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(helper("activate-extension", R"({"id": "quenmark.Tolvane2.extension"})").status, 0);
        writeAll(root / "etc/resolv.conf", "nameserver 192.0.2.53\n");
        writeConfig({{"filteringEnabled", true}});
        auto ran = helper("save-configuration", recordInput(Record::dnsProxyDefault()));
        ASSERT_EQ(ran.status, 0) << ran.err;
        ASSERT_TRUE(managed());
        writeAll(root / "etc/resolv.conf", "nameserver 192.0.2.1\n");
    }

    fs::path lockFile() const { return root / "run/ferrow/helper.lock"; }
    unsigned lockFileMode() const {
        struct stat info {};
        return ::stat(lockFile().c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }
    bool managed() const { return readAll(root / "etc/resolv.conf").rfind("# Managed by ferrow-helper", 0) == 0; }
};

}  // namespace

// helper.lock as an earlier version left it (0644), held by another account
// through a descriptor it opened then: the helper is not held up, puts the
// resolver back, and leaves a lock no other account can open.
TEST_F(VerbLockTest, ALockAnotherAccountHoldsDoesNotStopTheHelper) {
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(lockFile().c_str(), 0644), 0);
    OtherUidLockHolder other({lockFile()});
    ASSERT_EQ(other.held(), std::vector<bool>{true});

    auto ran = helper("reapply-configurations");
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out, "pointed the resolver back at the DNS proxy\n");
    EXPECT_TRUE(managed());
    EXPECT_EQ(lockFileMode(), 0600u);
    EXPECT_EQ(OtherUidLockHolder::canOpen(lockFile()), 0);
}

// A run that holds the lock past the wait limit makes the next verb fail with
// its reason, changing nothing; once it lets go, the verb runs.
TEST_F(VerbLockTest, AVerbWaitsForTheLockOnlyUntilTheLimit) {
    auto holder = std::make_unique<ferrow::shared::ExclusiveFileLock>(lockFile());
    ASSERT_TRUE(holder->tryLockExclusive());

    auto ran = helper("reapply-configurations", "", {"--lock-wait-limit", "200"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "gave up waiting 200 ms for the helper's lock, which another run holds\n");
    EXPECT_FALSE(managed());
    // Verbs without the lock do not wait.
    EXPECT_EQ(helper("state", "", {"--lock-wait-limit", "200"}).status, 0);

    holder.reset();
    ran = helper("reapply-configurations", "", {"--lock-wait-limit", "200"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_TRUE(managed());
}
