/*
 * Fills the symbol lookup once, at construction; later lookups only read it.
 */
#include "app/ui/controls/SymbolTable.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace ferrow::app {

SymbolTable::SymbolTable(QObject* parent) : QObject(parent) {
    QFile file(QString::fromLatin1(resourcePath));
    // A resource that can't be opened, like malformed JSON or a root that isn't an object, leaves
    // the table empty.
    if (!file.open(QIODevice::ReadOnly)) return;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString()) entries_.insert(it.key(), it.value().toString());
    }
}

QString SymbolTable::ligature(const QString& name) const { return entries_.value(name); }

}  // namespace ferrow::app
