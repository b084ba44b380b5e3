/*
 * Presents an OnboardingManager's tour to the card without keeping a copy: the getters read the
 * manager at each call, and the manager's two change signals are passed on as the single
 * changed(). The geometry methods look up the current step's anchor by id in a list the caller
 * supplies, then leave the arithmetic to TourPlacement. With no manager set, the step texts are
 * empty, the count is 0 and the buttons do nothing.
 */
#include "app/core/lifecycle/TourCardModel.h"

#include <QCoreApplication>
#include <QRectF>
#include <QVariantMap>

#include "app/core/foundation/LocalizedFormat.h"
#include "app/core/lifecycle/OnboardingManager.h"
#include "app/core/lifecycle/TourPlacement.h"

namespace ferrow::app {

namespace {

QString localized(const char* key) { return QCoreApplication::translate("TourTooltipCard", key); }

// A missing or non-numeric entry reads as 0, so an incomplete map still gives a rectangle.
QRectF rectOf(const QVariantMap& map) {
    return QRectF(map.value(QStringLiteral("x")).toDouble(), map.value(QStringLiteral("y")).toDouble(),
                  map.value(QStringLiteral("width")).toDouble(), map.value(QStringLiteral("height")).toDouble());
}

}  // namespace

TourCardModel::TourCardModel(QObject* parent) : QObject(parent) {}

QObject* TourCardModel::onboardingObject() const { return onboarding_; }

// An object of another type casts to null and so detaches the current manager.
void TourCardModel::setOnboardingObject(QObject* object) { setOnboarding(qobject_cast<OnboardingManager*>(object)); }

void TourCardModel::setOnboarding(OnboardingManager* onboarding) {
    if (onboarding == onboarding_) return;
    // The old manager's connections go first; otherwise it would keep triggering changed() after
    // being replaced.
    disconnect(active_);
    disconnect(index_);
    onboarding_ = onboarding;
    if (onboarding_) {
        active_ = connect(onboarding_, &OnboardingManager::isTourActiveChanged, this, &TourCardModel::changed);
        index_ = connect(onboarding_, &OnboardingManager::currentStepIndexChanged, this, &TourCardModel::changed);
    }
    emit changed();
}

bool TourCardModel::hasStep() const { return onboarding_ && onboarding_->currentStep().has_value(); }

int TourCardModel::stepId() const { return hasStep() ? onboarding_->currentStep()->id : -1; }

int TourCardModel::totalSteps() const { return onboarding_ ? static_cast<int>(onboarding_->tourSteps().size()) : 0; }

// Compares positions, not ids: in a tour of five steps, index 4 is the last.
bool TourCardModel::isLastStep() const {
    return onboarding_ && onboarding_->currentStepIndex() == totalSteps() - 1;
}

QString TourCardModel::anchorId() const {
    return hasStep() ? onboarding_->currentStep()->anchorID.value_or(QString()) : QString();
}

QString TourCardModel::title() const { return hasStep() ? onboarding_->currentStep()->title : QString(); }

QString TourCardModel::message() const { return hasStep() ? onboarding_->currentStep()->message : QString(); }

// Adding 1 relies on ids counting from 0 in tour order: id 0 of five steps reads "Step 1 of 5".
QString TourCardModel::counter() const {
    if (!hasStep()) return {};
    return LocalizedFormat::format(localized("Step %d of %d"), {qint64(stepId() + 1), qint64(totalSteps())});
}

QString TourCardModel::nextTitle() const { return isLastStep() ? localized("Done") : localized("Next"); }

QString TourCardModel::accessibleLabel() const {
    if (!hasStep()) return {};
    return LocalizedFormat::format(localized("%@. %@. Step %lld of %lld"),
                                   {title(), message(), qint64(stepId() + 1), qint64(totalSteps())});
}

// The first entry with the id wins. A step without an anchor has an empty id and returns early, so
// it can't match an entry whose own id is missing.
std::optional<QVariantMap> TourCardModel::currentAnchor(const QVariantList& anchors) const {
    const QString id = anchorId();
    if (id.isEmpty()) return std::nullopt;
    for (const QVariant& value : anchors) {
        QVariantMap anchor = value.toMap();
        if (anchor.value(QStringLiteral("id")).toString() == id) return anchor;
    }
    return std::nullopt;
}

QVariantList TourCardModel::anchorFrame(const QVariantList& anchors) const {
    const std::optional<QVariantMap> anchor = currentAnchor(anchors);
    if (!anchor) return {};
    const QRectF frame = rectOf(*anchor);
    return {frame.x(), frame.y(), frame.width(), frame.height()};
}

QVariantList TourCardModel::cutOut(const QVariantList& anchors, double padding) const {
    const std::optional<QVariantMap> anchor = currentAnchor(anchors);
    if (!anchor) return {};
    // Without "bounds" a null rectangle is passed, which TourPlacement takes as no clipping.
    const QVariant bounds = anchor->value(QStringLiteral("bounds"));
    const QRectF r = TourPlacement::cutOut(rectOf(*anchor), padding, bounds.isValid() ? rectOf(bounds.toMap()) : QRectF());
    return {r.x(), r.y(), r.width(), r.height()};
}

QPointF TourCardModel::cardCenter(double width, double height, const QVariantList& anchors, double padding) const {
    const std::optional<QVariantMap> found = currentAnchor(anchors);
    // Stays unset when the step has no matching anchor, which puts the card in the host's centre.
    std::optional<QRectF> anchor;
    QRectF bounds;
    if (found) {
        anchor = rectOf(*found);
        const QVariant b = found->value(QStringLiteral("bounds"));
        if (b.isValid()) bounds = rectOf(b.toMap());
    }
    return TourPlacement::cardCenter(QSizeF(width, height), anchor, padding, bounds);
}

void TourCardModel::next() {
    // The QPointer turns null when the manager is destroyed, so a late press is ignored.
    if (onboarding_) onboarding_->nextStep();
}

void TourCardModel::skip() {
    if (onboarding_) onboarding_->completeTour();
}

}  // namespace ferrow::app
