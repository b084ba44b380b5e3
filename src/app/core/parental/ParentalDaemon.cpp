/*
 * Fills a struct of callables, each of which forwards its arguments to one DaemonClient and moves
 * the completion along. Results are passed through untouched, so their meaning is left to the
 * caller.
 */
#include "app/core/parental/ParentalDaemon.h"

#include "app/core/daemon/DaemonClient.h"

namespace ferrow::app {

ParentalDaemon ParentalDaemon::over(DaemonClient& client) {
    // The lambdas copy this pointer: all copies of the struct share the one client, and none of
    // them keeps it alive.
    DaemonClient* c = &client;
    ParentalDaemon calls;
    calls.isParentalControlEnabled = [c](FlagDone done) { c->isParentalControlEnabled(std::move(done)); };
    calls.getParentalLockState = [c](FlagDone done) { c->getParentalLockState(std::move(done)); };
    calls.setParentalLockState = [c](bool locked, AckDone done) { c->setParentalLockState(locked, std::move(done)); };
    calls.validatePin = [c](const QString& pin, FlagDone done) { c->validatePin(pin, std::move(done)); };
    calls.enableParentalControl = [c](const QString& pin, AckDone done) {
        c->enableParentalControl(pin, std::move(done));
    };
    calls.disableParentalControl = [c](const QString& pin, AckDone done) {
        c->disableParentalControl(pin, std::move(done));
    };
    calls.changePin = [c](const QString& currentPin, const QString& newPin, AckDone done) {
        c->changePin(currentPin, newPin, std::move(done));
    };
    return calls;
}

}  // namespace ferrow::app
