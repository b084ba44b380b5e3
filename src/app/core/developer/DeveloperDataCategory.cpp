/*
 * Answers questions about each group of stored data by using the enum value as an index into one
 * constant table. The texts in the table are marked for translation but stored in English, and
 * displayName and summary translate them on each call. The preference keys are the exception: they
 * come from a switch in keys.
 */
#include "app/core/developer/DeveloperDataCategory.h"

#include <QCoreApplication>

namespace ferrow::app {

namespace {

struct Row {
    const char* raw;
    const char* displayName;
    const char* icon;
    const char* summary;
    bool signsOut;
};

// The order must match the enum: blocklistCache is 3 and so takes the fourth row. A row moved or
// left out would give a category the texts and the signsOut flag of another.
const Row rows[] = {
    {"authTokens", QT_TRANSLATE_NOOP("Ferrow", "Keyring (Refresh Tokens)"), "key.fill",
     QT_TRANSLATE_NOOP("Ferrow", "refreshToken, pendingRefreshToken from the keyring"), true},
    {"cachedUser", QT_TRANSLATE_NOOP("Ferrow", "Cached User Account"), "person.crop.circle",
     QT_TRANSLATE_NOOP("Ferrow", "Cached user account in preferences.json"), true},
    {"appSettings", QT_TRANSLATE_NOOP("Ferrow", "App Preferences"), "gearshape.fill",
     QT_TRANSLATE_NOOP(
         "Ferrow", "Language, launch at login, expert mode, selected tab, Basic Social tile memory, exceptions note"),
     false},
    {"blocklistCache", QT_TRANSLATE_NOOP("Ferrow", "Blocklist Metadata"), "list.bullet.rectangle",
     QT_TRANSLATE_NOOP("Ferrow", "Blocklist sources, update time, domain count"), false},
    {"allUserDefaults", QT_TRANSLATE_NOOP("Ferrow", "All Preferences"), "trash.fill",
     QT_TRANSLATE_NOOP("Ferrow", "The whole preferences.json file (nuclear option)"), true},
};

}  // namespace

// Listed by hand in enum order; a new category must be added here as well as to the table.
QList<DeveloperDataCategory::Value> DeveloperDataCategory::allCases() {
    return {authTokens, cachedUser, appSettings, blocklistCache, allUserDefaults};
}

QString DeveloperDataCategory::rawValue(Value category) { return QString::fromLatin1(rows[category].raw); }
QString DeveloperDataCategory::displayName(Value category) {
    return QCoreApplication::translate("Ferrow", rows[category].displayName);
}
QString DeveloperDataCategory::iconName(Value category) { return QString::fromLatin1(rows[category].icon); }
QString DeveloperDataCategory::summary(Value category) {
    return QCoreApplication::translate("Ferrow", rows[category].summary);
}
bool DeveloperDataCategory::signsOut(Value category) { return rows[category].signsOut; }

QStringList DeveloperDataCategory::keys(Value category) {
    switch (category) {
        case appSettings:
            return {"selectedLanguage",  "launchAtLogin",
                    "expertModeEnabled", "app.selectedTab",
                    "extensionInstalled", "basicTile.partial.socialNetworksAll",
                    "exceptions_note_shown"};
        case blocklistCache:
            return {"blocklistSources", "lastBlocklistUpdate", "blocklistDomainCount", "blocklistUpdateProgress"};
        // authTokens, cachedUser and allUserDefaults end here, so an empty list does not mean that
        // clearing the group removes nothing.
        default: return {};
    }
}

}  // namespace ferrow::app
