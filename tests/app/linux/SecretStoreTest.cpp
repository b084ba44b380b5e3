/*
 * Checks the two secret stores, one keeping files and one using the desktop's Secret Service,
 * first with one common table of operations and then each with its own failures. Results have
 * three states: found, which also means a successful write or removal, notFound, and failed, which
 * carries an error text. The Secret Service tests share one keyring daemon for the whole process,
 * so a test that locks, stops or reconfigures it has to leave it running and unlocked for the
 * next. Prompts are compared with a count taken earlier in the same test, because the daemon's
 * counters carry over.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/core/foundation/FileSecretStore.h"
#include "app/core/foundation/SecretStoreWorker.h"
#include "app/core/foundation/Task.h"
#include "app/core/foundation/TaskScope.h"
#include "app/linux/SecretServiceStore.h"
#include "app/linux/SecretStoreFactory.h"
#include "platform/CaptureLogSink.h"
#include "support/FileMode.h"
#include "support/TempDir.h"
#include "support/TestKeyring.h"

using ferrow::app::FileSecretStore;
using ferrow::app::SecretResult;
using ferrow::app::SecretServiceStore;
using ferrow::app::SecretStore;
using ferrow::app::SecretStoreFactory;
using ferrow::test::TempDir;
using ferrow::test::TestKeyring;
using Status = SecretResult::Status;

namespace {

enum class StoreKind { file, secretService };

// The one keyring daemon that all tests of this process share.
TestKeyring& keyring() { return TestKeyring::shared(); }

// Runs each test once per store kind, through the common SecretStore interface.
class SecretStoreTest : public ::testing::TestWithParam<StoreKind> {
protected:
    void SetUp() override {
        // Made for both kinds: the table test later checks that the Secret Service store leaves
        // nothing on disk but this empty directory.
        std::filesystem::create_directories(dir.path() / "store");
        if (GetParam() == StoreKind::file) {
            // The "secrets" directory is not made here. The store has to create it, and its mode
            // is checked afterwards.
            store = std::make_unique<FileSecretStore>(QString::fromStdString((dir.path() / "store" / "secrets").string()));
            return;
        }
        if (!TestKeyring::available()) GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon is not installed";
        // Called for its effect only: the shared keyring has to be there before the store is used.
        keyring();
        store = std::make_unique<SecretServiceStore>();
    }

    TempDir dir;
    std::unique_ptr<SecretStore> store;
};

// Turns a status into text, so that a failed comparison prints "notFound" and not a bare number.
std::string statusName(Status s) {
    switch (s) {
        case Status::found: return "found";
        case Status::notFound: return "notFound";
        case Status::failed: return "failed";
    }
    return "?";
}

}  // namespace

// The steps run in order on one store, so each one depends on what the earlier ones left behind.
TEST_P(SecretStoreTest, TableOfOperations) {
    enum Op { read, write, remove };
    // Far longer than the 255 bytes that common Linux file systems allow for a file name, so a
    // store that used the name directly would fail.
    const QString longName(4096, QChar(u'x'));
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end: 3 control bytes, 6 letters and the newline make 10.
    const QByteArray binary("\0\xff\x01secret\n", 10);
    struct Step {
        Op op;
        QString service;
        QString account;
        QByteArray data;  // written, or expected on a found read
        // For a write, found means stored; for a removal, that there was something to remove.
        Status expected;
    };
    // Names that differ by one trailing character must not match each other, and removing one
    // entry must leave its neighbours. Empty names are valid keys. A name with a zero byte inside
    // has to be refused by both stores, for reading as well as writing.
    const Step steps[] = {
        {read, "quenmark.Tolvane", "session", {}, Status::notFound},
        {remove, "quenmark.Tolvane", "session", {}, Status::notFound},
        {write, "quenmark.Tolvane", "session", "one", Status::found},
        {read, "quenmark.Tolvane", "session", "one", Status::found},
        {write, "quenmark.Tolvane", "session", "two", Status::found},  // replace
        {read, "quenmark.Tolvane", "session", "two", Status::found},
        {read, "quenmark.Tolvane", "session2", {}, Status::notFound},
        {read, "quenmark.Tolvane2", "session", {}, Status::notFound},
        {write, "quenmark.Tolvane2", "session", "other", Status::found},
        {read, "quenmark.Tolvane", "session", "two", Status::found},
        {write, "quenmark.Tolvane", "device", binary, Status::found},
        {read, "quenmark.Tolvane", "device", binary, Status::found},
        {remove, "quenmark.Tolvane", "session", {}, Status::found},
        {read, "quenmark.Tolvane", "session", {}, Status::notFound},
        {remove, "quenmark.Tolvane", "session", {}, Status::notFound},
        {read, "quenmark.Tolvane2", "session", "other", Status::found},
        // Hostile names stay names.
        {write, "../../outside", "../x", "h1", Status::found},
        {write, "a/b", "/etc/passwd", "h2", Status::found},
        {write, "..", ".", "h3", Status::found},
        {write, QString::fromUtf8("\x01\n\x7f"), QString::fromUtf8("é😀"), "h4", Status::found},
        {write, longName, "", "h5", Status::found},
        {write, "", "", "h6", Status::found},
        {read, "../../outside", "../x", "h1", Status::found},
        {read, "a/b", "/etc/passwd", "h2", Status::found},
        {read, "..", ".", "h3", Status::found},
        {read, QString::fromUtf8("\x01\n\x7f"), QString::fromUtf8("é😀"), "h4", Status::found},
        {read, longName, "", "h5", Status::found},
        {read, "", "", "h6", Status::found},
        {read, "a", "b/..", {}, Status::notFound},
        {write, QString::fromUtf8("nul\0name", 8), "x", "h7", Status::failed},
        {read, QString::fromUtf8("nul\0name", 8), "x", {}, Status::failed},
        {remove, "..", ".", {}, Status::found},
        {read, "..", ".", {}, Status::notFound},
    };
    int index = 0;
    for (const Step& step : steps) {
        SecretResult result;
        switch (step.op) {
            case read: result = store->read(step.service, step.account); break;
            case write: result = store->write(step.service, step.account, step.data); break;
            case remove: result = store->remove(step.service, step.account); break;
        }
        EXPECT_EQ(statusName(result.status), statusName(step.expected))
            << "step " << index << ": " << result.error.toStdString();
        // Data is compared only where a value is expected, since the other steps carry none.
        if (step.op == read && step.expected == Status::found) {
            EXPECT_EQ(result.data, step.data) << "step " << index;
        }
        // A failure without a reason would leave the caller nothing to report.
        if (result.status == Status::failed) {
            EXPECT_FALSE(result.error.isEmpty()) << "step " << index;
        }
        ++index;
    }

    // Nothing was created beside the store's own directory.
    std::vector<std::string> entries;
    // The walk starts above the store's directory. A service name of "../../outside" used as a
    // path from store/secrets would create "outside" right here, and the walk would list it.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        entries.push_back(std::filesystem::relative(entry.path(), dir.path()).string());
    }
    if (GetParam() == StoreKind::file) {
        // File names are always 64 hexadecimal digits, so no slash, dot or length of a given name
        // reaches the file system.
        const QRegularExpression secretFile(QStringLiteral("^store/secrets/[0-9a-f]{64}\\.secret$"));
        for (const std::string& entry : entries) {
            if (entry == "store" || entry == "store/secrets") continue;
            EXPECT_TRUE(secretFile.match(QString::fromStdString(entry)).hasMatch()) << entry;
            // Only the owner may read and write a secret, and only the owner may enter the
            // directory, which has mode 0700.
            EXPECT_EQ(ferrow::test::fileMode(dir.path() / entry), 0600u) << entry;
        }
        EXPECT_EQ(ferrow::test::fileMode(dir.path() / "store" / "secrets"), 0700u);
    } else {
        EXPECT_EQ(entries, std::vector<std::string>{"store"});
    }
}

// The generator gives readable suffixes, File and SecretService, in place of the numbers 0 and 1.
INSTANTIATE_TEST_SUITE_P(Stores, SecretStoreTest, ::testing::Values(StoreKind::file, StoreKind::secretService),
                         [](const auto& info) { return info.param == StoreKind::file ? "File" : "SecretService"; });

TEST(SecretServiceStoreTest, LockedOrVanishedKeyringFailsAndNeverReportsNotFound) {
    if (!TestKeyring::available()) GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon is not installed";
    TestKeyring& ring = keyring();
    SecretServiceStore store;
    ASSERT_EQ(store.write("quenmark.Tolvane", "token", "abc").status, Status::found);

    // While locked, every operation has to fail, even for an account that was never written. An
    // answer of notFound would tell the caller that no secret exists, although the store cannot
    // know that.
    ASSERT_TRUE(ring.lockDefaultCollection());
    EXPECT_EQ(store.read("quenmark.Tolvane", "token").status, Status::failed);
    EXPECT_EQ(store.read("quenmark.Tolvane", "absent").status, Status::failed);
    EXPECT_EQ(store.write("quenmark.Tolvane", "token", "new").status, Status::failed);
    EXPECT_EQ(store.remove("quenmark.Tolvane", "token").status, Status::failed);

    ring.start();  // unlocked again
    SecretResult again = store.read("quenmark.Tolvane", "token");
    EXPECT_EQ(again.status, Status::found) << again.error.toStdString();
    // Still the first value: the write attempted under the lock changed nothing.
    EXPECT_EQ(again.data, "abc");

    ring.stop();
    // With the daemon gone the calls must fail too, and this time each has to give a reason.
    for (const SecretResult& result : {store.read("quenmark.Tolvane", "token"), store.read("quenmark.Tolvane", "x"),
                                       store.write("quenmark.Tolvane", "token", "n"),
                                       store.remove("quenmark.Tolvane", "token")}) {
        EXPECT_EQ(result.status, Status::failed);
        EXPECT_FALSE(result.error.isEmpty());
    }
    // The same store object finds the restarted daemon again without being rebuilt.
    ring.start();
    EXPECT_EQ(store.read("quenmark.Tolvane", "token").data, "abc");
}

// A locked keyring (as after an automatic login) is unlocked only on
// request: the desktop's prompt is asked for; closed, the keyring stays
// locked and the store says so; answered, the secrets read again. Nothing
// is asked while nothing is locked, and reads never ask.
TEST(SecretServiceStoreTest, UnlockAsksForTheDesktopsPromptAndReportsWhatHolds) {
    if (!TestKeyring::available()) GTEST_SKIP() << "dbus-daemon, gnome-keyring-daemon or python3 is missing";
    TestKeyring& ring = keyring();
    SecretServiceStore store;
    ASSERT_EQ(store.write("quenmark.Tolvane", "token", "abc").status, Status::found);
    // Later counts are relative to this one, since earlier tests may have caused prompts on the
    // shared daemon.
    const int before = ring.prompts();
    // With nothing locked, unlock() answers notFound and opens no prompt.
    EXPECT_EQ(store.unlock().status, Status::notFound);
    EXPECT_EQ(ring.prompts(), before);

    ASSERT_TRUE(ring.lockDefaultCollection());
    EXPECT_EQ(store.read("quenmark.Tolvane", "token").status, Status::failed);
    EXPECT_EQ(ring.prompts(), before);

    // From here the prompts are closed without unlocking.
    ring.answerPrompts(false);
    SecretResult closed = store.unlock();
    EXPECT_EQ(closed.status, Status::failed);
    EXPECT_EQ(closed.error, "the keyring stays locked");
    EXPECT_EQ(ring.prompts(), before + 1);
    // Asked of the daemon itself, so the check does not rest on what the store claims.
    EXPECT_EQ(ring.defaultCollectionLocked(), std::optional<bool>(true));
    EXPECT_EQ(store.read("quenmark.Tolvane", "token").status, Status::failed);

    ring.answerPrompts(true);
    SecretResult answered = store.unlock();
    EXPECT_EQ(answered.status, Status::found) << answered.error.toStdString();
    // One prompt was closed and one answered. The failed read between them added none.
    EXPECT_EQ(ring.prompts(), before + 2);
    EXPECT_EQ(ring.defaultCollectionLocked(), std::optional<bool>(false));
    SecretResult read = store.read("quenmark.Tolvane", "token");
    EXPECT_EQ(read.status, Status::found) << read.error.toStdString();
    EXPECT_EQ(read.data, "abc");
    // The setting lives in the shared daemon, so prompts go back to being declined.
    ring.answerPrompts(false);
}

// A desktop where no keyring was made yet: storing asks for the prompt that
// makes one. Declined, it is not asked again by the writes that follow
// (they fail at once, saying why); unlock(), the user's own request, lets
// the next write ask once more.
TEST(SecretServiceStoreTest, AKeyringToMakeIsAskedForOnce) {
    if (!TestKeyring::available()) GTEST_SKIP() << "dbus-daemon, gnome-keyring-daemon or python3 is missing";
    TestKeyring& ring = keyring();
    ring.startWithoutKeyring();
    // Its destructor brings back the usual keyring however the test ends; without it the tests
    // that follow would find none to write into.
    struct LoginKeyringAgain {
        TestKeyring& ring;
        ~LoginKeyringAgain() { ring.start(); }
    } again{ring};
    SecretServiceStore store;
    const int before = ring.promptsBegun();
    // A missing keyring counts as "no such secret" for a read, unlike a locked one, which is a
    // failure.
    EXPECT_EQ(store.read("quenmark.Tolvane", "token").status, Status::notFound);
    EXPECT_EQ(ring.promptsBegun(), before) << "a read never asks";

    const SecretResult declined = store.write("quenmark.Tolvane", "token", "abc");
    EXPECT_EQ(declined.status, Status::failed);
    EXPECT_EQ(ring.promptsBegun(), before + 1);
    // The first round repeats the declined account and the others use a new one: the refusal holds
    // for the store as a whole, not for one secret.
    for (int again = 0; again < 3; ++again) {
        const SecretResult refused = store.write("quenmark.Tolvane", again == 0 ? "token" : "device", "abc");
        EXPECT_EQ(refused.status, Status::failed);
        EXPECT_EQ(refused.error, "no keyring to store into: making one was declined");
    }
    EXPECT_EQ(ring.promptsBegun(), before + 1) << "asked once";

    EXPECT_EQ(store.unlock().status, Status::notFound);  // nothing locked
    // The call to unlock() allowed one more prompt, which is declined again. The write after it
    // fails without asking, so the count stays at two.
    EXPECT_EQ(store.write("quenmark.Tolvane", "token", "abc").status, Status::failed);
    EXPECT_EQ(ring.promptsBegun(), before + 2) << "the user's request asks once more";
    EXPECT_EQ(store.write("quenmark.Tolvane", "token", "abc").status, Status::failed);
    EXPECT_EQ(ring.promptsBegun(), before + 2);

    // A keyring made meanwhile (as at the desktop's next login): stored.
    ring.start();
    // Nothing is locked, so the answer is notFound again, but the call lets the next write try
    // afresh after the second refusal.
    EXPECT_EQ(store.unlock().status, Status::notFound);
    const SecretResult stored = store.write("quenmark.Tolvane", "token", "abc");
    EXPECT_EQ(stored.status, Status::found) << stored.error.toStdString();
    EXPECT_EQ(store.read("quenmark.Tolvane", "token").data, "abc");
}

namespace {
// The account service's unlock through the store's worker.
ferrow::app::Task<void> unlockThroughStoreWorker(ferrow::app::SecretStoreWorker& worker,
                                                 std::optional<SecretResult>& out) {
    // Assigned only when the worker answers. If the worker goes first, out stays empty, which is
    // what the test looks for. It is a reference, so the caller's variable has to outlive the
    // coroutine.
    out = co_await worker.unlock();
}
}  // namespace

// A prompt nobody answers does not hold the application's end: the worker
// going (as the account service goes at quit) stops waiting for it, without
// dismissing it (gnome-keyring aborts on that), the store asks no more, and
// calls behind the open prompt fail at once; the store itself can go.
TEST(SecretServiceStoreTest, AnUnansweredPromptEndsWhenTheWorkerGoes) {
    if (!TestKeyring::available()) GTEST_SKIP() << "dbus-daemon, gnome-keyring-daemon or python3 is missing";
    TestKeyring& ring = keyring();
    // Held by pointer so that the test can destroy it at a chosen moment and time that.
    auto store = std::make_unique<SecretServiceStore>();
    ASSERT_EQ(store->write("quenmark.Tolvane", "token", "abc").status, Status::found);
    ASSERT_TRUE(ring.lockDefaultCollection());
    // Prompts now stay open, neither answered nor closed.
    ring.holdPrompts(true);
    const int before = ring.prompts();
    // Declared outside the block so that it outlives the scope whose coroutine writes to it.
    std::optional<SecretResult> result;
    {
        ferrow::app::TaskScope scope;
        auto worker = std::make_unique<ferrow::app::SecretStoreWorker>(*store);
        scope.spawn(unlockThroughStoreWorker(*worker, result));
        // The prompt must really be open before the worker goes; otherwise the test might only
        // cancel a call that had not begun waiting.
        ASSERT_TRUE(ferrow::test::waitUntil([&] { return ring.prompts() > before; }, std::chrono::seconds(20)));
        const auto start = std::chrono::steady_clock::now();
        // Has to come back although the prompt is still open. The limit of 10 seconds is generous,
        // as an endless wait is what it rules out.
        worker.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
    EXPECT_FALSE(result) << "answered after the worker went";
    // The optional is compared as a whole, so an empty one, with no state known, fails this check
    // as well.
    EXPECT_EQ(ring.defaultCollectionLocked(), std::optional<bool>(true)) << "the keyring daemon did not live on";
    // Nothing more is asked, and a read behind the open prompt does not wait.
    const int after = ring.prompts();
    // The second unlock() fails at once and opens no prompt of its own, as the unchanged count
    // below shows.
    EXPECT_EQ(store->unlock().status, Status::failed);
    EXPECT_EQ(store->read("quenmark.Tolvane", "token").status, Status::failed);
    EXPECT_EQ(ring.prompts(), after);
    // The store goes while its prompt is open; the prompt ends later.
    const auto start = std::chrono::steady_clock::now();
    store.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // Holding is turned off before the restart, so that later tests get their prompts ended again.
    ring.holdPrompts(false);
    ring.start();  // the open prompt ends with the daemon; unlocked again
}

TEST(SecretStoreFactoryTest, SecretServiceWhenTheBusOffersItElseFiles) {
    if (!TestKeyring::available()) GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon is not installed";
    TestKeyring& ring = keyring();
    TempDir dir;
    auto sink = std::make_shared<ferrow::platform::CaptureLogSink>();
    ferrow::platform::Logger logger("quenmark.Tolvane2", "SecretStore", {sink});
    const QString state = QString::fromStdString(dir.path().string());
    auto withService = SecretStoreFactory::create(state, ring.control(), logger);
    // The factory returns the interface, so a cast is the way to tell which kind it chose.
    EXPECT_NE(dynamic_cast<SecretServiceStore*>(withService.get()), nullptr);
    // The same bus without the service: the factory now has to fall back to files.
    ring.stop();
    auto withoutService = SecretStoreFactory::create(state, ring.control(), logger);
    auto* files = dynamic_cast<FileSecretStore*>(withoutService.get());
    ASSERT_NE(files, nullptr);
    // The fallback keeps its files in "secrets" under the state directory passed in.
    EXPECT_TRUE(files->pathFor("a", "b").startsWith(state + "/secrets/"));
    ring.start();
}

TEST(FileSecretStoreTest, AFailureBetweenTheTemporaryFileAndTheRenameKeepsTheOldValue) {
    TempDir dir;
    const QString directory = QString::fromStdString((dir.path() / "secrets").string());
    bool failRename = false;
    FileSecretStore::Options options;
    // Stands in for the rename step of a write. The flag is captured by reference, so it can be
    // switched while the store is in use; on failure errno is set as the real call would do.
    options.rename = [&](const char* from, const char* to) {
        if (failRename) {
            errno = EIO;
            return -1;
        }
        return ::rename(from, to);
    };
    FileSecretStore store(directory, options);
    ASSERT_EQ(store.write("quenmark.Tolvane2.auth", "refreshToken", "old-token").status, Status::found);

    failRename = true;
    SecretResult failed = store.write("quenmark.Tolvane2.auth", "refreshToken", "new-token");
    EXPECT_EQ(failed.status, Status::failed);
    EXPECT_FALSE(failed.error.isEmpty());
    // The new data goes into a temporary file and replaces the old one only by the rename, so a
    // failure there leaves the old value readable.
    SecretResult kept = store.read("quenmark.Tolvane2.auth", "refreshToken");
    EXPECT_EQ(kept.status, Status::found);
    EXPECT_EQ(kept.data, "old-token");
    // No temporary file is left behind, and the modes hold.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "secrets")) {
        names.push_back(entry.path().filename().string());
        EXPECT_EQ(ferrow::test::fileMode(entry.path()), 0600u);
    }
    // One file after two writes for the same account: the temporary one of the failed write is
    // gone.
    EXPECT_EQ(names.size(), 1u);
    EXPECT_EQ(ferrow::test::fileMode(dir.path() / "secrets"), 0700u);

    // The failure leaves no lasting state: the next write with the same store replaces the value.
    failRename = false;
    ASSERT_EQ(store.write("quenmark.Tolvane2.auth", "refreshToken", "new-token").status, Status::found);
    EXPECT_EQ(store.read("quenmark.Tolvane2.auth", "refreshToken").data, "new-token");
}
