// libsecret (glib) comes before any Qt header: Qt's `signals` keyword would
// break glib's declarations.
#include <libsecret/secret.h>

#include "app/linux/SecretServiceStore.h"

#include <optional>
#include <memory>

namespace ferrow::app {

namespace {

const SecretSchema* schema() {
    static const SecretSchema value = {
        "quenmark.Tolvane.Secret",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &value;
}

struct GErrorDeleter {
    void operator()(GError* e) const { g_error_free(e); }
};
struct GObjectDeleter {
    void operator()(gpointer o) const { g_object_unref(o); }
};
struct HashTableDeleter {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ItemListDeleter {
    void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
struct SecretValueDeleter {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};

using ErrorPtr = std::unique_ptr<GError, GErrorDeleter>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableDeleter>;
using ItemListPtr = std::unique_ptr<GList, ItemListDeleter>;
using CollectionPtr = std::unique_ptr<SecretCollection, GObjectDeleter>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueDeleter>;

// Attribute values are C strings: a name holding NUL could not be told apart.
bool hasNul(const QString& service, const QString& account) {
    return service.contains(QChar(u'\0')) || account.contains(QChar(u'\0'));
}

QString message(const GError* error) {
    return error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
}

AttributesPtr attributes(const QString& service, const QString& account) {
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(table, g_strdup("service"), g_strdup(service.toUtf8().constData()));
    g_hash_table_insert(table, g_strdup("account"), g_strdup(account.toUtf8().constData()));
    return AttributesPtr(table);
}

}  // namespace

// The worker's connection to the Secret Service, opened on demand and
// dropped after any failure so that the next call starts afresh (the service
// may have been restarted).
class SecretServiceStore::Connection {
public:
    ~Connection() { reset(); }

    SecretService* service(QString& error) {
        if (service_) return service_;
        GError* raw = nullptr;
        service_ = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, &raw);
        ErrorPtr e(raw);
        if (!service_) error = QStringLiteral("Secret Service unavailable: %1").arg(message(e.get()));
        return service_;
    }

    void reset() {
        if (service_) g_object_unref(service_);
        service_ = nullptr;
    }

    // Whether the default collection is locked (true also when that cannot be told).
    bool defaultCollectionLocked(SecretService* service, QString& error) {
        GError* raw = nullptr;
        CollectionPtr collection(secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                  SECRET_COLLECTION_NONE, nullptr, &raw));
        ErrorPtr e(raw);
        if (e) {
            error = QStringLiteral("Secret Service default collection: %1").arg(message(e.get()));
            return true;
        }
        if (collection && secret_collection_get_locked(collection.get())) {
            error = QStringLiteral("the keyring is locked");
            return true;
        }
        return false;
    }

    // The default collection (none when the service has no such alias yet).
    CollectionPtr defaultCollection(SecretService* service, QString& error, bool& ok) {
        GError* raw = nullptr;
        CollectionPtr collection(secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                  SECRET_COLLECTION_NONE, nullptr, &raw));
        ErrorPtr e(raw);
        ok = !e;
        if (e) error = QStringLiteral("Secret Service default collection: %1").arg(message(e.get()));
        return collection;
    }

    // Items of the schema with these attributes, without unlocking anything.
    ItemListPtr search(SecretService* service, GHashTable* attrs, QString& error, bool& ok) {
        GError* raw = nullptr;
        GList* items = secret_service_search_sync(service, schema(), attrs, SECRET_SEARCH_ALL, nullptr, &raw);
        ErrorPtr e(raw);
        ok = !e;
        if (e) error = QStringLiteral("Secret Service search: %1").arg(message(e.get()));
        return ItemListPtr(items);
    }

private:
    SecretService* service_ = nullptr;
};

SecretServiceStore::SecretServiceStore() {
    worker_ = std::thread([shared = shared_] { runWorker(shared); });
}

SecretServiceStore::~SecretServiceStore() {
    cancelPrompts();
    bool prompting = false;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        prompting = shared_->prompting;
    }
    shared_->wake.notify_all();
    // A prompt nobody answers: the worker ends once it is answered, or with the process.
    if (prompting) {
        worker_.detach();
    } else {
        worker_.join();
    }
}

void SecretServiceStore::runWorker(std::shared_ptr<Shared> shared) {
    // The proxies made here deliver their signals to this thread's own
    // context, never to the main thread's (which the application's event
    // loop runs); what arrived meanwhile is handled before each call.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    {
        Connection connection;
        std::unique_lock lock(shared->mutex);
        for (;;) {
            shared->wake.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
            if (shared->queue.empty()) break;
            auto task = std::move(shared->queue.front());
            shared->queue.pop_front();
            lock.unlock();
            while (g_main_context_iteration(context, FALSE)) {
            }
            task(connection);
            lock.lock();
        }
    }
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

SecretResult SecretServiceStore::onWorker(std::function<SecretResult(Connection&)> work) {
    auto answer = std::make_shared<std::optional<SecretResult>>();
    std::unique_lock lock(shared_->mutex);
    if (shared_->promptsCancelled && shared_->prompting) {
        return SecretResult::failed(QStringLiteral("the keyring's unlock prompt is still open"));
    }
    shared_->queue.push_back([shared = shared_, answer, work = std::move(work)](Connection& connection) {
        bool gone = false;
        {
            std::lock_guard lock(shared->mutex);
            gone = shared->stopping;
        }
        // Left behind an open prompt by a store that has gone: its caller has its answer already.
        SecretResult result = gone ? SecretResult::failed(QStringLiteral("the store has gone")) : work(connection);
        if (result.status == SecretResult::Status::failed) connection.reset();
        {
            std::lock_guard done(shared->mutex);
            *answer = std::move(result);
        }
        shared->done.notify_all();
    });
    shared_->wake.notify_all();
    // Behind (or in) an open prompt once prompts are cancelled: no answer is waited for.
    shared_->done.wait(lock, [&] { return answer->has_value() || (shared_->promptsCancelled && shared_->prompting); });
    if (!answer->has_value()) return SecretResult::failed(QStringLiteral("the keyring's unlock prompt is still open"));
    return std::move(**answer);
}

SecretResult SecretServiceStore::read(const QString& service, const QString& account) {
    if (hasNul(service, account)) return SecretResult::failed(QStringLiteral("a secret name holds a NUL character"));
    return onWorker([service, account](Connection& connection) {
        QString error;
        SecretService* secretService = connection.service(error);
        if (!secretService) return SecretResult::failed(error);
        AttributesPtr attrs = attributes(service, account);
        bool ok = false;
        ItemListPtr items = connection.search(secretService, attrs.get(), error, ok);
        if (!ok) return SecretResult::failed(error);
        if (!items) {
            // Nothing visible: absent only when the keyring could have shown it.
            if (connection.defaultCollectionLocked(secretService, error)) return SecretResult::failed(error);
            return SecretResult::notFound();
        }
        auto* item = static_cast<SecretItem*>(items.get()->data);
        if (secret_item_get_locked(item)) return SecretResult::failed(QStringLiteral("the keyring is locked"));
        GError* raw = nullptr;
        if (!secret_item_load_secret_sync(item, nullptr, &raw)) {
            ErrorPtr e(raw);
            return SecretResult::failed(QStringLiteral("Secret Service read: %1").arg(message(e.get())));
        }
        ValuePtr value(secret_item_get_secret(item));
        if (!value) return SecretResult::failed(QStringLiteral("Secret Service read: no secret returned"));
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        return SecretResult::found(QByteArray(bytes, static_cast<qsizetype>(length)));
    });
}

SecretResult SecretServiceStore::write(const QString& service, const QString& account, const QByteArray& secret) {
    if (hasNul(service, account)) return SecretResult::failed(QStringLiteral("a secret name holds a NUL character"));
    return onWorker([shared = shared_, service, account, secret](Connection& connection) {
        QString error;
        SecretService* secretService = connection.service(error);
        if (!secretService) return SecretResult::failed(error);
        // Storing into a locked keyring would ask for an unlock prompt.
        if (connection.defaultCollectionLocked(secretService, error)) return SecretResult::failed(error);
        // No default keyring yet: storing makes one, and the desktop asks
        // for its password (its prompt). Asked once: declined, later writes
        // fail at once until unlock(), the user's own request, asks again.
        bool ok = false;
        const bool making = !connection.defaultCollection(secretService, error, ok);
        if (!ok) return SecretResult::failed(error);
        if (making) {
            std::lock_guard lock(shared->mutex);
            if (shared->creationDeclined) {
                return SecretResult::failed(QStringLiteral("no keyring to store into: making one was declined"));
            }
            if (shared->promptsCancelled) return SecretResult::failed(QStringLiteral("no keyring prompt while quitting"));
            shared->prompting = true;
        }
        AttributesPtr attrs = attributes(service, account);
        ValuePtr value(secret_value_new(secret.constData(), secret.size(), "application/octet-stream"));
        const QByteArray label = QStringLiteral("Ferrow: %1 (%2)").arg(service, account).toUtf8();
        GError* raw = nullptr;
        gboolean stored = secret_service_store_sync(secretService, schema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                                                    label.constData(), value.get(), nullptr, &raw);
        ErrorPtr e(raw);
        if (making) {
            // Whatever the prompt reported, what counts is whether the keyring is there now.
            bool declined = false;
            if (!stored || e) {
                QString ignored;
                bool looked = false;
                declined = !connection.defaultCollection(secretService, ignored, looked) && looked;
            }
            std::lock_guard lock(shared->mutex);
            shared->prompting = false;
            if (declined) shared->creationDeclined = true;
        }
        if (!stored || e) return SecretResult::failed(QStringLiteral("Secret Service store: %1").arg(message(e.get())));
        return SecretResult::found();
    });
}

void SecretServiceStore::cancelPrompts() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->promptsCancelled = true;
    }
    shared_->done.notify_all();
}

SecretResult SecretServiceStore::unlock() {
    {
        // The user asks: a keyring to store into may be made again.
        std::lock_guard lock(shared_->mutex);
        shared_->creationDeclined = false;
    }
    return onWorker([shared = shared_](Connection& connection) {
        QString error;
        SecretService* secretService = connection.service(error);
        if (!secretService) return SecretResult::failed(error);
        // What is locked now: the default collection and any item of the
        // schema wherever it is kept (read afresh each time).
        struct Locked {
            CollectionPtr collection;
            ItemListPtr items;
            GList* objects = nullptr;
            ~Locked() { g_list_free(objects); }
        };
        auto lockedNow = [&](Locked& locked) {
            bool ok = false;
            locked.collection = connection.defaultCollection(secretService, error, ok);
            if (!ok) return false;
            AttributesPtr none(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
            locked.items = connection.search(secretService, none.get(), error, ok);
            if (!ok) return false;
            if (locked.collection && secret_collection_get_locked(locked.collection.get())) {
                locked.objects = g_list_append(locked.objects, locked.collection.get());
            }
            for (GList* node = locked.items.get(); node; node = node->next) {
                if (secret_item_get_locked(static_cast<SecretItem*>(node->data))) {
                    locked.objects = g_list_append(locked.objects, node->data);
                }
            }
            return true;
        };
        Locked before;
        if (!lockedNow(before)) return SecretResult::failed(error);
        if (!before.objects) return SecretResult::notFound();
        // The service answers with a prompt that the desktop shows; libsecret
        // waits for its end (never cancelled: see the class comment).
        {
            std::lock_guard lock(shared->mutex);
            if (shared->promptsCancelled) return SecretResult::failed(QStringLiteral("no unlock prompt while quitting"));
            shared->prompting = true;
        }
        GList* unlocked = nullptr;
        GError* raw = nullptr;
        secret_service_unlock_sync(secretService, before.objects, nullptr, &unlocked, &raw);
        {
            std::lock_guard lock(shared->mutex);
            shared->prompting = false;
        }
        ErrorPtr e(raw);
        g_list_free_full(unlocked, g_object_unref);
        if (e) return SecretResult::failed(QStringLiteral("Secret Service unlock: %1").arg(message(e.get())));
        // Whatever the prompt reported, what counts is what is unlocked now.
        Locked after;
        if (!lockedNow(after)) return SecretResult::failed(error);
        if (after.objects) return SecretResult::failed(QStringLiteral("the keyring stays locked"));
        return SecretResult::found();
    });
}

SecretResult SecretServiceStore::remove(const QString& service, const QString& account) {
    if (hasNul(service, account)) return SecretResult::failed(QStringLiteral("a secret name holds a NUL character"));
    return onWorker([service, account](Connection& connection) {
        QString error;
        SecretService* secretService = connection.service(error);
        if (!secretService) return SecretResult::failed(error);
        AttributesPtr attrs = attributes(service, account);
        bool ok = false;
        ItemListPtr items = connection.search(secretService, attrs.get(), error, ok);
        if (!ok) return SecretResult::failed(error);
        if (!items) {
            if (connection.defaultCollectionLocked(secretService, error)) return SecretResult::failed(error);
            return SecretResult::notFound();
        }
        for (GList* node = items.get(); node; node = node->next) {
            auto* item = static_cast<SecretItem*>(node->data);
            if (secret_item_get_locked(item)) return SecretResult::failed(QStringLiteral("the keyring is locked"));
        }
        for (GList* node = items.get(); node; node = node->next) {
            GError* raw = nullptr;
            if (!secret_item_delete_sync(static_cast<SecretItem*>(node->data), nullptr, &raw)) {
                ErrorPtr e(raw);
                return SecretResult::failed(QStringLiteral("Secret Service delete: %1").arg(message(e.get())));
            }
        }
        return SecretResult::found();
    });
}

}  // namespace ferrow::app
