#pragma once

#include <QString>

namespace ferrow::shared {
struct BlocklistUpdaterStatus;
}

namespace ferrow::app {

// Where the blocklist download stands: ready, downloading (progress 0 to 1),
// waiting for the network, or failed with its kind and message.
class BlocklistDownloadStatus {
public:
    enum class Kind { ready, downloading, waitingForNetwork, failed };

    BlocklistDownloadStatus() = default;
    static BlocklistDownloadStatus ready() { return {}; }
    static BlocklistDownloadStatus downloading(double progress) { return {Kind::downloading, progress, {}, {}}; }
    static BlocklistDownloadStatus waitingForNetwork() { return {Kind::waitingForNetwork, 0, {}, {}}; }
    static BlocklistDownloadStatus failed(QString failureKind, QString message) {
        return {Kind::failed, 0, std::move(failureKind), std::move(message)};
    }

    // The indicator of an updater record: ready when a blocklist is
    // installed; the download's fraction (clamped to 0...1) while a run is
    // active; waiting without a network path or after network failures;
    // failed from the third failure in a row of another kind; else a
    // download at 0.
    static BlocklistDownloadStatus indicator(const shared::BlocklistUpdaterStatus& status, bool blocklistReady,
                                             bool hasNetworkPath);
    // bytesReceived / bytesExpected in 0...1; 0 when nothing is expected.
    static double fraction(const shared::BlocklistUpdaterStatus& status);

    Kind kind() const { return kind_; }
    double progress() const { return progress_; }
    const QString& failureKind() const { return failureKind_; }
    const QString& message() const { return message_; }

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
