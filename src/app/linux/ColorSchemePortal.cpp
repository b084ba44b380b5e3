/*
 * Keeps the desktop's colour scheme in scheme_, fed by one asynchronous read and by a D-Bus
 * signal. start() subscribes and calls readAll(), which falls back to readOne(). Their answers and
 * settingChanged() all end in take(), which decides whether a value counts, stores it and emits
 * colorSchemeChanged().
 */
#include "app/linux/ColorSchemePortal.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMap>

namespace ferrow::app {

namespace {

using Namespaces = QMap<QString, QVariantMap>;

QString text(const char* latin1) { return QString::fromLatin1(latin1); }

QDBusMessage settingsCall(const char* method) {
    return QDBusMessage::createMethodCall(text(ColorSchemePortal::service), text(ColorSchemePortal::path),
                                          text(ColorSchemePortal::interface), text(method));
}

const char* name(ColorScheme scheme) {
    switch (scheme) {
        case ColorScheme::preferDark: return "dark";
        case ColorScheme::preferLight: return "light";
        case ColorScheme::noPreference: break;
    }
    return "no preference";
}

}  // namespace

ColorSchemePortal::ColorSchemePortal(QDBusConnection bus, platform::Logger logger, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), logger_(std::move(logger)) {
    // QtDBus can convert the nested map that ReadAll returns only once its type is registered, so
    // this must come before the first reply is read.
    qDBusRegisterMetaType<Namespaces>();
}

void ColorSchemePortal::start() {
    // A disconnected bus leaves started_ false, so a later call can still start; after that,
    // further calls do nothing.
    if (started_ || !bus_.isConnected()) return;
    started_ = true;
    // Subscribed before reading, so no change falls between the two.
    if (!bus_.connect(text(service), text(path), text(interface), QStringLiteral("SettingChanged"), this,
                      SLOT(settingChanged(QDBusMessage)))) {
        // A failed subscription does not stop the start: the current value is still read once
        // below.
        logger_.warning("Changes of the desktop's colour scheme are not followed: %s",
                        qPrintable(bus_.lastError().message()));
    }
    readAll();
}

void ColorSchemePortal::readAll() {
    QDBusMessage call = settingsCall("ReadAll");
    call.setArguments({QStringList{text(appearanceNamespace)}});
    // The watcher is a child of this object, which is also the context of the connection, so the
    // callback cannot run after this object is destroyed.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        QDBusPendingReply<Namespaces> reply = *done;
        if (reply.isError()) {
            // Only a missing method leads to a second try with Read. Other errors are logged and
            // leave scheme_ as it is.
            if (reply.error().type() == QDBusError::UnknownMethod) {
                readOne();
            } else {
                logger_.info("No colour scheme from the desktop portal: %s", qPrintable(reply.error().message()));
            }
            return;
        }
        const QVariantMap appearance = reply.value().value(text(appearanceNamespace));
        // value() gives an empty map when the namespace is absent, so this one test covers a
        // missing namespace and a missing key.
        if (!appearance.contains(text(colorSchemeKey))) {
            logger_.info("The desktop portal has no colour scheme");
            return;
        }
        take(appearance.value(text(colorSchemeKey)), false);
    });
}

void ColorSchemePortal::readOne() {
    QDBusMessage call = settingsCall("Read");
    call.setArguments({text(appearanceNamespace), text(colorSchemeKey)});
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        QDBusPendingReply<QDBusVariant> reply = *done;
        if (reply.isError()) {
            logger_.info("No colour scheme from the desktop portal: %s", qPrintable(reply.error().message()));
            return;
        }
        take(reply.argumentAt(0), false);
    });
}

void ColorSchemePortal::settingChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    // The signal also carries other settings, which are dropped here. The size is tested first
    // because the indexes below need three arguments.
    if (arguments.size() != 3 || arguments[0].toString() != text(appearanceNamespace) ||
        arguments[1].toString() != text(colorSchemeKey)) {
        return;
    }
    // Set before take() examines the value, so a late answer to the first read is ignored whatever
    // the change contained.
    changeSeen_ = true;
    take(arguments[2], true);
}

void ColorSchemePortal::take(const QVariant& value, bool announced) {
    // A change that arrived first is newer than the answer to the first read.
    if (!announced && changeSeen_) return;
    const std::optional<ColorScheme> scheme = fromPortalValue(value);
    if (!scheme) {
        logger_.warning("The desktop portal's colour scheme is not a number (%s)", value.typeName());
        return;
    }
    // scheme_ starts empty, so the first usable value counts as a change even when it is
    // noPreference; repeats of the same scheme emit nothing.
    if (scheme_ == scheme) return;
    scheme_ = scheme;
    logger_.info("Desktop colour scheme%s: %s", announced ? " changed" : "", name(*scheme));
    emit colorSchemeChanged();
}

// A number 1 inside two variants is unwrapped twice and gives preferDark. The loop stops after
// four layers, and a value still wrapped then ends as nullopt in the type switch.
std::optional<ColorScheme> ColorSchemePortal::fromPortalValue(const QVariant& value) {
    QVariant inner = value;
    // Read answers the value wrapped in one variant more than the signal.
    for (int depth = 0; depth < 4 && inner.userType() == qMetaTypeId<QDBusVariant>(); ++depth) {
        inner = inner.value<QDBusVariant>().variant();
    }
    switch (inner.userType()) {
        case QMetaType::UChar:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong: break;
        default: return std::nullopt;
    }
    // Numbers other than 1 and 2, such as 0 or 7, mean noPreference and are not treated as an
    // error.
    switch (inner.toLongLong()) {
        case 1: return ColorScheme::preferDark;
        case 2: return ColorScheme::preferLight;
        default: return ColorScheme::noPreference;
    }
}

}  // namespace ferrow::app
