/*
 * Reads the argument list once from left to right and sorts each entry into the result's fields. A
 * known option without a value ends the parse at once: error is set, and what was read before it
 * stays in the result.
 */
#include "app/core/AppArguments.h"

#include "app/core/DeepLinkRouter.h"

namespace ferrow::app {

AppArguments AppArguments::parse(const QStringList& arguments) {
    AppArguments parsed;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--autostart")) {
            parsed.autostart = true;
        } else if (argument == QLatin1String("--state-dir")) {
            // An empty value counts as missing, so a state directory that is set is never an empty
            // string.
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty()) {
                parsed.error = QStringLiteral("--state-dir needs a directory");
                return parsed;
            }
            // Steps past the value so that the loop does not classify it as an argument of its
            // own.
            parsed.stateDirectory = arguments[++i];
        } else if (argument.startsWith(QLatin1String("--state-dir="))) {
            // 12 is the length of "--state-dir=", so "--state-dir=/tmp/a" yields "/tmp/a".
            const QString value = argument.mid(12);
            if (value.isEmpty()) {
                parsed.error = QStringLiteral("--state-dir needs a directory");
                return parsed;
            }
            parsed.stateDirectory = value;
        } else if (DeepLinkRouter::isDeepLink(argument)) {
            parsed.urls.append(argument);
        } else {
            parsed.ignored.append(argument);
        }
    }
    return parsed;
}

QString AppArguments::usage() {
    return QStringLiteral("usage: Ferrow [--state-dir DIR] [--autostart] [ferrow:URL ...]");
}

}  // namespace ferrow::app
