#pragma once

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <string>

namespace ferrow::test {

// Keys sent straight to a window, as the platform delivers them, and what
// the keyboard reaches: the focused control's name, its focus ring, and
// whether a field takes the typing.
class KeyboardInput {
public:
    static void key(QWindow& window, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                    const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, k, modifiers, text);
        QGuiApplication::sendEvent(&window, &press);
        QKeyEvent release(QEvent::KeyRelease, k, modifiers, text);
        QGuiApplication::sendEvent(&window, &release);
    }

    // Letters, digits and signs, one key each.
    static void type(QWindow& window, const QString& text) {
        for (QChar c : text) {
            const int code = c.isDigit()    ? Qt::Key_0 + c.digitValue()
                             : c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A')
                                            : Qt::Key_unknown;
            key(window, static_cast<Qt::Key>(code), Qt::NoModifier, QString(c));
        }
    }

    // The focused item or its nearest named ancestor ("" for none).
    static std::string focused(QQuickWindow& window) {
        for (QQuickItem* item = window.activeFocusItem(); item; item = item->parentItem()) {
            if (!item->objectName().isEmpty() && item->objectName() != QLatin1String("focusRing")) {
                return item->objectName().toStdString();
            }
        }
        return {};
    }

    // A shown "focusRing" in the focused item (or its focusable part).
    static bool ringShown(QQuickWindow& window) {
        QQuickItem* item = window.activeFocusItem();
        if (!item) return false;
        QList<QQuickItem*> items = {item};
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (items.at(i)->objectName() == QLatin1String("focusRing") && items.at(i)->isVisible()) return true;
            items.append(items.at(i)->childItems());
        }
        return false;
    }

    // The focused item is a text input.
    static bool typingInto(QQuickWindow& window) {
        QQuickItem* item = window.activeFocusItem();
        return item && item->inherits("QQuickTextInput");
    }
};

}  // namespace ferrow::test
