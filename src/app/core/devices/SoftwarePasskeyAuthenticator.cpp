/*
 * Acts as a passkey authenticator in software, with keys kept in the secret store. Each start
 * method spawns a coroutine that loads the stored passkeys once, asks the user, builds the signed
 * or attested data, saves the record and only then reports through `done`. The returned ceremony
 * shares a State with that coroutine, and cancelling it silences the result. All ceremonies work
 * on one list in memory, which save() changes before the store.
 */
#include "app/core/devices/SoftwarePasskeyAuthenticator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <stdexcept>

#include "app/core/devices/PasskeyBase64Url.h"
#include "app/core/devices/PasskeyError.h"
#include "app/core/devices/PasskeyOutcome.h"
#include "app/core/devices/PasskeySigningKey.h"
#include "app/core/foundation/LogRedaction.h"
#include "app/core/foundation/SecretStoreWorker.h"
#include "app/core/foundation/SharedCompletion.h"
#include "platform/CborValue.h"
#include "platform/CborWriter.h"

namespace ferrow::app {

using platform::CborValue;
using platform::CborWriter;

namespace {

constexpr char flagUserPresent = 0x01;
constexpr char flagUserVerified = 0x04;
// Combined into one flags byte: 0x45 for a registration, 0x05 for an assertion, which carries no
// credential data.
constexpr char flagAttestedCredential = 0x40;
constexpr int credentialIdLength = 32;

QString serviceName() { return QString::fromLatin1(SoftwarePasskeyAuthenticator::service); }

// Appends the highest byte first: the value 258 in 4 bytes gives 00 00 01 02.
QByteArray bigEndian(quint32 value, int bytes) {
    QByteArray out;
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    return out;
}

// The signature covers a hash of these exact bytes, so the result must be passed on as it is and
// not serialised again.
QByteArray clientData(const char* type, const QByteArray& challenge, const QString& rpId) {
    const QJsonObject object{{"type", QString::fromLatin1(type)},
                             {"challenge", PasskeyBase64Url::encode(challenge)},
                             {"origin", QStringLiteral("https://") + rpId},
                             {"crossOrigin", false}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Copies by size, so zero bytes within the data are kept.
std::string bytes(const QByteArray& data) { return std::string(data.constData(), static_cast<size_t>(data.size())); }

}  // namespace

// One passkey as kept in memory and, through toJson(), in its own item of the store. Binary fields
// become base64url text because JSON has no byte type.
struct SoftwarePasskeyAuthenticator::Stored {
    QByteArray credentialId;
    QByteArray privateKey;
    QString rpId;
    QByteArray userHandle;
    QString userName;
    quint32 signCount = 0;

    QByteArray toJson() const {
        const QJsonObject object{{"version", 1},
                                 {"credentialId", PasskeyBase64Url::encode(credentialId)},
                                 {"privateKey", PasskeyBase64Url::encode(privateKey)},
                                 {"rpId", rpId},
                                 {"userHandle", PasskeyBase64Url::encode(userHandle)},
                                 {"userName", userName},
                                 {"signCount", static_cast<qint64>(signCount)}};
        return QJsonDocument(object).toJson(QJsonDocument::Compact);
    }

    // Nothing for anything but a whole record of the current version.
    static std::optional<Stored> fromJson(const QByteArray& json) {
        const QJsonDocument document = QJsonDocument::fromJson(json);
        if (!document.isObject()) return std::nullopt;
        const QJsonObject o = document.object();
        // A missing or non-numeric version reads as 0 and is refused too.
        if (o.value(QLatin1String("version")).toInt() != 1) return std::nullopt;
        Stored record;
        const auto id = PasskeyBase64Url::decode(o.value(QLatin1String("credentialId")).toString());
        const auto key = PasskeyBase64Url::decode(o.value(QLatin1String("privateKey")).toString());
        const auto handle = PasskeyBase64Url::decode(o.value(QLatin1String("userHandle")).toString());
        const QJsonValue count = o.value(QLatin1String("signCount"));
        // The counter's range is checked before it is narrowed: 4294967296 is refused here instead
        // of becoming 0. The key is parsed as well, so a record that loads holds a usable P-256
        // key.
        if (!id || id->isEmpty() || !key || !handle || !o.value(QLatin1String("rpId")).isString() ||
            !o.value(QLatin1String("userName")).isString() || !count.isDouble() || count.toDouble() < 0 ||
            count.toDouble() > 4294967295.0 || !PasskeySigningKey::fromPrivateKey(*key)) {
            return std::nullopt;
        }
        record.credentialId = *id;
        record.privateKey = *key;
        record.rpId = o.value(QLatin1String("rpId")).toString();
        record.userHandle = *handle;
        record.userName = o.value(QLatin1String("userName")).toString();
        record.signCount = static_cast<quint32>(count.toInteger());
        return record;
    }
};

// What a ceremony's handle and its coroutine share. dialog and answer are set only while ask()
// waits for the user.
struct SoftwarePasskeyAuthenticator::State {
    bool cancelled = false;
    std::unique_ptr<PasskeyPrompt::Dialog> dialog;
    std::shared_ptr<PasskeyOutcome<std::optional<int>>> answer;
};

namespace {

class SoftwareCeremony : public PasskeyAuthenticator::Ceremony {
public:
    explicit SoftwareCeremony(std::shared_ptr<SoftwarePasskeyAuthenticator::State> state) : state_(std::move(state)) {}
    void cancel() override {
        // A second cancel does nothing.
        if (state_->cancelled) return;
        state_->cancelled = true;
        // Moved out before closing, so the shared state no longer holds the dialog if close()
        // leads back here.
        if (auto dialog = std::move(state_->dialog)) dialog->close();
        // A ceremony waiting for the dialog ends; it reports nothing.
        if (auto answer = state_->answer) answer->resolve(std::optional<int>());
    }

private:
    std::shared_ptr<SoftwarePasskeyAuthenticator::State> state_;
};

}  // namespace

SoftwarePasskeyAuthenticator::SoftwarePasskeyAuthenticator(SecretStore& store, PasskeyPrompt& prompt,
                                                           platform::Logger logger)
    : prompt_(prompt),
      logger_(std::move(logger)),
      store_(std::make_unique<SecretStoreWorker>(store)),
      credentials_(std::make_shared<QList<Stored>>()) {}

SoftwarePasskeyAuthenticator::~SoftwarePasskeyAuthenticator() = default;

// load() and save() both find an item by this name, so a change to it would orphan the stored
// passkeys.
QString SoftwarePasskeyAuthenticator::credentialAccount(const QByteArray& credentialId) {
    return QStringLiteral("credential.") + PasskeyBase64Url::encode(credentialId);
}

std::unique_ptr<PasskeyAuthenticator::Ceremony> SoftwarePasskeyAuthenticator::startRegistration(
    const PasskeyRegistrationRequest& request, Completion<PasskeyRegistrationCredential> done) {
    auto state = std::make_shared<State>();
    auto ceremony = std::make_unique<SoftwareCeremony>(state);
    // The coroutine takes the request by value, as the caller's reference may be gone when it
    // resumes.
    tasks_.spawn(runRegistration(state, request, std::move(done)));
    return ceremony;
}

std::unique_ptr<PasskeyAuthenticator::Ceremony> SoftwarePasskeyAuthenticator::startAssertion(
    const PasskeyAssertionRequest& request, Completion<PasskeyAssertionCredential> done) {
    auto state = std::make_shared<State>();
    auto ceremony = std::make_unique<SoftwareCeremony>(state);
    tasks_.spawn(runAssertion(state, request, std::move(done)));
    return ceremony;
}

// Shows the dialog and waits for a choice. An empty result means either a dismissal or cancel(),
// so callers must check state->cancelled before they interpret it.
Task<std::optional<int>> SoftwarePasskeyAuthenticator::ask(std::shared_ptr<State> state, PasskeyPrompt::Request request) {
    auto outcome = std::make_shared<PasskeyOutcome<std::optional<int>>>();
    state->answer = outcome;
    // The callback holds only the outcome, so the dialog never refers to this coroutine's frame.
    state->dialog = prompt_.show(request, [outcome](std::optional<int> choice) { outcome->resolve(choice); });
    std::optional<int> choice = co_await PasskeyOutcome<std::optional<int>>::wait(outcome);
    state->dialog.reset();
    state->answer.reset();
    co_return choice;
}

// Ceremonies that start during a load join it rather than read the store again. A failed load
// leaves loaded_ false, so the next ceremony tries afresh.
Task<void> SoftwarePasskeyAuthenticator::ensureLoaded() {
    if (loaded_) co_return;
    if (!loading_) {
        auto flight = std::make_shared<SharedCompletion>();
        loading_ = flight;
        tasks_.spawn(load(), [this, flight](std::exception_ptr failure) {
            // Cleared before the waiters are woken, so one that retries after a failure starts a
            // new load.
            if (loading_ == flight) loading_.reset();
            if (!failure) loaded_ = true;
            flight->complete(failure);
        });
    }
    std::shared_ptr<SharedCompletion> flight = loading_;
    co_await SharedCompletion::wait(flight);
}

// Reads the index, then each item it lists. An unreadable store fails the whole load, while a
// missing or damaged item is only skipped.
Task<void> SoftwarePasskeyAuthenticator::load() {
    const SecretResult index = co_await store_->read(serviceName(), QString::fromLatin1(indexAccount));
    if (index.status == SecretResult::Status::failed) {
        logger_.error("Cannot read the passkey index: %s", qPrintable(index.error));
        throw std::runtime_error("The passkeys on this computer cannot be read: " + index.error.toStdString());
    }
    QList<QByteArray> ids;
    if (index.isFound()) {
        const QJsonDocument document = QJsonDocument::fromJson(index.data);
        if (!document.isArray()) logger_.error("The passkey index is damaged; it starts again empty");
        // For a damaged index array() is empty, so no ids are read. A missing index gives an empty
        // list in the same way.
        for (const QJsonValue& entry : document.array()) {
            if (auto id = PasskeyBase64Url::decode(entry.toString()); id && !id->isEmpty()) ids.push_back(*id);
        }
    }
    QList<Stored> loaded;
    for (const QByteArray& id : ids) {
        const SecretResult item = co_await store_->read(serviceName(), credentialAccount(id));
        if (item.status == SecretResult::Status::failed) {
            logger_.error("Cannot read a passkey item: %s", qPrintable(item.error));
            throw std::runtime_error("The passkeys on this computer cannot be read: " + item.error.toStdString());
        }
        std::optional<Stored> record = item.isFound() ? Stored::fromJson(item.data) : std::nullopt;
        // The id inside the record must match the one it was listed under.
        if (!record || record->credentialId != id) {
            logger_.error("Skipped a missing or damaged passkey item");
            continue;
        }
        loaded.push_back(std::move(*record));
    }
    *credentials_ = std::move(loaded);
    logger_.info("Loaded %lld passkeys of this computer", static_cast<long long>(credentials_->size()));
}

// Stores a new passkey (`added`) or an updated one, and throws if a write fails. A new one takes
// two writes, the item and then the index; an update needs only the first.
Task<void> SoftwarePasskeyAuthenticator::save(Stored record, bool added) {
    // Memory first, so every later change builds on this one; the store's
    // writes run in the order made.
    QList<Stored>& all = *credentials_;
    // Kept for undoing the change in memory; it stays empty for a new passkey.
    std::optional<Stored> previous;
    for (Stored& existing : all) {
        if (existing.credentialId == record.credentialId) {
            previous = existing;
            existing = record;
        }
    }
    if (added) all.push_back(record);
    const SecretResult written = co_await store_->write(serviceName(), credentialAccount(record.credentialId), record.toJson());
    if (!written.isFound()) {
        logger_.error("Cannot store a passkey item: %s", qPrintable(written.error));
        // Searched again by id, because other ceremonies may have changed positions during the
        // write.
        for (qsizetype i = 0; i < all.size(); ++i) {
            if (all[i].credentialId != record.credentialId) continue;
            if (previous) {
                all[i] = *previous;
            } else {
                all.removeAt(i);
            }
            break;
        }
        throw std::runtime_error("The passkey could not be stored: " + written.error.toStdString());
    }
    // The index holds only ids, which an update doesn't change.
    if (!added) co_return;
    QJsonArray index;
    // Built from the list as it is now, so it includes passkeys added while the item was being
    // written.
    for (const Stored& stored : all) index.push_back(PasskeyBase64Url::encode(stored.credentialId));
    // Written after the item, so a stop between the two leaves an item that is merely unlisted and
    // that load() doesn't read.
    const SecretResult listed =
        co_await store_->write(serviceName(), QString::fromLatin1(indexAccount), QJsonDocument(index).toJson(QJsonDocument::Compact));
    if (!listed.isFound()) {
        logger_.error("Cannot store the passkey index: %s", qPrintable(listed.error));
        all.removeIf([&](const Stored& s) { return s.credentialId == record.credentialId; });
        // Without its index entry the item could not be found again, so it is taken back along
        // with the record in memory.
        store_->removeLater(serviceName(), credentialAccount(record.credentialId));
        throw std::runtime_error("The passkey could not be stored: " + listed.error.toStdString());
    }
}

// Creates a passkey once the user agrees. `done` is called with the credential or an error, but
// not after a cancel, which is why state->cancelled is tested after each wait.
Task<void> SoftwarePasskeyAuthenticator::runRegistration(std::shared_ptr<State> state, PasskeyRegistrationRequest request,
                                                         Completion<PasskeyRegistrationCredential> done) {
    try {
        co_await ensureLoaded();
        if (state->cancelled) co_return;
        PasskeyPrompt::Request question;
        question.kind = PasskeyPrompt::Request::Kind::create;
        question.rpId = request.rpId;
        question.message = QString::fromLatin1(PasskeyPrompt::createMessage);
        question.accountName = request.userName;
        const std::optional<int> answer = co_await ask(state, question);
        // Tested before the answer, since cancel() also produces an empty one.
        if (state->cancelled) co_return;
        if (!answer) {
            done(std::make_exception_ptr(PasskeyError::canceled()));
            co_return;
        }

        const PasskeySigningKey key = PasskeySigningKey::generate();
        Stored record;
        record.credentialId = PasskeySigningKey::randomBytes(credentialIdLength);
        record.privateKey = key.privateKey();
        record.rpId = request.rpId;
        record.userHandle = request.userHandle;
        record.userName = request.userName;
        record.signCount = 0;

        // 65 bytes: index 0 is the 0x04 marker, x starts at 1 and y at 33.
        const QByteArray point = key.publicPoint();
        const CborValue coseKey = CborValue::map({
            {CborValue::integer(1), CborValue::integer(2)},    // kty: EC2
            {CborValue::integer(3), CborValue::integer(-7)},   // alg: ES256
            {CborValue::integer(-1), CborValue::integer(1)},   // crv: P-256
            {CborValue::integer(-2), CborValue::bytes(bytes(point.mid(1, 32)))},
            {CborValue::integer(-3), CborValue::bytes(bytes(point.mid(33, 32)))},
        });
        // The layout is fixed by position: 32 bytes of hash, 1 of flags, 4 of counter, 16 of
        // AAGUID, 2 of id length and the 32-byte id make 87 bytes, followed by the COSE key.
        QByteArray authData = PasskeySigningKey::sha256(request.rpId.toUtf8());
        authData.push_back(static_cast<char>(flagUserPresent | flagUserVerified | flagAttestedCredential));
        authData += bigEndian(0, 4);
        authData += QByteArray(16, '\0');  // no AAGUID
        // The length is 32, written as 00 20; a reader needs it to find where the key begins.
        authData += bigEndian(static_cast<quint32>(record.credentialId.size()), 2);
        authData += record.credentialId;
        const std::string cose = CborWriter::encode(coseKey);
        authData += QByteArray(cose.data(), static_cast<qsizetype>(cose.size()));
        const std::string attestation = CborWriter::encode(CborValue::map({
            {CborValue::text("fmt"), CborValue::text("none")},
            {CborValue::text("attStmt"), CborValue::map({})},
            {CborValue::text("authData"), CborValue::bytes(bytes(authData))},
        }));

        // Saved before it is reported, so a passkey that could not be stored goes to the catch
        // block and is not handed out.
        co_await save(record, true);
        if (state->cancelled) co_return;
        logger_.info("Created a passkey for %s", qPrintable(LogRedaction::email(request.userName)));
        done(PasskeyRegistrationCredential{record.credentialId, clientData("webauthn.create", request.challenge, request.rpId),
                                           QByteArray(attestation.data(), static_cast<qsizetype>(attestation.size()))});
    } catch (...) {
        if (!state->cancelled) done(std::current_exception());
    }
}

Task<void> SoftwarePasskeyAuthenticator::runAssertion(std::shared_ptr<State> state, PasskeyAssertionRequest request,
                                                      Completion<PasskeyAssertionCredential> done) {
    try {
        co_await ensureLoaded();
        if (state->cancelled) co_return;
        // Copies, because the shared list can change while the dialog is open.
        QList<Stored> matching;
        for (const Stored& stored : *credentials_) {
            if (stored.rpId != request.rpId) continue;
            // With no list of allowed credentials every passkey of the relying party matches; with
            // an empty list none does.
            if (request.allowedCredentials && !request.allowedCredentials->contains(stored.credentialId)) continue;
            matching.push_back(stored);
        }
        if (matching.isEmpty()) {
            logger_.info("No passkey of this computer matches the sign-in");
            done(std::make_exception_ptr(PasskeyError::noCredential()));
            co_return;
        }
        PasskeyPrompt::Request question;
        question.kind = PasskeyPrompt::Request::Kind::choose;
        question.rpId = request.rpId;
        question.message = QString::fromLatin1(PasskeyPrompt::chooseMessage);
        question.accountName = request.rpId;
        // Added in the order of `matching`, so the answer can serve as an index into it.
        for (const Stored& stored : matching) question.choices.push_back(stored.userName);
        const std::optional<int> answer = co_await ask(state, question);
        if (state->cancelled) co_return;
        // An index outside the list counts as a dismissal.
        if (!answer || *answer < 0 || *answer >= matching.size()) {
            done(std::make_exception_ptr(PasskeyError::canceled()));
            co_return;
        }

        Stored chosen = matching[*answer];
        // Another sign-in may have raised the counter during the dialog; going on from the old
        // copy would repeat a number.
        for (const Stored& current : *credentials_) {
            if (current.credentialId == chosen.credentialId) chosen = current;  // the latest counter
        }
        const std::optional<PasskeySigningKey> key = PasskeySigningKey::fromPrivateKey(chosen.privateKey);
        if (!key) throw std::runtime_error("The stored passkey is damaged");
        // One more step would wrap to 0, so the sign-in fails instead.
        if (chosen.signCount == 0xffffffffU) throw std::runtime_error("The passkey's counter is exhausted");
        // A registration reports 0, so the first sign-in sends 1.
        chosen.signCount += 1;
        QByteArray authData = PasskeySigningKey::sha256(request.rpId.toUtf8());
        authData.push_back(static_cast<char>(flagUserPresent | flagUserVerified));
        authData += bigEndian(chosen.signCount, 4);
        const QByteArray data = clientData("webauthn.get", request.challenge, request.rpId);
        // Signs 37 bytes of authenticator data followed by the 32-byte hash of the client data.
        // The same `data` and authData are returned below, since a verifier rebuilds this input
        // from them.
        const QByteArray signature = key->sign(authData + PasskeySigningKey::sha256(data));
        // The counter is stored before the assertion leaves: a reused count is never sent.
        co_await save(chosen, false);
        // A cancel during the save reports nothing, yet the raised counter stays stored.
        if (state->cancelled) co_return;
        logger_.info("Signed in with a passkey for %s", qPrintable(LogRedaction::email(chosen.userName)));
        done(PasskeyAssertionCredential{chosen.credentialId, data, authData, signature, chosen.userHandle});
    } catch (...) {
        // Carries failures of loading, signing and saving to the caller, unless it has cancelled.
        if (!state->cancelled) done(std::current_exception());
    }
}

}  // namespace ferrow::app
