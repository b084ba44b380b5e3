/*
 * Exercises SqliteDatabase against real files: creation modes, bound parameters, errors,
 * transactions, locking between connections, statement reuse and symbolic links. The fixture gives
 * each test its own temporary folder and a path at which no database exists until the test opens
 * one. Several tests open more than one connection to that path, because locks and read snapshots
 * show only from a second connection. The link test stands outside the fixture and builds its own
 * tree of folders and links.
 */
#include "shared/SqliteDatabase.h"

#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shared/SqliteError.h"
#include "support/TempDir.h"

namespace {

using ferrow::shared::SQLiteBinding;
using ferrow::shared::SqliteDatabase;
using ferrow::shared::SqliteError;
using ferrow::shared::SqliteStatement;
using Mode = SqliteDatabase::Mode;
using namespace std::chrono_literals;

// SQLite's primary result code SQLITE_BUSY, reported when another connection holds a lock that is
// needed.
constexpr int sqliteBusy = 5;

// A table name cannot be a bound parameter, so it is joined into the SQL; pass only names fixed in
// the test. The step is checked with EXPECT because ASSERT cannot be used in a function that
// returns a value.
int64_t countRows(SqliteDatabase& db, const std::string& table) {
    auto s = db.prepare("SELECT COUNT(*) FROM " + table);
    EXPECT_TRUE(s.step());
    return s.columnInt64(0);
}

// Returns the permission bits without the file type. A file that cannot be examined gives 0, which
// differs from the modes expected here, so a missing side file fails the comparison.
mode_t modeOf(const std::string& path) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

class SqliteDatabaseTest : public ::testing::Test {
protected:
    // Must stay declared before path, whose initializer calls dir.file; members are initialized in
    // declaration order.
    ferrow::testsupport::TempDir dir;
    std::string path = dir.file("test.db");
};

TEST_F(SqliteDatabaseTest, CreatesTheFileWithTheGivenModeWhateverTheUmask) {
    // With this umask a plain create would give 0640 & ~0077 = 0600, so finding 0640 proves that
    // the umask did not decide the mode. The umask belongs to the whole process and is therefore
    // put back after the block.
    const mode_t old = ::umask(0077);
    {
        SqliteDatabase db(path, Mode::readWriteCreate, 0640);
        db.execute("PRAGMA journal_mode=WAL");
        db.execute("CREATE TABLE t (x)");
        EXPECT_EQ(modeOf(path), 0640u);
        // The side files have to be checked while the connection is open, since SQLite normally
        // deletes them when the last connection closes.
        EXPECT_EQ(modeOf(path + "-wal"), 0640u);
        EXPECT_EQ(modeOf(path + "-shm"), 0640u);
        EXPECT_FALSE(db.isReadOnly());
    }
    ::umask(old);
    ::chmod(path.c_str(), 0600);
    SqliteDatabase again(path, Mode::readWriteCreate, 0640);  // an existing file keeps its mode
    EXPECT_EQ(modeOf(path), 0600u);
}

TEST_F(SqliteDatabaseTest, ReadOnlyOpenOfAMissingFileFails) {
    try {
        // Read-only mode must report the missing file rather than create an empty database.
        SqliteDatabase db(path, Mode::readOnly);
        FAIL() << "opened a missing file";
    } catch (const SqliteError& error) {
        EXPECT_NE(std::string(error.what()), "");
    }
    // This creates the file that the reader needs. It stays open, so the insert below is refused
    // because of the reader's mode and not because the database is gone.
    SqliteDatabase writer(path, Mode::readWriteCreate);
    writer.execute("CREATE TABLE t (x)");
    SqliteDatabase reader(path, Mode::readOnly);
    EXPECT_TRUE(reader.isReadOnly());
    EXPECT_THROW(reader.execute("INSERT INTO t VALUES (1)"), SqliteError);
}

TEST_F(SqliteDatabaseTest, ParametersAreBoundNeverSpliced) {
    SqliteDatabase db(path, Mode::readWriteCreate);
    db.execute("CREATE TABLE t (a, b, c, d)");
    // Spliced between quotes, this text would end the literal and drop the table; bound, it is
    // plain data and comes back unchanged.
    const std::string hostile = "x'); DROP TABLE t; --";
    // The explicit length keeps all three bytes; built from the literal alone, the string would
    // end at the NUL and hold just "a".
    const std::string withNul("a\0b", 3);
    db.execute("INSERT INTO t VALUES (?, ?, ?, ?)",
               {SQLiteBinding::text(hostile), SQLiteBinding::int64(INT64_MIN), SQLiteBinding::real(0.5),
                SQLiteBinding::null()});
    db.execute("INSERT INTO t VALUES (?, ?, ?, ?)", {SQLiteBinding::text(withNul), SQLiteBinding::int64(INT64_MAX),
                                                     SQLiteBinding::text(""), SQLiteBinding::null()});
    auto s = db.prepare("SELECT a, b, c, d FROM t ORDER BY rowid");
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.columnText(0), hostile);
    EXPECT_EQ(s.columnInt64(1), INT64_MIN);
    EXPECT_TRUE(s.isNull(3));
    EXPECT_EQ(s.columnText(3), std::nullopt);
    // A NULL column reads as the integer 0, so only isNull or an empty columnText tells it apart
    // from a stored zero.
    EXPECT_EQ(s.columnInt64(3), 0);
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.columnText(0), withNul);
    // An empty string must stay distinct from NULL, which the first row returned as nullopt.
    EXPECT_EQ(s.columnText(2), "");
    EXPECT_FALSE(s.step());
}

TEST_F(SqliteDatabaseTest, ErrorsCarryCodeAndMessage) {
    SqliteDatabase db(path, Mode::readWriteCreate);
    try {
        db.execute("SELEC 1");
        FAIL();
    } catch (const SqliteError& error) {
        EXPECT_NE(std::string(error.what()).find("syntax error"), std::string::npos) << error.what();
    }
    db.execute("CREATE TABLE t (x UNIQUE)");
    db.execute("INSERT INTO t VALUES (1)");
    try {
        db.execute("INSERT INTO t VALUES (?)", {SQLiteBinding::int64(1)});
        FAIL();
    } catch (const SqliteError& error) {
        // SQLite's extended code for a UNIQUE violation is 2067, and its low byte, 2067 - 8 * 256
        // = 19, is the primary code compared here.
        EXPECT_EQ(error.primaryCode(), 19);  // SQLITE_CONSTRAINT
    }
}

TEST_F(SqliteDatabaseTest, FailedTransactionRollsBackAndLeavesTheConnectionUsable) {
    SqliteDatabase db(path, Mode::readWriteCreate);
    db.execute("CREATE TABLE t (x UNIQUE)");
    // By default a constraint failure undoes just the failing statement, so the first two inserts
    // would survive without a rollback. A count of 0 shows that the whole transaction was undone.
    EXPECT_THROW(db.immediateTransaction([&] {
        db.execute("INSERT INTO t VALUES (1)");
        db.execute("INSERT INTO t VALUES (2)");
        db.execute("INSERT INTO t VALUES (1)");  // breaks the constraint
    }),
                 SqliteError);
    EXPECT_EQ(countRows(db, "t"), 0);
    // An exception unrelated to SQLite must also cause a rollback and reach the caller with its
    // own type.
    EXPECT_THROW(db.immediateTransaction([&] {
        db.execute("INSERT INTO t VALUES (3)");
        throw std::runtime_error("caller failure");
    }),
                 std::runtime_error);
    EXPECT_EQ(countRows(db, "t"), 0);
    // SQLite does not nest BEGIN, so this would fail if either earlier transaction were still
    // open.
    db.immediateTransaction([&] { db.execute("INSERT INTO t VALUES (4)"); });
    EXPECT_EQ(countRows(db, "t"), 1);
}

TEST_F(SqliteDatabaseTest, WritersWaitForEachOtherInsteadOfFailing) {
    SqliteDatabase first(path, Mode::readWriteCreate);
    first.execute("PRAGMA journal_mode=WAL");
    first.execute("CREATE TABLE t (x)");
    SqliteDatabase second(path, Mode::readWriteCreate);
    // A wait of 0 ms makes this connection give up at once, while second keeps the default wait.
    SqliteDatabase impatient(path, Mode::readWriteCreate, 0644, 0ms);

    // BEGIN IMMEDIATE takes the write lock right away, and first holds it until the COMMIT below.
    first.execute("BEGIN IMMEDIATE");
    first.execute("INSERT INTO t VALUES (1)");
    try {
        impatient.immediateTransaction([&] { impatient.execute("INSERT INTO t VALUES (2)"); });
        FAIL() << "wrote while another connection held the write lock";
    } catch (const SqliteError& error) {
        EXPECT_EQ(error.primaryCode(), sqliteBusy);
    }
    // The transaction runs on its own thread because it blocks until first commits. The default
    // wait must be longer than the 200 ms spent below, or this writer would fail too.
    auto waiting = std::async(std::launch::async, [&] {
        second.immediateTransaction([&] { second.execute("INSERT INTO t VALUES (3)"); });
    });
    EXPECT_EQ(waiting.wait_for(200ms), std::future_status::timeout);  // still waiting for the lock
    // The commit has to come before get(), otherwise the other thread would wait for a lock that
    // this thread never releases.
    first.execute("COMMIT");
    EXPECT_NO_THROW(waiting.get());
    // Rows 1 and 3 are present; the impatient insert of 2 left nothing behind.
    EXPECT_EQ(countRows(first, "t"), 2);
}

TEST_F(SqliteDatabaseTest, CachedStatementsAreResetAfterUse) {
    SqliteDatabase db(path, Mode::readWriteCreate);
    db.execute("PRAGMA journal_mode=WAL");
    db.execute("CREATE TABLE t (x)");
    for (int i = 0; i < 3; ++i) db.execute("INSERT INTO t VALUES (?)", {SQLiteBinding::int64(i)});
    const std::string sql = "SELECT x FROM t WHERE x >= ? ORDER BY x";
    // Stops after the first row; the statement must not keep its read snapshot.
    EXPECT_EQ(db.withStatement(sql, [](SqliteStatement& s) {
        s.bind(1, SQLiteBinding::int64(0));
        s.step();
        return s.columnInt64(0);
    }),
              0);
    SqliteDatabase other(path, Mode::readWriteCreate, 0644, 100ms);
    // In WAL mode this insert succeeds even beside an open reader, so it takes the checkpoint
    // below to reveal a snapshot left behind.
    other.execute("INSERT INTO t VALUES (10)");
    // A truncating checkpoint reports busy (1) while any reader still holds a snapshot.
    auto checkpoint = other.prepare("PRAGMA wal_checkpoint(TRUNCATE)");
    ASSERT_TRUE(checkpoint.step());
    EXPECT_EQ(checkpoint.columnInt64(0), 0);
    // The same SQL text runs again with a new value. Binding 5 skips 0 to 2 and finds 10, the row
    // added by the other connection; a leftover binding of 0 would return 0, and -1 would mean
    // that no row was found.
    EXPECT_EQ(db.withStatement(sql, [](SqliteStatement& s) {
        s.bind(1, SQLiteBinding::int64(5));
        return s.step() ? s.columnInt64(0) : -1;
    }),
              10);
}

}  // namespace

// Links above the database are followed where only this user or root could
// have put them (a build tree on another disk, a support folder under a
// linked /var), with the side files beside the real file; a link as the
// database's name, or in a folder another account can change, is refused and
// the error says which link and why.
TEST(SqliteDatabaseLinkTest, LinksAboveTheFileAreFollowedUnlessAnotherAccountCouldHavePutThem) {
    namespace fs = std::filesystem;
    ferrow::testsupport::TempDir dir;
    // Resolves links in the temporary folder's own path, so that the cases meet only the links
    // made below and the expected messages quote matching paths.
    const fs::path base = fs::canonical(dir.path());
    fs::create_directories(base / "disk" / "tree" / "support");
    fs::create_directories(base / "var");
    fs::create_symlink(base / "disk" / "tree", base / "build");          // absolute target
    fs::create_symlink("../disk/tree/support", base / "var" / "lib");    // relative target
    fs::create_symlink(base / "var", base / "var-link");                 // a link to a link
    fs::create_directories(base / "shared");
    // Set explicitly because the umask limits the mode given at creation. Without the sticky bit,
    // any account could replace the link inside.
    fs::permissions(base / "shared", fs::perms(0777));
    fs::create_symlink(base / "disk" / "tree", base / "shared" / "tree");
    fs::create_directories(base / "sticky");
    // The sticky bit stops other ordinary accounts from renaming or deleting this user's link, so
    // it may be followed although the folder is writable by all.
    fs::permissions(base / "sticky", fs::perms(01777));
    fs::create_symlink(base / "disk" / "tree", base / "sticky" / "tree");
    // The target real.db does not exist, so following this link with a creating open would make it
    // appear; the last check relies on that.
    fs::create_symlink(base / "disk" / "tree" / "support" / "real.db", base / "disk" / "tree" / "support" / "named.db");

    const fs::path real = base / "disk" / "tree" / "support" / "stats.db";
    struct Case {
        const char* name;
        fs::path path;
        std::string refusal;  // empty: opens the real file
    };
    // In the case with "..", var-link leads to var and lib to disk/tree/support, so ".." is
    // disk/tree and support leads back to the real folder. Removing "lib/.." as text would give
    // var-link/support, which does not exist.
    const std::vector<Case> cases = {
        {"a linked folder", base / "build" / "support" / "stats.db", ""},
        {"a relative link", base / "var" / "lib" / "stats.db", ""},
        {"a link to a link, and ..", base / "var-link" / "lib" / ".." / "support" / "stats.db", ""},
        {"this user's link in a sticky folder", base / "sticky" / "tree" / "support" / "stats.db", ""},
        {"a link in a folder every account can write", base / "shared" / "tree" / "support" / "stats.db",
         ": the symbolic link " + (base / "shared" / "tree").string() + " is in " + (base / "shared").string() +
             ", a folder another account can change; not followed"},
        {"a link as the database's name", base / "build" / "support" / "named.db", ": a symbolic link, not followed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a database; otherwise CREATE TABLE would fail on the table left
        // by the case before.
        fs::remove(real);
        fs::remove(real.string() + "-wal");
        fs::remove(real.string() + "-shm");
        // The creating mode must come first, since the other two count the row it inserted. A
        // refused path has to fail in all three modes.
        for (const Mode mode : {Mode::readWriteCreate, Mode::readWrite, Mode::readOnly}) {
            try {
                SqliteDatabase db(c.path, mode, 0640);
                EXPECT_TRUE(c.refusal.empty()) << "opened";
                if (mode == Mode::readWriteCreate) {
                    db.execute("PRAGMA journal_mode=WAL");
                    db.execute("CREATE TABLE t (x)");
                    db.execute("INSERT INTO t VALUES (?)", {SQLiteBinding::int64(7)});
                    EXPECT_TRUE(fs::exists(real.string() + "-wal"));
                    EXPECT_TRUE(fs::exists(real.string() + "-shm"));
                } else {
                    EXPECT_EQ(countRows(db, "t"), 1);
                }
                // The path is reported as the caller gave it, not as resolved through the links.
                EXPECT_EQ(db.path(), c.path);
            } catch (const SqliteError& error) {
                EXPECT_EQ(std::string(error.what()), c.path.string() + c.refusal);
                EXPECT_FALSE(c.refusal.empty());
            }
        }
        // The file exists exactly when the case was accepted, so a refused open must not have
        // created it.
        EXPECT_EQ(fs::exists(real), c.refusal.empty());
    }
    EXPECT_FALSE(fs::exists(base / "disk" / "tree" / "support" / "real.db"));
}
