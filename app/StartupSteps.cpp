// The last step of the start-up (the tour) and the organising context's end
// in the teardown.
#include "app/Application.h"

#include "app/Commands.h"
#include "app/Navigation.h"

namespace {

std::function<void()>& OrganizingContextRelease() {
    static std::function<void()> release;
    return release;
}

}  // namespace

void SetOrganizingContextRelease(std::function<void()> release) { OrganizingContextRelease() = std::move(release); }

void TUVOApp::ReleaseOrganizingContext() {
    if (OrganizingContextRelease())
        OrganizingContextRelease()();
}

void TUVOApp::RunLateStartupSteps() {
    // 29. The tour, unless the program was started for a device ("-dd"). Nor over a
    // book brought back after a crash, or an order being resumed or asked of the lab
    // (its question and its confirmation come up meanwhile).
    if (BookRestoredAtStart || ResumeInfo)
        return;
    if (!DeviceStart && Configuration && Settings && Configuration->GetBoolean("ShowTour") &&
        Settings->GetInt(AppIni::ShowTour) == 1)
        AppNavigation().Navigate(pages::Intro);
}
