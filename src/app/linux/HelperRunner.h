#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <thread>

#include "app/core/foundation/Scheduler.h"
#include "platform/Logger.h"

namespace ferrow::app {

// Runs ferrow-helper: through pkexec for the verbs that need root (polkit
// asks the user; pkexec exits 126 when the user dismisses the request and
// 127 when authorisation is refused), or directly for the read-only ones.
// Each run happens on a worker thread; its completion comes back once on the
// main thread. Runs still going when the runner is destroyed are cancelled
// and their completions dropped; the destructor waits for their workers.
// Main thread only.
class HelperRunner : public QObject {
    Q_OBJECT
public:
    static constexpr int dismissedStatus = 126;
    static constexpr int notAuthorizedStatus = 127;

    struct Options {
        std::filesystem::path pkexec = "/usr/bin/pkexec";
        std::filesystem::path helper = "/usr/lib/ferrow/ferrow-helper";
        // False: the verbs that need root run without pkexec (the
        // application runs as root already).
        bool elevate = true;
        // Arguments placed before the verb (tests only).
        std::vector<std::string> helperArguments;
    };

    struct Outcome {
        int launchError = 0;  // errno of a failed start: nothing ran
        bool timedOut = false;
        std::optional<int> exitStatus;
        QByteArray output;
        QString errorLine;  // the last line on standard error

        bool succeeded() const { return launchError == 0 && !timedOut && exitStatus == 0; }
        // Why it did not succeed, in one line.
        QString failureText() const;
    };
    using Completion = std::function<void(Outcome)>;

    HelperRunner(Options options, Scheduler& scheduler, platform::Logger logger, QObject* parent = nullptr);
    ~HelperRunner() override;

    // pkexec <helper> <verb> (<helper> <verb> without elevation), `input` on
    // standard input; no time limit (the user may take a while to answer).
    void runPrivileged(const QString& verb, const QByteArray& input, Completion completion);
    // <helper> <verb> with the user's own rights, ended after `limit`.
    void runUnprivileged(const QString& verb, Clock::Duration limit, Completion completion);

private:
    struct Shared;
    void start(std::filesystem::path program, std::vector<std::string> arguments, std::optional<std::string> input,
               std::optional<Clock::Duration> limit, Completion completion);

    void joinEndedWorkers();

    Options options_;
    Scheduler& scheduler_;
    platform::Logger logger_;
    std::shared_ptr<Shared> shared_;
    std::list<std::thread> workers_;
};

}  // namespace ferrow::app
