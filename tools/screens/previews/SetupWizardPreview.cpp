/*
 * Draws the wizard's header, buttons and circle states from SetupWizardModel's own static
 * functions, so a preview follows the rules of the live window. The constructor takes header and
 * actions once from its arguments; the remaining texts are worked out when read. allCases() lists
 * the combinations to draw, and Case::name() gives each one a label.
 */
#include "screens/previews/SetupWizardPreview.h"

#include <QCoreApplication>

#include "app/core/foundation/AppVersion.h"
#include "app/core/foundation/LocalizedFormat.h"
#include "app/core/system/ExtensionBackend.h"

namespace ferrow::app {

SetupWizardPreview::SetupWizardPreview(Step step, State state, bool repair, bool allHealthy, bool failed,
                                       QObject* parent)
    : QObject(parent), step_(step), state_(state), repair_(repair), allHealthy_(allHealthy), failed_(failed),
      header_(SetupWizardModel::header(step, state, repair, allHealthy)),
      actions_(SetupWizardModel::actions(step, state, repair, allHealthy, failed)) {}

QString SetupWizardPreview::failure() const {
    // The administrator's prompt dismissed, as the window shows it.
    return failed_ ? QCoreApplication::translate("Ferrow", ExtensionBackend::notApprovedText) : QString();
}

// The suffixes keep cases with the same step and state apart: the two repair runs share complete
// and success, and end in "-repair" and "-repair-healthy".
QString SetupWizardPreview::Case::name() const {
    QString name = QString::fromLatin1(StartupCheckManager::name(step)) + QLatin1Char('-') +
                   QString::fromLatin1(StartupCheckManager::name(state));
    if (repair) name += QStringLiteral("-repair");
    if (allHealthy) name += QStringLiteral("-healthy");
    if (failed) name += QStringLiteral("-failed");
    return name;
}

QList<SetupWizardPreview::Case> SetupWizardPreview::allCases() {
    QList<Case> cases;
    // Walks the enumerators by value, so a step or state placed between the two bounds joins the
    // list by itself, and one placed outside them does not.
    for (int step = static_cast<int>(Step::installation); step <= static_cast<int>(Step::complete); ++step) {
        if (static_cast<Step>(step) == Step::locationServices) continue;
        for (int state = static_cast<int>(State::pending); state <= static_cast<int>(State::success); ++state) {
            cases.append({static_cast<Step>(step), static_cast<State>(state), false, false});
        }
    }
    cases.append({Step::complete, State::success, true, false});
    cases.append({Step::complete, State::success, true, true});
    // The loops above already hold these steps in waitingForAction without a failure; the fifth
    // value is what adds "-failed" to the name.
    for (Step step : {Step::dnsProxyExtension, Step::contentFilterExtension, Step::dnsFiltering, Step::contentFiltering}) {
        cases.append({step, State::waitingForAction, false, false, true});
    }
    return cases;
}

QStringList SetupWizardPreview::circleStates() const {
    QStringList states;
    for (int circle = 1; circle <= 6; ++circle) states << SetupWizardModel::circleState(circle, step_);
    return states;
}

QStringList SetupWizardPreview::shortTitles() const {
    QStringList titles;
    for (int circle = 1; circle <= 6; ++circle) {
        // Circle 1 is the enumerator just after installation and circle 6 the sixth after it, so
        // reordering the steps changes the titles.
        titles << StartupCheckManager::shortTitle(static_cast<Step>(static_cast<int>(Step::installation) + circle));
    }
    return titles;
}

QString SetupWizardPreview::versionLine() const {
    return LocalizedFormat::format(QCoreApplication::translate("SetupWizard", "Version %@"),
                                   {AppVersion::current().appVersion()});
}

}  // namespace ferrow::app
