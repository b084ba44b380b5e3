/*
 * Keeps a window's registry up to date with the visible frame of one control. attachWindow follows
 * the control from window to window and connects publish to the frame signal of the current one.
 * publish either reports the clipped frame or removes the entry, so the registry does not keep a
 * stale position. Entries are keyed by the anchor id, so changing the id, changing windows and
 * destruction each remove the old entry first.
 */
#include "app/ui/lifecycle/SpotlightAnchorReporter.h"

#include "app/core/lifecycle/AnchorRegistry.h"

namespace ferrow::app {

namespace {

const char* const registryName = "spotlightAnchorRegistry";

}  // namespace

SpotlightAnchorReporter::SpotlightAnchorReporter(QObject* attachee)
    : QObject(attachee), item_(qobject_cast<QQuickItem*>(attachee)) {
    // Attached to something that is not an item, the reporter stays idle: with no registry and no
    // item, publish returns at once.
    if (!item_) return;
    connect(item_, &QQuickItem::windowChanged, this, &SpotlightAnchorReporter::attachWindow);
    // The control may already be in a window, in which case no change signal would come for it.
    attachWindow(item_->window());
}

SpotlightAnchorReporter::~SpotlightAnchorReporter() {
    if (registry_ && !anchorId_.isEmpty()) registry_->remove(anchorId_);
}

SpotlightAnchorReporter* SpotlightAnchorReporter::qmlAttachedProperties(QObject* object) {
    return new SpotlightAnchorReporter(object);
}

AnchorRegistry* SpotlightAnchorReporter::registryOf(QQuickWindow* window) {
    if (!window) return nullptr;
    // Found by name among direct children, so all reporters in a window share one registry.
    auto* registry = window->findChild<AnchorRegistry*>(QLatin1String(registryName), Qt::FindDirectChildrenOnly);
    if (!registry) {
        registry = new AnchorRegistry(window);
        registry->setObjectName(QLatin1String(registryName));
    }
    return registry;
}

void SpotlightAnchorReporter::setAnchorId(const QString& id) {
    if (id == anchorId_) return;
    // Must come before the new id is stored, or the entry under the old id would stay behind.
    if (AnchorRegistry* registry = this->registry(); registry && !anchorId_.isEmpty()) registry->remove(anchorId_);
    anchorId_ = id;
    emit anchorIdChanged();
    publish();
}

AnchorRegistry* SpotlightAnchorReporter::registry() const { return registry_; }

QObject* SpotlightAnchorReporter::registryObject() const { return registry(); }

void SpotlightAnchorReporter::attachWindow(QQuickWindow* window) {
    if (window == window_) return;
    if (registry_ && !anchorId_.isEmpty()) registry_->remove(anchorId_);
    // Stops the old window's frames from triggering further reports.
    disconnect(frameConnection_);
    window_ = window;
    registry_ = registryOf(window);
    if (window_) {
        // Scrolling and layout move a control without touching its own
        // geometry: look once per frame (the registry ignores no-change reports).
        frameConnection_ = connect(window_, &QQuickWindow::afterAnimating, this, &SpotlightAnchorReporter::publish);
    }
    emit registryChanged();
    publish();
}

void SpotlightAnchorReporter::publish() {
    AnchorRegistry* registry = this->registry();
    if (!registry || !item_ || anchorId_.isEmpty()) return;
    if (!item_->isVisible()) {
        registry->remove(anchorId_);
        return;
    }
    // Only what is on screen: a control taller than its scrolled view ends
    // at the view's edge, and its spotlight with it.
    QRectF bounds;
    // Intersects the areas of all clipping ancestors in scene coordinates. With views spanning 0
    // to 400 and 100 to 300 vertically, the bounds are 100 to 300, and a control at 250 to 350 is
    // reported as 250 to 300.
    for (QQuickItem* parent = item_->parentItem(); parent; parent = parent->parentItem()) {
        if (!parent->clip()) continue;
        const QRectF area = parent->mapRectToScene(QRectF(0, 0, parent->width(), parent->height()));
        bounds = bounds.isNull() ? area : bounds & area;
    }
    QRectF frame = item_->mapRectToScene(QRectF(0, 0, item_->width(), item_->height()));
    if (!bounds.isNull()) frame &= bounds;
    if (frame.isEmpty()) {
        registry->remove(anchorId_);
        return;
    }
    // With no clipping ancestor, `bounds` is still a null rectangle and the frame is the control's
    // full one.
    registry->report(anchorId_, frame, bounds);
}

}  // namespace ferrow::app
