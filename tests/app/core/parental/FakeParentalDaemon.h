/*
 * Plays the daemon's side of parental control, so that a test decides when and how each call ends.
 * The callbacks from parental() append to one queue, and the test answers from its front, so
 * replies go out in call order. The list of called names is kept after the queue is drained. The
 * callbacks hold a pointer to this object, which must therefore stay in place and outlive whatever
 * uses them.
 */
#pragma once

#include <QString>
#include <deque>
#include <string>
#include <vector>

#include "app/core/parental/ParentalDaemon.h"

namespace ferrow::test {

// Parental calls that the test answers: each call is recorded and its
// completion kept until the test answers it.
struct FakeParentalDaemon {
    // One of the two completions is set and the other left empty, according to the kind of reply
    // the method gives.
    struct Pending {
        std::string method;
        std::vector<QString> args;
        app::ParentalDaemon::FlagDone flag;
        app::ParentalDaemon::AckDone ack;
    };

    std::deque<Pending> pending;
    std::vector<std::string> called;

    app::ParentalDaemon parental() {
        app::ParentalDaemon d;
        d.isParentalControlEnabled = [this](auto done) { add("isParentalControlEnabled", {}, done, {}); };
        d.getParentalLockState = [this](auto done) { add("getParentalLockState", {}, done, {}); };
        d.setParentalLockState = [this](bool locked, auto done) {
            // The wanted state is folded into the recorded name, as in
            // "setParentalLockState:true", and args stays empty.
            add(std::string("setParentalLockState:") + (locked ? "true" : "false"), {}, {}, done);
        };
        d.validatePin = [this](const QString& pin, auto done) { add("validatePin", {pin}, done, {}); };
        d.enableParentalControl = [this](const QString& pin, auto done) {
            add("enableParentalControl", {pin}, {}, done);
        };
        d.disableParentalControl = [this](const QString& pin, auto done) {
            add("disableParentalControl", {pin}, {}, done);
        };
        d.changePin = [this](const QString& current, const QString& next, auto done) {
            add("changePin", {current, next}, {}, done);
        };
        return d;
    }

    // Needs a waiting call. The entry leaves the queue before its completion runs, because a
    // completion may make a further call that is queued in turn.
    Pending take() {
        Pending next = std::move(pending.front());
        pending.pop_front();
        return next;
    }
    void answer(bool value) { take().flag(value); }
    void acknowledge() { take().ack(std::monostate{}); }
    void fail(app::DaemonClientError error) {
        Pending next = take();
        if (next.flag) {
            next.flag(error);
        } else {
            next.ack(error);
        }
    }

private:
    void add(std::string method, std::vector<QString> args, app::ParentalDaemon::FlagDone flag,
             app::ParentalDaemon::AckDone ack) {
        called.push_back(method);
        pending.push_back({std::move(method), std::move(args), std::move(flag), std::move(ack)});
    }
};

}  // namespace ferrow::test
