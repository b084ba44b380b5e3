/*
 * Changes the page's stack of sub-pages and announces it after the new stack is in place.
 */
#include "app/core/shell/SubNavigationManager.h"

#include <algorithm>

namespace ferrow::app {

void SubNavigationManager::setNavigationPath(const QVariantList& path) {
    // Sizes are compared first because std::equal would read beyond a shorter path_.
    const bool same = path.size() == path_.size() && std::equal(path.begin(), path.end(), path_.begin());
    path_ = path;
    if (!same) emit navigationPathChanged();
}

void SubNavigationManager::push(const QVariant& destination) {
    path_.append(destination);
    emit navigationPathChanged();
}

void SubNavigationManager::pop() {
    if (!path_.isEmpty()) path_.removeLast();
    emit navigationPathChanged();
}

void SubNavigationManager::popToRoot() {
    path_.clear();
    emit navigationPathChanged();
}

}  // namespace ferrow::app
