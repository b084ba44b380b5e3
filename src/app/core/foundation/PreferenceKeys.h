#pragma once

#include <QStringView>

namespace ferrow::app::PreferenceKeys {

// Stored preferences of the application core.
inline constexpr char16_t alwaysOnEnabled[] = u"alwaysOnEnabled";
inline constexpr char16_t quitProtectionEnabled[] = u"quitProtectionEnabled";
inline constexpr char16_t hasCompletedSetup[] = u"hasCompletedSetup";
inline constexpr char16_t expertModeEnabled[] = u"expertModeEnabled";
inline constexpr char16_t selectedTab[] = u"app.selectedTab";
inline constexpr char16_t extensionInstalled[] = u"extensionInstalled";
inline constexpr char16_t pendingReactivation[] = u"pendingReactivation";
// The extension manager's last failed request and last replacement.
inline constexpr char16_t lastExtensionError[] = u"lastExtensionError";
inline constexpr char16_t lastExtensionErrorCode[] = u"lastExtensionErrorCode";
inline constexpr char16_t lastExtensionReplacement[] = u"lastExtensionReplacement";
// The leftover content-filter configuration has been dealt with.
inline constexpr char16_t orphanedFilterManagerCleaned[] = u"migration.orphanedFilterManagerCleaned";
inline constexpr char16_t notificationsEnabled[] = u"notificationsEnabled";
inline constexpr char16_t notifyOnNetworkChanges[] = u"notifyOnNetworkChanges";
inline constexpr char16_t notifyOnManualChanges[] = u"notifyOnManualChanges";
inline constexpr char16_t notifyOnBlocklistUpdates[] = u"notifyOnBlocklistUpdates";
inline constexpr char16_t hasCompletedFeatureTour[] = u"onboarding.hasCompletedFeatureTour";
inline constexpr char16_t tipDismissedPrefix[] = u"onboarding.tipDismissed.";
inline constexpr char16_t selectedLanguage[] = u"selectedLanguage";
// The language the next start loads its translations and locale from (one code; absent: the system's).
inline constexpr char16_t startupLanguages[] = u"startupLanguages";
// Appearance, which the toolkit does not report on this platform.
inline constexpr char16_t darkAppearance[] = u"appearance.dark";
inline constexpr char16_t reduceMotion[] = u"appearance.reduceMotion";

// The value a Boolean preference has when it is absent or not a Boolean:
// true for "quitProtectionEnabled" and the four notification switches,
// false for every other key.
bool defaultFlag(QStringView key);

}  // namespace ferrow::app::PreferenceKeys
