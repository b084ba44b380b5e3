#pragma once

#include <QString>

namespace ferrow::app {

// The status of one system extension, in declaration order: error (with the
// text to show), unknown, notInstalled, pendingApproval, installed, running.
class ExtensionStatus {
public:
    enum class Kind { error, unknown, notInstalled, pendingApproval, installed, running };

    ExtensionStatus() = default;
    ExtensionStatus(Kind kind) : kind_(kind) {}
    static ExtensionStatus error(QString text) {
        ExtensionStatus status(Kind::error);
        status.errorText_ = std::move(text);
        return status;
    }

    Kind kind() const { return kind_; }
    const QString& errorText() const { return errorText_; }
    // The case name; for error followed by its quoted text.
    QString logText() const;

    bool operator==(const ExtensionStatus&) const = default;

private:
    Kind kind_ = Kind::unknown;
    QString errorText_;
};

}  // namespace ferrow::app
