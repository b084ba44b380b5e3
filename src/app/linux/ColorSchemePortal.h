#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <optional>

#include "app/core/foundation/ColorScheme.h"
#include "platform/Logger.h"

namespace ferrow::app {

// The desktop's colour scheme through the XDG desktop portal
// (org.freedesktop.portal.Desktop, interface org.freedesktop.portal.Settings,
// namespace org.freedesktop.appearance, key color-scheme): start() reads it
// without blocking (ReadAll; Read where the portal has no ReadAll) and
// follows SettingChanged from then on. Unknown until the first answer and
// without a portal. A change announced before the first read's answer wins
// over that answer. Main thread.
class ColorSchemePortal : public QObject {
    Q_OBJECT
public:
    static constexpr const char* service = "org.freedesktop.portal.Desktop";
    static constexpr const char* path = "/org/freedesktop/portal/desktop";
    static constexpr const char* interface = "org.freedesktop.portal.Settings";
    static constexpr const char* appearanceNamespace = "org.freedesktop.appearance";
    static constexpr const char* colorSchemeKey = "color-scheme";

    // `bus` is the session bus in the application, a private one in tests.
    ColorSchemePortal(QDBusConnection bus, platform::Logger logger, QObject* parent = nullptr);

    void start();
    std::optional<ColorScheme> colorScheme() const { return scheme_; }

    // The scheme a portal value stands for (variants unwrapped); none when
    // the value is not a number.
    static std::optional<ColorScheme> fromPortalValue(const QVariant& value);

signals:
    void colorSchemeChanged();

private slots:
    // SettingChanged(namespace, key, value).
    void settingChanged(const QDBusMessage& message);

private:
    void readAll();
    void readOne();
    // `announced`: from SettingChanged, else the answer to the first read.
    void take(const QVariant& value, bool announced);

    QDBusConnection bus_;
    platform::Logger logger_;
    std::optional<ColorScheme> scheme_;
    bool changeSeen_ = false;
    bool started_ = false;
};

}  // namespace ferrow::app
