/*
 * Shows the passkey question in a QML window and brings the user's choice back through a callback.
 * show() loads the window and attaches a receiver as its child; the receiver turns the window's
 * signals into at most one answer, while the returned handle can close the dialog silently. The
 * prompt and the handle hold guarded pointers, because the window deletes itself later, from the
 * event loop. The QML engine is made at the first show() and kept for later ones.
 */
#include "app/ui/devices/QuickPasskeyPrompt.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QVariantMap>

#include "app/core/foundation/Localizer.h"

namespace ferrow::app {

namespace {

// Takes the dialog window's answer and hands it on once; the window goes
// with it. A dialog closed through its handle answers nothing.
class PasskeyDialogAnswer : public QObject {
    Q_OBJECT
public:
    PasskeyDialogAnswer(QQuickWindow* window, PasskeyPrompt::Answer answer)
        : QObject(window), window_(window), answer_(std::move(answer)) {
        // The signals are declared in QML and unknown to QQuickWindow at compile time, so they are
        // connected by name.
        connect(window, SIGNAL(answered(int)), this, SLOT(chosen(int)));
        connect(window, SIGNAL(canceled()), this, SLOT(declined()));
    }

    void dismiss() {
        // Dropped before the window closes, so a cancel signal raised by closing it finds no
        // callback to run.
        answer_ = nullptr;
        window_->setProperty("finished", true);
        window_->close();
        window_->deleteLater();
    }

private slots:
    void chosen(int choice) { finish(choice); }
    void declined() { finish(std::nullopt); }

private:
    void finish(std::optional<int> choice) {
        // Taken out of the member first: a second signal before the window is gone finds it empty
        // and answers nothing.
        PasskeyPrompt::Answer answer = std::exchange(answer_, nullptr);
        // Deferred, because this runs inside a signal of that same window.
        window_->deleteLater();
        if (answer) answer(choice);
    }

    QQuickWindow* window_;
    PasskeyPrompt::Answer answer_;
};

class QuickDialog : public PasskeyPrompt::Dialog {
public:
    explicit QuickDialog(PasskeyDialogAnswer* receiver) : receiver_(receiver) {}

    void close() override {
        if (PasskeyDialogAnswer* receiver = receiver_.data()) {
            // Cleared first, so a second close() does nothing; the pointer is also null once the
            // window has been deleted.
            receiver_.clear();
            receiver->dismiss();
        }
    }

private:
    QPointer<PasskeyDialogAnswer> receiver_;
};

}  // namespace

QuickPasskeyPrompt::QuickPasskeyPrompt(const Localizer* localizer, platform::Logger logger)
    : localizer_(localizer), logger_(std::move(logger)) {}

QuickPasskeyPrompt::~QuickPasskeyPrompt() {
    // The window's QML objects depend on the engine, so they go before it.
    delete window_.data();
    engine_.reset();
}

std::unique_ptr<PasskeyPrompt::Dialog> QuickPasskeyPrompt::show(const Request& request, Answer answer) {
    // Still set for a dialog already answered but not yet deleted; dismissing that one again is
    // harmless.
    if (window_) {
        // One dialog at a time: an older one goes without an answer.
        if (auto* older = window_->findChild<PasskeyDialogAnswer*>(QString(), Qt::FindDirectChildrenOnly)) {
            older->dismiss();
        }
        window_.clear();
    }
    if (!engine_) {
        engine_ = std::make_unique<QQmlEngine>();
        engine_->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
    QQmlComponent component(engine_.get(), QUrl(QStringLiteral("qrc:/qt/qml/Ferrow/PasskeyDialog.qml")));
    const QString text = localizer_ ? localizer_->localized(request.message) : request.message;
    // "%1" is looked for first, since arg() warns when there is no placeholder. With account
    // "ann", "Sign in as %1" becomes "Sign in as ann".
    const QVariantMap properties{
        {QStringLiteral("message"), text.contains(QLatin1String("%1")) ? text.arg(request.accountName) : text},
        {QStringLiteral("choices"), request.kind == Request::Kind::choose ? request.choices : QStringList()}};
    // Not asked for an object when it failed to load (Qt 6.4 crashes on that).
    QObject* object = component.isReady() ? component.createWithInitialProperties(properties) : nullptr;
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (!window) {
        // No dialog, no confirmation: the ceremony ends as if the user declined.
        logger_.error("The passkey dialog could not be loaded: %s", qPrintable(component.errorString()));
        delete object;
        // Runs before show() returns, so callers must be ready for an immediate answer. They still
        // get a handle, whose close() does nothing.
        answer(std::nullopt);
        return std::make_unique<QuickDialog>(nullptr);
    }
    window_ = window;
    auto* receiver = new PasskeyDialogAnswer(window, std::move(answer));
    window->show();
    window->requestActivate();
    return std::make_unique<QuickDialog>(receiver);
}

}  // namespace ferrow::app

#include "QuickPasskeyPrompt.moc"
