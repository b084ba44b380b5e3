#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <optional>
#include <set>

#include "shared/BlocklistCategory.h"

namespace ferrow::app {

// The pages of the application, in declaration order; the raw value (the
// case name) is what "app.selectedTab" stores. Titles are English keys of
// the string tables.
class SidebarDestination {
    Q_GADGET
public:
    enum Value { basic, blocklists, statistics, logs, account, settings, about, developer };
    Q_ENUM(Value)

    static QList<Value> allCases();
    static QString rawValue(Value destination);
    // Exact, case-sensitive.
    static std::optional<Value> fromRawValue(const QString& raw);
    static QString title(Value destination);
    // Differs from the title only for `developer` ("Dev").
    static QString shortTitle(Value destination);
    static QString symbolName(Value destination, bool selected);
    static bool isExpertOnly(Value destination);
    // allCases without account and developer.
    static QList<Value> mainItems();
    // mainItems without the expert-only pages.
    static QList<Value> basicItems();
    // The rows of a sidebar: mainItems (expert) or basicItems, then developer
    // while developer mode is on.
    static QList<Value> sidebarItems(bool expertMode, bool developerMode);
    // The page a stored selection shows: unknown text is `basic`, and so is
    // an expert-only page while expert mode is off.
    static Value shownSelection(const QString& stored, bool expertMode);
    // The QML page of a destination.
    static QString pageFile(Value destination);
    // The sum of the categories' domain estimates; 0 for none.
    static qint64 totalDomainCount(const std::set<shared::BlocklistCategory>& categories);
};

}  // namespace ferrow::app
