#pragma once

#include <QPointer>

#include "app/core/shell/QuitConfirmer.h"

#include <QMessageBox>

namespace ferrow::app {

class Localizer;

// Asks with a warning box ("Quit" first, "Cancel" second), opened without a
// nested event loop; the answer comes when the box closes. A second ask
// while one is open brings that box to the front and answers with it. What
// quitting ends is said for this desktop: the tray icon only where there is
// a tray (`withTray`).
class MessageBoxQuitConfirmer : public QuitConfirmer {
public:
    explicit MessageBoxQuitConfirmer(const Localizer* localizer = nullptr, bool withTray = true);
    ~MessageBoxQuitConfirmer() override;

    void ask(std::function<void(bool quit)> answer) override;
    // The open box, if any (tests press its buttons).
    QMessageBox* box() const { return box_; }

private:
    const Localizer* localizer_;
    bool withTray_;
    QPointer<QMessageBox> box_;
    std::vector<std::function<void(bool)>> answers_;
};

}  // namespace ferrow::app
