#pragma once

#include <QPointer>
#include <functional>

#include "app/core/shell/QuitConfirmer.h"
#include "app/core/shell/QuitQuestion.h"

#include <QMessageBox>

namespace ferrow::app {

class Localizer;

// Asks with a warning box ("Quit" first, "Cancel" second), opened without a
// nested event loop; the answer comes when the box closes. A second ask
// while one is open brings that box to the front and answers with it. What
// quitting leaves is said for the protection state when it asks
// (`situation`; none: protection is on) and again when refresh() says it
// changed while the box is open; what quitting ends is said for this
// desktop: the tray icon only where there is a tray (`withTray`).
class MessageBoxQuitConfirmer : public QuitConfirmer {
public:
    explicit MessageBoxQuitConfirmer(const Localizer* localizer = nullptr, bool withTray = true,
                                     std::function<QuitQuestion::Situation()> situation = {});
    ~MessageBoxQuitConfirmer() override;

    void ask(std::function<void(bool quit)> answer) override;
    // The state may have changed: an open box says what quitting leaves now.
    void refresh();
    // The open box, if any (tests press its buttons).
    QMessageBox* box() const { return box_; }

private:
    QString text(const char* english) const;
    QString leaves() const;

    const Localizer* localizer_;
    bool withTray_;
    std::function<QuitQuestion::Situation()> situation_;
    QPointer<QMessageBox> box_;
    std::vector<std::function<void(bool)>> answers_;
};

}  // namespace ferrow::app
