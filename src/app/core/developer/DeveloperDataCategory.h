#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace ferrow::app {

// The groups of locally stored data that the developer page can clear, in
// the order of its rows.
class DeveloperDataCategory {
public:
    enum Value { authTokens, cachedUser, appSettings, blocklistCache, allUserDefaults };

    static QList<Value> allCases();
    // The case name.
    static QString rawValue(Value category);
    static QString displayName(Value category);
    static QString iconName(Value category);
    static QString summary(Value category);
    // Clearing it signs the user out.
    static bool signsOut(Value category);
    // The preference keys it removes, in order (none for the sign-out groups
    // and for the whole domain).
    static QStringList keys(Value category);
};

}  // namespace ferrow::app
