// The application object's disc recorder services and the CD order request.
#include "app/Application.h"

#include "app/MainWindow.h"
#include "app/services/OrderActions.h"
#include "core/ResStrings.h"
#include "core/StringUtils.h"
#include "ordering/OrderInterface.h"
#include "ordering/disc/DiscRecorder.h"

namespace oa = orderaction;

namespace {

// The recorder's message boxes go through the main window's box, titled with the program's name.
void InstallDiscMessages(TUVOApp* app) {
    // The handler keeps the bare app pointer, so the application object must still exist whenever
    // the recorder shows a message.
    SetDiscMessageHandler([app](const std::string& text, bool yesNo) {
        // Without a message box nobody can be asked, and the recorder gets false, the same answer
        // as a No.
        if (!app->MessageBoxCallback)
            return false;
        const std::vector<TAppMsgDlgBtn> buttons =
            yesNo ? std::vector<TAppMsgDlgBtn>{TAppMsgDlgBtn::bYes, TAppMsgDlgBtn::bNo}
                  : std::vector<TAppMsgDlgBtn>{TAppMsgDlgBtn::bOK};
        // Result 6 is the Yes button. A box with a single OK asks nothing, so its caller need not
        // look at the returned value.
        return app->MessageBoxCallback(app->Title, text, 0, yesNo ? 3 : 2, buttons, 390, 250, 0, false) == 6;
    });
}

}  // namespace

bool TUVOApp::CheckDiscRecorder(bool forBackup) {
    // The handler is installed before GetDiscRecorder is called, so that a message raised while
    // the recorder is fetched or counts its devices already has a box to appear in.
    InstallDiscMessages(this);
    if (GetDiscRecorder()->GetDeviceCount() != 0)
        return true;
    const std::string text =
        forBackup ? ResString(510650, "Es wurde kein kompatibles Schreibgerät gefunden.")
                  : ResString(510651, "Es wurde kein kompatibles Schreibgerät gefunden. Sie können keine Bestellung "
                                      "auf CD schreiben.");
    if (MessageBoxCallback)
        MessageBoxCallback(Title, text, 0, 2, {TAppMsgDlgBtn::bOK}, 390, 250, 0, false);
    return false;
}

void TUVOApp::ConfigureDiscRecorder() {
    InstallDiscMessages(this);
    TDiscRecorder* recorder = GetDiscRecorder();
    // Without Settings each name reads as an empty text, which leaves the StrToBoolDef calls below
    // their default of true.
    const auto setting = [this](const char* name) { return Settings ? Settings->Values(name) : std::string(); };
    recorder->MultisessionMode = StrToBoolDef(setting("cd_burn_allow_multisession"), true) ? 1 : 2;
    recorder->Option = 0;
    recorder->OfferISOEntry = false;
    recorder->DVDAllowed = StrToBoolDef(setting("cd_burn_allow_dvd"), true);
}

void TUVOApp::RequestCDOrderOffline() {
    // MayCloseWhileOrdering refuses to end the program while this flag is set.
    CDOrderRunning = true;
    PrepareOrder();
    Order.OnlineOrder = false;
    CurrentAction = oa::CDOrderOffline;
    NextAction = oa::ShowCDBurnPage;
    // Both action fields are set by now, because OrderInterfaceActionDone reads them to choose the
    // next step, also for this failure that never became a request.
    if (!OrderInterface) {
        TUVOError error;
        MakeError(1, "UVO_Cls_2_0.TUVOApp.RequestCDOrderOffline", "no order interface", {}, error);
        OrderInterfaceActionDone(error);
        return;
    }
    OrderInterface->CreateCDOrderOffline(Order, [this](TUVOError& error) { OrderInterfaceActionDone(error); });
}
