#include "app/ui/shell/MessageBoxQuitConfirmer.h"

#include <QMessageBox>
#include <QPushButton>

#include "app/core/foundation/Localizer.h"

namespace ferrow::app {

MessageBoxQuitConfirmer::MessageBoxQuitConfirmer(const Localizer* localizer, bool withTray)
    : localizer_(localizer), withTray_(withTray) {}

MessageBoxQuitConfirmer::~MessageBoxQuitConfirmer() { delete box_.data(); }

void MessageBoxQuitConfirmer::ask(std::function<void(bool quit)> answer) {
    answers_.push_back(std::move(answer));
    if (box_) {
        box_->raise();
        box_->activateWindow();
        return;
    }
    auto text = [this](const char* english) {
        const QString key = QString::fromUtf8(english);
        return localizer_ ? localizer_->localized(key) : key;
    };
    // What quitting ends here: the application only. The proxy and the
    // filter are system services and go on without it.
    box_ = new QMessageBox(QMessageBox::Warning, text("Quit Ferrow?"),
                           text("Protection stays on: the DNS proxy and the content filter keep running as system services."));
    box_->setObjectName(QStringLiteral("quitConfirmation"));
    box_->setInformativeText(
        withTray_ ? text("Until you open Ferrow again, it shows no tray icon or notifications, and trusted Wi-Fi "
                         "networks do not pause filtering.")
                  : text("Until you open Ferrow again, it shows no notifications, and trusted Wi-Fi networks do not "
                         "pause filtering."));
    QPushButton* quit = box_->addButton(text("Quit"), QMessageBox::DestructiveRole);
    box_->addButton(text("Cancel"), QMessageBox::RejectRole);
    box_->setDefaultButton(quit);
    box_->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box_, &QMessageBox::finished, box_, [this, box = box_.data(), quit] {
        const bool chosen = box->clickedButton() == quit;
        std::vector<std::function<void(bool)>> answers;
        answers.swap(answers_);
        for (auto& answer : answers) answer(chosen);
    });
    box_->open();
}

}  // namespace ferrow::app
