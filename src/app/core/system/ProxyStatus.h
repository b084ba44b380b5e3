#pragma once

#include <QString>

namespace ferrow::app {

// The state of DNS protection: active (the DNS-proxy configuration is on),
// paused (off for a trusted network), disabled, or error with the text of
// the last failed attempt to switch it on.
class ProxyStatus {
public:
    enum class Kind { active, paused, disabled, error };

    ProxyStatus() = default;
    ProxyStatus(Kind kind) : kind_(kind) {}
    static ProxyStatus error(QString text) {
        ProxyStatus status(Kind::error);
        status.errorText_ = std::move(text);
        return status;
    }

    Kind kind() const { return kind_; }
    const QString& errorText() const { return errorText_; }
    // The case name; for error followed by its text in parentheses.
    QString logText() const {
        switch (kind_) {
            case Kind::active: return QStringLiteral("active");
            case Kind::paused: return QStringLiteral("paused");
            case Kind::disabled: return QStringLiteral("disabled");
            case Kind::error: return QStringLiteral("error(%1)").arg(errorText_);
        }
        return {};
    }

    bool operator==(const ProxyStatus&) const = default;

private:
    Kind kind_ = Kind::disabled;
    QString errorText_;
};

}  // namespace ferrow::app
