#pragma once

#include <QString>

namespace ferrow::app {

// One entry of the status menu as the tray shows it.
struct StatusMenuItem {
    enum class Id { blocklistStatus, protection, openFerrow, expertMode, update, quit };

    Id id = Id::openFerrow;
    QString titleKey;
    QString title;  // the key's text, formatted
    bool enabled = true;
    bool checkable = false;
    bool checked = false;
    bool visible = true;
    bool hasAction = true;
    QString shortcut;  // e.g. "Ctrl+Q"; empty: none
    QString accessibilityLabel;
    QString accessibilityHelp;
    bool separatorBefore = false;

    bool operator==(const StatusMenuItem&) const = default;
};

}  // namespace ferrow::app
