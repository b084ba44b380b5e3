/*
 * Pairs a failure kind with a text. The constructor from these parts is private, so a new error
 * comes from a named factory, and only scriptExecutionFailed takes a text; the others leave it
 * empty.
 */
#pragma once

#include <QString>

namespace ferrow::app {

// The error of the administrator-authorised operations; its description is
// the user-facing text.
class AdminError {
public:
    enum class Kind { scriptExecutionFailed, userCancelled, encodingFailed, notAuthorized };

    static AdminError scriptExecutionFailed(QString text) { return {Kind::scriptExecutionFailed, std::move(text)}; }
    static AdminError userCancelled() { return {Kind::userCancelled, {}}; }
    static AdminError encodingFailed() { return {Kind::encodingFailed, {}}; }
    static AdminError notAuthorized() { return {Kind::notAuthorized, {}}; }

    Kind kind() const { return kind_; }
    const QString& text() const { return text_; }
    QString description() const;

    // Compares kind and text, so two script failures with different texts are unequal.
    bool operator==(const AdminError&) const = default;

private:
    AdminError(Kind kind, QString text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    QString text_;
};

}  // namespace ferrow::app
