/*
 * Describes the kinds of stored data that developer tools can clear. A static table supplies the
 * texts, icon and sign-out flag, looked up by the category's enum value, while keys() names the
 * preferences behind the categories that are cleared key by key. The model uses the raw name to
 * identify a row and the flag to warn about signing out.
 */
#include "app/core/DeveloperDataCategory.h"

namespace ferrow::app {

namespace {

struct Row {
    const char* raw;
    const char* displayName;
    const char* icon;
    const char* summary;
    bool signsOut;
};

// Indexed directly by the enum value without a bounds check, so the rows must keep the order of
// the enum, and a new category needs its row at the matching position.
const Row rows[] = {
    {"authTokens", "Keychain (Refresh Tokens)", "key.fill", "refreshToken, pendingRefreshToken from Keychain", true},
    {"cachedUser", "Cached User Account", "person.crop.circle", "Cached UserAccount in UserDefaults", true},
    {"appSettings", "App Preferences", "gearshape.fill",
     "Language, launch at login, expert mode, selected tab, Basic Social tile memory, exceptions note", false},
    {"blocklistCache", "Blocklist Metadata", "list.bullet.rectangle", "Blocklist sources, update time, domain count",
     false},
    {"allUserDefaults", "All UserDefaults", "trash.fill", "Entire UserDefaults domain (nuclear option)", true},
};

}  // namespace

QList<DeveloperDataCategory::Value> DeveloperDataCategory::allCases() {
    return {authTokens, cachedUser, appSettings, blocklistCache, allUserDefaults};
}

QString DeveloperDataCategory::rawValue(Value category) { return QString::fromLatin1(rows[category].raw); }
QString DeveloperDataCategory::displayName(Value category) { return QString::fromUtf8(rows[category].displayName); }
QString DeveloperDataCategory::iconName(Value category) { return QString::fromLatin1(rows[category].icon); }
QString DeveloperDataCategory::summary(Value category) { return QString::fromUtf8(rows[category].summary); }
bool DeveloperDataCategory::signsOut(Value category) { return rows[category].signsOut; }

// An empty list means that the category is not cleared by named keys: DeveloperToolsModel clears
// tokens and the cached user through the account service, and removes every key it finds for
// allUserDefaults.
QStringList DeveloperDataCategory::keys(Value category) {
    switch (category) {
        case appSettings:
            return {"selectedLanguage",  "launchAtLogin",
                    "expertModeEnabled", "app.selectedTab",
                    "extensionInstalled", "basicTile.partial.socialNetworksAll",
                    "exceptions_note_shown"};
        case blocklistCache:
            return {"blocklistSources", "lastBlocklistUpdate", "blocklistDomainCount", "blocklistUpdateProgress"};
        default: return {};
    }
}

}  // namespace ferrow::app
