#pragma once

#include <cerrno>

#include <boost/system/error_code.hpp>

namespace ferrow::platform {

// Whether an accept failed for want of descriptors or kernel memory: trying
// again at once would only fail again, so accept loops wait before they do.
// Compared by number, without the error category's virtual calls.
inline bool isOutOfDescriptors(const boost::system::error_code& error) {
    if (error.category() != boost::system::system_category()) return false;
    return error.value() == EMFILE || error.value() == ENFILE || error.value() == ENOBUFS || error.value() == ENOMEM;
}

}  // namespace ferrow::platform
