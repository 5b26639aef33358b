/*
 * Shows the HTML price list and starts the update of the price data. The constructor only lays out
 * the controls; the list itself is fetched in Activate, which WndProc runs on the activation
 * message. A click on the update button sets Updating, disables the host window and hands over to
 * the update run, and the next activation resets both and reloads the list. CheckConnection and
 * StartUpdate, when set, take the place of the program's own functions.
 */
#include "ordering/screens/PricesFrame.h"

#include "app/AppUtils.h"
#include "app/Application.h"
#include "app/windows/MessageBox.h"
#include "app/services/UpdateServices.h"
#include "core/DebugUtils.h"
#include "core/StringUtils.h"
#include "core/UVOErrors.h"
#include "ordering/OrderInterface.h"
#include "ordering/screens/ScreenSupport.h"
#include "ordering/xtci/XTCI.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"

#include <QScrollBar>

#include <ctime>

using namespace screens;

namespace {

constexpr int Width = 720, Height = 580, FooterHeight = 50;
constexpr uint32_t WM_ShowErrorRequest = 0x576;

// The date of the price data, as the bottom text shows it.
std::string PriceDate() {
    TUVOApp* app = GetApp();
    if (!app || !app->OrderInterface) return {};
    const std::time_t date = app->OrderInterface->GetPriceListDate();
    // Zero or less counts as no date and gives an empty text.
    if (date <= 0) return {};
    std::tm local {};
    // Converted to local time, so the day shown depends on the time zone: 86400 gives "02.01.1970"
    // in UTC.
    localtime_r(&date, &local);
    char text[32];
    std::strftime(text, sizeof text, "%d.%m.%Y", &local);
    return text;
}

// Replaces the first "%s" only, by search and not by printf, so other percent signs in the text do
// no harm. An empty date just removes the placeholder; a text without one comes back unchanged.
std::string FormatWithDate(std::string text, const std::string& date) {
    const auto at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, date);
    return text;
}

}  // namespace

TPricesFrame::TPricesFrame(QWidget* parent) : TFrame(parent) {
    setObjectName("PricesFrame");
    SetFormClassName(this, "TPricesFrame");
    int width = Width;
    if (TUVOApp* app = GetApp(); app && app->Settings) {
        int32_t wanted = 0;
        // Only a setting that parses as a number above zero replaces the default of 720; an absent
        // or malformed one leaves it.
        if (TryStrToInt(app->Settings->Values("pricelist_width"), wanted) && wanted > 0) width = wanted;
    }
    resize(width, Height);
    EnableAlignment(this);

    BackgroundPanel = MakePanel(this, "BackgroundPanel", "ContentBox", QRect(0, 0, width, Height));
    SetAlign(BackgroundPanel, TAlign::alClient);
    HeaderButton = MakeButton(BackgroundPanel, "HeaderButton", Text(513950, "Preisliste"), "HeaderDesc", QPoint(10, 9));
    HeaderButton->SetIndivImageID("MsgDlgInformation");
    HeaderButton->setEnabled(false);
    TitleLabel = MakeLabel(BackgroundPanel, "TitleLabel", Text(513951, "Artikel"), "caption", QRect(12, 56, 300, 22));

    const int viewTop = 82;
    // 580 - 50 - 82 - 30 = 418, so the view ends at 500. The 30 taken off hold the conditions
    // label, which runs from 506 to 526.
    const int viewHeight = Height - FooterHeight - viewTop - 30;
    PriceListView = new TXVHtmlViewer(BackgroundPanel);
    PriceListView->setObjectName("PriceListView");
    PriceListView->SetStyle("standard");
    PriceListView->setFrameShape(QFrame::NoFrame);
    PriceListView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    PriceListView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    PriceListView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SetControlBounds(PriceListView, QRect(10, viewTop, width - 20, viewHeight));
    SetAnchors(PriceListView, {true, true, true, true});

    PriceConditionsLabel =
        MakeLabel(BackgroundPanel, "PriceConditionsLabel",
                  Text(513952, "*Die gesetzliche Mehrwertsteuer ist in den Preisangaben enthalten."), "standard",
                  QRect(12, viewTop + viewHeight + 6, width - 24, 20));
    SetAnchors(PriceConditionsLabel, {true, false, true, true});
    // Hidden until an activation finds "price_info_star" filled in.
    PriceConditionsLabel->hide();

    UpdateButton = MakeButton(BackgroundPanel, "UpdateButton", Text(513953, "Aktualisieren"), "Footer", QPoint(0, 0));
    UpdateButton->SetIndivImageID("Update");
    CloseButton = MakeButton(BackgroundPanel, "CloseButton", Text(513954, "Schließen"), "Footer", QPoint(0, 0));
    CloseButton->SetIndivImageID("Cancel");
    // The buttons are made at (0, 0) and placed afterwards because their height and width are read
    // from the finished controls. The close button has to be moved first: the update button is set
    // 10 to the left of its new x.
    const int top = Height - 10 - CloseButton->height();
    CloseButton->move(width - 10 - CloseButton->width(), top);
    UpdateButton->move(CloseButton->x() - 10 - UpdateButton->width(), top);
    SetControlBounds(CloseButton, CloseButton->geometry());
    SetControlBounds(UpdateButton, UpdateButton->geometry());
    SetAnchors(CloseButton, {false, false, true, true});
    SetAnchors(UpdateButton, {false, false, true, true});
    UpdateButton->OnClick = [this](TXVButton*) { UpdateButtonClick(); };
    CloseButton->OnClick = [this](TXVButton*) { CloseButtonClick(); };

    // The texts around the generated list: a header suffix and the text under it with the prices' date.
    SetPriceNote(Text(513955, " "));
    SetPriceListBottomText(FormatWithDate(Text(513956, " "), PriceDate()));

    LinkToResources(this);
    Realign(this);
}

void TPricesFrame::SetHostEnabled(bool enabled) {
    // When the frame has no host, window() returns the frame itself and nothing is switched.
    if (QWidget* host = window(); host && host != this) host->setEnabled(enabled);
}

void TPricesFrame::Activate() {
    // The window is given back and Updating cleared before the list is fetched, so a throw while
    // fetching does not leave the screen locked.
    SetHostEnabled(true);
    if (QWidget* host = window(); host && host != this) host->raise();
    Updating = false;
    std::string html;
    if (TUVOApp* app = GetApp()) {
        // The list is made 50 narrower than the frame: 670 at the default width, inside a view of
        // 700.
        app->GetHTMLPriceList(width() - 50, html);
        PriceConditionsLabel->setVisible(app->Settings && !app->Settings->Values("price_info_star").empty());
    }
    // Loading new content loses the scroll position, so it is read before and set again after. The
    // scroll bar limits the value to its range when the new list is shorter.
    const int scrolled = PriceListView->verticalScrollBar()->value();
    PriceListView->LoadFromString(html);
    PriceListView->verticalScrollBar()->setValue(scrolled);
}

// The dialog sends the activation (1125) once the frame is in place.
void TPricesFrame::Open(int32_t, const std::vector<std::string>&) {}

// The two messages handled here answer 0. After an exception the message still goes on to the base
// class.
intptr_t TPricesFrame::WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    try {
        if (message == WM_FrameActivate) {
            Activate();
            return 0;
        }
        if (message == WM_ShowErrorRequest) {
            // The application object shows the error; the screen only takes input again.
            SetHostEnabled(true);
            // Enabling the host does not lift a disabling set on the frame itself, so the frame is
            // enabled separately.
            setEnabled(true);
            return 0;
        }
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "FrmPrices.TPricesFrame.WndProc", error);
    }
    return TFrame::WndProc(message, wParam, lParam);
}

void TPricesFrame::UpdateButtonClick() {
    // Further clicks are ignored until an activation has cleared the flag.
    if (Updating) return;
    try {
        const bool connected = CheckConnection ? CheckConnection() : ::CheckInternetConnection();
        if (!connected) return;
        // Both are set before the start, not after it. An activation arriving during the start
        // call would otherwise be overwritten, and the window would stay disabled.
        Updating = true;
        SetHostEnabled(false);
        const bool started = StartUpdate ? StartUpdate(Handle()) : StartPriceListUpdate(Handle());
        if (!started) {
            // Another run is open; its end activates this screen in any case.
            WriteReport("prices screen: no price update started, another update run is open");
        }
    } catch (const std::exception& e) {
        // With the start failed by an exception, the lock is taken back here and not left to an
        // activation. This comes before the message box, so the window already takes input when
        // the message is shown.
        SetHostEnabled(true);
        Updating = false;
        if (TUVOApp* app = GetApp(); app && app->MessageBoxCallback)
            app->MessageBoxCallback(app->Title, HtmlEscapeText(e.what()), 0, 1, {TAppMsgDlgBtn::bOK}, 0, 0, 0, false);
    }
}

void TPricesFrame::CloseButtonClick() {
    // Hiding keeps the frame and its controls alive, unlike deleting the window.
    if (QWidget* host = window(); host && host != this) host->hide();
}
