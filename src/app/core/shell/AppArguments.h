#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace ferrow::app {

// The command line of Ferrow, also as another Ferrow forwards it:
// `--state-dir DIR`, `--backend-url URL`, `--backend-ca-file FILE`,
// `--signing-key-file FILE`, `--support-dir DIR` (the product's support
// folder, default /var/lib/ferrow), `--run-dir DIR` (the daemon's socket
// folder, default /run/ferrow), `--install-dir DIR` (the product's install
// folder: ferrow-helper runs from it, and the application counts as
// installed when it runs from it; default /usr/lib/ferrow), `--unit-dir
// DIR` (where the extensions' units are installed; default
// /etc/systemd/system), `--system-bus ADDRESS` (where logind is
// asked; default the system bus), `--screenshot-dir DIR` (pictures of the
// main window and the popover once each has drawn, for displays nobody
// watches) (each also as `--option=VALUE`), `--autostart`, and `ferrow:` URLs. Anything else is kept aside as ignored.
struct AppArguments {
    std::optional<QString> stateDirectory;
    std::optional<QString> backendUrl;
    std::optional<QString> backendCaFile;
    std::optional<QString> signingKeyFile;
    std::optional<QString> supportDirectory;
    std::optional<QString> runDirectory;
    std::optional<QString> installDirectory;
    std::optional<QString> unitDirectory;
    std::optional<QString> systemBus;
    std::optional<QString> screenshotDirectory;
    bool autostart = false;
    QStringList urls;
    QStringList ignored;
    QString error;  // a known option without its value

    static AppArguments parse(const QStringList& arguments);
    static QString usage();
};

}  // namespace ferrow::app
