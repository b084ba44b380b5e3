#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace ferrow::app {

class AnchorRegistry;

// Attached to a control: `SpotlightAnchorReporter.anchorId: "tour.x"`
// reports the control's frame, in its window's scene coordinates, to the
// window's AnchorRegistry whenever it moves (checked once per frame), cut
// to the views that clip it, with the area those views leave it as its
// bounds; a hidden or scrolled-away control reports nothing. `registry` is that window's registry,
// which the tour overlay of the host reads.
class SpotlightAnchorReporter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Attached only")
    QML_ATTACHED(SpotlightAnchorReporter)
    Q_PROPERTY(QString anchorId READ anchorId WRITE setAnchorId NOTIFY anchorIdChanged)
    Q_PROPERTY(QObject* registry READ registryObject NOTIFY registryChanged)
public:
    explicit SpotlightAnchorReporter(QObject* attachee);
    ~SpotlightAnchorReporter() override;

    static SpotlightAnchorReporter* qmlAttachedProperties(QObject* object);
    // The registry of a window, made on first use and owned by the window.
    static AnchorRegistry* registryOf(QQuickWindow* window);

    QString anchorId() const { return anchorId_; }
    void setAnchorId(const QString& id);
    AnchorRegistry* registry() const;
    QObject* registryObject() const;

signals:
    void anchorIdChanged();
    void registryChanged();

private:
    void attachWindow(QQuickWindow* window);
    void publish();

    QPointer<QQuickItem> item_;
    QPointer<QQuickWindow> window_;
    // The window's registry, kept so that a closing window is not searched.
    QPointer<AnchorRegistry> registry_;
    QMetaObject::Connection frameConnection_;
    QString anchorId_;
};

}  // namespace ferrow::app
