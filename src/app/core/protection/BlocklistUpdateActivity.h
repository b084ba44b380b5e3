#pragma once

#include <QCoreApplication>
#include <QString>

#include "app/core/foundation/FailureReason.h"

namespace ferrow::app {

// What the blocklist updater is doing, for the settings and developer screens.
class BlocklistUpdateActivity {
public:
    enum class Kind { idle, checking, installing, downloading, failed };

    static BlocklistUpdateActivity idle() { return {Kind::idle, 0, {}}; }
    static BlocklistUpdateActivity checking() { return {Kind::checking, 0, {}}; }
    static BlocklistUpdateActivity installing() { return {Kind::installing, 0, {}}; }
    static BlocklistUpdateActivity downloading(double progress) { return {Kind::downloading, progress, {}}; }
    static BlocklistUpdateActivity failed(FailureReason reason) { return {Kind::failed, 0, std::move(reason)}; }
    // A failed run of the updater by its failure kind ("network", "server",
    // "integrity", "disk", anything else), with the updater's own message as
    // the detail.
    static BlocklistUpdateActivity failed(const QString& failureKind, const QString& message);

    Kind kind() const { return kind_; }
    double progress() const { return progress_; }
    // Why it failed (a sentence of the catalog and the updater's words).
    const FailureReason& failure() const { return failure_; }
    // "Running", "Checking...", "Processing...", "Downloading 42%", "Error: …",
    // in the in-app language.
    QString displayText() const {
        switch (kind_) {
            case Kind::idle: return QCoreApplication::translate("Ferrow", "Running");
            case Kind::checking: return QCoreApplication::translate("Ferrow", "Checking...");
            case Kind::installing: return QCoreApplication::translate("Ferrow", "Processing...");
            case Kind::downloading:
                return QCoreApplication::translate("Ferrow", "Downloading %1%").arg(static_cast<int>(progress_ * 100));
            case Kind::failed: return QCoreApplication::translate("Ferrow", "Error: %1").arg(failure_.shown(nullptr));
        }
        return {};
    }
    bool operator==(const BlocklistUpdateActivity&) const = default;

private:
    BlocklistUpdateActivity(Kind kind, double progress, FailureReason failure)
        : kind_(kind), progress_(progress), failure_(std::move(failure)) {}

    Kind kind_;
    double progress_;
    FailureReason failure_;
};

}  // namespace ferrow::app
