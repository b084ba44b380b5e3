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

}  // namespace

TourCardModel::TourCardModel(QObject* parent) : QObject(parent) {}

QObject* TourCardModel::onboardingObject() const { return onboarding_; }

void TourCardModel::setOnboardingObject(QObject* object) { setOnboarding(qobject_cast<OnboardingManager*>(object)); }

void TourCardModel::setOnboarding(OnboardingManager* onboarding) {
    if (onboarding == onboarding_) return;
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

bool TourCardModel::isLastStep() const {
    return onboarding_ && onboarding_->currentStepIndex() == totalSteps() - 1;
}

QString TourCardModel::anchorId() const {
    return hasStep() ? onboarding_->currentStep()->anchorID.value_or(QString()) : QString();
}

QString TourCardModel::title() const { return hasStep() ? onboarding_->currentStep()->title : QString(); }

QString TourCardModel::message() const { return hasStep() ? onboarding_->currentStep()->message : QString(); }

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

QVariantList TourCardModel::anchorFrame(const QVariantList& anchors) const {
    const QString id = anchorId();
    if (id.isEmpty()) return {};
    for (const QVariant& value : anchors) {
        const QVariantMap anchor = value.toMap();
        if (anchor.value(QStringLiteral("id")).toString() == id) {
            return {anchor.value(QStringLiteral("x")), anchor.value(QStringLiteral("y")),
                    anchor.value(QStringLiteral("width")), anchor.value(QStringLiteral("height"))};
        }
    }
    return {};
}

QPointF TourCardModel::cardCenter(double width, double height, const QVariantList& anchors, double padding) const {
    const QVariantList frame = anchorFrame(anchors);
    std::optional<QRectF> anchor;
    if (frame.size() == 4) {
        anchor = QRectF(frame[0].toDouble(), frame[1].toDouble(), frame[2].toDouble(), frame[3].toDouble());
    }
    return TourPlacement::cardCenter(QSizeF(width, height), anchor, padding);
}

void TourCardModel::next() {
    if (onboarding_) onboarding_->nextStep();
}

void TourCardModel::skip() {
    if (onboarding_) onboarding_->completeTour();
}

}  // namespace ferrow::app
