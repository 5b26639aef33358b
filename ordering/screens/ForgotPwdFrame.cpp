/*
 * Shows the security question of the account and passes the typed answer to the application to
 * have a new password made. PageControl holds two pages: MainContent with question and answer, and
 * Finished with the confirmation text. Activate returns to the first page and reads the e-mail and
 * the question from app->User, so both must be there before it runs. OKButtonClick rejects an
 * empty answer itself and hands any other to RequestNewPassword.
 */
#include "ordering/screens/ForgotPwdFrame.h"

#include "app/Application.h"
#include "app/Commands.h"
#include "core/StringUtils.h"
#include "ordering/screens/ScreenSupport.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"
#include "ui/XVStdCtrls.h"

#include <QDialog>

using namespace screens;

namespace {
constexpr int Width = 500, Height = 380;
}

TForgotPwdFrame::TForgotPwdFrame(QWidget* parent) : TRefilledFrame(parent) {
    setObjectName("ForgotPwdFrame");
    SetFormClassName(this, "TForgotPwdFrame");
    resize(Width, Height);
    EnableAlignment(this);

    ContentPanel = MakePanel(this, "ContentPanel", "ContentBox", rect());
    SetAlign(ContentPanel, TAlign::alClient);
    HeaderButton = MakeDialogHeader(ContentPanel, Text(513200, "Passwort vergessen"));

    // The panel is 380 - 110 = 270 high and starts at 50, so it ends at 320 and leaves 60 pixels
    // for the buttons below.
    PageControl = MakePanel(ContentPanel, "PageControl", "", QRect(10, 50, Width - 20, Height - 110));
    SetAnchors(PageControl, {true, true, true, true});
    MainContent = new TXVPage(PageControl);
    MainContent->setObjectName("MainContent");
    Finished = new TXVPage(PageControl);
    Finished->setObjectName("Finished");
    // Both pages fill the same area; SetActivePage decides which one is seen.
    for (TXVPage* page : {MainContent, Finished}) {
        page->SetStyle("");
        SetAlign(page, TAlign::alClient);
    }
    // With the panel 480 wide this gives 472, from which the value labels take 472 - 170 = 302 and
    // the edit field 472 - 180 = 292.
    const int w = PageControl->width() - 8;

    TitleLabel = MakeLabel(MainContent, "TitleLabel",
                           Text(513201, "Bitte beantworten Sie Ihre persönliche Sicherheits-Frage."), "caption",
                           QRect(4, 4, w, 22));
    InfoLabel = MakeLabel(MainContent, "InfoLabel",
                          Text(513202, "Wir versenden anschließend ein neues Passwort an die angegebene "
                                       "E-Mail-Adresse. Dann können Sie sich mit Ihrem neuen Passwort wieder beim "
                                       "Vantogo anmelden."),
                          "standard", QRect(4, 32, w, 50), true);
    eMailTitleLabel = MakeLabel(MainContent, "eMailTitleLabel", Text(513203, "Ihre E-Mail-Adresse:"), "bold",
                                QRect(4, 92, 160, 20));
    eMailLabel = MakeLabel(MainContent, "eMailLabel", "", "standard", QRect(170, 92, w - 170, 20));
    QuestionTitleLabel = MakeLabel(MainContent, "QuestionTitleLabel", Text(513204, "Ihre Sicherheits-Frage:"),
                                   "bold", QRect(4, 120, 160, 20));
    QuestionLabel = MakeLabel(MainContent, "QuestionLabel", "", "standard", QRect(170, 120, w - 170, 36), true);
    AnswerTitleLabel = MakeLabel(MainContent, "AnswerTitleLabel", Text(513205, "Ihre Sicherheits-Antwort:"),
                                 "bold", QRect(4, 164, 160, 20));
    AnswerEdit = MakeEdit(MainContent, "AnswerEdit", QRect(170, 160, w - 180, 24));
    // The caption set here is for a wrong answer. OKButtonClick puts another text into the same
    // label when the answer is empty, so the caption does not stay fixed.
    ErrorLabel = MakeLabel(MainContent, "ErrorLabel",
                           Text(513206, "Ihre Antwort ist nicht korrekt. Bitte überprüfen Sie Ihre Eingabe und "
                                        "achten Sie dabei auf die korrekte Schreibweise."),
                           "Information", QRect(4, 196, w, 54), true);
    ErrorLabel->hide();

    FinishTitleLabel = MakeLabel(Finished, "FinishTitleLabel",
                                 Text(513207, "Sie haben Ihre persönliche Sicherheits-Frage richtig beantwortet."),
                                 "caption", QRect(4, 4, w, 22));
    FinishInfoLabel = MakeLabel(Finished, "FinishInfoLabel",
                                Text(513208, "Wir senden Ihnen in diesem Moment ein neues Passwort an Ihre "
                                             "eMail-Adresse. Dann können Sie sich mit Ihrem neuen Passwort wieder "
                                             "beim Vantogo anmelden."),
                                "standard", QRect(4, 32, w, 50), true);
    FinishEMailTitleLabel = MakeLabel(Finished, "FinishEMailTitleLabel", Text(513203, "Ihre E-Mail-Adresse:"),
                                      "bold", QRect(4, 92, 160, 20));
    FinishEMailLabel = MakeLabel(Finished, "FinishEMailLabel", "", "standard", QRect(170, 92, w - 170, 20));
    PageControl->SetActivePage(MainContent);

    MakeDialogButtons(ContentPanel, size(),
                      {Text(513209, "Hilfe"), Text(513210, "Abbrechen"), Text(513211, "OK")}, HelpButton,
                      CancelButton, OKButton);

    OKButton->OnClick = [this](TXVButton*) { OKButtonClick(); };
    CancelButton->OnClick = [this](TXVButton*) { CancelButtonClick(); };
    HelpButton->OnClick = [this](TXVButton*) { HelpButtonClick(); };
    // Enter in the answer field takes the same path as OK, with the same check for an empty
    // answer.
    connect(AnswerEdit, &QLineEdit::returnPressed, this, [this] { OKButtonClick(); });

    LinkToResources(this);
}

intptr_t TForgotPwdFrame::WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    const TFormMessages form{ErrorLabel, [this](uintptr_t) { Activate(); }, "FrmForgotPwd.TForgotPwdFrame.WndProc"};
    if (const auto answer = AnswerFormMessage(form, message, wParam, lParam))
        return *answer;
    return TRefilledFrame::WndProc(message, wParam, lParam);
}

// Refill runs this too, so a refill drops a half-typed answer and goes back to the first page.
void TForgotPwdFrame::Activate() {
    PageControl->SetActivePage(MainContent);
    const TUVOApp* app = GetApp();
    // Without an application the labels become empty instead of keeping the data of an earlier
    // user.
    const std::string email = app ? app->User.Email : std::string();
    eMailLabel->SetCaption(email);
    // The second page gets the address now, so that it is complete when it is selected.
    FinishEMailLabel->SetCaption(email);
    QuestionLabel->SetCaption(app ? app->User.SecurityQuestion : std::string());
    AnswerEdit->clear();
    ErrorLabel->hide();
}

void TForgotPwdFrame::OKButtonClick() {
    ErrorLabel->hide();
    if (AnswerEdit->text().isEmpty()) {
        ShowInLabel(ErrorLabel, Text(513212, "Bitte geben Sie Ihre Sicherheits-Antwort ein."));
        return;
    }
    // The answer is not compared here, and neither the page nor the dialog changes on this click.
    if (TUVOApp* app = GetApp())
        app->RequestNewPassword(TextOf(AnswerEdit));
}

void TForgotPwdFrame::HelpButtonClick() { AppNavigation().Navigate(pages::Help, "6"); }

// window() is the top-level widget around the frame. If that is a dialog, reject() ends it as
// cancelled; the comparison with this keeps the frame from taking itself for its dialog. Inside
// some other parent, that parent is hidden, and a frame with neither stays as it is.
void TForgotPwdFrame::CancelButtonClick() {
    if (auto* dialog = qobject_cast<QDialog*>(window()); dialog && static_cast<QWidget*>(dialog) != this)
        dialog->reject();
    else if (parentWidget())
        parentWidget()->hide();
}
