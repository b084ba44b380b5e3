/*
 * Sends notifications as asynchronous D-Bus calls and maps the server's signals back to the
 * caller's identifiers. add() goes through withCapabilities(), which asks the server while
 * capabilities_ is empty, and then notify() builds the call. The id in the reply is recorded in
 * shown_ and shownIds_, which must be changed together; the two signal slots look the id up there
 * and drop the entry. Throughout, an empty error string means success.
 */
#include "app/linux/DbusNotificationSink.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

namespace ferrow::app {

DbusNotificationSink::DbusNotificationSink(QDBusConnection bus, platform::Logger logger, QObject* parent)
    : NotificationSink(parent), bus_(std::move(bus)), logger_(std::move(logger)) {
    bus_.connect(QString::fromLatin1(service), QString::fromLatin1(path), QString::fromLatin1(interface),
                 QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
    bus_.connect(QString::fromLatin1(service), QString::fromLatin1(path), QString::fromLatin1(interface),
                 QStringLiteral("NotificationClosed"), this, SLOT(onNotificationClosed(uint, uint)));
}

QString DbusNotificationSink::errorText(const QDBusError& error) {
    // No service of that name on the bus: no notification server at all.
    if (error.type() == QDBusError::ServiceUnknown) return QString::fromLatin1(noServerError);
    // Falling back to the error's name keeps a failure without a message from looking like success
    // to the callbacks.
    return error.message().isEmpty() ? error.name() : error.message();
}

QString DbusNotificationSink::escapeMarkup(const QString& text) {
    QString escaped;
    escaped.reserve(text.size());
    // One pass over the input keeps the ampersand of an inserted entity from being escaped a
    // second time, as successive replacements could do.
    for (QChar c : text) {
        if (c == u'&') escaped += QStringLiteral("&amp;");
        else if (c == u'<') escaped += QStringLiteral("&lt;");
        else if (c == u'>') escaped += QStringLiteral("&gt;");
        else escaped += c;
    }
    return escaped;
}

void DbusNotificationSink::withCapabilities(std::function<void(const QString& error)> next) {
    // With a cached answer `next` runs before this method returns; otherwise it runs later from
    // the event loop. Callers must cope with both.
    if (capabilities_) {
        next({});
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                                      QString::fromLatin1(interface),
                                                      QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    QPointer<DbusNotificationSink> self(this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [self, watcher, next] {
        watcher->deleteLater();
        QDBusPendingReply<QStringList> reply = *watcher;
        if (!self) return;
        // A failed call leaves capabilities_ empty, so the next add() asks the server again.
        if (reply.isError()) {
            next(errorText(reply.error()));
            return;
        }
        self->capabilities_ = reply.value();
        next({});
    });
}

void DbusNotificationSink::requestAuthorization(AuthorizationHandler handler) {
    capabilities_.reset();  // ask the server again
    withCapabilities([handler](const QString& error) {
        if (handler) handler(error.isEmpty(), error);
    });
}

// Replaces the whole list. notify() reads it when sending, so a category must be set before a
// notification that uses it, or that one is shown without actions.
void DbusNotificationSink::setCategories(const QList<NotificationCategory>& categories) { categories_ = categories; }

void DbusNotificationSink::add(const NotificationRequest& request, Completion completion) {
    QPointer<DbusNotificationSink> self(this);
    withCapabilities([self, request, completion](const QString& error) {
        if (!self) return;
        if (!error.isEmpty()) {
            if (completion) completion(error);
            return;
        }
        self->notify(request, completion);
    });
}

void DbusNotificationSink::notify(const NotificationRequest& request, Completion completion) {
    QStringList actions;
    if (!request.category.isEmpty()) {
        for (const NotificationCategory& category : categories_) {
            if (category.identifier != request.category) continue;
            for (const NotificationCategory::Action& action : category.actions) {
                // Notify takes actions as a flat list of pairs, identifier first and label second,
                // so two actions plus the default one make six entries. The default action has an
                // empty label.
                actions << action.identifier << action.title;
            }
            actions << QString::fromLatin1(defaultAction) << QString();
        }
    }
    // capabilities_ is dereferenced without a test, so notify() may be reached only after
    // withCapabilities() has reported no error.
    const bool markup = capabilities_->contains(QStringLiteral("body-markup"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("ferrow"));
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                                      QString::fromLatin1(interface), QStringLiteral("Notify"));
    // The order and the D-Bus types of these arguments are fixed by the interface. A replaced id
    // of 0 asks for a new notification, and a timeout of -1 leaves the expiry to the server.
    call << QStringLiteral("Ferrow") << shownIds_.value(request.identifier, 0) << QString() << request.title
         << (markup ? escapeMarkup(request.body) : request.body) << actions << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    QPointer<DbusNotificationSink> self(this);
    // Copied, because the caller's request may be gone when the reply arrives.
    const Shown shown{request.identifier, request.category};
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [self, watcher, shown, completion] {
        watcher->deleteLater();
        QDBusPendingReply<uint> reply = *watcher;
        if (!self) return;
        if (reply.isError()) {
            if (completion) completion(errorText(reply.error()));
            return;
        }
        // A notification without a category is not recorded, so its signals are ignored and a
        // later repeat does not find its id to replace.
        if (!shown.category.isEmpty()) {
            self->shown_.insert(reply.value(), shown);
            self->shownIds_.insert(shown.identifier, reply.value());
        }
        if (completion) completion({});
    });
}

void DbusNotificationSink::onActionInvoked(uint id, const QString& action) {
    auto it = shown_.find(id);
    if (it == shown_.end()) return;  // not ours, or answered already
    // Copied before erase() invalidates the entry. Both maps are cleaned before the signal is
    // emitted, so a slot that calls add() again finds them up to date.
    const Shown shown = it.value();
    shown_.erase(it);
    shownIds_.remove(shown.identifier);
    emit actionInvoked(shown.identifier, shown.category, action);
}

void DbusNotificationSink::onNotificationClosed(uint id, uint) {
    auto it = shown_.find(id);
    // An unknown id is normal here, for example when a notification closes after its action was
    // already handled.
    if (it == shown_.end()) return;
    shownIds_.remove(it.value().identifier);
    shown_.erase(it);
}

}  // namespace ferrow::app
