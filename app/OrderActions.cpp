// The application object's order actions: the account requests of the order
// road, their completion handler and the step that follows each of them.
#include "app/OrderActions.h"

#include "app/Application.h"
#include "app/FormUtils.h"
#include "app/MessageBox.h"
#include "app/Navigation.h"
#include "core/DebugUtils.h"
#include "core/ResStrings.h"
#include "ordering/OrderInterface.h"
#include "platform/messages/Messages.h"

#include <QApplication>

namespace {

// Runs the account requests of ordering as a chain steered by two shared fields: CurrentAction,
// the request under way, and NextAction, the step after its success. The request methods set both
// before they use the order interface, because the completion handler reads them and can run
// before the method returns, as it does when there is no interface. OrderInterfaceActionDone takes
// the result, and ContinueOrderAction repeats CurrentAction or carries out NextAction, which opens
// or closes a page or starts another request.
constexpr const char* DonePlace = "UVO_Cls_2_0.UVOApp.OrderInterfaceActionDone";
// The message and the label in front of the address are neighbouring resources, 62520 and 62521,
// so the two must stay together.
constexpr int ResNewPassword = 62520;

namespace oa = orderaction;

// Modal result of the Retry button.
constexpr int RetryResult = 4;

// With 40, 41 and 48 an Abort has no further effect. Code 49 gets the same dialog but is tested
// apart by the caller, because its Abort also changes the page.
bool IsCommunicationFailure(int32_t code) { return code == 40 || code == 41 || code == 48; }

}  // namespace

void TUVOApp::SaveUserData() {
    if (Configuration)
        Configuration->WriteUserData(User);
}

namespace {

// The handler every request passes; the application object outlives its order interface.
TOIDoneHandler DoneHandler(TUVOApp* app) {
    // The handler carries no action of its own: it works with whatever CurrentAction and
    // NextAction hold when it runs. A second request begun before the first has finished would
    // therefore change what follows the first.
    return [app](TUVOError& error) { app->OrderInterfaceActionDone(error); };
}

// Without an order interface a request fails at once, as a request that cannot be sent.
bool NoOrderInterface(TUVOApp* app) {
    // True means that the failure has already been delivered through the completion handler, so
    // the caller must return at once. Both action fields have to be set before this call.
    if (app->OrderInterface)
        return false;
    TUVOError error;
    // Code 2 is not one of the codes that offer Retry, so this ends in the plain error box.
    SetError(2, "UVO_Cls_2_0.TUVOApp.OrderAction", "the order interface is not available", {}, error);
    app->OrderInterfaceActionDone(error);
    return true;
}

}  // namespace

void TUVOApp::StartRegistration() {
    CurrentAction = oa::StartRegistration;
    NextAction = oa::ShowRegistration;
    if (NoOrderInterface(this))
        return;
    // The registration page opens only from the completion handler, once the country list has been
    // fetched.
    OrderInterface->GetCountryList(CountryList, DoneHandler(this));
}

void TUVOApp::Login() {
    // The online update before a login comes with the update's screens; until then
    // the login follows at once.
    WriteReport("Login: no online update before the login; the login starts at once");
    RequestUserLogin(oa::OrderListsAfterLogin);
}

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

// The action tells the login road from the registration road. It is kept as CurrentAction so that
// a retry comes back with the same value, while the step afterwards is taken from
// NextActionAfterLogin.
void TUVOApp::RequestOrderLists(int32_t action) {
    CurrentAction = action;
    NextAction = NextActionAfterLogin;
    if (NoOrderInterface(this))
        return;
    // The catalogue is dereferenced for the request below. Its absence is reported through the
    // usual handler, so callers have a single way of learning about failures.
    if (!Products) {
        TUVOError error;
        SetError(2, "UVO_Cls_2_0.TUVOApp.RequestOrderLists", "no product catalogue", {}, error);
        OrderInterfaceActionDone(error);
        return;
    }
    // The product group of the cart's first item: the key account whose price lists come again.
    std::string groupId;
    // GetItem(0) needs a filled cart; with an empty or absent one the group id stays empty.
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
    // The address is kept in User because the request reads it there and a retry passes it in
    // again. On that retry the parameter refers to User.Email itself, which makes this a harmless
    // self-assignment.
    User.Email = email;
    CurrentAction = oa::SecurityQuestion;
    NextAction = oa::OpenForgotPassword;
    if (NoOrderInterface(this))
        return;
    OrderInterface->GetUserSecurityQuestion(User, DoneHandler(this));
}

void TUVOApp::RequestNewPassword(const std::string& answer) {
    User.SecurityAnswer = answer;
    CurrentAction = oa::NewPassword;
    NextAction = oa::PasswordMailed;
    if (NoOrderInterface(this))
        return;
    OrderInterface->RequestNewUserPassword(User.Email, answer, DoneHandler(this));
}

void TUVOApp::OpenPage(int32_t pageId) { AppNavigation().Navigate(pageId, "Open"); }

void TUVOApp::ClosePage(int32_t pageId) { AppNavigation().Navigate(pageId, "Close"); }

void TUVOApp::ShowCDBurnPage() { AppNavigation().Navigate(pages::CDOrder); }

// Zero goes on to the next step, 40, 41, 48 and 49 ask whether to retry, and other codes get the
// error box. A std::exception from a follow-up step is turned into an error box here instead of
// travelling back into the order interface.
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
        if (code == 0) {
            ContinueOrderAction(false);
        } else if (IsCommunicationFailure(code) || code == 49) {
            const int answer = ShowErrorDialog(error, ErrorToText(error), {TAppMsgDlgBtn::bAbort, TAppMsgDlgBtn::bRetry});
            if (answer == RetryResult) {
                ContinueOrderAction(true);
            } else if (code == 49) {
                // Aborting code 49 leaves for the order overview. The unlock message (wParam 0) is
                // posted after the page change, and only when there is a main window.
                AppNavigation().Navigate(pages::OrderOverview);
                if (MainWindow)
                    platform::messages::PostMessage(MainWindow, WM_LockNavButtons, 0);
            }
        } else {
            ShowError(error);
        }
    } catch (const std::exception& e) {
        // 3.
        TUVOError failure;
        ExceptionToError(e, DonePlace, failure);
        ShowError(failure);
    }
}

void TUVOApp::ContinueOrderAction(bool retry) {
    if (retry) {
        // No arguments were saved for the repeat: the request methods read User, Cart and Products
        // again and set both action fields anew.
        switch (CurrentAction) {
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
            default:
                ReportInts("ContinueOrderAction: no request to repeat for the action", {CurrentAction});
                break;
        }
        return;
    }
    // Example of a login: NextAction is OrderListsAfterLogin, so the lists are requested and that
    // same value becomes CurrentAction. NextAction then holds NextActionAfterLogin; if that is
    // ShowOverviewAfterLogin, the second success opens the overview page.
    switch (NextAction) {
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
            if (User.StoreLogin)
                SaveUserData();
            RequestOrderLists(oa::OrderListsAfterRegistration);
            break;
        case oa::ShowOverviewAfterLogin:
            AppNavigation().Navigate(pages::OrderOverview, "AfterLogin");
            break;
        case oa::CloseUserData:
            ClosePage(pages::UserData);
            break;
        case oa::OpenForgotPassword:
            OpenPage(pages::ForgotPassword);
            break;
        case oa::PasswordMailed: {
            // The page is closed before the confirmation appears. The box text is HTML, so the
            // address is escaped; otherwise a character such as < in it would be read as markup.
            ClosePage(pages::ForgotPassword);
            const std::string text =
                "<br><br>" +
                ResString(ResNewPassword,
                          "Sie haben Ihre persönliche Sicherheits-Antwort richtig beantwortet. Wir senden Ihnen in "
                          "diesem Moment ein neues Passwort an Ihre eMail-Adresse. Dann können Sie sich mit Ihrem "
                          "neuen Password wieder anmelden.") +
                "<br><br><b>" + ResString(ResNewPassword + 1, "Ihre eMail-Adresse: ") + "</b>" +
                HtmlEscapeText(User.Email);
            if (MessageBoxCallback)
                MessageBoxCallback(Title, text, 3, 2, {TAppMsgDlgBtn::bOK}, 380, 340, 0, false);
            break;
        }
        default:
            // A value without a case ends the chain with a report entry, and the current page
            // stays.
            ReportInts("ContinueOrderAction: nothing follows the action", {NextAction});
            break;
    }
}
