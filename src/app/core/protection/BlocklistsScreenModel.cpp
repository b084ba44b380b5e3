/*
 * Builds the data the blocklists page draws and carries the user's choices back to the controller
 * that applies them. Catalogue sections come from the version model and enabled keys from the
 * shared config; sections() merges both with the lock state into variant maps. A choice runs from
 * toggleCategory or chooseExclusive through edit, which changes the local keys at once, to send,
 * whose callback either records the new selection or reloads the stored keys. The page rereads the
 * maps on sectionsChanged, so a change to keys, sections or lock has to end in that signal.
 */
#include "app/core/protection/BlocklistsScreenModel.h"

#include <QStringList>
#include <QVariantMap>
#include <algorithm>

#include "app/core/foundation/LocalizedFormat.h"
#include "app/core/foundation/Localizer.h"
#include "app/core/foundation/Preferences.h"
#include "app/core/notifications/NotificationManager.h"
#include "app/core/notifications/SystemNotifications.h"
#include "app/core/parental/ParentalLockManager.h"
#include "app/core/protection/BlocklistManager.h"
#include "app/core/protection/BlocklistUpdateService.h"
#include "app/core/protection/BlocklistVersionModel.h"
#include "app/core/protection/BlocklistsNavigation.h"
#include "app/core/protection/CategoryApplyController.h"
#include "app/core/protection/CategorySelectionRules.h"
#include "app/core/protection/DomainCountText.h"
#include "format/V4Manifest.h"
#include "shared/CategoryRelationship.h"
#include "shared/DarwinNotificationCenter.h"
#include "shared/SharedConfig.h"

namespace ferrow::app {

namespace {

using shared::BlocklistCategory;
using shared::BlocklistCategoryGroup;
using C = BlocklistCategory;

// Passes the length along because a string_view need not end in a null character.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A pick-one control that stands in for several catalogue rows. sectionMap hands out the name and
// chooseExclusive takes it back, so both must use the same text. hasNone permits an empty choice,
// and title is an English source string translated only when the map is built.
struct ExclusiveSelector {
    const char* name;
    BlocklistCategoryGroup::Value group;
    std::vector<BlocklistCategory> members;
    std::optional<BlocklistCategory> recommended;
    bool hasNone;
    const char* title;
    const char* icon;
};

// Member order matters: sectionMap lists the options in this order and treats the first enabled
// member as the current one. The vector is built once and never changes, so pointers from
// selectorOf stay valid.
const std::vector<ExclusiveSelector>& exclusiveSelectors() {
    static const std::vector<ExclusiveSelector> selectors = {
        {"protectionLevel",
         BlocklistCategoryGroup::adsTracking,
         {C::adsTrackersLight, C::adsTrackersNormal, C::adsTrackersPro, C::adsTrackersProPlus, C::adsTrackersUltimate},
         C::adsTrackersPro,
         false,
         QT_TRANSLATE_NOOP("Ferrow", "Protection Level"),
         "shield.fill"},
        {"threatIntelligence",
         BlocklistCategoryGroup::security,
         {C::threatIntelligence, C::threatIntelligenceMedium, C::threatIntelligenceMini},
         C::threatIntelligenceMini,
         true,
         QT_TRANSLATE_NOOP("Ferrow", "Threat Intelligence"),
         "exclamationmark.shield.fill"},
        {"gambling",
         BlocklistCategoryGroup::contentFiltering,
         {C::gambling, C::gamblingMedium},
         std::nullopt,
         true,
         QT_TRANSLATE_NOOP("Ferrow", "Gambling"),
         "dice.fill"},
    };
    return selectors;
}

// Null means the group has no pick-one control; sectionMap then tries the social selector or shows
// plain rows.
const ExclusiveSelector* selectorOf(BlocklistCategoryGroup group) {
    for (const auto& selector : exclusiveSelectors()) {
        if (group == selector.group) return &selector;
    }
    return nullptr;
}

const char* headerIcon(const std::optional<BlocklistCategoryGroup>& group) {
    if (!group) return "square.grid.2x2";
    switch (group->value()) {
        case BlocklistCategoryGroup::adsTracking: return "eye.slash.fill";
        case BlocklistCategoryGroup::security: return "shield.fill";
        case BlocklistCategoryGroup::contentFiltering: return "hand.raised.fill";
        case BlocklistCategoryGroup::socialMedia: return "person.2.fill";
        case BlocklistCategoryGroup::aiServices: return "brain.head.profile";
        case BlocklistCategoryGroup::deviceTrackers: return "antenna.radiowaves.left.and.right";
        case BlocklistCategoryGroup::advanced: return "gearshape.2.fill";
    }
    // Reached by a group value that no case names; it gets the same symbol as a missing group.
    return "square.grid.2x2";
}

// A category the application does not know takes its parent's symbol, else
// its section's, rather than a question mark.
std::string rowIcon(const CategoryDescriptor& descriptor, const CatalogSection& section) {
    if (descriptor.iconName != CategoryCatalog::unknownIconName) return descriptor.iconName;
    if (descriptor.parentKey) {
        if (auto parent = BlocklistCategory::fromRawValue(*descriptor.parentKey)) return std::string(parent->iconName());
    }
    // A section without a legacy group is looked up by its title, and headerIcon copes when that
    // finds nothing.
    return headerIcon(section.legacyGroup ? section.legacyGroup : CategoryCatalog::blockGroup(section.title));
}

}  // namespace

// Several services are optional pointers, so each one is tested before it is connected. Passing
// this as the context object ends the connections when the model is destroyed, which is what lets
// the lambdas capture it.
BlocklistsScreenModel::BlocklistsScreenModel(Services services, platform::Logger logger, QObject* parent)
    : QObject(parent), services_(std::move(services)), logger_(std::move(logger)) {
    connect(&services_.versionModel, &BlocklistVersionModel::sectionsChanged, this, [this] {
        emit sectionsChanged();
        // New sections may be what a waiting focus request needs, so it is tried again here.
        checkFocus();
    });
    if (services_.parentalLock) {
        auto locked = [this] {
            emit isLockedChanged();
            // The section maps carry disabled flags that depend on the lock, so they must be read
            // again as well.
            emit sectionsChanged();
        };
        connect(services_.parentalLock, &ParentalLockManager::isEnabledChanged, this, locked);
        connect(services_.parentalLock, &ParentalLockManager::isLockedChanged, this, locked);
    }
    if (services_.navigation) {
        connect(services_.navigation, &BlocklistsNavigation::pendingFocusChanged, this, &BlocklistsScreenModel::checkFocus);
    }
    if (services_.updates) {
        connect(services_.updates, &BlocklistUpdateService::lastUpdateTimeChanged, this,
                [this] { services_.versionModel.refresh(); });
    }
    if (services_.systemNotifications) {
        connect(services_.systemNotifications, &SystemNotifications::received, this, [this](const QString& name) {
            if (name != QLatin1String(shared::DarwinNotificationCenter::Name::categoriesChanged)) return;
            // Reloading in the middle of an apply would replace the user's edited keys with
            // whatever the config holds at that moment.
            if (services_.apply.isApplying()) return;
            load();
        });
    }
    load();
}

BlocklistsScreenModel::~BlocklistsScreenModel() { *alive_ = false; }

bool BlocklistsScreenModel::isLocked() const { return services_.parentalLock && services_.parentalLock->isLockActive(); }

// Falls back to the English source when there is no localizer, so callers can always format the
// result.
QString BlocklistsScreenModel::text(const char* source) const {
    const QString english = QString::fromUtf8(source);
    return services_.localizer ? services_.localizer->localized(english) : english;
}

// Brings the sections up to date before the keys. The closing checkFocus is needed because a
// request made earlier sends no new signal, and a refresh that changes nothing sends none either.
void BlocklistsScreenModel::appear() {
    services_.versionModel.refresh();
    load();
    if (services_.blocklist) services_.blocklist->reloadState();
    checkFocus();
}

// Takes the enabled keys from the config and signals the sections only when they differ. loading_
// stays true while that signal runs, so a listener that answers it with an edit does not send the
// keys straight back to be applied.
void BlocklistsScreenModel::load() {
    loading_ = true;
    emit isLoadingChanged();
    const auto config = services_.config.reload();
    if (config.enabledCategoryKeys != enabledKeys_) {
        enabledKeys_ = config.enabledCategoryKeys;
        emit sectionsChanged();
    }
    loading_ = false;
    emit isLoadingChanged();
}

// Collects enabled keys that the application has no category for. They stay in enabledKeys_ as
// well and are sent with the rest, so an edit to one category does not drop them.
BlocklistsScreenModel::KeySet BlocklistsScreenModel::extraEnabledKeys() const {
    KeySet extra;
    for (const auto& key : enabledKeys_) {
        if (!BlocklistCategory::fromRawValue(key)) extra.insert(key);
    }
    return extra;
}

// Merges two sources of nesting: the manifest's parents, used only while the V4 catalogue is
// shown, and the social networks, used only when the catalogue offers otherSocialNetworks. The
// social entries are written last, so they win for a child found in both.
CategoryCatalog::ParentMap BlocklistsScreenModel::parentByChild() const {
    CategoryCatalog::ParentMap map;
    const auto& version = services_.versionModel;
    if (version.showsV4Catalogue() && version.manifest()->parents) map = *version.manifest()->parents;
    const auto social = CategoryCatalog::availableSocialNetworks(version.sections());
    if (std::find(social.begin(), social.end(), BlocklistCategory(C::otherSocialNetworks)) != social.end()) {
        for (const auto& [child, parent] : CategoryCatalog::parentKeyByChild(social)) map[child] = parent;
    }
    return map;
}

// Works on a new set built from the current one and leaves the comparison, storing and sending to
// edit. The catalogue's toggle handles parents and children first; the step after it handles
// categories that exclude one another.
void BlocklistsScreenModel::toggleCategory(const QString& qkey, bool on) {
    if (isLocked()) return;
    const std::string key = qkey.toStdString();
    const auto parents = parentByChild();
    KeySet keys = CategoryCatalog::toggle(key, on, enabledKeys_, parents, CategoryCatalog::childrenByParent(parents));
    // Only switching on can create a conflict. For an exclusive or umbrella category the other
    // members are removed, and the category itself is skipped so that it stays enabled.
    if (on) {
        if (auto category = BlocklistCategory::fromRawValue(key)) {
            const auto relationship = category->relationship();
            if (relationship.kind() == shared::CategoryRelationship::Kind::exclusive ||
                relationship.kind() == shared::CategoryRelationship::Kind::umbrella) {
                for (const auto& member : relationship.members()) {
                    if (member != *category) keys.erase(std::string(member.rawValue()));
                }
            }
        }
    }
    edit(std::move(keys));
}

// Replaces whichever member of the named selector is enabled and keeps the keys outside it. An
// empty key means none: for "gambling" it removes both members, while "protectionLevel" has no
// such choice and the call changes nothing.
void BlocklistsScreenModel::chooseExclusive(const QString& selectorName, const QString& key) {
    if (isLocked()) return;
    for (const auto& selector : exclusiveSelectors()) {
        if (selectorName != QLatin1String(selector.name)) continue;
        KeySet keys = enabledKeys_;
        bool known = key.isEmpty() && selector.hasNone;
        for (const auto& member : selector.members) {
            keys.erase(std::string(member.rawValue()));
            if (qs(member.rawValue()) == key) known = true;
        }
        // Checked before edit, so a key that is not a member leaves the real selection untouched;
        // the erasures so far were made on a copy.
        if (!known) return;
        if (!key.isEmpty()) keys.insert(key.toStdString());
        edit(std::move(keys));
        return;
    }
}

// The common end of both kinds of choice. An unchanged set stops here, so nothing is signalled or
// applied for it. Otherwise the page sees the new keys at once, before the apply has finished.
void BlocklistsScreenModel::edit(KeySet keys) {
    if (keys == enabledKeys_) return;
    enabledKeys_ = std::move(keys);
    emit sectionsChanged();
    if (loading_ || isLocked()) return;
    send();
}

// Clears the last error and applies the whole set of enabled keys, not just the difference. The
// callback works from copies taken here, because enabledKeys_ may have moved on by the time it
// runs.
void BlocklistsScreenModel::send() {
    setErrorText({});
    QStringList list;
    for (const auto& key : enabledKeys_) list.push_back(QString::fromStdString(key));
    std::weak_ptr<bool> alive = alive_;
    const KeySet sent = enabledKeys_;
    services_.apply.apply(list, [this, alive, sent, list](const CategoryApplyController::Outcome& outcome) {
        // The weak pointer expires with the model, so a late answer returns before it touches any
        // member.
        if (alive.expired()) return;
        if (!outcome.succeeded) {
            // A newer set is on its way: it decides what the daemon holds.
            if (services_.apply.hasPending()) return;
            // Puts the stored keys back in place of the ones that failed, so the switches show
            // what the config holds.
            load();
            setErrorText(services_.localizer ? services_.localizer->localized(outcome.error) : outcome.error);
            return;
        }
        // From here on the keys have been applied; a failed attempt leaves the saved partial
        // selection, the exceptions note and the notification alone.
        const QSet<QString> keys(list.begin(), list.end());
        QStringList social;
        for (auto network : CategoryCatalog::availableSocialNetworks(services_.versionModel.sections())) {
            social.push_back(qs(network.rawValue()));
        }
        CategorySelectionRules::savePartialSelection(keys, social, services_.preferences);
        if (CategorySelectionRules::shouldShowExceptionsNote(keys, services_.preferences)) setShowExceptionsNote(true);
        // Keys without a known category add nothing: known ones estimated at 1000 and 500 plus one
        // unknown give 1500.
        qint64 total = 0;
        for (const auto& key : sent) {
            if (auto category = BlocklistCategory::fromRawValue(key)) total += category->estimatedDomainCount();
        }
        if (services_.notifications) services_.notifications->sendCategoriesChangedNotification(total);
    });
}

// Serves a pending request once. With no sections yet the request is left waiting, and
// sectionsChanged brings control back here. If sections exist but none has the group, the request
// is dropped.
void BlocklistsScreenModel::checkFocus() {
    if (!services_.navigation) return;
    const auto group = services_.navigation->pendingFocus();
    if (!group) return;
    const auto& sections = services_.versionModel.sections();
    if (sections.empty()) return;
    // Cleared before the signal goes out. Clearing emits pendingFocusChanged, which enters this
    // method again and stops at the empty group; the group in use here is a copy, so it survives.
    services_.navigation->setPendingFocus(std::nullopt);
    for (const auto& section : sections) {
        if (section.legacyGroup == *group) {
            emit focusRequested(QString::fromStdString(section.title));
            return;
        }
    }
}

void BlocklistsScreenModel::setErrorText(const QString& value) {
    if (errorText_ == value) return;
    errorText_ = value;
    emit errorTextChanged();
}

void BlocklistsScreenModel::setShowExceptionsNote(bool value) {
    if (showExceptionsNote_ == value) return;
    showExceptionsNote_ = value;
    emit showExceptionsNoteChanged();
}

QVariantList BlocklistsScreenModel::sections() const {
    QVariantList list;
    const auto count = services_.versionModel.sections().size();
    for (size_t i = 0; i < count; ++i) list.push_back(sectionMap(i));
    return list;
}

// Describes one section completely: header, optional selector, then the remaining rows. The index
// must be below the number of sections, as it is not checked here. Everything is computed afresh
// from the current keys, so no cached state can go stale.
QVariantMap BlocklistsScreenModel::sectionMap(size_t index) const {
    const auto& sections = services_.versionModel.sections();
    const CatalogSection& section = sections[index];
    const auto parents = parentByChild();
    const bool locked = isLocked();
    auto enabled = [&](const std::string& key) { return enabledKeys_.count(key) > 0; };
    // A category also reads as on when its direct parent is enabled, though its own key is absent.
    // Only one level is looked up.
    auto shownOn = [&](const std::string& key) {
        auto parent = parents.find(key);
        return enabled(key) || (parent != parents.end() && enabled(parent->second));
    };

    QVariantMap map;
    map[QStringLiteral("title")] = QString::fromStdString(CategoryCatalog::sectionTitle(section));
    // The untranslated title, the same string focusRequested sends, so the page can match the two
    // in any language.
    map[QStringLiteral("anchor")] = QString::fromStdString(section.title);
    map[QStringLiteral("icon")] = QString::fromLatin1(
        headerIcon(section.legacyGroup ? section.legacyGroup : CategoryCatalog::blockGroup(section.title)));
    map[QStringLiteral("group")] = section.legacyGroup ? qs(section.legacyGroup->rawValue()) : QString();

    // Header counts.
    int total = 0, on = 0;
    // Sections with a legacy group count only available categories and accept a child covered by
    // its parent. Others count each descriptor and look only at its own key. With five descriptors
    // in a legacy section, one of them pending V4 and two of the rest on, the text is "2/4
    // enabled".
    for (const auto& d : section.descriptors) {
        if (section.legacyGroup) {
            if (d.availability != CategoryAvailability::available) continue;
            ++total;
            bool counted = shownOn(d.key);
            if (!counted) {
                // The parent map may lack this child, so the category's own relationship is asked
                // as a second source.
                if (auto category = BlocklistCategory::fromRawValue(d.key)) {
                    const auto relationship = category->relationship();
                    if (relationship.kind() == shared::CategoryRelationship::Kind::child && relationship.parent()) {
                        counted = enabled(std::string(relationship.parent()->rawValue()));
                    }
                }
            }
            if (counted) ++on;
        } else {
            ++total;
            if (enabled(d.key)) ++on;
        }
    }
    map[QStringLiteral("enabledCount")] = on;
    map[QStringLiteral("totalCount")] = total;
    map[QStringLiteral("countText")] = text("%1/%2 enabled").arg(LocalizedFormat::number(static_cast<qint64>(on)),
                                                            LocalizedFormat::number(static_cast<qint64>(total)));

    // The selector that replaces some rows.
    std::set<std::string> selectorKeys;
    QString selector;
    const ExclusiveSelector* exclusive = section.legacyGroup ? selectorOf(*section.legacyGroup) : nullptr;
    const auto social = CategoryCatalog::availableSocialNetworks(sections);
    if (exclusive) {
        for (auto m : exclusive->members) selectorKeys.insert(std::string(m.rawValue()));
    } else if (section.legacyGroup == BlocklistCategoryGroup(BlocklistCategoryGroup::socialMedia)) {
        for (auto n : social) selectorKeys.insert(std::string(n.rawValue()));
        selectorKeys.insert(CategoryCatalog::socialParentKey);
    }
    // A selector appears only if the section really lists one of its categories; otherwise the
    // section has plain rows alone.
    const bool hasSelector = std::any_of(section.descriptors.begin(), section.descriptors.end(),
                                         [&](const auto& d) { return selectorKeys.count(d.key) > 0; });
    if (!hasSelector) selectorKeys.clear();
    if (hasSelector && exclusive) {
        selector = QString::fromLatin1(exclusive->name);
        // Normally one member at most is enabled. If the config holds several, the first in member
        // order is shown: light and pro together read as light. None at all leaves this empty,
        // which selects the none row where there is one.
        std::optional<BlocklistCategory> current;
        for (auto m : exclusive->members) {
            if (enabled(std::string(m.rawValue()))) {
                current = m;
                break;
            }
        }
        QVariantList options;
        // An empty recommended value never equals a member, so the gambling options carry no
        // recommendation.
        for (auto m : exclusive->members) {
            const QString name = QString::fromStdString(m.displayName());
            const QString count = DomainCountText::compact(m.estimatedDomainCount());
            options.push_back(QVariantMap{{"key", qs(m.rawValue())},
                                          {"name", name},
                                          {"icon", qs(m.iconName())},
                                          {"countText", count},
                                          {"accessibleName", text("%1, %2 domains").arg(name, count)},
                                          {"isSelected", current == m},
                                          {"isRecommended", exclusive->recommended == m}});
        }
        map[QStringLiteral("selectorTitle")] = text(exclusive->title);
        map[QStringLiteral("selectorIcon")] = QString::fromLatin1(exclusive->icon);
        map[QStringLiteral("options")] = options;
        map[QStringLiteral("hasNoneRow")] = exclusive->hasNone;
        map[QStringLiteral("noneSelected")] = !current.has_value();
        map[QStringLiteral("selectorHint")] =
            text("Choose one protection level. Currently selected: %1")
                .arg(current ? QString::fromStdString(current->displayName()) : text("None"));
    } else if (hasSelector) {
        selector = QStringLiteral("social");
        // The parent key stands for the whole group, so with it enabled each platform reads as on
        // whether or not its own key is stored.
        const bool allOn = enabled(CategoryCatalog::socialParentKey);
        const bool otherListed =
            std::find(social.begin(), social.end(), BlocklistCategory(C::otherSocialNetworks)) != social.end();
        QVariantList platforms;
        int selected = 0;
        for (auto n : social) {
            const bool isOn = allOn || enabled(std::string(n.rawValue()));
            if (isOn) ++selected;
            platforms.push_back(QVariantMap{{"key", qs(n.rawValue())},
                                            {"name", QString::fromStdString(n.displayName())},
                                            {"icon", qs(n.iconName())},
                                            {"isOn", isOn}});
        }
        map[QStringLiteral("allOn")] = allOn;
        map[QStringLiteral("otherListed")] = otherListed;
        map[QStringLiteral("platforms")] = platforms;
        // The parent key takes precedence over the count. Without it, three enabled platforms give
        // "3 selected" and none gives an empty badge.
        map[QStringLiteral("badge")] = allOn ? text("All blocked") : selected > 0 ? text("%1 selected").arg(LocalizedFormat::number(static_cast<qint64>(selected))) : QString();
    }
    map[QStringLiteral("selector")] = selector;
    map[QStringLiteral("selectorDisabled")] = locked;

    // The rows.
    std::vector<const CategoryDescriptor*> rows;
    for (const auto& d : section.descriptors) {
        if (!selectorKeys.count(d.key)) rows.push_back(&d);
    }
    // Outside the V4 catalogue the content rows follow a fixed order. A key not in the list gets
    // position 4, one past the end, and the stable sort keeps such rows in their catalogue order:
    // piracy (2), an unlisted key (4), adultContent (0) becomes adultContent, piracy, unlisted.
    if (hasSelector && exclusive && section.legacyGroup == BlocklistCategoryGroup(BlocklistCategoryGroup::contentFiltering) &&
        !services_.versionModel.showsV4Catalogue()) {
        static const std::vector<std::string> order = {"adultContent", "drugs", "piracy", "unsafeSearchEngines"};
        auto position = [](const CategoryDescriptor* d) {
            auto found = std::find(order.begin(), order.end(), d->key);
            return found - order.begin();
        };
        std::stable_sort(rows.begin(), rows.end(), [&](auto* a, auto* b) { return position(a) < position(b); });
    }
    // Gathered before the loop below, since a child may come before its parent in the list.
    std::set<std::string> rowKeys;
    for (const CategoryDescriptor* d : rows) rowKeys.insert(d->key);
    QVariantList rowList;
    for (const CategoryDescriptor* d : rows) {
        const auto category = BlocklistCategory::fromRawValue(d->key);
        const bool available = d->availability == CategoryAvailability::available;
        QVariantMap row;
        row[QStringLiteral("key")] = QString::fromStdString(d->key);
        row[QStringLiteral("name")] = QString::fromStdString(d->displayName);
        row[QStringLiteral("summary")] = QString::fromStdString(d->summary);
        row[QStringLiteral("icon")] = QString::fromStdString(rowIcon(*d, section));
        row[QStringLiteral("isOn")] = shownOn(d->key);
        // Set when the category is unknown to the application or not available; countText below is
        // empty in the same cases, so no estimate is shown for them.
        row[QStringLiteral("isDynamic")] = !(category && available);
        // The lock disables each row; without it only unavailable categories are disabled.
        row[QStringLiteral("isDisabled")] = locked || !available;
        // Nested under its parent's row; a parent drawn by a selector has no row to nest under.
        row[QStringLiteral("indent")] = d->parentKey && rowKeys.count(*d->parentKey) ? 24 : 0;
        row[QStringLiteral("countText")] =
            category && available ? text("%1 entries").arg(DomainCountText::compact(category->estimatedDomainCount())) : QString();
        row[QStringLiteral("isNew")] = !d->isKnownToApp;
        row[QStringLiteral("availabilityBadge")] = d->availability == CategoryAvailability::pendingV4 ? text("V4 only")
                                                   : d->availability == CategoryAvailability::unavailable
                                                       ? text("Unavailable")
                                                       : QString();
        row[QStringLiteral("isAdult")] = category == BlocklistCategory(C::adultContent);
        rowList.push_back(row);
    }
    map[QStringLiteral("rows")] = rowList;
    map[QStringLiteral("showsExceptionsRow")] =
        section.legacyGroup == BlocklistCategoryGroup(BlocklistCategoryGroup::adsTracking);
    // Compared by title with the last section, which has nothing below it to be divided from.
    map[QStringLiteral("showsDivider")] = section.title != sections.back().title;
    return map;
}

}  // namespace ferrow::app
