#pragma once

#include <QString>

namespace ferrow::app {

// The status of one system extension, in declaration order: error (with the
// text to show), unknown, notInstalled, pendingApproval, installed, running.
class ExtensionStatus {
public:
    enum class Kind { error, unknown, notInstalled, pendingApproval, installed, running };
    static constexpr const char* notRunningText = QT_TRANSLATE_NOOP("Ferrow", "The DNS proxy is not running");
    static constexpr const char* notAnsweringText = QT_TRANSLATE_NOOP("Ferrow", "The DNS proxy is not answering");

    ExtensionStatus() = default;
    ExtensionStatus(Kind kind) : kind_(kind) {}
    static ExtensionStatus error(QString text) {
        ExtensionStatus status(Kind::error);
        status.errorText_ = std::move(text);
        return status;
    }
    // The DNS proxy activated with its configuration on, its process not
    // running: an error with its own text.
    static ExtensionStatus notRunning() { return error(QString::fromLatin1(notRunningText)); }
    bool isNotRunning() const { return kind_ == Kind::error && errorText_ == QLatin1String(notRunningText); }
    // Its process runs (its unit says so, or it is found) but has stopped
    // renewing its status file: frozen or stuck.
    static ExtensionStatus notAnswering() { return error(QString::fromLatin1(notAnsweringText)); }
    bool isNotAnswering() const { return kind_ == Kind::error && errorText_ == QLatin1String(notAnsweringText); }
    // Running, not running or not answering: what the process says, followed
    // without a check while the proxy's configuration is on.
    bool followsProcess() const { return kind_ == Kind::running || isNotRunning() || isNotAnswering(); }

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
