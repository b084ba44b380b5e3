#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <chrono>
#include <functional>
#include <set>

#include "app/core/account/AuthState.h"
#include "app/core/notifications/AppNotificationCenter.h"
#include "app/core/shell/FerrowViewContext.h"
#include "app/core/shell/SidebarDestination.h"

namespace ferrow::app {

class BlocklistManager;
class DeepLinkRouter;
class OnboardingManager;
class Preferences;
class ShellModel;

// The state of one surface, the popover or the main window: the page
// selection in the preference "app.selectedTab" (shared by both surfaces;
// the stored text stays as it is until a page is chosen), the page shown
// for it, the sidebar's rows, and the domain estimate of the enabled
// categories, re-read on "categoriesChanged" while the surface is shown.
// Each surface observes through its own token, so closing one never ends
// the other's observation. The window also follows pending deep links to
// the account page; the popover's closing ends a running tour for good. The
// page area's own moves (after sign-in, sign-out and expert mode off) are
// made here too, except the move to the home page at a sign-in that a new
// account's registration made (its steps go on on the account page). An
// expert page shows while expert mode is off only when it was chosen in
// this run (a link of the home page); stored by an earlier run, it falls
// back to the home page. Main thread.
class SurfaceModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString viewContext READ viewContextName CONSTANT)
    Q_PROPERTY(QString selectedTab READ selectedTab WRITE setSelectedTab NOTIFY selectionChanged)
    Q_PROPERTY(QString selection READ selectionName NOTIFY selectionChanged)
    Q_PROPERTY(QString pageFile READ pageFile NOTIFY selectionChanged)
    Q_PROPERTY(int selectionAnimation READ selectionAnimation NOTIFY selectionChanged)
    Q_PROPERTY(QStringList sidebarItems READ sidebarItemNames NOTIFY sidebarItemsChanged)
    Q_PROPERTY(QVariantList sidebarRows READ sidebarRows NOTIFY sidebarItemsChanged)
    Q_PROPERTY(qint64 totalDomainCount READ totalDomainCount NOTIFY totalDomainCountChanged)
    Q_PROPERTY(bool isShown READ isShown NOTIFY isShownChanged)
    Q_PROPERTY(bool animationsRunning READ animationsRunning NOTIFY animationsRunningChanged)
public:
    static constexpr const char* categoriesChangedName = "quenmark.tolvanemac.categoriesChanged";

    struct Services {
        Preferences& preferences;
        ShellModel& shell;
        AppNotificationCenter* notifications = nullptr;
        // The enabled categories of the shared configuration, read afresh.
        std::function<std::set<shared::BlocklistCategory>()> enabledCategories;
        BlocklistManager* blocklist = nullptr;
        // The window's.
        DeepLinkRouter* router = nullptr;
        // The popover's.
        OnboardingManager* onboarding = nullptr;
    };

    SurfaceModel(FerrowViewContext::Value context, Services services, QObject* parent = nullptr);
    ~SurfaceModel() override;

    FerrowViewContext::Value viewContext() const { return context_; }
    QString viewContextName() const;
    // The stored text ("basic" when none).
    QString selectedTab() const;
    void setSelectedTab(const QString& raw);
    SidebarDestination::Value selection() const;
    QString selectionName() const { return SidebarDestination::rawValue(selection()); }
    QString pageFile() const { return SidebarDestination::pageFile(selection()); }
    // The transition of the last change of the selection, in milliseconds:
    // the page area's own moves after sign-in (250) and expert mode off
    // (200); 0 for every other change.
    int selectionAnimation() const { return selectionAnimation_; }
    QList<SidebarDestination::Value> sidebarItems() const;
    QStringList sidebarItemNames() const;
    // Each row as {destination, title, shortTitle, symbol, selectedSymbol}, titles in the interface language.
    QVariantList sidebarRows() const;
    qint64 totalDomainCount() const { return totalDomainCount_; }
    bool isShown() const { return shown_; }
    bool isObservingCategories() const { return token_ != 0; }
    bool animationsRunning() const { return shown_ && animationsRunning_; }
    // Minimised: animations stand still.
    void setAnimationsRunning(bool value);

    // The surface opened: categories read, the blocklist state reloaded,
    // "categoriesChanged" observed, and for the window the deep-link rule.
    void appear();
    // The surface closed: the observation ends; the popover completes a running tour.
    void disappear();
    void refreshCategories();

    Q_INVOKABLE void select(const QString& raw) { setSelectedTab(raw); }

signals:
    void selectionChanged();
    void sidebarItemsChanged();
    void totalDomainCountChanged();
    void isShownChanged();
    void animationsRunningChanged();

private:
    // The page the stored selection shows with expert mode as given.
    SidebarDestination::Value shownSelection(bool expertMode) const;
    void applyDeepLinkRule();
    void authChanged();
    // The account page holds a new account's steps still to come.
    bool signUpUnderWay() const;
    void expertModeChanged();
    // A move of the selection made here, with its transition.
    void move(SidebarDestination::Value selection, std::chrono::milliseconds animation);

    FerrowViewContext::Value context_;
    Services services_;
    AppNotificationCenter::Token token_ = 0;
    qint64 totalDomainCount_ = 0;
    bool shown_ = false;
    bool animationsRunning_ = true;
    int pendingAnimation_ = 0;
    int selectionAnimation_ = 0;
    AuthState::Kind lastAuth_;
    bool lastExpert_;
};

}  // namespace ferrow::app
