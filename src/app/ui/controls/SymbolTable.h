#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace ferrow::app {

// The one table from symbol names (as the screens name them, e.g.
// "shield.fill") to Material Icons ligatures, read from symbols.json in the
// module's resources. QML sees it as `Symbols`.
class SymbolTable : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Symbols)
    QML_SINGLETON
public:
    static constexpr const char* resourcePath = ":/qt/qml/Ferrow/symbols.json";

    explicit SymbolTable(QObject* parent = nullptr);

    // The ligature of a symbol; empty for an unknown name (the icon then draws nothing).
    Q_INVOKABLE QString ligature(const QString& name) const;
    const QHash<QString, QString>& entries() const { return entries_; }

private:
    QHash<QString, QString> entries_;
};

}  // namespace ferrow::app
