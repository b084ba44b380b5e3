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
    // Marks a starting `running` (not shown).
    static constexpr const char* startingText = "starting";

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
    // Running, its process (re)started and not answering yet, within the
    // grace a start is given: protection counts it as running, the surfaces
    // that can say so say it is starting.
    static ExtensionStatus starting() {
        ExtensionStatus status(Kind::running);
        status.errorText_ = QString::fromLatin1(startingText);
        return status;
    }
    bool isStarting() const { return kind_ == Kind::running && errorText_ == QLatin1String(startingText); }
    // Running, not running or not answering: what the process says, followed
    // without a check while the proxy's configuration is on.
    bool followsProcess() const { return kind_ == Kind::running || isNotRunning() || isNotAnswering(); }

    Kind kind() const { return kind_; }
    // An error's text (empty for the other kinds but a starting `running`).
    const QString& errorText() const { return errorText_; }
    // The case name; for error followed by its quoted text, for a starting
    // one "running(starting)".
    QString logText() const;

    bool operator==(const ExtensionStatus&) const = default;

private:
    Kind kind_ = Kind::unknown;
    QString errorText_;
};

}  // namespace ferrow::app
