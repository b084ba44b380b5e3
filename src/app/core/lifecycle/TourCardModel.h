#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

namespace ferrow::app {

class OnboardingManager;

// What the tour overlay and its card show of the guided tour: the current
// step (counter, title, message, anchor), whether it is the last one (then
// "Done" and no "Skip"), and where the card goes. "Next"/"Done" advance the
// tour, "Skip" and Escape end it. Main thread.
class TourCardModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* onboarding READ onboardingObject WRITE setOnboardingObject NOTIFY changed)
    Q_PROPERTY(bool hasStep READ hasStep NOTIFY changed)
    Q_PROPERTY(int stepId READ stepId NOTIFY changed)
    Q_PROPERTY(int totalSteps READ totalSteps NOTIFY changed)
    Q_PROPERTY(bool isLastStep READ isLastStep NOTIFY changed)
    Q_PROPERTY(QString anchorId READ anchorId NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString counter READ counter NOTIFY changed)
    Q_PROPERTY(QString nextTitle READ nextTitle NOTIFY changed)
    Q_PROPERTY(bool showsSkip READ showsSkip NOTIFY changed)
    Q_PROPERTY(QString accessibleLabel READ accessibleLabel NOTIFY changed)
public:
    explicit TourCardModel(QObject* parent = nullptr);

    QObject* onboardingObject() const;
    void setOnboardingObject(QObject* object);
    void setOnboarding(OnboardingManager* onboarding);

    bool hasStep() const;
    int stepId() const;
    int totalSteps() const;
    bool isLastStep() const;
    QString anchorId() const;
    QString title() const;
    QString message() const;
    QString counter() const;
    QString nextTitle() const;
    bool showsSkip() const { return hasStep() && !isLastStep(); }
    QString accessibleLabel() const;

    // The card's centre in a host of `width` × `height` given the anchors
    // ({"id","x","y","width","height"} and, where a view clips the control,
    // "bounds"; already in the host's coordinates).
    Q_INVOKABLE QPointF cardCenter(double width, double height, const QVariantList& anchors,
                                   double padding = 8) const;
    // The current step's anchor frame among `anchors`, or an empty list.
    Q_INVOKABLE QVariantList anchorFrame(const QVariantList& anchors) const;
    // The spotlight's cut-out for the current step: its anchor frame grown
    // by `padding`, within the anchor's bounds; an empty list without one.
    Q_INVOKABLE QVariantList cutOut(const QVariantList& anchors, double padding = 8) const;

    Q_INVOKABLE void next();
    Q_INVOKABLE void skip();

signals:
    void changed();

private:
    // The current step's entry among `anchors`.
    std::optional<QVariantMap> currentAnchor(const QVariantList& anchors) const;

    QPointer<OnboardingManager> onboarding_;
    QMetaObject::Connection active_;
    QMetaObject::Connection index_;
};

}  // namespace ferrow::app
