/*
 * Gathers any number of quit requests into one open message box and gives them all the same
 * answer. ask() queues its callback first, then either raises the box that is open or builds one,
 * and the box's finished signal empties the queue. The wording is looked up when the box is built,
 * and refresh() replaces the main text while it is open.
 */
#include "app/ui/shell/MessageBoxQuitConfirmer.h"

#include <QMessageBox>
#include <QPushButton>

#include "app/core/foundation/Localizer.h"

namespace ferrow::app {

MessageBoxQuitConfirmer::MessageBoxQuitConfirmer(const Localizer* localizer, bool withTray,
                                                 std::function<QuitQuestion::Situation()> situation)
    : localizer_(localizer), withTray_(withTray), situation_(std::move(situation)) {}

// The box has no parent, so it is deleted here; if it has already deleted itself on closing, the
// pointer is null and this does nothing.
MessageBoxQuitConfirmer::~MessageBoxQuitConfirmer() { delete box_.data(); }

QString MessageBoxQuitConfirmer::text(const char* english) const {
    const QString key = QString::fromUtf8(english);
    return localizer_ ? localizer_->localized(key) : key;
}

QString MessageBoxQuitConfirmer::leaves() const {
    return text(QuitQuestion::leaves(situation_ ? situation_() : QuitQuestion::Situation::active));
}

void MessageBoxQuitConfirmer::ask(std::function<void(bool quit)> answer) {
    answers_.push_back(std::move(answer));
    if (box_) {
        refresh();
        box_->raise();
        box_->activateWindow();
        return;
    }
    // What quitting ends here: the application only. The proxy and the
    // filter are system services and go on without it, in whatever state.
    box_ = new QMessageBox(QMessageBox::Warning, text("Quit Ferrow?"), leaves());
    box_->setObjectName(QStringLiteral("quitConfirmation"));
    box_->setInformativeText(text(QuitQuestion::until(withTray_)));
    QPushButton* quit = box_->addButton(text("Quit"), QMessageBox::DestructiveRole);
    box_->addButton(text("Cancel"), QMessageBox::RejectRole);
    box_->setDefaultButton(quit);
    box_->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box_, &QMessageBox::finished, box_, [this, box = box_.data(), quit] {
        // Only the Quit button counts as yes; Cancel, Escape or closing the box answers false.
        const bool chosen = box->clickedButton() == quit;
        std::vector<std::function<void(bool)>> answers;
        // Swapped out first, so that a callback calling ask() cannot grow the vector being walked.
        answers.swap(answers_);
        for (auto& answer : answers) answer(chosen);
    });
    box_->open();
}

void MessageBoxQuitConfirmer::refresh() {
    if (!box_) return;
    const QString now = leaves();
    if (box_->text() != now) box_->setText(now);
}

}  // namespace ferrow::app
