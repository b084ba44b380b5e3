#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace ferrow::app {

// The looks of the shared buttons and fields for QML, from the rules in the
// core: each colour comes back as {"role": palette property name or
// "clear", "opacity": 0...1}, which Theme.tone() turns into a colour of the
// current appearance. QML sees it as `ControlStyles`.
class ControlStyles : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // style: "primary", "secondary", "destructive" or "text".
    Q_INVOKABLE QVariantMap buttonFill(const QString& style, bool enabled, bool pressed, bool hovered) const;
    Q_INVOKABLE QVariantMap buttonLabel(const QString& style, bool enabled, bool pressed, bool hovered,
                                        const QString& textColorRole) const;
    // {"role": "clear"} for styles without a border.
    Q_INVOKABLE QVariantMap buttonBorder(const QString& style, bool enabled) const;
    Q_INVOKABLE double buttonOpacity(const QString& style, bool enabled) const;
    Q_INVOKABLE bool buttonUnderlined(const QString& style, bool enabled, bool hovered) const;
    Q_INVOKABLE bool buttonFillsWidth(const QString& style) const;

    // state: "normal", "error", "success" or "disabled".
    Q_INVOKABLE QVariantMap fieldFill(const QString& state) const;
    Q_INVOKABLE QVariantMap fieldBorder(const QString& state, bool focused, bool hovered) const;
    Q_INVOKABLE int fieldBorderWidth(const QString& state, bool focused, bool hovered) const;
    // {"role": "clear"} for none.
    Q_INVOKABLE QVariantMap fieldHalo(const QString& state, bool focused) const;
    Q_INVOKABLE int inputMethodHints(const QString& contentType) const;
};

}  // namespace ferrow::app
