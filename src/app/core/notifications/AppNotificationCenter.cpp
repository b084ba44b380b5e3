#include "app/core/notifications/AppNotificationCenter.h"

#include <QMetaObject>
#include <algorithm>
#include <mutex>

#include "shared/DarwinNotificationCenter.h"

namespace ferrow::app {

// What the centre's queue holds on to: the target while it lives. The queue
// posts to it under the lock, and the destructor clears it under the lock,
// so a post never reaches a destroyed object (Qt drops events posted to an
// object that is then destroyed).
struct AppNotificationCenter::Relay {
    std::mutex mutex;
    AppNotificationCenter* target = nullptr;

    void forward(const QString& name) {
        std::lock_guard lock(mutex);
        AppNotificationCenter* center = target;
        if (!center) return;
        QMetaObject::invokeMethod(center, [center, name] { center->deliver(name); }, Qt::QueuedConnection);
    }
};

AppNotificationCenter::AppNotificationCenter(shared::DarwinNotificationCenter* center, QObject* parent)
    : QObject(parent), center_(center), relay_(std::make_shared<Relay>()) {
    relay_->target = this;
}

AppNotificationCenter::~AppNotificationCenter() {
    {
        std::lock_guard lock(relay_->mutex);
        relay_->target = nullptr;
    }
    if (center_) {
        for (auto it = observers_.cbegin(); it != observers_.cend(); ++it) center_->removeObserver(it.key().toStdString());
    }
}

AppNotificationCenter::Token AppNotificationCenter::observe(const QString& name, Handler handler) {
    const Token token = nextToken_++;
    std::vector<Observer>& list = observers_[name];
    const bool first = list.empty();
    list.push_back({token, std::make_shared<Handler>(std::move(handler))});
    if (first && center_) {
        center_->observe(name.toStdString(), [relay = relay_, name] { relay->forward(name); });
    }
    return token;
}

void AppNotificationCenter::remove(Token token) {
    for (auto it = observers_.begin(); it != observers_.end(); ++it) {
        std::vector<Observer>& list = it.value();
        auto found = std::find_if(list.begin(), list.end(), [token](const Observer& o) { return o.token == token; });
        if (found == list.end()) continue;
        list.erase(found);
        if (list.empty()) {
            if (center_) center_->removeObserver(it.key().toStdString());
            observers_.erase(it);
        }
        return;
    }
}

void AppNotificationCenter::post(const QString& name) {
    if (center_) center_->post(name.toStdString());
}

int AppNotificationCenter::observerCount(const QString& name) const {
    auto it = observers_.constFind(name);
    return it == observers_.cend() ? 0 : static_cast<int>(it->size());
}

void AppNotificationCenter::deliver(const QString& name) {
    auto it = observers_.constFind(name);
    if (it == observers_.cend()) return;
    // A handler may add or remove observers: run over a copy, skipping the
    // ones removed meanwhile.
    const std::vector<Observer> snapshot = *it;
    for (const Observer& observer : snapshot) {
        auto current = observers_.constFind(name);
        if (current == observers_.cend()) break;
        const bool present = std::any_of(current->begin(), current->end(),
                                         [&](const Observer& o) { return o.token == observer.token; });
        if (present) (*observer.handler)();
    }
    emit delivered(name);
}

}  // namespace ferrow::app
