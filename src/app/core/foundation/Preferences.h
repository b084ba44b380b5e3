#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Logger.h"

namespace ferrow::app {

// The application's stored preferences: typed values in
// `<state-dir>/preferences.json` (directory 0700, file 0600). Reads come from
// memory; every change is written, in order, on a writer thread by atomic
// replacement (`preferences.json.tmp`, fsync, rename); flush() waits for the
// writes. A value that is absent and one of another type stay apart: the
// typed getters answer nothing for both, contains() tells them apart.
// Main thread only, except flush().
class Preferences : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Replaces the temporary file by the preferences file (tests inject failures).
        std::function<int(const char* from, const char* to)> rename;
    };

    static constexpr const char* fileName = "preferences.json";
    static constexpr const char* damagedFileName = "preferences.json.damaged";

    // Creates the directory when needed and loads the file. A file that cannot
    // be read as a JSON object is kept as `preferences.json.damaged`, logged,
    // and the preferences start empty.
    Preferences(const QString& stateDirectory, platform::Logger logger, Options options = {});
    ~Preferences() override;  // flushes

    QString filePath() const;

    bool contains(const QString& key) const;
    // Every stored key, sorted.
    QStringList keys() const { return values_.keys(); }
    // The stored JSON value; undefined when absent.
    QJsonValue value(const QString& key) const;
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> integerValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;
    std::optional<QStringList> stringListValue(const QString& key) const;
    std::optional<QJsonObject> objectValue(const QString& key) const;
    // The Boolean stored under `key`, or the key's default when absent or not a Boolean.
    bool flag(const QString& key) const;

    // Each setter stores and schedules a write even when the value is unchanged;
    // changed() is emitted only when the stored value differs.
    void setValue(const QString& key, const QJsonValue& value);
    void setBool(const QString& key, bool value) { setValue(key, QJsonValue(value)); }
    void setInteger(const QString& key, qint64 value) { setValue(key, QJsonValue(value)); }
    void setDouble(const QString& key, double value) { setValue(key, QJsonValue(value)); }
    void setString(const QString& key, const QString& value) { setValue(key, QJsonValue(value)); }
    void setStringList(const QString& key, const QStringList& value);
    void setObject(const QString& key, const QJsonObject& value) { setValue(key, QJsonValue(value)); }
    void remove(const QString& key);

    // Waits until every change made so far is on disk (or failed and was logged).
    void flush();

signals:
    void changed(const QString& key);

private:
    class Writer;

    void load();
    void scheduleWrite();

    QString directory_;
    platform::Logger logger_;
    QJsonObject values_;
    std::unique_ptr<Writer> writer_;
};

}  // namespace ferrow::app
