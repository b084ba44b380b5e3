/*
 * Turns one helper verb into a child process on its own thread and hands the result back through
 * the event loop of the thread this object lives on. start() registers the run in the shared
 * block, arms the optional deadline and launches the worker; the worker waits for the process,
 * records itself as ended and queues the completion. Ended threads are joined at the next start or
 * in the destructor. The shared block is reference-counted, and its mutex guards the running set,
 * the ended list and the owner pointer.
 */
#include "app/linux/HelperRunner.h"

#include <QMetaObject>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "platform/ProcessRunner.h"

namespace ferrow::app {

// What the workers share with the runner: the runner while it lives, the
// runs in progress so it can cancel them, and the workers that have ended.
struct HelperRunner::Shared {
    std::mutex mutex;
    // Null once destruction has begun. A worker checks it and posts to it under one hold of the
    // mutex, so the runner cannot go away between the two.
    HelperRunner* owner = nullptr;
    std::set<std::shared_ptr<platform::ProcessRunner>> running;
    std::vector<std::thread::id> ended;
};

// The first cause that applies wins: a run that timed out after printing an error reports the
// time-out, and one that exits with status 1 reports its error line if there is one, otherwise the
// status.
QString HelperRunner::Outcome::failureText() const {
    if (launchError != 0) return QStringLiteral("cannot start the helper: %1").arg(QString::fromUtf8(std::strerror(launchError)));
    if (timedOut) return QStringLiteral("the helper did not finish in time");
    if (!errorLine.isEmpty()) return errorLine;
    if (exitStatus) return QStringLiteral("the helper ended with status %1").arg(*exitStatus);
    return QStringLiteral("the helper was ended by a signal");
}

HelperRunner::HelperRunner(Options options, Scheduler& scheduler, platform::Logger logger, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      scheduler_(scheduler),
      logger_(std::move(logger)),
      shared_(std::make_shared<Shared>()) {
    shared_->owner = this;
}

// Waits for the workers: none outlives the runner (or the application).
HelperRunner::~HelperRunner() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->owner = nullptr;
        for (const auto& runner : shared_->running) runner->cancel();
    }
    // The mutex must be free here: a finishing worker takes it before it ends, so joining under
    // the lock would deadlock.
    for (std::thread& worker : workers_) worker.join();
}

void HelperRunner::joinEndedWorkers() {
    std::vector<std::thread::id> ended;
    {
        std::lock_guard lock(shared_->mutex);
        // Swapping the list out keeps the joins below outside the lock, which workers that are
        // finishing still need.
        ended.swap(shared_->ended);
    }
    for (const std::thread::id id : ended) {
        auto worker = std::find_if(workers_.begin(), workers_.end(), [id](const std::thread& t) { return t.get_id() == id; });
        if (worker == workers_.end()) continue;
        worker->join();
        workers_.erase(worker);
    }
}

void HelperRunner::runPrivileged(const QString& verb, const QByteArray& input, Completion completion) {
    if (!options_.elevate) {
        std::vector<std::string> arguments = options_.helperArguments;
        arguments.push_back(verb.toStdString());
        return start(options_.helper, std::move(arguments), input.toStdString(), std::nullopt, std::move(completion));
    }
    std::vector<std::string> arguments = {options_.helper.string()};
    arguments.insert(arguments.end(), options_.helperArguments.begin(), options_.helperArguments.end());
    arguments.push_back(verb.toStdString());
    start(options_.pkexec, std::move(arguments), input.toStdString(), std::nullopt, std::move(completion));
}

void HelperRunner::runUnprivileged(const QString& verb, Clock::Duration limit, Completion completion) {
    std::vector<std::string> arguments = options_.helperArguments;
    arguments.push_back(verb.toStdString());
    start(options_.helper, std::move(arguments), std::nullopt, limit, std::move(completion));
}

void HelperRunner::start(std::filesystem::path program, std::vector<std::string> arguments,
                         std::optional<std::string> input, std::optional<Clock::Duration> limit,
                         Completion completion) {
    joinEndedWorkers();
    platform::ProcessRunner::Options options;
    options.executable = std::move(program);
    options.arguments = std::move(arguments);
    options.standardInput = std::move(input);
    options.outputLimit = 256 * 1024;
    auto runner = std::make_shared<platform::ProcessRunner>(std::move(options));
    {
        std::lock_guard lock(shared_->mutex);
        // Inserted before the thread exists because the worker erases it; in the other order a
        // quick run could stay in the set for good.
        shared_->running.insert(runner);
    }
    // The limit runs on the application's clock: the run is cancelled when it passes.
    auto expired = std::make_shared<bool>(false);
    ScheduledTask deadline;
    if (limit) {
        deadline = scheduler_.schedule(*limit, [runner, expired] {
            *expired = true;
            runner->cancel();
        });
    }
    // Runs through the queued call, not on the worker. If the limit passes before that call is
    // delivered, the outcome counts as timed out even when the process exited with 0.
    auto finish = [this, completion = std::move(completion), deadline, expired](Outcome outcome) mutable {
        deadline.cancel();
        if (*expired) outcome.timedOut = true;
        if (!outcome.succeeded()) logger_.info("ferrow-helper: %s", outcome.failureText().toUtf8().constData());
        completion(std::move(outcome));
    };
    workers_.emplace_back([shared = shared_, runner, finish = std::move(finish)]() mutable {
        auto result = runner->run();
        Outcome outcome;
        outcome.launchError = result.launchError;
        outcome.timedOut = result.timedOut;
        outcome.exitStatus = result.exitStatus;
        outcome.output = QByteArray::fromStdString(result.standardOutput);
        QString error = QString::fromUtf8(result.standardError).trimmed();
        // Section -1 is the last piece: "a\nb\n" is trimmed to "a\nb" and gives "b". With nothing
        // on standard error the line stays empty and failureText() falls back to the status.
        outcome.errorLine = error.section(QLatin1Char('\n'), -1).trimmed();
        std::lock_guard lock(shared->mutex);
        shared->running.erase(runner);
        shared->ended.push_back(std::this_thread::get_id());
        if (!shared->owner) return;
        // Qt discards queued calls to a destroyed object, which covers a runner that goes away
        // after this post.
        QMetaObject::invokeMethod(
            shared->owner, [finish = std::move(finish), outcome = std::move(outcome)]() mutable { finish(std::move(outcome)); },
            Qt::QueuedConnection);
    });
}

}  // namespace ferrow::app
