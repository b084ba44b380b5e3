/*
 * Reads and writes two preferences that follow from a category selection. savePartialSelection()
 * converts the Qt keys and lets CategoryCatalog decide whether the social group is partial, while
 * shouldShowExceptionsNote() works as a one-time latch.
 */
#include "app/core/protection/CategorySelectionRules.h"

#include <QStringList>
#include <algorithm>

#include "app/core/foundation/Preferences.h"
#include "app/core/protection/CategoryCatalog.h"

namespace ferrow::app {

void CategorySelectionRules::savePartialSelection(const QSet<QString>& enabledKeys, const QStringList& socialChildren,
                                                  Preferences& preferences) {
    CategoryCatalog::KeySet enabled;
    for (const auto& key : enabledKeys) enabled.insert(key.toStdString());
    CategoryCatalog::ChildrenMap children;
    auto& list = children[CategoryCatalog::socialParentKey];
    for (const auto& child : socialChildren) list.push_back(child.toStdString());
    std::sort(list.begin(), list.end());
    const auto on = CategoryCatalog::enabledChildren(CategoryCatalog::socialParentKey, enabled, children);
    // None, all, or the umbrella key enabled gives no value, so the last partial choice survives
    // such changes.
    if (!on) return;
    QStringList sortedKeys;
    for (const auto& key : *on) sortedKeys.push_back(QString::fromStdString(key));  // a std::set is sorted
    const QString key = QString::fromLatin1(partialSocialKey);
    // This comparison depends on order, which is why the list is built from the sorted set.
    if (preferences.stringListValue(key) == sortedKeys) return;
    preferences.setStringList(key, sortedKeys);
}

bool CategorySelectionRules::shouldShowExceptionsNote(const QSet<QString>& keys, Preferences& preferences) {
    const QString flag = QString::fromLatin1(exceptionsNoteShownKey);
    if (preferences.boolValue(flag) == true) return false;
    if (!keys.contains(QStringLiteral("adsTrackersProPlus")) && !keys.contains(QStringLiteral("adsTrackersUltimate"))) {
        return false;
    }
    // Set only once a matching key is present, so earlier calls without one do not use up the
    // note.
    preferences.setBool(flag, true);
    return true;
}

}  // namespace ferrow::app
