#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <variant>

namespace ferrow::app {

// The error of the extension and network-configuration control: a failure
// passed on as it came (with its code), the cancellation of the waiting
// task, or one of the extension manager's own cases. The description is the
// user-facing text.
class ControlError {
public:
    enum class Kind { failed, cancelled, unknownResult, alreadyInstalling, notInInstallFolder };

    static ControlError failed(QString description, int64_t code = 0) { return {Kind::failed, code, std::move(description)}; }
    static ControlError cancelled() { return {Kind::cancelled, 0, QStringLiteral("The operation was cancelled.")}; }
    static ControlError unknownResult(int64_t value) {
        return {Kind::unknownResult, value, QStringLiteral("Unknown extension result: %1").arg(value)};
    }
    static ControlError alreadyInstalling() {
        return {Kind::alreadyInstalling, 0, QStringLiteral("Extension installation already in progress")};
    }
    static ControlError notInInstallFolder(const QString& folder) {
        return {Kind::notInInstallFolder, 0,
                QStringLiteral("Ferrow must run from its install folder (%1) to install its system extensions").arg(folder)};
    }

    Kind kind() const { return kind_; }
    // The failure's code, or the unknown result's value.
    int64_t code() const { return code_; }
    const QString& description() const { return description_; }

    bool operator==(const ControlError&) const = default;

private:
    ControlError(Kind kind, int64_t code, QString description)
        : kind_(kind), code_(code), description_(std::move(description)) {}

    Kind kind_;
    int64_t code_;
    QString description_;
};

// Completion of an operation without a value: nothing, or the error.
using ControlCompletion = std::function<void(std::optional<ControlError>)>;

// A value or the error.
template <typename T>
class ControlResult {
public:
    ControlResult(T value) : outcome_(std::in_place_index<0>, std::move(value)) {}
    ControlResult(ControlError error) : outcome_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return outcome_.index() == 0; }
    const T& value() const { return std::get<0>(outcome_); }
    const ControlError& error() const { return std::get<1>(outcome_); }

private:
    std::variant<T, ControlError> outcome_;
};

}  // namespace ferrow::app
