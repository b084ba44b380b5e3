#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace ferrow::app {

// The command line of Ferrow, also as another Ferrow forwards it:
// `--state-dir DIR`, `--backend-url URL`, `--backend-ca-file FILE`,
// `--signing-key-file FILE` (each also as `--option=VALUE`), `--autostart`,
// and `ferrow:` URLs. Anything else is kept aside as ignored.
struct AppArguments {
    std::optional<QString> stateDirectory;
    std::optional<QString> backendUrl;
    std::optional<QString> backendCaFile;
    std::optional<QString> signingKeyFile;
    bool autostart = false;
    QStringList urls;
    QStringList ignored;
    QString error;  // a known option without its value

    static AppArguments parse(const QStringList& arguments);
    static QString usage();
};

}  // namespace ferrow::app
