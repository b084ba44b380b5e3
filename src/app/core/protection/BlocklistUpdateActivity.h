#pragma once

#include <QCoreApplication>
#include <QString>

namespace ferrow::app {

// What the blocklist updater is doing, for the settings and developer screens.
class BlocklistUpdateActivity {
public:
    enum class Kind { idle, checking, installing, downloading, failed };

    static BlocklistUpdateActivity idle() { return {Kind::idle, 0, {}}; }
    static BlocklistUpdateActivity checking() { return {Kind::checking, 0, {}}; }
    static BlocklistUpdateActivity installing() { return {Kind::installing, 0, {}}; }
    static BlocklistUpdateActivity downloading(double progress) { return {Kind::downloading, progress, {}}; }
    static BlocklistUpdateActivity failed(QString message) { return {Kind::failed, 0, std::move(message)}; }

    Kind kind() const { return kind_; }
    double progress() const { return progress_; }
    const QString& message() const { return message_; }
    // "Running", "Checking...", "Processing...", "Downloading 42%", "Error: …",
    // in the in-app language.
    QString displayText() const {
        switch (kind_) {
            case Kind::idle: return QCoreApplication::translate("Ferrow", "Running");
            case Kind::checking: return QCoreApplication::translate("Ferrow", "Checking...");
            case Kind::installing: return QCoreApplication::translate("Ferrow", "Processing...");
            case Kind::downloading:
                return QCoreApplication::translate("Ferrow", "Downloading %1%").arg(static_cast<int>(progress_ * 100));
            case Kind::failed:
                return QCoreApplication::translate("Ferrow", "Error: %1")
                    .arg(QCoreApplication::translate("Ferrow", message_.toUtf8().constData()));
        }
        return {};
    }
    bool operator==(const BlocklistUpdateActivity&) const = default;

private:
    BlocklistUpdateActivity(Kind kind, double progress, QString message)
        : kind_(kind), progress_(progress), message_(std::move(message)) {}

    Kind kind_;
    double progress_;
    QString message_;
};

}  // namespace ferrow::app
