// The last steps of the start-up (device detection, the tour) and the
// organising context's end in the teardown.
#include "app/Application.h"

#include "app/Commands.h"
#include "app/Navigation.h"
#include "core/DebugUtils.h"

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
    // 27. The device detection ("usedevcheck") is switched by "DD State" once it runs;
    // until its handler exists the picture import is reached by its command only.
    if (Settings && Settings->IsOn(AppIni::UseDevCheck) && SwitchDeviceDetection && Configuration)
        SwitchDeviceDetection(Configuration->GetInteger("DD State"));

    // 29. The tour, unless the program was started for a device ("-dd").
    if (!DeviceStart && Configuration && Settings && Configuration->GetBoolean("ShowTour") &&
        Settings->GetInt(AppIni::ShowTour) == 1)
        AppNavigation().Navigate(pages::Intro);
}
