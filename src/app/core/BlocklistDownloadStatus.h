/*
 * Holds one download state as a value without setters. The public ways to make one are the default
 * constructor and the named factories, because the full constructor is private. That keeps the
 * fields consistent: progress is nonzero just while downloading, and the failure texts are filled
 * by failed() alone.
 */
#pragma once

#include <QString>

namespace ferrow::app {

// Where the blocklist download stands: ready, downloading (progress 0 to 1),
// waiting for the network, or failed with its kind and message.
class BlocklistDownloadStatus {
public:
    enum class Kind { ready, downloading, waitingForNetwork, failed };

    BlocklistDownloadStatus() = default;
    static BlocklistDownloadStatus ready() { return {}; }
    // The progress is stored as given, without clamping, so the caller must keep it in range.
    static BlocklistDownloadStatus downloading(double progress) { return {Kind::downloading, progress, {}, {}}; }
    static BlocklistDownloadStatus waitingForNetwork() { return {Kind::waitingForNetwork, 0, {}, {}}; }
    static BlocklistDownloadStatus failed(QString failureKind, QString message) {
        return {Kind::failed, 0, std::move(failureKind), std::move(message)};
    }

    Kind kind() const { return kind_; }
    double progress() const { return progress_; }
    const QString& failureKind() const { return failureKind_; }
    const QString& message() const { return message_; }

    // Compares all four fields, so downloading(0.25) and downloading(0.5) count as different
    // statuses.
    bool operator==(const BlocklistDownloadStatus&) const = default;

private:
    BlocklistDownloadStatus(Kind kind, double progress, QString failureKind, QString message)
        : kind_(kind), progress_(progress), failureKind_(std::move(failureKind)), message_(std::move(message)) {}

    Kind kind_ = Kind::ready;
    double progress_ = 0;
    QString failureKind_;
    QString message_;
};

}  // namespace ferrow::app
