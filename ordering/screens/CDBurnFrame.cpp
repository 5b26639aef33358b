/*
 * Runs the page that writes an order to a disc or saves it as an ISO image. Activate fills the
 * recorder list and hooks the page's methods into the shared disc recorder. A burn or erase click
 * turns the page Busy, and the recorder's callbacks bring it back to Idle or on to Done. An order
 * that fails before the recorder reports comes in as an error message and is settled by
 * ErrorRequest. While Busy, the page cannot be left and medium checks are skipped, so every path
 * that ends a job has to set another state.
 */
#include "ordering/screens/CDBurnFrame.h"

#include "app/Application.h"
#include "app/Commands.h"
#include "app/FormUtils.h"
#include "app/MainWindow.h"
#include "core/RegConfiguration.h"
#include "core/UVOErrors.h"
#include "ordering/disc/DiscRecorder.h"
#include "ordering/screens/ScreenSupport.h"
#include "platform/messages/Messages.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"
#include "ui/XVStdCtrls.h"
#include "ui/XVTable.h"

#include <QApplication>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>

#include <algorithm>

using namespace screens;

namespace {

constexpr const char* kPlace = "FrmCDBurn.TFrameCDBurn.";
// Left margin and full row width in the 620 wide content panel: rows run from 24 to 594.
constexpr int Left = 24, Width = 570;

std::string IsoHint() {
    return Text(510720,
                "Die Bestellung ist nun als ISO-Image gespeichert worden. Dieses können Sie als Image mittels eines "
                "Brennprogramms auf eine CD brennen: Legen Sie einen leeren Rohling ein, wählen Sie im "
                "Brennprogramm das Brennen eines Images (oft \"Image brennen...\" genannt) und dann diese "
                "ISO-Datei aus.");
}

}  // namespace

// Builds the controls at fixed places and wires their handlers. The recorder is not touched here;
// its list stays empty until Activate.
TFrameCDBurn::TFrameCDBurn(QWidget* parent) : TFrame(parent) {
    setObjectName("FrameCDBurn");
    SetFormClassName(this, "TFrameCDBurn");
    resize(1024, 660);
    EnableAlignment(this);

    BackgroundPanel = MakePanel(this, "BackgroundPanel", "Background", rect());
    SetAlign(BackgroundPanel, TAlign::alClient);
    ContentPanel = MakePanel(BackgroundPanel, "ContentPanel", "ContentBoxF", QRect(200, 30, 620, 600));
    ContentPanel->SetFillCenter(true);

    PrepareTitleLabel =
        MakeLabel(ContentPanel, "PrepareTitleLabel", Text(510700, "CD vorbereiten"), "title", QRect(Left, 18, Width, 28));
    InsertLabel = MakeLabel(ContentPanel, "InsertLabel",
                            Text(510701, "Bitte legen Sie ein Medium zum Beschreiben ein. Auf einer CD können auch "
                                         "mehrere Bestellungen nacheinander gespeichert werden."),
                            "standard", QRect(Left, 52, Width, 36), true);
    RelevantLabel = MakeLabel(ContentPanel, "RelevantLabel",
                              Text(510702, "Es werden in jedem Fall nur für die Bestellung relevante Dateien auf der "
                                           "CD gespeichert."),
                              "standard", QRect(Left, 92, Width, 20), true);
    RecorderLabel = MakeLabel(ContentPanel, "RecorderLabel", Text(510703, "Brenner:"), "standard",
                              QRect(Left, 127, 120, 20));
    RecorderComboBox = MakeCombo(ContentPanel, "RecorderComboBox", QRect(Left + 130, 124, 400, 24));
    MediumTitleLabel = MakeLabel(ContentPanel, "MediumTitleLabel", Text(510704, "Information zum eingelegten Medium:"),
                                 "standard", QRect(Left, 162, Width, 20));
    MediumInfoLabel = MakeLabel(ContentPanel, "MediumInfoLabel", Text(510705, "Es ist kein Medium eingelegt."),
                                "Information", QRect(Left, 186, Width, 52), true);
    UpdateInfoButton = MakeButton(ContentPanel, "UpdateInfoButton", Text(510706, "Aktualisieren"), "standard",
                                  QPoint(Left, 244));
    CDDeleteButton = MakeButton(ContentPanel, "CDDeleteButton", Text(510707, "CD löschen"), "standard",
                                QPoint(Left + 150, 244));
    CDDeleteButton->setEnabled(false);

    WriteTitleLabel =
        MakeLabel(ContentPanel, "WriteTitleLabel", Text(510708, "Schreibvorgang"), "title", QRect(Left, 292, Width, 28));
    ProgressLabel = MakeLabel(ContentPanel, "ProgressLabel", Text(510709, "Fortschritt:"), "standard",
                              QRect(Left, 330, 120, 20));
    CDProgressBar = new TXVGauge(ContentPanel);
    CDProgressBar->setObjectName("CDProgressBar");
    CDProgressBar->SetStyle("standard");
    SetControlBounds(CDProgressBar, QRect(Left + 130, 330, 400, 20));
    BurnStatusLabel = MakeLabel(ContentPanel, "BurnStatusLabel", "", "standard", QRect(Left, 360, Width, 40), true);
    ErrorLabel = MakeLabel(ContentPanel, "ErrorLabel", "", "Information", QRect(Left, 404, Width, 44), true);
    HandInLabel = MakeLabel(ContentPanel, "HandInLabel",
                            Text(510710, "Bitte geben Sie die fertige CD bei Ihrer Filiale ab."), "standard",
                            QRect(Left, 456, Width, 20), true);

    CDBurnButton = MakeButton(ContentPanel, "CDBurnButton", Text(510711, "CD schreiben"), "Footer", QPoint(0, 0));
    CDBurnFinishedButton = MakeButton(ContentPanel, "CDBurnFinishedButton", Text(510712, "OK"), "Footer", QPoint(0, 0));
    CDBurnBackButton = MakeButton(ContentPanel, "CDBurnBackButton", Text(510713, "Zurück"), "Footer", QPoint(0, 0));
    PrintButton = MakeButton(ContentPanel, "PrintButton", Text(510714, "Adresse drucken"), "Footer", QPoint(0, 0));
    CDBurnButton->SetIndivImageID("OKF");
    CDBurnFinishedButton->SetIndivImageID("OKF");
    CDBurnBackButton->SetIndivImageID("Cancel");
    // Wide enough for either caption of the burn button.
    CDBurnButton->resize(std::max(CDBurnButton->width(), 180), CDBurnButton->height());
    // The footer row is laid out from the right: OK ends 16 pixels before the panel's edge, then
    // the burn and back buttons follow leftwards with gaps of 10. In a panel 600 high, bottom is
    // 584. The burn button must have its final width before this, since the back button's place
    // depends on it.
    const int bottom = ContentPanel->height() - 16;
    CDBurnFinishedButton->move(ContentPanel->width() - 16 - CDBurnFinishedButton->width(),
                               bottom - CDBurnFinishedButton->height());
    CDBurnButton->move(CDBurnFinishedButton->x() - 10 - CDBurnButton->width(), CDBurnFinishedButton->y());
    CDBurnBackButton->move(CDBurnButton->x() - 10 - CDBurnBackButton->width(), CDBurnFinishedButton->y());
    PrintButton->move(16, CDBurnFinishedButton->y());
    for (TXVButton* button : {CDBurnButton, CDBurnFinishedButton, CDBurnBackButton, PrintButton}) {
        // Runs after the moves and the resize, so the geometry handed over is the final one.
        SetControlBounds(button, button->geometry());
        SetAnchors(button, {false, false, true, true});
    }
    PrintButton->hide();
    CDBurnFinishedButton->setEnabled(false);

    // activated fires only for a choice made by the user, not for setCurrentIndex, which is why
    // Activate calls the handler itself.
    connect(RecorderComboBox, qOverload<int>(&QComboBox::activated), this, [this] { RecorderComboBoxChange(); });
    UpdateInfoButton->OnClick = [this](TXVButton*) { UpdateMediumInfo(); };
    CDDeleteButton->OnClick = [this](TXVButton*) { CDDeleteButtonClick(); };
    CDBurnButton->OnClick = [this](TXVButton*) { CDBurnButtonClick(); };
    CDBurnBackButton->OnClick = [](TXVButton*) { AppNavigation().Navigate(pages::DeliveryInfo); };
    CDBurnFinishedButton->OnClick = [](TXVButton*) { AppNavigation().Navigate(pages::Browse); };
    PrintButton->OnClick = [this](TXVButton*) { PrintButtonClick(); };
    CentreContentsOnResize(BackgroundPanel);

    LinkToResources(this);
}

// The callbacks capture this page, so they must be cleared before it goes; a later report from the
// recorder would otherwise call into a destroyed object. The recorder is asked for only if it
// exists already.
TFrameCDBurn::~TFrameCDBurn() {
    if (DiscRecorderExists()) {
        TDiscRecorder* recorder = GetDiscRecorder();
        recorder->OnProgress = nullptr;
        recorder->OnEraseProgress = nullptr;
        recorder->OnStatus = nullptr;
        recorder->OnEraseDone = nullptr;
        recorder->OnDeviceChange = nullptr;
    }
}

// Answers the page's own messages and passes the others to the base class. An exception from a
// handler is turned into an error record here and does not leave the method; the message then goes
// to the base class as well.
intptr_t TFrameCDBurn::WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    try {
        switch (message) {
            case WM_FrameActivate:
                Activate();
                return 0;
            // Erasing holds the page too, because CDDeleteButtonClick sets the same Busy state.
            case WM_FrameCanLeave:
                // A disc being written keeps its page.
                return state_ == TState::Busy ? 1 : 0;
            case WM_FrameDeactivate:
                Deactivate();
                return 0;
            case WM_ShowErrorDialog:
                return ErrorRequest(static_cast<int32_t>(wParam), lParam);
            default:
                break;
        }
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, std::string(kPlace) + "WndProc", error);
    }
    return TFrame::WndProc(message, wParam, lParam);
}

// The ISO image is one more entry in the recorder list and is recognised by its text, not by its
// position.
bool TFrameCDBurn::ISOEntryChosen() const {
    return TDiscRecorder::IsISOEntry(RecorderComboBox->currentText().toStdString());
}

// Brings the page to a fresh Idle state on each entry: configure the recorder, list its entries,
// hook the callbacks, clear the old messages, then select and check. Only a write still running
// skips all this.
void TFrameCDBurn::Activate() {
    TUVOApp* app = GetApp();
    // Busy alone is not enough to keep the state: if the recorder is not writing, the page starts
    // over, or it would stay locked.
    if (state_ == TState::Busy && DiscRecorderExists() && GetDiscRecorder()->Writing())
        return;  // a write in progress keeps its state; a cancelled order comes back here
    entered_ = true;
    // 1.
    if (app)
        app->ConfigureDiscRecorder();
    // Taken after ConfigureDiscRecorder, so that the list is read from the recorder as configured.
    TDiscRecorder* recorder = GetDiscRecorder();
    // 2.
    RecorderComboBox->clear();
    for (int i = 0; i < recorder->GetRecorderCount(); ++i)
        RecorderComboBox->addItem(QString::fromStdString(recorder->GetRecorderName(i)));
    // 3.
    recorder->OnProgress = [this](int percent, const std::string& text) { Progress(percent, text); };
    recorder->OnEraseProgress = [this](const std::string& text) { EraseProgress(text); };
    recorder->OnStatus = [this](const std::string& text, int code) { WriteStatus(text, code); };
    recorder->OnEraseDone = [this](const std::string& text, int code) { EraseDone(text, code); };
    recorder->OnDeviceChange = [this](TDiscRecorder&) { DeviceChange(); };
    // 4.
    ErrorLabel->SetCaption("");
    BurnStatusLabel->SetCaption("");
    if (RecorderComboBox->count() > 0)
        RecorderComboBox->setCurrentIndex(0);
    // Selects the first entry in the recorder as well, since setting the index does not run the
    // handler. With an empty list the name passed on is empty.
    RecorderComboBoxChange();
    CDProgressBar->SetProgress(0);
    SetState(TState::Idle);
    // Has to follow the change to Idle: SetState enables the burn button without looking at the
    // medium, and this call then limits it to a usable one. In the state Done the same call would
    // leave the burn button alone.
    UpdateMediumInfo();
    SetState(TState::Idle);
    UpdateMediumInfo();
}

// Drops only the device-change callback. The progress and status callbacks stay, so a running job
// can still report its end, and CDOrderRunning is kept for it while the page is Busy.
void TFrameCDBurn::Deactivate() {
    if (DiscRecorderExists())
        GetDiscRecorder()->OnDeviceChange = nullptr;
    if (state_ != TState::Busy)
        CDOrderRunning = false;
}

// The recorder must be switched first, because the medium check asks the recorder that is selected
// then.
void TFrameCDBurn::RecorderComboBoxChange() {
    GetDiscRecorder()->SelectRecorder(RecorderComboBox->currentText().toStdString());
    UpdateBurnCaption();
    UpdateMediumInfo();
}

// Fits the buttons to the chosen entry. An ISO image has nothing to erase, so its entry turns the
// erase button off. Before the first Activate the caption from the constructor stays.
void TFrameCDBurn::UpdateBurnCaption() {
    const bool iso = ISOEntryChosen();
    if (iso)
        CDDeleteButton->setEnabled(false);
    if (entered_)
        CDBurnButton->SetCaption(iso ? Text(510715, "ISO-Image erzeugen") : Text(510711, "CD schreiben"));
}

// Shows what the inserted medium allows and sets the buttons to match. Idle lets the burn button
// follow the check, Done turns the erase button off, and Busy leaves everything untouched so that
// a device message cannot enable buttons during a job.
void TFrameCDBurn::UpdateMediumInfo() {
    if (state_ == TState::Busy)
        return;
    const bool usable = GetDiscRecorder()->CheckMediumAndButton(false, MediumInfoLabel, CDDeleteButton);
    if (state_ == TState::Idle)
        CDBurnButton->setEnabled(usable);
    else
        CDDeleteButton->setEnabled(false);
    // Comes last so that it overrides whatever the medium check did to the erase button.
    if (ISOEntryChosen())
        CDDeleteButton->setEnabled(false);
}

// The one place that changes state_, so the controls and the lock on the main window's navigation
// stay in step with it. Idle enables the five working controls and printing, Busy disables all
// seven, and Done leaves only OK and printing. Callers that go to Idle usually check the medium
// afterwards, as the burn button is enabled here unconditionally.
void TFrameCDBurn::SetState(TState state) {
    state_ = state;
    TUVOApp* app = GetApp();
    if (app && app->MainWindow)
        platform::messages::PostMessage(app->MainWindow, WM_LockNavButtons, state == TState::Busy ? 1 : 0);
    const bool idle = state == TState::Idle;
    for (QWidget* control : std::initializer_list<QWidget*>{UpdateInfoButton, CDBurnBackButton, CDBurnButton,
                                                             CDDeleteButton, RecorderComboBox})
        control->setEnabled(idle);
    CDBurnFinishedButton->setEnabled(state == TState::Done);
    PrintButton->setEnabled(state != TState::Busy);
    // The loop above has just enabled the erase button; this turns it off again for the ISO entry.
    if (idle)
        UpdateBurnCaption();
}

// Starts the order. A medium that fails the check ends the click with the state unchanged;
// otherwise the page is Busy before the order is requested.
void TFrameCDBurn::CDBurnButtonClick() {
    TUVOApp* app = GetApp();
    if (!app)
        return;
    TDiscRecorder* recorder = GetDiscRecorder();
    // 1. The coupon is recorded once the disc is written.
    couponCode_ = app->Order.Coupon.CouponId;
    // 2.
    if (!recorder->CheckMediumAndButton(true, MediumInfoLabel, CDDeleteButton))
        return;
    // 3.
    ErrorLabel->SetCaption("");
    SetState(TState::Busy);
    // Lets the page repaint its disabled controls before the request. User input is held back, so
    // a second click cannot start another order in between.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    try {
        // A normal return does not end the job: the page stays Busy until WriteStatus or
        // ErrorRequest settles it.
        app->RequestCDOrderOffline();
    } catch (const std::exception& e) {
        // 4.
        TUVOError error;
        ExceptionToError(e, std::string(kPlace) + "CDBurnButtonClick", error);
        // Set after the conversion, so that 51 replaces whatever code the exception gave.
        error.Code = 51;
        SetState(TState::Idle);
        ShowError(error);
    }
}

// Erases only after a confirmed question; with no message box to ask it, nothing is erased. Any
// answer other than 6 leaves the disc as it is.
void TFrameCDBurn::CDDeleteButtonClick() {
    TUVOApp* app = GetApp();
    if (!app || !app->MessageBoxCallback)
        return;
    const int answer = app->MessageBoxCallback(
        Text(510707, "CD löschen"),
        Text(510716, "Beim Löschen gehen alle Daten auf der CD verloren.\r\nMöchten Sie wirklich fortfahren?"), 0, 3,
        {TAppMsgDlgBtn::bYes, TAppMsgDlgBtn::bNo}, 390, 250, 0, false);
    if (answer != 6)
        return;
    // Stays Busy until EraseDone reports the end.
    SetState(TState::Busy);
    GetDiscRecorder()->EraseDisc();
}

void TFrameCDBurn::PrintButtonClick() {
    TUVOApp* app = GetApp();
    // Without an application or settings the address is empty and the printed page has no text.
    const std::string address = app && app->Settings ? app->Settings->Values("finisheraddress_html") : std::string();
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QTextDocument document;
    document.setHtml(QString::fromStdString("<html><body>" + address + "</body></html>"));
    document.print(&printer);
}

void TFrameCDBurn::Progress(int percent, const std::string& text) {
    // The gauge gets 0 to 100 whatever is reported: 130 becomes 100, -3 becomes 0.
    CDProgressBar->SetProgress(std::clamp(percent, 0, 100));
    BurnStatusLabel->SetCaption(text);
}

void TFrameCDBurn::EraseProgress(const std::string& text) { BurnStatusLabel->SetCaption(text); }

// Maps a result code to a state. 0 means Done; 112, 203 and 204 show their text and return to
// Idle; -5 to -1 return to Idle without an error text. Other codes leave the state alone, and
// ErrorRequest relies on that to spot failures not settled here.
void TFrameCDBurn::ResultHandling(int code) {
    if (code == 0) {
        SetState(TState::Done);
    } else if (code == 112 || code == 203 || code == 204) {
        ErrorLabel->SetCaption(ErrorCodeToText(code));
        SetState(TState::Idle);
    } else if (code >= -5 && code <= -1) {
        SetState(TState::Idle);
    }
}

// Ends a write, good or bad. The temporary order folder is deleted in both cases, so a new attempt
// has to request the order again. For the ISO entry a message box follows: the burning hint after
// code 0, the recorder's text after any other.
void TFrameCDBurn::WriteStatus(const std::string& text, int code) {
    TUVOApp* app = GetApp();
    // 1.
    ResultHandling(code);
    // The coupon counts as used only for an order that is on its disc.
    if (code == 0 && app && app->Configuration && !couponCode_.empty())
        app->Configuration->AddUsedActionCode(couponCode_);
    // Cleared after every result, so a code cannot be recorded for a later order; the next burn
    // click reads it afresh.
    couponCode_.clear();
    CDOrderRunning = false;
    // 2.
    CDProgressBar->SetProgress(0);
    BurnStatusLabel->SetCaption(text);
    if (app)
        app->DeleteTempOrderFolder();
    // 3.
    if (ISOEntryChosen() && app && app->MessageBoxCallback)
        app->MessageBoxCallback(app->Title, code != 0 ? text : IsoHint(), 0, 2, {TAppMsgDlgBtn::bOK}, 390, 300, 0,
                                false);
    // Going back to Idle enabled the burn button, so the medium is checked again; after Done it
    // stays off.
    if (state_ == TState::Idle)
        UpdateMediumInfo();
}

void TFrameCDBurn::EraseDone(const std::string& text, int code) {
    ResultHandling(code);
    BurnStatusLabel->SetCaption(text);
    // Replaces the Done that code 0 has just set: erasing is not the end of the order, and the
    // emptied disc should now be offered for writing.
    SetState(TState::Idle);
    UpdateMediumInfo();
}

void TFrameCDBurn::DeviceChange() { UpdateMediumInfo(); }

// Decides how an order's error is told. For 40, 41 and 48 the user's answer is returned; otherwise
// 0 follows a failure put into the error label and 1 a code that needed nothing more here. The
// parameters behind lParam may be null.
intptr_t TFrameCDBurn::ErrorRequest(int32_t code, intptr_t lParam) {
    const auto* params = reinterpret_cast<const TErrorMsgParams*>(lParam);
    TUVOApp* app = GetApp();
    if (code == 40 || code == 41 || code == 48) {
        int answer = 0;
        if (app && app->MessageBoxCallback && params)
            answer = app->MessageBoxCallback(app->Title, params->Text, 0, 1, params->Buttons, 390, 280, 0, false);
        // Only answer 4 keeps the page Busy. With no message box or no parameters the answer stays
        // 0, and the page returns to Idle.
        if (answer != 4)
            SetState(TState::Idle);
        return answer;
    }
    // While Busy, code 112 goes to Idle here and the method returns 1; code 51 matches no case,
    // stays Busy and takes the branch below.
    ResultHandling(code);
    // Any other failure of the order would leave the page busy with nothing said:
    // its text goes into the error label, the page becomes usable again, and the
    // message box tells it as every failed order is told.
    if (state_ == TState::Busy) {
        ErrorLabel->SetCaption(params ? params->Text : ErrorCodeToText(code));
        CDOrderRunning = false;
        SetState(TState::Idle);
        // Must follow the change to Idle, as the check does nothing while the page is Busy.
        UpdateMediumInfo();
        return 0;
    }
    return 1;
}
