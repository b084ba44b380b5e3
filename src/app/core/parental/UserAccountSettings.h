#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Logger.h"

namespace ferrow::app {

// The desktop's user-accounts settings: GNOME's ("gnome-control-center
// users") or KDE's ("systemsettings kcm_users"), the current desktop's
// first, each only where a desktop entry of its settings application is
// installed and that entry's program is found. The lookup reads desktop
// entries and runs off the main thread; the settings open as a process of
// their own. Main thread only.
class UserAccountSettings : public QObject {
    Q_OBJECT
public:
    struct Command {
        QString program;  // absolute path
        QStringList arguments;
        bool operator==(const Command&) const = default;
    };
    struct Options {
        std::vector<std::filesystem::path> applicationDirectories = defaultApplicationDirectories();
        std::vector<std::filesystem::path> searchPath = defaultSearchPath();
        // $XDG_CURRENT_DESKTOP: desktop names separated by ':'.
        QString currentDesktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    };

    // The "applications" folders of $XDG_DATA_HOME and $XDG_DATA_DIRS.
    static std::vector<std::filesystem::path> defaultApplicationDirectories();
    // The folders of $PATH.
    static std::vector<std::filesystem::path> defaultSearchPath();
    // Reads the desktop entries: blocking.
    static std::optional<Command> find(const Options& options);

    // Looks in the folders the environment names.
    explicit UserAccountSettings(platform::Logger logger, QObject* parent = nullptr);
    UserAccountSettings(platform::Logger logger, Options options, QObject* parent = nullptr);
    ~UserAccountSettings() override;

    bool isAvailable() const { return command_.has_value(); }
    const std::optional<Command>& command() const { return command_; }
    // Sets what the lookup found (previews set it directly).
    void setCommand(std::optional<Command> command);
    // Looks again, off the main thread; `availableChanged` when that changes it.
    void refresh();
    // Starts the settings; false when there are none or they do not start.
    bool open();

signals:
    void availableChanged();

private:
    struct Shared;

    platform::Logger logger_;
    Options options_;
    std::optional<Command> command_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace ferrow::app
