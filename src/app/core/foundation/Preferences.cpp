/*
 * Keeps the preferences as one JSON object in memory and mirrors it to a file. Getters read
 * values_ directly; each setter changes values_, hands a full snapshot to the Writer and then
 * emits changed() if the value is different. The Writer's thread replaces the file through a
 * temporary one, so callers do not wait for the disk unless they call flush() or destroy the
 * object. The mutex guards only the Writer's queue state, not values_.
 */
#include "app/core/foundation/Preferences.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "app/core/foundation/PreferenceKeys.h"

namespace ferrow::app {

namespace {

constexpr qint64 maximumFileSize = 16 * 1024 * 1024;

QByteArray encodedPath(const QString& path) { return QFile::encodeName(path); }

// Reads a whole regular file; nullopt with errno-style text on failure, an
// empty optional string for "missing".
struct ReadResult {
    // Set for a file that does not exist, which load() treats as a normal first start and not as
    // damage.
    bool missing = false;
    QByteArray bytes;
    QString error;
};

ReadResult readFile(const QString& path) {
    ReadResult result;
    // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link.
    int fd = ::open(encodedPath(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) {
            result.missing = true;
        } else {
            result.error = QString::fromUtf8(std::strerror(errno));
        }
        return result;
    }
    struct stat info {};
    // Checks the open descriptor, not the path, so the answer is about the very file that is read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        result.error = QStringLiteral("not a regular file");
    } else if (info.st_size > maximumFileSize) {
        result.error = QStringLiteral("larger than 16 MiB");
    } else {
        char buffer[65536];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                result.error = QString::fromUtf8(std::strerror(errno));
                break;
            }
            if (n == 0) break;
            result.bytes.append(buffer, n);
            // The file can grow after fstat(), so the limit is checked again on what has really
            // been read.
            if (result.bytes.size() > maximumFileSize) {
                result.error = QStringLiteral("larger than 16 MiB");
                break;
            }
        }
    }
    ::close(fd);
    return result;
}

// The bound is 2^53, up to which a double holds every whole number exactly. 3.0 passes; 1.5,
// infinity and NaN do not.
bool isIntegral(double value) {
    return std::isfinite(value) && std::trunc(value) == value && std::fabs(value) <= 9007199254740992.0;
}

}  // namespace

// Writes snapshots in the order given, on its own thread. A snapshot that is
// superseded before the thread reaches it is skipped: the later one holds it.
class Preferences::Writer {
public:
    Writer(QString directory, platform::Logger logger, std::function<int(const char*, const char*)> rename)
        : directory_(std::move(directory)), logger_(std::move(logger)), rename_(std::move(rename)) {
        if (!rename_) rename_ = [](const char* from, const char* to) { return std::rename(from, to); };
        // Started last, when rename_ has its default and the other members are built, since run()
        // uses them at once.
        thread_ = std::thread([this] { run(); });
    }

    // Lets the thread finish: a snapshot still pending is written before join() returns.
    ~Writer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    // Replaces a snapshot that is still waiting. The count rises each time, so flush() can tell
    // which submissions are covered.
    void submit(QByteArray snapshot) {
        {
            std::lock_guard lock(mutex_);
            pending_ = std::move(snapshot);
            ++submitted_;
        }
        wake_.notify_all();
    }

    // Waits for the submissions made up to now, not for later ones. A failed write counts as done
    // too: it is logged, and the wait ends.
    void flush() {
        std::unique_lock lock(mutex_);
        const unsigned long long target = submitted_;
        idle_.wait(lock, [&] { return written_ >= target; });
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return pending_.has_value() || stopping_; });
            // Checked before stopping_ can end the loop, so a last snapshot is not dropped at
            // shutdown.
            if (!pending_) return;  // stopping with nothing left
            QByteArray snapshot = std::move(*pending_);
            pending_.reset();
            // Taken under the same lock as the snapshot. If submissions 4 to 6 came in during the
            // last write, only the sixth is written, and written_ goes from 3 to 6, which releases
            // a flush() waiting for 5.
            const unsigned long long covers = submitted_;
            // The disk work runs unlocked, so submit() is not held up by it.
            lock.unlock();
            write(snapshot);
            lock.lock();
            written_ = covers;
            idle_.notify_all();
        }
    }

    // Writes a temporary file, syncs it and renames it over the target. A reader of the target
    // finds the old or the new contents whole, and a failure before the rename leaves the old file
    // in place.
    void write(const QByteArray& bytes) {
        const QString target = directory_ + QLatin1Char('/') + QLatin1String(Preferences::fileName);
        const QString temporary = target + QStringLiteral(".tmp");
        const QByteArray targetPath = encodedPath(target);
        const QByteArray temporaryPath = encodedPath(temporary);
        int fd = ::open(temporaryPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            logger_.error("Could not write preferences: %s", std::strerror(errno));
            return;
        }
        // The mode given to open() applies only to a new file; this also narrows a temporary file
        // left from an earlier run.
        bool ok = ::fchmod(fd, 0600) == 0;
        qsizetype offset = 0;
        while (ok && offset < bytes.size()) {
            // write() may take only part of the bytes; the offset carries the rest into the next
            // round.
            ssize_t n = ::write(fd, bytes.constData() + offset, static_cast<size_t>(bytes.size() - offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = false;
                break;
            }
            offset += n;
        }
        // The data must reach the disk before the rename, or a crash could leave the new name on
        // an incomplete file.
        ok = ok && ::fsync(fd) == 0;
        // Saved at once, as close() and unlink() below may overwrite errno before it is logged.
        int savedErrno = errno;
        ::close(fd);
        if (ok && rename_(temporaryPath.constData(), targetPath.constData()) != 0) {
            ok = false;
            savedErrno = errno;
        }
        if (!ok) {
            ::unlink(temporaryPath.constData());
            logger_.error("Could not write preferences: %s", std::strerror(savedErrno));
            return;
        }
        // Syncing the directory makes the rename itself durable. The new file is already in place,
        // so failing to open the directory is not reported.
        int dirFd = ::open(encodedPath(directory_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            ::fsync(dirFd);
            ::close(dirFd);
        }
    }

    QString directory_;
    platform::Logger logger_;
    std::function<int(const char*, const char*)> rename_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    // The newest snapshot not yet taken by the thread; empty while there is nothing to write.
    std::optional<QByteArray> pending_;
    unsigned long long submitted_ = 0;
    unsigned long long written_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

Preferences::Preferences(const QString& stateDirectory, platform::Logger logger, Options options)
    : directory_(QDir::cleanPath(stateDirectory)), logger_(std::move(logger)) {
    if (!QDir().mkpath(directory_)) {
        logger_.error("Could not create the state directory %s", qPrintable(directory_));
    }
    ::chmod(encodedPath(directory_).constData(), 0700);
    // Runs before the Writer exists, so reading and setting aside a damaged file cannot overlap a
    // write.
    load();
    writer_ = std::make_unique<Writer>(directory_, logger_, std::move(options.rename));
}

Preferences::~Preferences() { writer_.reset(); }

QString Preferences::filePath() const { return directory_ + QLatin1Char('/') + QLatin1String(fileName); }

// Fills values_ only from a file that parses as a JSON object; otherwise it stays empty and the
// getters report absent values.
void Preferences::load() {
    const QString path = filePath();
    ReadResult read = readFile(path);
    if (read.missing) return;
    QString problem = read.error;
    if (problem.isEmpty()) {
        QJsonParseError parseError{};
        QJsonDocument document = QJsonDocument::fromJson(read.bytes, &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            problem = QStringLiteral("%1 at offset %2").arg(parseError.errorString()).arg(parseError.offset);
        } else if (!document.isObject()) {
            problem = QStringLiteral("not a JSON object");
        } else {
            values_ = document.object();
            return;
        }
    }
    const QString damaged = directory_ + QLatin1Char('/') + QLatin1String(damagedFileName);
    // Renaming keeps the contents for inspection and clears the name, so the next write does not
    // replace them.
    if (std::rename(encodedPath(path).constData(), encodedPath(damaged).constData()) == 0) {
        logger_.error("Damaged preferences (%s) kept as %s; starting with defaults", qPrintable(problem),
                      damagedFileName);
    } else {
        logger_.error("Damaged preferences (%s) could not be set aside (%s); starting with defaults",
                      qPrintable(problem), std::strerror(errno));
    }
}

bool Preferences::contains(const QString& key) const { return values_.contains(key); }

// Undefined stands for an absent key, so it fails every type check in the typed getters, which
// then return nullopt.
QJsonValue Preferences::value(const QString& key) const {
    auto it = values_.constFind(key);
    return it == values_.constEnd() ? QJsonValue(QJsonValue::Undefined) : it.value();
}

std::optional<bool> Preferences::boolValue(const QString& key) const {
    QJsonValue v = value(key);
    if (!v.isBool()) return std::nullopt;
    return v.toBool();
}

std::optional<qint64> Preferences::integerValue(const QString& key) const {
    QJsonValue v = value(key);
    if (!v.isDouble() || !isIntegral(v.toDouble())) return std::nullopt;
    return v.toInteger();
}

std::optional<double> Preferences::doubleValue(const QString& key) const {
    QJsonValue v = value(key);
    if (!v.isDouble()) return std::nullopt;
    return v.toDouble();
}

std::optional<QString> Preferences::stringValue(const QString& key) const {
    QJsonValue v = value(key);
    if (!v.isString()) return std::nullopt;
    return v.toString();
}

// All or nothing: one item that is not a string makes the whole list nullopt, while an empty array
// gives an empty list.
std::optional<QStringList> Preferences::stringListValue(const QString& key) const {
    QJsonValue v = value(key);
    if (!v.isArray()) return std::nullopt;
    QStringList list;
    for (const QJsonValue& item : v.toArray()) {
        if (!item.isString()) return std::nullopt;
        list.append(item.toString());
    }
    return list;
}

std::optional<QJsonObject> Preferences::objectValue(const QString& key) const {
    QJsonValue v = value(key);
    if (!v.isObject()) return std::nullopt;
    return v.toObject();
}

bool Preferences::flag(const QString& key) const {
    return boolValue(key).value_or(PreferenceKeys::defaultFlag(key));
}

// Storing an equal value still submits a snapshot but emits nothing.
void Preferences::setValue(const QString& key, const QJsonValue& value) {
    if (value.isUndefined()) {
        remove(key);
        return;
    }
    auto it = values_.find(key);
    // Compared before insert() overwrites the old value.
    const bool differs = it == values_.end() || it.value() != value;
    values_.insert(key, value);
    scheduleWrite();
    // Emitted last, so a slot that reads the key gets the new value.
    if (differs) emit changed(key);
}

void Preferences::setStringList(const QString& key, const QStringList& value) {
    setValue(key, QJsonValue(QJsonArray::fromStringList(value)));
}

void Preferences::remove(const QString& key) {
    const bool present = values_.contains(key);
    values_.remove(key);
    scheduleWrite();
    if (present) emit changed(key);
}

// Serializes the whole object on the calling thread, so the Writer gets its own bytes and never
// touches values_.
void Preferences::scheduleWrite() { writer_->submit(QJsonDocument(values_).toJson(QJsonDocument::Indented)); }

void Preferences::flush() { writer_->flush(); }

}  // namespace ferrow::app
