/*
 * Sorts the command line into option values, deep links and ignored leftovers in one pass. Options
 * are matched against a table whose rows name the field to fill, so a new value option needs a row
 * there, a field and a mention in the usage text. The first option lacking its value ends the
 * parse with an error message.
 */
#include "app/core/shell/AppArguments.h"

#include <utility>

#include "app/core/shell/DeepLinkRouter.h"

namespace ferrow::app {

namespace {

struct ValueOption {
    const char* name;
    const char* what;
    // Pointer to member, letting one loop write whichever field the matched row names.
    std::optional<QString> AppArguments::*field;
};

const ValueOption valueOptions[] = {
    {"--state-dir", "a directory", &AppArguments::stateDirectory},
    {"--backend-url", "a URL", &AppArguments::backendUrl},
    {"--backend-ca-file", "a file", &AppArguments::backendCaFile},
    {"--signing-key-file", "a file", &AppArguments::signingKeyFile},
    {"--support-dir", "a directory", &AppArguments::supportDirectory},
    {"--run-dir", "a directory", &AppArguments::runDirectory},
    {"--install-dir", "a directory", &AppArguments::installDirectory},
    {"--unit-dir", "a directory", &AppArguments::unitDirectory},
    {"--system-bus", "a bus address", &AppArguments::systemBus},
    {"--screenshot-dir", "a directory", &AppArguments::screenshotDirectory},
};

}  // namespace

AppArguments AppArguments::parse(const QStringList& arguments) {
    AppArguments parsed;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--autostart")) {
            parsed.autostart = true;
            continue;
        }
        bool matched = false;
        for (const ValueOption& option : valueOptions) {
            const QString name = QString::fromLatin1(option.name);
            std::optional<QString> value;
            if (argument == name) {
                // Advancing i consumes the value, so the outer loop does not sort it again as a
                // link or leftover.
                if (i + 1 < arguments.size()) value = arguments[++i];
            } else if (argument.startsWith(name + QLatin1Char('='))) {
                // Skips the name and the equals sign: "--run-dir=/tmp/a" is cut at 10, leaving
                // "/tmp/a".
                value = argument.mid(name.size() + 1);
            } else {
                continue;
            }
            matched = true;
            // A missing and an empty value fail alike: "--run-dir=" gives "--run-dir needs a
            // directory". Fields set so far stay set and later arguments go unread.
            if (!value || value->isEmpty()) {
                parsed.error = QStringLiteral("%1 needs %2").arg(name, QLatin1String(option.what));
                return parsed;
            }
            // A repeated option overwrites the earlier value.
            parsed.*(option.field) = *value;
            break;
        }
        if (matched) continue;
        if (DeepLinkRouter::isDeepLink(argument)) {
            parsed.urls.append(argument);
        } else {
            parsed.ignored.append(argument);
        }
    }
    return parsed;
}

QString AppArguments::usage() {
    return QStringLiteral(
        "usage: Ferrow [--state-dir DIR] [--backend-url URL] [--backend-ca-file FILE] [--signing-key-file FILE] "
        "[--support-dir DIR] [--run-dir DIR] [--install-dir DIR] [--unit-dir DIR] [--system-bus ADDRESS] [--screenshot-dir DIR] [--autostart] [ferrow:URL ...]");
}

}  // namespace ferrow::app
