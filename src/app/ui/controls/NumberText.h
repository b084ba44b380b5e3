#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace ferrow::app {

// Numbers in a page's texts written by the language's own rules, as the
// models write theirs: QML sees it as `NumberText`. format() fills a
// catalog text's placeholders through LocalizedFormat (whole numbers for
// "%d"/"%lld", numbers for "%.Nf", texts for "%@"); count() writes a count
// with the locale's digits and group separators; compact() shapes it as the
// count cards do ("1.3M").
class NumberText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    Q_INVOKABLE QString format(const QString& format, const QVariantList& arguments) const;
    Q_INVOKABLE QString count(qint64 value) const;
    Q_INVOKABLE QString compact(qint64 value) const;
};

}  // namespace ferrow::app
