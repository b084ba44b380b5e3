#include "shared/DarwinNotificationCenter.h"

#include <map>
#include <mutex>

namespace ferrow::shared {

struct DarwinNotificationCenter::Observers {
    std::mutex mutex;
    std::mutex running;  // held while a handler runs
    std::map<std::string, std::shared_ptr<Handler>> handlers;

    std::shared_ptr<Handler> find(const std::string& name) {
        std::lock_guard lock(mutex);
        auto found = handlers.find(name);
        return found == handlers.end() ? nullptr : found->second;
    }
};

DarwinNotificationCenter::DarwinNotificationCenter(const std::filesystem::path& runDir, platform::Logger logger)
    : logger_(std::move(logger)),
      observers_(std::make_shared<Observers>()),
      queue_(std::make_unique<platform::SerialQueue>(queueLabel)),
      notify_(std::make_unique<platform::Notify>(runDir, logger_)) {}

DarwinNotificationCenter::~DarwinNotificationCenter() {
    removeAllObservers();
    notify_.reset();  // joins the watcher thread
    queue_.reset();   // waits for a running handler, drops the rest
}

void DarwinNotificationCenter::observe(const std::string& name, Handler handler) {
    {
        std::lock_guard lock(observers_->mutex);
        observers_->handlers[name] = std::make_shared<Handler>(std::move(handler));
    }
    startWatching();
}

// Only a process that observes watches: posting alone takes no inotify instance
// from the user's limited share. The sink only needs the observer table and the
// queue; both outlive the watcher, which the destructor stops first.
void DarwinNotificationCenter::startWatching() {
    std::lock_guard lock(watchMutex_);
    if (watching_) return;
    try {
        notify_->startWatching([this](const std::string& name) { handleNotification(name); });
        watching_ = true;
    } catch (const std::exception& error) {
        logger_.error("Notifications cannot be received: %s", error.what());
    }
}

void DarwinNotificationCenter::removeObserver(const std::string& name) {
    {
        std::shared_ptr<Handler> removed;  // released outside the lock
        std::lock_guard lock(observers_->mutex);
        auto found = observers_->handlers.find(name);
        if (found == observers_->handlers.end()) return;
        removed = std::move(found->second);
        observers_->handlers.erase(found);
    }
    awaitRunningHandler();
}

void DarwinNotificationCenter::removeAllObservers() {
    {
        std::map<std::string, std::shared_ptr<Handler>> removed;
        std::lock_guard lock(observers_->mutex);
        removed.swap(observers_->handlers);
    }
    awaitRunningHandler();
}

// A handler already running when its observer is removed may still use what
// the remover is about to free: wait for it, unless called from a handler.
void DarwinNotificationCenter::awaitRunningHandler() {
    if (queue_ && queue_->isCurrent()) return;
    std::lock_guard wait(observers_->running);
}

void DarwinNotificationCenter::post(const std::string& name) {
    try {
        notify_->post(name);
    } catch (const std::exception& error) {
        logger_.error("Failed to post %s: %s", name.c_str(), error.what());
    }
}

void DarwinNotificationCenter::handleNotification(const std::string& name) {
    if (!observers_->find(name)) return;
    queue_->async([observers = observers_, name] {
        // Looked up again here: a handler removed after scheduling is not called.
        std::lock_guard running(observers->running);
        if (auto handler = observers->find(name)) (*handler)();
    });
}

}  // namespace ferrow::shared
