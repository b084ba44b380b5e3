/*
 * Answers what the sidebar and page loader ask about a page from one static table, so no answer is
 * kept in code of its own. Properties go through row(), while stored text goes the other way
 * through fromRawValue. The sidebar lists are built by filtering one another: sidebarItems starts
 * from mainItems or basicItems, and those start from allCases, so the table's order is the order
 * on screen. Nothing here holds state; the modes come in as arguments.
 */
#include "app/core/shell/SidebarDestination.h"

namespace ferrow::app {

namespace {

// The strings are read with fromLatin1, so they must stay within Latin-1. The titles go out as
// untranslated keys.
struct Row {
    SidebarDestination::Value value;
    const char* raw;
    const char* title;
    const char* shortTitle;
    const char* symbol;
    const char* selectedSymbol;
    bool expertOnly;
    const char* page;
};

// Each enum value needs its own row and a unique raw text, since both searches stop at the first
// match. The developer row is not expertOnly because sidebarItems adds that page by developer mode
// instead.
constexpr Row rows[] = {
    {SidebarDestination::basic, "basic", QT_TRANSLATE_NOOP("Ferrow", "Home"), QT_TRANSLATE_NOOP("Ferrow", "Home"),
     "house", "house.fill", false, "HomePage.qml"},
    {SidebarDestination::blocklists, "blocklists", QT_TRANSLATE_NOOP("Ferrow", "Categories"),
     QT_TRANSLATE_NOOP("Ferrow", "Categories"), "list.bullet.rectangle", "list.bullet.rectangle.fill", true,
     "BlocklistsPage.qml"},
    {SidebarDestination::statistics, "statistics", QT_TRANSLATE_NOOP("Ferrow", "Activity"),
     QT_TRANSLATE_NOOP("Ferrow", "Activity"), "binoculars", "binoculars.fill", true, "StatisticsScreen.qml"},
    {SidebarDestination::logs, "logs", QT_TRANSLATE_NOOP("Ferrow", "Logs"), QT_TRANSLATE_NOOP("Ferrow", "Logs"),
     "doc.text", "doc.text.fill", true, "LogsScreen.qml"},
    {SidebarDestination::account, "account", QT_TRANSLATE_NOOP("Ferrow", "Account"),
     QT_TRANSLATE_NOOP("Ferrow", "Account"), "person.crop.circle", "person.crop.circle.fill", false,
     "AccountScreen.qml"},
    {SidebarDestination::settings, "settings", QT_TRANSLATE_NOOP("Ferrow", "Settings"),
     QT_TRANSLATE_NOOP("Ferrow", "Settings"), "gearshape", "gearshape.fill", false, "SettingsScreen.qml"},
    {SidebarDestination::about, "about", QT_TRANSLATE_NOOP("Ferrow", "About"), QT_TRANSLATE_NOOP("Ferrow", "About"),
     "info.circle", "info.circle.fill", false, "AboutScreen.qml"},
    {SidebarDestination::developer, "developer", QT_TRANSLATE_NOOP("Ferrow", "Developer"),
     QT_TRANSLATE_NOOP("Ferrow", "Dev"), "hammer", "hammer.fill", false, "DeveloperScreen.qml"},
};

const Row& row(SidebarDestination::Value value) {
    for (const Row& r : rows) {
        if (r.value == value) return r;
    }
    // A value without a row is treated as Home, so callers get a valid reference in every case.
    return rows[0];
}

}  // namespace

QList<SidebarDestination::Value> SidebarDestination::allCases() {
    QList<Value> list;
    for (const Row& r : rows) list.append(r.value);
    return list;
}

QString SidebarDestination::rawValue(Value destination) { return QString::fromLatin1(row(destination).raw); }

// Empty text matches no row and gives nullopt, as does "Settings" with a capital.
std::optional<SidebarDestination::Value> SidebarDestination::fromRawValue(const QString& raw) {
    for (const Row& r : rows) {
        if (raw == QLatin1String(r.raw)) return r.value;
    }
    return std::nullopt;
}

QString SidebarDestination::title(Value destination) { return QString::fromLatin1(row(destination).title); }

QString SidebarDestination::shortTitle(Value destination) { return QString::fromLatin1(row(destination).shortTitle); }

QString SidebarDestination::symbolName(Value destination, bool selected) {
    const Row& r = row(destination);
    return QString::fromLatin1(selected ? r.selectedSymbol : r.symbol);
}

bool SidebarDestination::isExpertOnly(Value destination) { return row(destination).expertOnly; }

// Account is left out for good, since sidebarItems does not add it back; developer returns there
// only by its mode.
QList<SidebarDestination::Value> SidebarDestination::mainItems() {
    QList<Value> list;
    for (Value value : allCases()) {
        if (value != account && value != developer) list.append(value);
    }
    return list;
}

// With the present table this leaves basic, settings and about.
QList<SidebarDestination::Value> SidebarDestination::basicItems() {
    QList<Value> list;
    for (Value value : mainItems()) {
        if (!isExpertOnly(value)) list.append(value);
    }
    return list;
}

// With both modes on the list has seven rows, from basic to developer; with both off it has three.
QList<SidebarDestination::Value> SidebarDestination::sidebarItems(bool expertMode, bool developerMode) {
    QList<Value> list = expertMode ? mainItems() : basicItems();
    if (developerMode) list.append(developer);
    return list;
}

// "logs" gives logs in expert mode and basic otherwise. "account" is returned as it is, although
// no sidebar list contains it. The stored text is not changed, so an expert page shows again once
// the mode is back on.
SidebarDestination::Value SidebarDestination::shownSelection(const QString& stored, bool expertMode) {
    const std::optional<Value> value = fromRawValue(stored);
    if (!value) return basic;
    if (isExpertOnly(*value) && !expertMode) return basic;
    return *value;
}

QString SidebarDestination::pageFile(Value destination) { return QString::fromLatin1(row(destination).page); }

// Summed in 64 bits; being a set, it counts equal categories once.
qint64 SidebarDestination::totalDomainCount(const std::set<shared::BlocklistCategory>& categories) {
    qint64 total = 0;
    for (const shared::BlocklistCategory& category : categories) total += category.estimatedDomainCount();
    return total;
}

}  // namespace ferrow::app
