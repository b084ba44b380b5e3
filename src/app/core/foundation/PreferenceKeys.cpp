/*
 * Tells which switches are on by default, comparing key texts rather than pointers, so a key built
 * at run time matches too.
 */
#include "app/core/foundation/PreferenceKeys.h"

namespace ferrow::app::PreferenceKeys {

bool defaultFlag(QStringView key) {
    for (QStringView onByDefault : {QStringView(quitProtectionEnabled), QStringView(notificationsEnabled),
                                    QStringView(notifyOnNetworkChanges), QStringView(notifyOnManualChanges),
                                    QStringView(notifyOnBlocklistUpdates)}) {
        if (key == onByDefault) return true;
    }
    return false;
}

}  // namespace ferrow::app::PreferenceKeys
