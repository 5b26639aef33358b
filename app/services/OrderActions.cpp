// The application object's order actions: the account requests of the order
// road, their completion handler and the step that follows each of them.
#include "app/services/OrderActions.h"
#include "ordering/disc/DiscRecorder.h"

#include "app/Application.h"
#include "app/FormUtils.h"
#include "app/windows/MessageBox.h"
#include "app/AppUtils.h"
#include "app/windows/MagRasCon.h"
#include "app/MainWindow.h"
#include "app/Navigation.h"
#include "core/DebugUtils.h"
#include "core/ResStrings.h"
#include "ordering/HttpClient.h"
#include "ordering/OrderInterface.h"
#include "ordering/update/UpdateRun.h"
#include "platform/messages/Messages.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <utility>

namespace {

constexpr const char* DonePlace = "UVO_Cls_2_0.UVOApp.OrderInterfaceActionDone";
// The text for the address line follows at the next number, ResNewPassword + 1.
constexpr int ResNewPassword = 512720;
constexpr int ResResumeFound = 512730;  // to 512737 (512735 and 512736: one product)

namespace oa = orderaction;

// Modal result of the Retry button.
constexpr int RetryResult = 4;

// Failures with these codes are offered with a Retry button. Code 49 gets the same offer but is
// kept apart, since giving up after it leads to the order overview.
bool IsCommunicationFailure(int32_t code) { return code == 40 || code == 41 || code == 48; }

}  // namespace

void TUVOApp::SaveUserData() {
    if (Configuration)
        Configuration->WriteUserData(User);
}

namespace {

// The handler every request passes; the application object outlives its order interface.
TOIDoneHandler DoneHandler(TUVOApp* app) {
    // The error is passed on by reference, so OrderInterfaceActionDone works on the object the
    // order interface reports with.
    return [app](TUVOError& error) { app->OrderInterfaceActionDone(error); };
}

// Without an order interface a request fails at once, as a request that cannot be sent.
bool NoOrderInterface(TUVOApp* app) {
    // A result of true tells the caller to return at once: the failure has already gone through
    // OrderInterfaceActionDone before this function comes back. Callers therefore set
    // CurrentAction and NextAction before they ask, or the handler would judge the failure by the
    // previous request's values.
    if (app->OrderInterface)
        return false;
    TUVOError error;
    SetError(2, "UVO_Cls_2_0.TUVOApp.OrderAction", "the order interface is not available", {}, error);
    app->OrderInterfaceActionDone(error);
    return true;
}

}  // namespace

// The country list is fetched first and the registration page opens after it has arrived, through
// ShowRegistration in ContinueOrderAction.
void TUVOApp::StartRegistration() {
    CurrentAction = oa::StartRegistration;
    NextAction = oa::ShowRegistration;
    if (NoOrderInterface(this))
        return;
    OrderInterface->GetCountryList(CountryList, DoneHandler(this));
}

void TUVOApp::Login() {
    // The silent update first; it asks for the login when it is done. Without an
    // update server the login follows at once.
    if (Settings && Settings->Values("updateurl").empty()) {
        // From here the steps run as a chain: UserLogin is followed by OrderListsAfterLogin, which
        // requests the lists, and these are followed by whatever NextActionAfterLogin holds, for
        // example ShowOverviewAfterLogin.
        RequestUserLogin(oa::OrderListsAfterLogin);
        return;
    }
    if (RunOnlineUpdate(2, true, true, false))
        return;
    // RunOnlineUpdate returns false both when a run is already open and when none can start. The
    // two are told apart here, because a login started beside an open run would overwrite the
    // CurrentAction and NextAction that run depends on.
    if (IsOnlineUpdateOpen()) {
        WriteReport("Login: an update run is open; the login waits for it");
        return;
    }
    // No update can run (none installed): the login goes on without it.
    WriteReport("Login: the online update is not available; logging in without it");
    RequestUserLogin(oa::OrderListsAfterLogin);
}

void TUVOApp::RequestCheckCoupon() {
    // With no coupon entered there is nothing to ask the server, and the login page opens
    // directly. It is the same page that follows a successful check.
    if (Order.Coupon.CouponId.empty()) {
        AppNavigation().Navigate(pages::Login);
        return;
    }
    CurrentAction = oa::CheckCoupon;
    NextAction = oa::ShowLoginAfterCoupon;
    if (NoOrderInterface(this))
        return;
    OrderInterface->CheckCoupon(Order.Coupon, DoneHandler(this));
}

void TUVOApp::RequestPickupStoreList(TUVOPickupStoreList& stores, const std::string& zip, const std::string& city) {
    // Just the address of the caller's list is kept, for a retry in ContinueOrderAction. The list
    // must therefore outlive the request and any repetition of it.
    pickupStores_ = &stores;
    // On a retry zip and city refer to these very members, so the two assignments copy the texts
    // onto themselves and change nothing.
    pickupZip_ = zip;
    pickupCity_ = city;
    CurrentAction = oa::PickupStoreList;
    NextAction = oa::StoreListReady;
    if (NoOrderInterface(this))
        return;
    OrderInterface->GetPickupStoreList(stores, zip, city, DoneHandler(this));
}

// The leading :: selects the free function; without it the method would call itself without end.
bool TUVOApp::CheckInternetConnection() { return ::CheckInternetConnection(); }

// Besides answering, this records the line's handle in DialUpConnection, which HangUpDialUp later
// uses. RequestOnlineOrder calls it for that effect and ignores the result.
bool TUVOApp::IsDialUpConnected() {
    uint32_t handle = 0;
    std::string name;
    // An active connection without a name counts as none.
    if (RasConnection && RasConnection->GetActiveConnection(handle, name) && !name.empty()) {
        DialUpConnection = handle;
        return true;
    }
    // Clearing the handle keeps HangUpDialUp from cutting a line remembered from an earlier check.
    DialUpConnection = 0;
    return false;
}

void TUVOApp::HangUpDialUp() {
    // A zero handle means that no dial-up line was found when the order started, so there is
    // nothing to ask or to hang up.
    if (!DialUpConnection || !RasConnection)
        return;
    // With AutoDisconnect on, the line is cut without a question. Otherwise the customer has to
    // agree, and a missing message box gives 0, which leaves the line up.
    if (!(Configuration && Configuration->GetBoolean("AutoDisconnect"))) {
        const int answer =
            MessageBoxCallback
                ? MessageBoxCallback(ResString(512740, "Verbindung trennen"),
                                     ResString(512741, "Die Bestellung wurde erfolgreich versendet. Wollen Sie die "
                                                      "Internet-Verbindung jetzt trennen?"),
                                     0, 3, {TAppMsgDlgBtn::bYes, TAppMsgDlgBtn::bNo}, 360, 266, 0, false)
                : 0;
        if (answer != 6)
            return;
    }
    // The order is already sent at this point. An exception let through would end the OrderSent
    // step early in ContinueOrderAction, before the remaining start orders are checked, and could
    // be shown as if the order had failed.
    try {
        RasConnection->DisconnectEx(DialUpConnection, 3000);
    } catch (...) {
        // the connection stays as it is
    }
}

void TUVOApp::RequestProductUpdate() {
    CurrentAction = oa::ProductUpdate;
    NextAction = oa::FinishUpdate;
    if (NoOrderInterface(this))
        return;
    OrderInterface->LoadXChg();
    // A missing catalogue is reported through the common handler, which for a product update also
    // calls FinishOnlineUpdate. A plain return would leave the update run open.
    if (!Products) {
        TUVOError error;
        SetError(2, "UVO_Cls_2_0.TUVOApp.RequestProductUpdate", "no product catalogue", {}, error);
        OrderInterfaceActionDone(error);
        return;
    }
    OrderInterface->UpdateProducts(*Products, true, DoneHandler(this), {});
}

void TUVOApp::RequestProductUpdateThenLogin() {
    RequestProductUpdate();
    // The follow-up is changed after the call because RequestProductUpdate itself writes
    // FinishUpdate into NextAction. If the request failed on the spot and its handler has started
    // something else, CurrentAction differs, and the NextAction of that other action is left
    // alone.
    if (CurrentAction == oa::ProductUpdate)
        NextAction = oa::FinishUpdateThenLogin;
}

// The login's follow-up is a parameter; the callers here pass OrderListsAfterLogin, so a login the
// server accepts leads on to RequestOrderLists.
void TUVOApp::RequestUserLogin(int32_t nextAction) {
    CurrentAction = oa::UserLogin;
    NextAction = nextAction;
    if (NoOrderInterface(this))
        return;
    OrderInterface->UserLogin(User, DoneHandler(this));
}

void TUVOApp::RequestUserRegistration() {
    CurrentAction = oa::UserRegistration;
    NextAction = oa::OrderListsAfterRegistration;
    if (NoOrderInterface(this))
        return;
    OrderInterface->UserRegistration(User, DoneHandler(this));
}

// The action tells whether the lists follow a login or a registration. Both continue with
// NextActionAfterLogin, and a retry passes CurrentAction back in, so the distinction survives a
// repetition.
void TUVOApp::RequestOrderLists(int32_t action) {
    CurrentAction = action;
    NextAction = NextActionAfterLogin;
    if (NoOrderInterface(this))
        return;
    if (!Products) {
        TUVOError error;
        SetError(2, "UVO_Cls_2_0.TUVOApp.RequestOrderLists", "no product catalogue", {}, error);
        OrderInterfaceActionDone(error);
        return;
    }
    // The product group of the cart's first item: the key account whose price lists come again.
    std::string groupId;
    // With no cart or an empty one the group stays an empty text, and the first item is not
    // touched.
    if (Cart && !Cart->IsEmpty())
        groupId = Cart->GetItem(0)->GroupId;
    OrderInterface->GetOrderLists(CountryList, PaymentInfoList, CreditCardTypeList, *Products, groupId,
                                  DoneHandler(this));
}

void TUVOApp::RequestUpdateUserData() {
    CurrentAction = oa::UpdateUserData;
    NextAction = oa::CloseUserData;
    if (NoOrderInterface(this))
        return;
    OrderInterface->UpdateUserData(User, DoneHandler(this));
}

void TUVOApp::RequestSecurityQuestion(const std::string& email) {
    // The address is stored before the request, as both ContinueOrderAction and the later
    // RequestNewPassword read it from User.Email.
    User.Email = email;
    CurrentAction = oa::SecurityQuestion;
    NextAction = oa::OpenForgotPassword;
    if (NoOrderInterface(this))
        return;
    OrderInterface->GetUserSecurityQuestion(User, DoneHandler(this));
}

void TUVOApp::RequestNewPassword(const std::string& answer) {
    // Stored so that a retry can send the same answer again, and taken together with the address
    // that RequestSecurityQuestion left in User.Email.
    User.SecurityAnswer = answer;
    CurrentAction = oa::NewPassword;
    NextAction = oa::PasswordMailed;
    if (NoOrderInterface(this))
        return;
    OrderInterface->RequestNewUserPassword(User.Email, answer, DoneHandler(this));
}

void TUVOApp::OpenPage(int32_t pageId) { AppNavigation().Navigate(pageId, "Open"); }

void TUVOApp::ClosePage(int32_t pageId) { AppNavigation().Navigate(pageId, "Close"); }

void TUVOApp::ShowCDBurnPage() {
    GetDiscRecorder();
    AppNavigation().Navigate(pages::CDOrder);
}

// The common end of the requests started with DoneHandler, and of those that could not start. It
// reads what the request left in CurrentAction and NextAction and takes one of four ways: repeat
// at once after a stall, go on after success, offer a Retry for communication failures and code
// 49, or just show the error. The follow-up may start another request and overwrite both fields,
// so what is needed later is copied first.
void TUVOApp::OrderInterfaceActionDone(TUVOError& error) {
    try {
        // 1. The default cursor; a failure ends any progress display.
        if (qApp)
            while (QApplication::overrideCursor())
                QApplication::restoreOverrideCursor();
        if (error.Code != 0)
            NotifyApp(AppNotify::Done);
        // 2.
        const int32_t code = error.Code;
        // Taken before CurrentAction can turn from OnlineOrder into ResumeOrder below, so that
        // wipe still knows an order was involved.
        const bool order = CurrentAction == oa::OnlineOrder || CurrentAction == oa::ResumeOrder;
        // An order that failed after its declaration is resumed by a Retry, in the same
        // session and folder, instead of being declared a second time.
        if (order && code != 0 && OrderInterface) {
            // From here a Retry leads to RequestResumeOrder instead of RequestOnlineOrder, because
            // ContinueOrderAction chooses the request by CurrentAction.
            if (auto pending = OrderInterface->PendingUpload()) {
                ResumeInfo = pending;
                CurrentAction = oa::ResumeOrder;
            }
        }
        // The payment data live only as long as the order: only a Retry that declares again keeps them.
        auto wipe = [&](bool retry) {
            // Example: an online order fails with code 40 and Retry is chosen. Without a pending
            // upload CurrentAction is still OnlineOrder, and the payment data stay for the new
            // declaration. With one it has become ResumeOrder, and the data are wiped although the
            // order goes on.
            if (order && !(retry && CurrentAction == oa::OnlineOrder))
                WipePaymentData(Order);
        };
        // Remembered now, since the requests started below replace CurrentAction.
        const bool productUpdate = CurrentAction == oa::ProductUpdate;
        // The flag is read and cleared in one go, so it covers a single result. If the repeated
        // request fails too, the customer is asked in the usual way.
        const bool retryAfterStall = RetryAfterStall;
        RetryAfterStall = false;
        bool retried = false;
        // The wish to repeat counts for codes 40, 41, 48 and 49 alone. If the request succeeded
        // after all or failed for another reason, the normal branches below handle it.
        if (retryAfterStall && (IsCommunicationFailure(code) || code == 49)) {
            // The customer asked for it while the lab kept silent.
            WriteReport("the request the customer cut for the lab's silence is sent again");
            // Wiping comes before ContinueOrderAction here and in the branches below: wipe looks
            // at CurrentAction, which the next request overwrites.
            wipe(true);
            retried = true;
            ContinueOrderAction(true);
        } else if (code == 0) {
            // A finished order needs its payment data no longer; for other actions the call does
            // nothing.
            wipe(false);
            ContinueOrderAction(false);
        } else if (IsCommunicationFailure(code) || code == 49) {
            const int answer = ShowErrorDialog(error, ErrorToText(error), {TAppMsgDlgBtn::bAbort, TAppMsgDlgBtn::bRetry});
            wipe(answer == RetryResult);
            retried = answer == RetryResult;
            if (answer == RetryResult) {
                ContinueOrderAction(true);
            } else if (code == 49) {
                // Giving up after code 49 brings the customer back to the overview. The message
                // for the navigation buttons is posted, so the window handles it after this
                // handler has returned.
                AppNavigation().Navigate(pages::OrderOverview);
                if (MainWindow)
                    platform::messages::PostMessage(MainWindow, WM_LockNavButtons, 0);
            } else if (productUpdate) {
                // The update run ends with the product update, also when that failed.
                ReportUpdateFailure(ErrorToText(error));
                FinishOnlineUpdate();
            }
        } else {
            // Other codes get no Retry, so the payment data of a failed order go at once. A failed
            // product update still has to end its update run here.
            wipe(false);
            ShowError(error);
            if (productUpdate) {
                ReportUpdateFailure(ErrorToText(error));
                FinishOnlineUpdate();
            }
        }
        // A resumed order of the start that failed and is not sent again: the next
        // order the start accounts for comes (this one stays for the next start).
        if (code != 0 && CurrentAction == oa::ResumeOrder && !retried && !StartOrderChecks.empty())
            CheckNextStartOrder();
    } catch (const std::exception& e) {
        // 3.
        TUVOError failure;
        // Exceptions from the follow-up steps stop here and are shown, instead of passing into the
        // order interface that called the handler. No retry is offered for them.
        ExceptionToError(e, DonePlace, failure);
        ShowError(failure);
    }
}

// Two tables in one method: with retry the request named by CurrentAction is sent again, otherwise
// the step named by NextAction follows. A new request needs an entry in the first to be repeatable
// and its follow-up in the second; without one the action is merely reported.
void TUVOApp::ContinueOrderAction(bool retry) {
    if (retry) {
        switch (CurrentAction) {
            case oa::CDOrderOffline:
                RequestCDOrderOffline();
                break;
            case oa::CheckCoupon:
                RequestCheckCoupon();
                break;
            case oa::PickupStoreList:
                // The list pointer is set by the first RequestPickupStoreList; without it there is
                // nowhere to put the stores, and nothing is sent.
                if (pickupStores_)
                    RequestPickupStoreList(*pickupStores_, pickupZip_, pickupCity_);
                break;
            case oa::StartRegistration:
                StartRegistration();
                break;
            case oa::UserLogin:
                RequestUserLogin(oa::OrderListsAfterLogin);
                break;
            case oa::UserRegistration:
                RequestUserRegistration();
                break;
            case oa::OrderListsAfterLogin:
            case oa::OrderListsAfterRegistration:
                // One request serves both actions. Passing CurrentAction keeps the list request
                // marked as following a login or a registration.
                RequestOrderLists(CurrentAction);
                break;
            case oa::UpdateUserData:
                RequestUpdateUserData();
                break;
            case oa::SecurityQuestion:
                RequestSecurityQuestion(User.Email);
                break;
            case oa::NewPassword:
                RequestNewPassword(User.SecurityAnswer);
                break;
            case oa::OnlineOrder:
                // The true skips the question about earlier pending orders, which was settled when
                // this order was first started.
                RequestOnlineOrder(true);
                break;
            case oa::ResumeOrder:
                RequestResumeOrder();
                break;
            case oa::ProductUpdate:
                // NextAction is the one trace of whether a login should follow the update. It has
                // to be read before RequestProductUpdate overwrites it.
                if (NextAction == oa::FinishUpdateThenLogin)
                    RequestProductUpdateThenLogin();
                else
                    RequestProductUpdate();
                break;
            default:
                // AskOrderState is not in the table: its result goes to ResumeOrderStateKnown and
                // does not pass through this method.
                ReportInts("ContinueOrderAction: no request to repeat for the action", {CurrentAction});
                break;
        }
        return;
    }
    switch (NextAction) {
        case oa::ShowCDBurnPage:
            ShowCDBurnPage();
            break;
        case oa::ShowRegistration:
            AppNavigation().Navigate(pages::Register);
            break;
        case oa::ShowLoginAfterCoupon:
            AppNavigation().Navigate(pages::Login);
            break;
        case oa::OrderListsAfterLogin:
            // The server has accepted the login: only now does a ticked login get stored.
            if (User.StoreLogin)
                SaveUserData();
            RequestOrderLists(oa::OrderListsAfterLogin);
            break;
        case oa::OrderListsAfterRegistration:
            // As after a login, the data are stored once the server has accepted them, and only if
            // the customer ticked it.
            if (User.StoreLogin)
                SaveUserData();
            RequestOrderLists(oa::OrderListsAfterRegistration);
            break;
        case oa::ShowOverviewAfterLogin:
            // The lists and the customer's prices have just come: the overview shows the cart at them.
            UpdateCartPrices(true);
            AppNavigation().Navigate(pages::OrderOverview, "AfterLogin");
            break;
        case oa::CloseUserData:
            ClosePage(pages::UserData);
            break;
        case oa::OpenForgotPassword:
            OpenPage(pages::ForgotPassword);
            break;
        case oa::PasswordMailed: {
            ClosePage(pages::ForgotPassword);
            // The box shows HTML, so the address the customer typed is escaped; a character such
            // as < in it would otherwise be taken as markup.
            const std::string text =
                "<br><br>" +
                ResString(ResNewPassword,
                          "Sie haben Ihre persönliche Sicherheits-Antwort richtig beantwortet. Wir senden Ihnen in "
                          "diesem Moment ein neues Passwort an Ihre eMail-Adresse. Dann können Sie sich mit Ihrem "
                          "neuen Passwort wieder anmelden.") +
                "<br><br><b>" + ResString(ResNewPassword + 1, "Ihre eMail-Adresse: ") + "</b>" +
                HtmlEscapeText(User.Email);
            if (MessageBoxCallback)
                MessageBoxCallback(Title, text, 3, 2, {TAppMsgDlgBtn::bOK}, 380, 340, 0, false);
            break;
        }
        case oa::OrderSent: {
            // The order folder, resume.dat with the order number in it, stays while the
            // confirmation is up: a program killed before the customer has read the number shows
            // the confirmation again at its next start.
            if (!ConfirmedOrderFolder.empty() && !SameOrderFolder(ConfirmedOrderFolder, Order.OrderFolder))
                DeleteOrderFolder(std::exchange(ConfirmedOrderFolder, std::string()));
            // The folder just confirmed takes the place of the previous one. Example: order A is
            // confirmed and its folder kept; when order B is sent, A's folder is deleted above and
            // B's is remembered here. When the same folder is confirmed again, the comparison
            // above spares it.
            ConfirmedOrderFolder = Order.OrderFolder;
            AppNavigation().Navigate(pages::OrderConfirmation);
            ResumeInfo.reset();
            // An earlier order's confirmation leaves the cart the customer has now.
            const bool earlier = std::exchange(ResumedOrderIsEarlier, false);
            if (!earlier && Settings && Settings->Values("EmptyCartAfterOrder") == "true")
                ClearCartAfterOrder();
            HangUpDialUp();
            // Set before the next start order is checked: one found to be placed already is then
            // told in a box and does not replace this confirmation page.
            StartConfirmationShown = true;
            if (!StartOrderChecks.empty())
                CheckNextStartOrder();
            break;
        }
        case oa::FinishUpdate:
            FinishOnlineUpdate();
            break;
        // The message carries no data. The stores are already in the list that was handed to
        // RequestPickupStoreList.
        case oa::StoreListReady:
            if (TFrame* screen = AppNavigation().CurrentFrame.data())
                platform::messages::PostMessage(screen->Handle(), WM_StoreListReady, 0);
            break;
        // The update run is closed first, then the login starts and sets CurrentAction and
        // NextAction for itself.
        case oa::FinishUpdateThenLogin:
            FinishOnlineUpdate();
            RequestUserLogin(oa::OrderListsAfterLogin);
            break;
        default:
            ReportInts("ContinueOrderAction: nothing follows the action", {NextAction});
            break;
    }
}

// True lets the window close. During an upload the customer may stop it; any other running request
// or CD order has to end first, and the customer is only told so.
bool TUVOApp::MayCloseWhileOrdering(bool uploading) {
    // Stopping already: the window closes by itself once the upload has ended.
    if (CloseAfterCancel)
        return false;
    const bool running = OrderInterface && OrderInterface->RunningCount() > 0;
    if (uploading && running) {
        // Without a message box the answer is 0, which counts as No, and the upload goes on.
        const int answer =
            MessageBoxCallback
                ? MessageBoxCallback(Title,
                                     ResString(512750, "Ihre Bestellung wird gerade an das Labor übertragen. Wenn Sie "
                                                       "das Programm jetzt beenden, wird die Übertragung abgebrochen "
                                                       "und beim nächsten Start des Programms fortgesetzt.") +
                                         "\n\n" +
                                         ResString(512751, "Wollen Sie die Übertragung abbrechen und das Programm "
                                                           "beenden?"),
                                     0, 3, {TAppMsgDlgBtn::bYes, TAppMsgDlgBtn::bNo}, 380, 300, 0, false)
                : 0;
        // The running count is read again because the upload may have ended while the question was
        // open; then there is nothing left to cancel.
        if (answer == 6 && OrderInterface->RunningCount() > 0) {
            // The order folder and "resume.dat" stay: the next start offers the upload again.
            CloseAfterCancel = true;
            WriteReport("close: the customer stopped the upload to end the program; it resumes at the next start");
            OrderInterface->Cancel();
            PostAppStatus(1, {});
        }
        // False also after a Yes: the cancelled upload has to come to its end before the window
        // may go.
        return false;
    }
    if (running || CDOrderRunning) {
        if (MessageBoxCallback)
            MessageBoxCallback(Title,
                               ResString(512752, "Das Programm tauscht gerade Daten mit dem Labor aus und kann erst "
                                                 "danach beendet werden. Bitte warten Sie, bis der Vorgang "
                                                 "abgeschlossen ist, oder brechen Sie ihn mit \"Abbrechen\" ab."),
                               0, 2, {TAppMsgDlgBtn::bOK}, 360, 280, 0, false);
        return false;
    }
    return true;
}

void TUVOApp::RetryStalledRequest() {
    // The flag must be set before the connections are cut. The cut makes the waiting request fail,
    // and OrderInterfaceActionDone then has to find the flag to repeat the request without a
    // dialog.
    RetryAfterStall = true;
    GetINA().DisconnectAll();
}

void TUVOApp::RequestOnlineOrder(bool retry) {
    // Leaving here or at the next question changes nothing: the order, the actions and the list of
    // start orders are as before.
    if (!CheckInternetConnection())
        return;
    // An earlier order that may have reached the lab is told before this one goes out.
    if (!retry && !MayOrderBesidePendingOrders())
        return;
    // A dial-up line the order goes over may be hung up once it is sent.
    IsDialUpConnected();
    // A new order ends the round of start checks, so neither its success nor its failure goes on
    // to an older order found at the start.
    StartOrderChecks.clear();
    // This is the order for the cart as it is now. Were the flag left set by a resumed order, the
    // cart would not be emptied after sending.
    ResumedOrderIsEarlier = false;
    PrepareOrder();
    Order.OnlineOrder = true;
    Order.OrderKind = 0;
    // An upload left from before must not be resumed in place of this order. If this one breaks
    // off after its declaration, OrderInterfaceActionDone fetches its own record from
    // PendingUpload.
    ResumeInfo.reset();
    CurrentAction = oa::OnlineOrder;
    NextAction = oa::OrderSent;
    if (NoOrderInterface(this))
        return;
    OrderInterface->CreateOnlineOrder(Order, DoneHandler(this));
}

// Continues the upload described by ResumeInfo, which must be set beforehand. It also serves an
// order that already has its number, so that its confirmation appears by the same OrderSent step
// as for a new order.
void TUVOApp::RequestResumeOrder() {
    CurrentAction = oa::ResumeOrder;
    NextAction = oa::OrderSent;
    Order.Customer = User;
    // Kind 1 marks a resumed order; RequestOnlineOrder sets 0 for a new one.
    Order.OrderKind = 1;
    Order.OnlineOrder = true;
    if (NoOrderInterface(this))
        return;
    // A missing record is reported as a failed request, so the cursor, the payment data and the
    // remaining start orders are dealt with as usual.
    if (!ResumeInfo) {
        TUVOError error;
        SetError(2, "UVO_Cls_2_0.TUVOApp.RequestResumeOrder", "no upload to resume", {}, error);
        OrderInterfaceActionDone(error);
        return;
    }
    ResumeInfo->Resuming = true;
    // The folder is known at once, so that a cancel deletes the right one.
    Order.OrderFolder = ResumeInfo->OrderFolder;
    OrderInterface->ResumeOnlineOrderCreation(ResumeInfo, Order, DoneHandler(this));
}

// Only an order folder of our own is ever read or deleted: a direct child
// "tmp_order_*" of the orders folder, no link.
bool IsOwnOrderFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    try {
        if (folder.empty())
            return false;
        // A path ending in a slash has an empty last part. For "orders/tmp_order_7/" parent_path
        // gives "orders/tmp_order_7", whose name can then be tested.
        fs::path path(folder);
        if (path.has_filename() == false)
            path = path.parent_path();
        std::error_code ec;
        // symlink_status does not follow a link, so a link to a directory has the type symlink and
        // is refused. A folder that does not exist, or whose state cannot be read, is refused as
        // well.
        if (fs::symlink_status(path, ec).type() != fs::file_type::directory)
            return false;
        // Named directly in the orders folder, and that is where it really lies.
        fs::path named = path.lexically_normal();
        // The root is needed in two forms: as it is written, to compare with the written path, and
        // below with its links resolved, to compare with the place where the folder really lies.
        fs::path lexicalRoot = fs::path(OrdersFolder()).lexically_normal();
        if (!lexicalRoot.has_filename())
            lexicalRoot = lexicalRoot.parent_path();
        const fs::path root = fs::weakly_canonical(lexicalRoot);
        // The three conditions hold together: the written parent is the orders folder, the
        // resolved parent is too, and the name begins with the prefix, as rfind starting at 0
        // finds it at position 0 or not at all. "tmp_order_7" passes, "old_tmp_order_7" does not.
        return named.parent_path() == lexicalRoot && fs::weakly_canonical(path).parent_path() == root &&
               path.filename().string().rfind("tmp_order_", 0) == 0;
    } catch (const std::exception&) {
        // A path that cannot be resolved counts as not ours, so it is neither read nor deleted.
        return false;
    }
}

// Compares the written paths without looking at the disk, so it also works for folders already
// deleted. Two empty texts are not the same folder.
bool SameOrderFolder(const std::string& a, const std::string& b) {
    auto normal = [](std::string text) {
        // A trailing slash would make equal folders differ after normalising:
        // "orders/tmp_order_7/" and "orders/tmp_order_7" must match. The size check keeps a lone
        // "/" from becoming empty.
        while (text.size() > 1 && text.back() == '/')
            text.pop_back();
        return std::filesystem::path(text).lexically_normal();
    };
    return !a.empty() && !b.empty() && normal(a) == normal(b);
}

void TUVOApp::CheckResumeOrder() {
    // 1. Every order left to account for: the earlier ones that may have reached the
    // lab, then the one of this program's last run.
    if (!Configuration)
        return;
    if (Configuration->SettingsDamaged)
        FindOrdersAgain();
    // The whole list is built before the first order is handled, as each one may need a request or
    // an answer before the next can follow.
    StartOrderChecks = PendingOrderFolders();
    StartConfirmationShown = false;
    const std::string last = Configuration->Values("LastTmpOrderDir");
    // The last run's folder may already be among the pending ones; added twice, its order would
    // come up a second time in this start.
    if (!last.empty() && std::none_of(StartOrderChecks.begin(), StartOrderChecks.end(),
                                      [&](const std::string& kept) { return SameOrderFolder(kept, last); }))
        StartOrderChecks.push_back(last);
    CheckNextStartOrder();
}

// Works through StartOrderChecks until an order needs a request or an answer, then returns. The
// step that ends that order calls this method again for the next, so just one order at a time
// occupies ResumeInfo.
void TUVOApp::CheckNextStartOrder() {
    while (!StartOrderChecks.empty() && !SessionEnding()) {
        const std::string folder = StartOrderChecks.front();
        // Taken off the list before it is looked at, so that a failure or a nested call cannot
        // bring the same order up again.
        StartOrderChecks.erase(StartOrderChecks.begin());
        // Everything but the last run's order counts as earlier. The flag later decides whether
        // the cart stays when the order is confirmed.
        const bool earlier = !Configuration || !SameOrderFolder(folder, Configuration->Values("LastTmpOrderDir"));
        if (folder.empty() || !IsOwnOrderFolder(folder)) {
            if (earlier)
                ForgetPendingOrder(folder);
            continue;
        }
        // The resume file's name is appended directly, so the folder must end in a slash. The text
        // is not empty here, as back() requires.
        std::string slashed = folder;
        if (slashed.back() != '/')
            slashed += '/';
        std::error_code ec;
        // A folder without a resume file has nothing to continue and is passed over.
        if (!std::filesystem::exists(slashed + ResumeFileName, ec))
            continue;
        // 2. A file of another version stays for a later one.
        try {
            ResumeInfo = TUVOOrderResume::CreateFromFolder(slashed);
        } catch (const EIncompatibleResumeFile&) {
            continue;
        } catch (const std::exception& e) {
            // A broken file is reported and kept; the start goes on.
            TUVOError error;
            ExceptionToError(e, "UVO_Cls_2_0.TUVOApp.CheckResumeOrder", error);
            ShowErrorDialog(error,
                            ResString(512790, "Ein unterbrochener Auftrag kann nicht fortgesetzt werden: seine "
                                              "Aufzeichnung ist nicht lesbar.") +
                                " " + FileReadFailureText(error),
                            {TAppMsgDlgBtn::bOK});
            continue;
        }
        // Kept for the OrderSent step, which may run much later, once the resumed upload has
        // ended.
        ResumedOrderIsEarlier = earlier;
        // An order the lab finished before the program ended: its confirmation, no question.
        if (!ResumeInfo->OrderNumber.empty()) {
            WriteReport("CheckResumeOrder: the order " + ResumeInfo->OrderNumber +
                        " was placed before the program ended; its confirmation is shown");
            if (StartConfirmationShown) {
                // The confirmation page shows another order: this one is told in a box.
                TellPlacedOrder(*ResumeInfo, ResumeInfo->OrderNumber);
                ResumeInfo.reset();
                continue;
            }
            RequestResumeOrder();
            return;
        }
        // The finish went out, its answer was never recorded: the lab may hold the order.
        if (ResumeInfo->FinishSent && OrderInterface) {
            RequestOrderState();
            return;
        }
        // Also reached when the finish was sent but there is no order interface to ask the lab
        // with; the order then counts as one that may have arrived.
        AskResumeOrder(ResumeInfo->FinishSent);
        return;
    }
}

// Asks the lab about the order in ResumeInfo. The caller has made sure that it and OrderInterface
// exist. The result does not pass through OrderInterfaceActionDone, so no error dialog or Retry
// appears; what counts is the state left in ResumeLabAnswer.
void TUVOApp::RequestOrderState() {
    CurrentAction = oa::AskOrderState;
    NextAction = 0;
    // Emptied first, so that a query that fails is not judged by the answer for an earlier order.
    ResumeLabAnswer = {};
    OrderInterface->QueryOrderState(ResumeInfo, ResumeLabAnswer, [this](TUVOError&) { ResumeOrderStateKnown(); });
}

void TUVOApp::ResumeOrderStateKnown() {
    NotifyApp(AppNotify::Done);
    // If the customer cut this query as stalled, the wish to repeat must not carry over to the
    // next request that fails.
    RetryAfterStall = false;
    if (!ResumeInfo)
        return;
    // A placed order counts as such only with its number, since the number is what the
    // confirmation has to show.
    if (ResumeLabAnswer.State == TLabOrderState::Placed && !ResumeLabAnswer.OrderNumber.empty()) {
        // Recorded at once: a start after this one shows the order without asking.
        ResumeInfo->OrderNumber = ResumeLabAnswer.OrderNumber;
        // A failed save does not stop the confirmation: the number is in memory, and a later start
        // can ask the lab again.
        try {
            ResumeInfo->Save();
        } catch (const std::exception& e) {
            TUVOError error;
            ExceptionToError(e, "UVO_Cls_2_0.TUVOApp.ResumeOrderStateKnown", error);
        }
        WriteReport("CheckResumeOrder: the lab placed the order " + ResumeInfo->OrderNumber +
                    " before the program ended; its confirmation is shown");
        // As in CheckNextStartOrder, a second placed order is told in a box. There is no loop
        // here, so the next order has to be called for.
        if (StartConfirmationShown) {
            TellPlacedOrder(*ResumeInfo, ResumeInfo->OrderNumber);
            ResumeInfo.reset();
            CheckNextStartOrder();
            return;
        }
        RequestResumeOrder();
        return;
    }
    // The lab answered that it cannot tell: asking it again changes nothing, the customer settles it.
    if (ResumeLabAnswer.State == TLabOrderState::Refused) {
        // The record is moved out of ResumeInfo before the customer is asked, so no other step
        // takes it up meanwhile. The local pointer keeps it alive for the deletion, which happens
        // only if AskToSettleRefusedOrder returns true.
        const std::shared_ptr<TUVOOrderResume> refused = std::exchange(ResumeInfo, nullptr);
        if (AskToSettleRefusedOrder(*refused, ResumeLabAnswer))
            DeleteOrderFolder(refused->OrderFolder);
        CheckNextStartOrder();
        return;
    }
    AskResumeOrder(ResumeLabAnswer.State == TLabOrderState::Unknown);
}

// Asks whether to go on with the order in ResumeInfo. The parameter selects the wording and what a
// No does: an order that may have arrived keeps its folder for another query at the next start,
// one that cannot have arrived is deleted.
void TUVOApp::AskResumeOrder(bool mayHaveArrived) {
    if (!ResumeInfo)
        return;
    // 3.
    const std::string date = HtmlEscapeText(ResumeOrderDateText(*ResumeInfo));
    // snprintf never writes past this size; a longer text would be cut off.
    char details[2048];
    // The total is passed as text although the wording says %.2f, so WithAmountTexts has to turn
    // that into a text placeholder. In all four variants, translated ones included, date, quantity
    // and amount must keep this order, or the arguments no longer fit the format.
    if (mayHaveArrived && ResumeInfo->ItemQuantity == 1)
        std::snprintf(details, sizeof details,
                      WithAmountTexts(ResString(ResResumeFound + 6,
                                "Ihre Bestellung vom %s mit %d Produkt im Gesamtwert von %.2f € ist möglicherweise "
                                "bereits beim Labor eingegangen: Sie wurde abgeschickt, doch die Antwort des Labors ist "
                                "nicht mehr angekommen, und das Labor ist gerade nicht zu erreichen. Wenn Sie "
                                "fortsetzen, fragt das Programm das Labor erneut; eine eingegangene Bestellung wird "
                                "dabei nicht ein zweites Mal aufgegeben. Wenn Sie nicht fortsetzen, bleibt der Auftrag "
                                "gespeichert, und das Programm fragt beim nächsten Start wieder beim Labor nach."))
                          .c_str(),
                      date.c_str(), int(ResumeInfo->ItemQuantity), AmountText(ResumeInfo->OrderTotal).c_str());
    else if (mayHaveArrived)
        std::snprintf(details, sizeof details,
                      WithAmountTexts(ResString(ResResumeFound + 4,
                                "Ihre Bestellung vom %s mit %d Produkten im Gesamtwert von %.2f € ist möglicherweise "
                                "bereits beim Labor eingegangen: Sie wurde abgeschickt, doch die Antwort des Labors ist "
                                "nicht mehr angekommen, und das Labor ist gerade nicht zu erreichen. Wenn Sie "
                                "fortsetzen, fragt das Programm das Labor erneut; eine eingegangene Bestellung wird "
                                "dabei nicht ein zweites Mal aufgegeben. Wenn Sie nicht fortsetzen, bleibt der Auftrag "
                                "gespeichert, und das Programm fragt beim nächsten Start wieder beim Labor nach."))
                          .c_str(),
                      date.c_str(), int(ResumeInfo->ItemQuantity), AmountText(ResumeInfo->OrderTotal).c_str());
    else if (ResumeInfo->ItemQuantity == 1)  // "mit 1 Produkt", not "mit 1 Produkten"
        std::snprintf(details, sizeof details,
                      WithAmountTexts(ResString(ResResumeFound + 5,
                                "Die Übertragung Ihres Warenkorbes vom %s mit %d Produkt im Gesamtwert von %.2f € "
                                "wurde abgebrochen. Sie können die Übertragung nun vervollständigen, um die Belichtung "
                                "dieses Warenkorbes zu beauftragen."))
                          .c_str(),
                      date.c_str(), int(ResumeInfo->ItemQuantity), AmountText(ResumeInfo->OrderTotal).c_str());
    else
        std::snprintf(details, sizeof details,
                      WithAmountTexts(ResString(ResResumeFound + 1,
                                "Die Übertragung Ihres Warenkorbes vom %s mit %d Produkten im Gesamtwert von %.2f € "
                                "wurde abgebrochen. Sie können die Übertragung nun vervollständigen, um die Belichtung "
                                "dieses Warenkorbes zu beauftragen."))
                          .c_str(),
                      date.c_str(), int(ResumeInfo->ItemQuantity), AmountText(ResumeInfo->OrderTotal).c_str());
    // What "Nein" does: an order that cannot have arrived is deleted.
    std::string whatNoDoes;
    if (!mayHaveArrived)
        whatNoDoes = " " + ResString(ResResumeFound + 7, "Wenn Sie nicht fortsetzen, wird der abgebrochene Auftrag "
                                                         "gelöscht und nicht an das Labor übertragen.");
    const std::string heading =
        mayHaveArrived ? ResString(ResResumeFound + 3, "Es wurde ein Auftrag entdeckt, dessen Eingang beim Labor nicht "
                                                       "bestätigt ist.")
                       : ResString(ResResumeFound, "Es wurde ein abgebrochener Auftrag entdeckt.");
    const std::string text = "<p><b>" + heading + "</b></p><p>" + details + whatNoDoes + "<br><br><b>" +
                             ResString(ResResumeFound + 2, "Möchten Sie die Übertragung des Warenkorbes fortsetzen?") +
                             "</b>";
    const int answer =
        MessageBoxCallback
            ? MessageBoxCallback(Title, text, 3, 2, {TAppMsgDlgBtn::bYes, TAppMsgDlgBtn::bNo}, 460,
                                 mayHaveArrived ? 400 : 360, 0, false)
            : 0;
    // 4.
    if (answer == 6) {
        // The remaining start orders are not lost: the handler goes on to them when this order is
        // sent, or when it fails and is not repeated.
        RequestResumeOrder();
    } else if (SessionEnding()) {
        // The desktop session ended at the question: nobody answered it, the next start asks again.
        WriteReport("CheckResumeOrder: the session ended at the question; the order stays for the next start");
        // The next order is not called for, as CheckNextStartOrder does nothing once the session
        // is ending.
        ResumeInfo.reset();
    } else if (mayHaveArrived) {
        // Nothing is deleted that the next start needs to ask the lab again.
        WriteReport("CheckResumeOrder: the order may have reached the lab; its folder stays for the next start");
        ResumeInfo.reset();
        CheckNextStartOrder();
    } else {
        // DeleteTempOrderFolder takes no argument, so the order is first pointed at the folder to
        // go; otherwise it would still name that of another order.
        Order.OrderFolder = ResumeInfo->OrderFolder;
        DeleteTempOrderFolder();
        ResumeInfo.reset();
        // Comes after ResumeInfo is emptied, because the next order found fills it again.
        CheckNextStartOrder();
    }
}
