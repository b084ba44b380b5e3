/*
 * Runs the account page as a stack of destinations, each with an entry number, and keeps the one
 * form or parental model that belongs to the top entry. Pushes and pops end in stackMoved, which
 * replaces that model, announces the stack and settles the sign-up step. Callbacks from the page
 * and from the forms meet in route, which checks the entry number before it moves the stack. Deep
 * links and changes of the sign-in state move the same stack. signUp_ remembers across pages that
 * a registration has led to a sign-in.
 */
#include "app/core/account/AccountScreenModel.h"

#include "app/core/account/AccountForm.h"
#include "app/core/account/AccountService.h"
#include "app/core/account/ForgotPasswordForm.h"
#include "app/core/account/RegistrationForm.h"
#include "app/core/account/ResetPasswordForm.h"
#include "app/core/account/SignInForm.h"
#include "app/core/account/VerifyEmailForm.h"
#include "app/core/devices/DeviceManagementModel.h"
#include "app/core/devices/PasskeyManagementModel.h"
#include "app/core/devices/PasskeySetupPromotionManager.h"
#include "app/core/devices/PasskeySetupPromptForm.h"
#include "app/core/devices/RemoveDeviceForm.h"
#include "app/core/devices/RenameDeviceForm.h"
#include "app/core/devices/RenamePasskeyForm.h"
#include "app/core/foundation/TaskScope.h"
#include "app/core/parental/DaemonParentalLockManager.h"
#include "app/core/parental/ParentalLockActions.h"
#include "app/core/parental/PinChangeModel.h"
#include "app/core/parental/PinRemovalModel.h"
#include "app/core/parental/PinSetupModel.h"
#include "app/core/parental/UserAccountSettings.h"
#include "app/core/shell/DeepLinkRouter.h"

namespace ferrow::app {

using Kind = AccountSubDestination::Kind;

namespace {

// Renaming and removing are left out, as those pages need an item and a name that a bare kind
// cannot give; open ignores their names.
std::optional<Kind> kindNamed(const QString& name) {
    static const Kind plain[] = {Kind::login,          Kind::registration,     Kind::forgotPassword,
                                 Kind::verifyEmail,    Kind::parentalControls, Kind::setupPIN,
                                 Kind::changePIN,      Kind::disablePIN,       Kind::deviceManagement,
                                 Kind::passkeySetupPrompt, Kind::passkeyManagement, Kind::resetPassword};
    for (Kind kind : plain)
        if (AccountSubDestination::of(kind).kindName() == name) return kind;
    return std::nullopt;
}

}  // namespace

AccountScreenModel::AccountScreenModel(Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      lastAuthState_(services_.account.authState()),
      tasks_(std::make_unique<TaskScope>()) {
    // Settings handed in are borrowed; without them the model makes and owns its own, so
    // userSettings_ is set from here on.
    userSettings_ = services_.userSettings;
    if (!userSettings_) {
        ownUserSettings_ = std::make_unique<UserAccountSettings>(services_.logger);
        userSettings_ = ownUserSettings_.get();
    }
    connect(&services_.account, &AccountService::authStateChanged, this, [this] {
        // The signal brings no earlier state, so the last one is kept here. It is replaced before
        // anything is emitted, which lets a nested change compare with the right value.
        const AuthState previous = lastAuthState_;
        lastAuthState_ = services_.account.authState();
        if (previous.kind != lastAuthState_.kind) emit rootContentChanged();
        handleAuthStateChange(previous, lastAuthState_);
    });
    connect(&services_.router, &DeepLinkRouter::pendingDestinationChanged, this,
            &AccountScreenModel::handlePendingDeepLink);
}

// Both are children of this object, but QObject would delete them only after the members are
// destroyed. Deleting them here lets them go while services_ and the task scope they refer to
// still exist.
AccountScreenModel::~AccountScreenModel() {
    if (form_) delete form_.data();
    if (parental_) delete parental_.data();
}

QString AccountScreenModel::rootContent() const {
    switch (services_.account.authState().kind) {
    case AuthState::Kind::signedIn: return QStringLiteral("signedIn");
    case AuthState::Kind::unknown: return QStringLiteral("reconnecting");
    case AuthState::Kind::signedOut: return QStringLiteral("signedOut");
    }
    return QStringLiteral("signedOut");
}

// Gives nothing at the root, where the stack is empty.
std::optional<AccountSubDestination> AccountScreenModel::top() const {
    const QVariant current = navigation_.current();
    if (!current.isValid()) return std::nullopt;
    return AccountSubDestination::fromVariant(current);
}

QVariant AccountScreenModel::topVariant() const { return navigation_.current(); }

QString AccountScreenModel::topKind() const {
    const auto destination = top();
    return destination ? destination->kindName() : QString();
}

// Runs from the bottom page to the top one; a value that does not convert to a destination is
// skipped.
std::vector<AccountSubDestination> AccountScreenModel::stack() const {
    std::vector<AccountSubDestination> values;
    for (const QVariant& value : navigation_.navigationPath())
        if (auto destination = AccountSubDestination::fromVariant(value)) values.push_back(*destination);
    return values;
}

// At most one of the two is set, since rebuildForm builds a parental model only when the
// destination has no form.
QObject* AccountScreenModel::formObject() const {
    return form_ ? static_cast<QObject*>(form_.data()) : parental_.data();
}

// The link goes first: a verification link puts its page, with the code filled in, on top, and the
// second call then finds it there and adds no other.
void AccountScreenModel::appear() {
    handlePendingDeepLink();
    openVerificationIfNeeded();
}

// Leaving the page normally empties the stack. The exceptions come first, because navigateToRoot
// would discard the form that a sign-up still depends on.
void AccountScreenModel::disappear() {
    const std::optional<AccountSubDestination> onTop = top();
    // A sign-up under way (the window turns to the home page as it signs
    // in) hands off to its passkey offer itself.
    if (auto* registration = qobject_cast<RegistrationForm*>(form_.data()); registration && registration->isUnderWay()) {
        return;
    }
    // A sign-up waiting for its passkey offer (that page has no way back) or
    // its verification goes on there.
    if (onTop && (onTop->kind == Kind::passkeySetupPrompt || (signUp_ && onTop->kind == Kind::verifyEmail))) {
        // The step already stands alone, so it keeps its entry and its form.
        if (depth() == 1) return;
        // Login, registration and passkey offer shrink to the passkey offer alone. Both lists are
        // emptied directly and only push calls stackMoved, so no listener sees an empty stack in
        // between. The page gets a new entry number and with it a new form.
        entries_.clear();
        navigation_.setNavigationPath({});
        push(*onTop);
        return;
    }
    navigateToRoot();
}

// entries_ runs in parallel with the navigation path and must grow and shrink with it. Numbers
// count upwards and are not handed out again, so the same kind of page opened twice can be told
// apart.
void AccountScreenModel::push(const AccountSubDestination& destination) {
    entries_.push_back(nextEntry_++);
    navigation_.push(destination.toVariant());
    stackMoved();
}

void AccountScreenModel::navigate(const AccountSubDestination& destination) {
    // The main page is the empty stack itself and is reached by going back, not by a push.
    if (destination.kind == Kind::main) return;
    push(destination);
}

void AccountScreenModel::open(const QString& kind) {
    const std::optional<Kind> known = kindNamed(kind);
    if (!known) return;
    navigate(AccountSubDestination::of(*known));
}

void AccountScreenModel::openResetPassword(const QString& token) { navigate(AccountSubDestination::resetPassword(token)); }

void AccountScreenModel::navigateBack() {
    if (entries_.empty()) return;
    entries_.pop_back();
    navigation_.pop();
    stackMoved();
}

// An empty stack returns early, so neither stackChanged nor the sign-up update runs then.
void AccountScreenModel::navigateToRoot() {
    if (entries_.empty()) return;
    entries_.clear();
    navigation_.popToRoot();
    stackMoved();
}

// The form is replaced before stackChanged, so a listener that reads formObject gets the one for
// the new page. The sign-up step comes last because it depends on both the form and the stack.
void AccountScreenModel::stackMoved() {
    rebuildForm();
    emit stackChanged();
    updateSignUpStep();
}

bool AccountScreenModel::stackHolds(Kind kind) const {
    for (const AccountSubDestination& destination : stack())
        if (destination.kind == kind) return true;
    return false;
}

QString AccountScreenModel::signUpStep() const {
    // A registration whose request runs counts before signUp_ is set, which happens only once the
    // sign-in arrives.
    if (auto* registration = qobject_cast<RegistrationForm*>(form_.data()); registration && registration->isUnderWay()) {
        return QStringLiteral("registration");
    }
    if (!signUp_) return {};
    // The uppermost of the steps is where the sign-up stands.
    const std::vector<AccountSubDestination> entries = stack();
    // With registration, passkey offer and verification stacked in that order, the search from the
    // top gives "verifyEmail".
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->kind == Kind::passkeySetupPrompt) return QStringLiteral("passkeySetupPrompt");
        if (it->kind == Kind::verifyEmail) return QStringLiteral("verifyEmail");
    }
    return {};
}

void AccountScreenModel::updateSignUpStep() {
    // The steps are over once none of them is left on the stack.
    if (signUp_ && !stackHolds(Kind::registration) && !stackHolds(Kind::passkeySetupPrompt) &&
        !stackHolds(Kind::verifyEmail)) {
        signUp_ = false;
    }
    // Read after signUp_ is settled above, since the step depends on that flag.
    const QString step = signUpStep();
    if (step == signUpStep_) return;
    signUpStep_ = step;
    emit signUpStepChanged();
}

void AccountScreenModel::rebuildForm() {
    const int entry = topEntry();
    // The same entry is still on top, so its form stays, along with whatever it holds.
    if ((form_ || parental_) && formEntry_ == entry) return;
    // Their own callbacks may be running: they go once those have returned.
    if (form_) {
        // Deletion is deferred, so a delayed success may still fire before it; with an empty
        // callback it does nothing.
        form_->setOnSuccess({});
        form_->deleteLater();
    }
    if (parental_) {
        // Cuts the succeeded signal for the same reason: the model lives on until the event loop
        // deletes it.
        parental_->disconnect(this);
        parental_->deleteLater();
    }
    form_ = nullptr;
    parental_ = nullptr;
    formEntry_ = entry;
    if (const auto destination = top()) {
        form_ = buildForm(*destination, entry);
        if (!form_) parental_ = buildParentalModel(*destination, entry);
    }
}

// Returns null for the parental kinds and for main, which tells rebuildForm to try
// buildParentalModel.
AccountForm* AccountScreenModel::buildForm(const AccountSubDestination& destination, int entry) {
    AccountFormContext context{services_.account, services_.scheduler,  services_.localizer,
                               *tasks_,           services_.logger,     services_.devices,
                               services_.notifications, services_.promotion};
    AccountForm* form = nullptr;
    switch (destination.kind) {
    case Kind::login: form = new SignInForm(context, this); break;
    case Kind::registration: form = new RegistrationForm(context, this); break;
    case Kind::forgotPassword: form = new ForgotPasswordForm(context, this); break;
    case Kind::resetPassword: form = new ResetPasswordForm(context, destination.token, this); break;
    case Kind::verifyEmail: form = new VerifyEmailForm(context, destination.prefillCode, this); break;
    case Kind::renameDevice: form = new RenameDeviceForm(context, destination.itemId, destination.name, this); break;
    case Kind::deviceManagement: form = new DeviceManagementModel(context, this); break;
    case Kind::removeDevice:
        form = new RemoveDeviceForm(context, destination.itemId, destination.name, destination.isCurrent, this);
        break;
    case Kind::passkeyManagement: form = new PasskeyManagementModel(context, this); break;
    case Kind::renamePasskey: form = new RenamePasskeyForm(context, destination.itemId, destination.name, this); break;
    case Kind::passkeySetupPrompt: form = new PasskeySetupPromptForm(context, this); break;
    default: return nullptr;
    }
    // A registration starts and ends its request without moving the stack, so its own state
    // changes have to refresh the sign-up step.
    if (destination.kind == Kind::registration) {
        connect(form, &AccountForm::stateChanged, this, &AccountScreenModel::updateSignUpStep);
    }
    const QString handOff = destination.kind == Kind::passkeySetupPrompt ? QStringLiteral("onComplete")
                                                                         : QStringLiteral("onSuccess");
    // The entry number is captured by value. If the hand-off comes when another page is on top,
    // route refuses it.
    form->setOnSuccess([this, entry, handOff] { route(entry, handOff); });
    // These begin their work only now, with the hand-off already in place.
    if (auto* verify = qobject_cast<VerifyEmailForm*>(form)) verify->appear();
    if (auto* devices = qobject_cast<DeviceManagementModel*>(form)) devices->load();
    if (auto* passkeys = qobject_cast<PasskeyManagementModel*>(form)) passkeys->load();
    return form;
}

QObject* AccountScreenModel::buildParentalModel(const AccountSubDestination& destination, int entry) {
    DaemonParentalLockManager* lock = services_.parentalLock;
    // Without a lock manager the page has no model, and formObject gives null.
    if (!lock) return nullptr;
    // Each PIN model reports success through the same route call as an account form, bound to its
    // entry.
    auto done = [this, entry] { route(entry, QStringLiteral("onSuccess")); };
    switch (destination.kind) {
    case Kind::parentalControls: {
        // Settings installed since the last visit count.
        userSettings_->refresh();
        auto* actions = new ParentalLockActions(*lock, userSettings_, &services_.localizer, this);
        actions->load();
        return actions;
    }
    case Kind::setupPIN: {
        auto* form = new PinSetupModel(lock->daemon(), *lock, this);
        connect(form, &PinSetupModel::succeeded, this, done);
        return form;
    }
    case Kind::changePIN: {
        auto* form = new PinChangeModel(lock->daemon(), services_.scheduler, this);
        connect(form, &PinChangeModel::succeeded, this, done);
        return form;
    }
    case Kind::disablePIN: {
        auto* form = new PinRemovalModel(lock->daemon(), *lock, this);
        connect(form, &PinRemovalModel::succeeded, this, done);
        return form;
    }
    default: return nullptr;
    }
}

// Only the three PIN models can hold back onBack; the parental overview, or no model at all,
// counts as idle.
bool AccountScreenModel::parentalBusy() const {
    QObject* model = parental_.data();
    if (auto* setup = qobject_cast<PinSetupModel*>(model)) return setup->isLoading();
    if (auto* change = qobject_cast<PinChangeModel*>(model)) return change->isLoading();
    if (auto* removal = qobject_cast<PinRemovalModel*>(model)) return removal->isDisabling();
    return false;
}

// Returns true only when the callback is known to the page on top and was carried out. A refused
// callback leaves the stack untouched.
bool AccountScreenModel::route(int entry, const QString& callback, const QVariantList& arguments) {
    // Callbacks can arrive late. If page 3 was left and page 4 is on top, a call for entry 3 ends
    // here instead of moving the wrong page.
    if (entry == 0 || entry != topEntry()) return false;
    const std::optional<AccountSubDestination> current = top();
    if (!current) return false;
    // A missing argument reads as an empty string.
    auto text = [&](int i) { return i < arguments.size() ? arguments.at(i).toString() : QString(); };
    // The page's form may hold a callback back while its request runs.
    if (form_ && formEntry_ == entry && !form_->allows(callback)) return false;

    // Going back is settled before the switch, so the cases below deal only with each page's own
    // callbacks.
    if (callback == QLatin1String("onBack")) {
        // The passkey offer can be left only through onSkip or onComplete, both of which lead on
        // to the verification.
        if (current->kind == Kind::passkeySetupPrompt) return false;
        // A PIN form stays while its request runs.
        if (parental_ && formEntry_ == entry && parentalBusy()) return false;
        navigateBack();
        return true;
    }
    switch (current->kind) {
    case Kind::login:
        if (callback == QLatin1String("onForgotPassword")) navigate(AccountSubDestination::of(Kind::forgotPassword));
        else if (callback == QLatin1String("onRegister")) navigate(AccountSubDestination::of(Kind::registration));
        else if (callback == QLatin1String("onSuccess")) navigateToRoot();
        else return false;
        return true;
    case Kind::registration:
        if (callback != QLatin1String("onSuccess")) return false;
        // The offer is pushed on top of the registration, which stays below it on the stack.
        navigate(AccountSubDestination::of(Kind::passkeySetupPrompt));
        return true;
    case Kind::resetPassword:
    case Kind::verifyEmail:
        if (callback != QLatin1String("onSuccess")) return false;
        // Clears everything at once: after a sign-up the registration and the passkey offer lie
        // under the verification, and going back one page would show them again.
        navigateToRoot();
        return true;
    case Kind::forgotPassword:
    case Kind::setupPIN:
    case Kind::changePIN:
    case Kind::disablePIN:
    case Kind::renameDevice:
    case Kind::renamePasskey:
        if (callback != QLatin1String("onSuccess")) return false;
        // Returns to the page that opened this one, such as the device list after a rename.
        navigateBack();
        return true;
    case Kind::parentalControls:
        if (callback == QLatin1String("onSetupPIN")) navigate(AccountSubDestination::of(Kind::setupPIN));
        else if (callback == QLatin1String("onChangePIN")) navigate(AccountSubDestination::of(Kind::changePIN));
        else if (callback == QLatin1String("onDisablePIN")) navigate(AccountSubDestination::of(Kind::disablePIN));
        else return false;
        return true;
    case Kind::deviceManagement:
        if (callback == QLatin1String("onRenameDevice"))
            navigate(AccountSubDestination::renameDevice(text(0), text(1)));
        else if (callback == QLatin1String("onRemoveDevice"))
            navigate(AccountSubDestination::removeDevice(text(0), text(1), arguments.value(2).toBool()));
        else return false;
        return true;
    case Kind::removeDevice:
        if (callback != QLatin1String("onSuccess")) return false;
        // Removing the current device leaves all account pages, while removing another one returns
        // to the page below.
        if (current->isCurrent) navigateToRoot();
        else navigateBack();
        return true;
    case Kind::passkeySetupPrompt:
        // Skipping differs from completing only in the recorded dismissal; both then go on to the
        // verification.
        if (callback == QLatin1String("onSkip")) {
            if (services_.promotion) services_.promotion->recordDismissal();
        } else if (callback != QLatin1String("onComplete")) {
            return false;
        }
        navigate(AccountSubDestination::verifyEmail());
        return true;
    case Kind::passkeyManagement:
        if (callback != QLatin1String("onRenamePasskey")) return false;
        navigate(AccountSubDestination::renamePasskey(text(0), text(1)));
        return true;
    case Kind::main: return false;
    }
    return false;
}

void AccountScreenModel::handlePendingDeepLink() {
    // A copy, so the token or code is still there after the router is cleared. Clearing before
    // navigating also means that a nested call finds nothing left to open.
    const DeepLinkDestination pending = services_.router.pendingDestination();
    switch (pending.kind) {
    case DeepLinkDestination::Kind::resetPassword:
        services_.router.clearPendingDestination();
        navigate(AccountSubDestination::resetPassword(pending.token));
        return;
    case DeepLinkDestination::Kind::verifyEmail:
        services_.router.clearPendingDestination();
        navigate(AccountSubDestination::verifyEmail(pending.code));
        return;
    case DeepLinkDestination::Kind::registration:
        // The link is used up even when it opens nothing: outside the signed-out state it is
        // dropped, not kept for later.
        services_.router.clearPendingDestination();
        if (services_.account.authState().kind == AuthState::Kind::signedOut)
            navigate(AccountSubDestination::of(Kind::registration));
        return;
    // A plain account link needs no page of its own and is left pending in the router;
    // openVerificationFor does not let it stand in the way.
    case DeepLinkDestination::Kind::account:
    case DeepLinkDestination::Kind::none: return;
    }
}

void AccountScreenModel::openVerificationIfNeeded() { openVerificationFor(services_.account.authState()); }

void AccountScreenModel::openVerificationFor(const AuthState& state) {
    // A link waiting for a certain page goes first, so the verification is not pushed ahead of it.
    const auto pendingKind = services_.router.pendingDestination().kind;
    if (pendingKind != DeepLinkDestination::Kind::none && pendingKind != DeepLinkDestination::Kind::account) return;
    // The verification is there already, or a sign-up (through its passkey offer) leads on to it.
    if (const auto current = top(); current && (current->kind == Kind::verifyEmail || current->kind == Kind::registration ||
                                                current->kind == Kind::passkeySetupPrompt)) {
        return;
    }
    // A signed-in state that carries no user opens nothing here.
    if (state.isSignedIn() && state.user && !state.user->emailVerified) navigate(AccountSubDestination::verifyEmail());
}

// Reacts to three transitions and leaves the stack alone on others. Going from signedIn to
// unknown, for instance, keeps the open page while the session is being restored.
void AccountScreenModel::handleAuthStateChange(const AuthState& previous, const AuthState& current) {
    using AK = AuthState::Kind;
    if (previous.kind == AK::signedIn && current.kind == AK::signedOut) {
        // The flag goes first, so the step is already empty when the stack is cleared. The update
        // is repeated below because navigateToRoot returns early on an empty stack.
        signUp_ = false;
        navigateToRoot();
        updateSignUpStep();
    } else if (previous.kind == AK::unknown && current.kind == AK::signedIn) {
        // A restored session closes no pages; it only brings up the verification for an unverified
        // address.
        if (current.user && !current.user->emailVerified) openVerificationFor(current);
    } else if (previous.kind == AK::signedOut && current.kind == AK::signedIn) {
        const auto onTop = top();
        // A registration hands off to the passkey prompt itself, which leads on to the verification.
        if (onTop && (onTop->kind == Kind::passkeySetupPrompt || onTop->kind == Kind::registration)) {
            // Set while the registration is still on top, so the flag is in place when the
            // hand-off pushes the passkey offer. updateSignUpStep keeps it until no sign-up page
            // is left on the stack.
            if (onTop->kind == Kind::registration) signUp_ = true;
            updateSignUpStep();
            return;
        }
        // A verified user is done and returns to the root. Otherwise, and also when the state
        // carries no user, the verification is opened unless it is already on top.
        if (current.user && current.user->emailVerified) {
            navigateToRoot();
        } else if (!(onTop && onTop->kind == Kind::verifyEmail)) {
            navigate(AccountSubDestination::verifyEmail());
        }
    }
}

}  // namespace ferrow::app
