#pragma once

#include <utility>
#include <variant>

#include "app/core/daemon/DaemonClientError.h"

namespace ferrow::app {

// The outcome of one daemon client operation: a value or the error.
// Operations without a value use DaemonResult<std::monostate>.
template <typename T>
class DaemonResult {
public:
    DaemonResult(T value) : outcome_(std::in_place_index<0>, std::move(value)) {}
    DaemonResult(DaemonClientError error) : outcome_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return outcome_.index() == 0; }
    const T& value() const { return std::get<0>(outcome_); }
    const DaemonClientError& error() const { return std::get<1>(outcome_); }

private:
    std::variant<T, DaemonClientError> outcome_;
};

using DaemonAck = DaemonResult<std::monostate>;

}  // namespace ferrow::app
