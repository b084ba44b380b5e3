#pragma once

#include <QList>
#include <QString>
#include <memory>

#include "screens/previews/PagePreviews.h"

namespace ferrow::app {

class DaemonParentalLockManager;

// The account page in its states (reconnecting, signed out, signed in) and
// each of its forms, over a real account service whose backend address
// leads nowhere (a closed loopback port), for tools/screens and the page
// tests. Made once, on first use, after the application object exists.
class AccountPagePreviews {
public:
    static AccountPagePreviews& shared();
    // The language the previews' models write their texts in; before shared() is first used.
    static void setLanguage(const QString& code);
    static QString language();
    ~AccountPagePreviews();

    const QList<PagePreviews::Preview>& previews() const { return previews_; }
    // New models of the signed-out page ("screen", "sections", "urlOpener"), for tests that act on them;
    // the parental pages get their models from `parentalLock` when given.
    QVariantMap freshSignedOutPage(DaemonParentalLockManager* parentalLock = nullptr);
    // The recording URL opener the registration previews use: openUrl(url) appends to `urls`.
    QObject* urlOpener() const;

private:
    AccountPagePreviews();
    struct Fakes;
    std::unique_ptr<Fakes> fakes_;
    QList<PagePreviews::Preview> previews_;
};

}  // namespace ferrow::app
