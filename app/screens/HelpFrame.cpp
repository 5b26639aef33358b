/*
 * Builds the help window's content and connects it to the shared help object from GetBaseHelp. The
 * constructor lays out the controls at a fixed design size, anchors them and finally hands the
 * topic list and the browser to that object. From then on topics are chosen by number through
 * SetContext, either by Open with an argument or by Entered, which takes the number from the
 * current screen. Entered runs both on keyboard focus and on the activation message. Printing
 * works on the document the browser holds at that moment.
 */
#include "app/screens/HelpFrame.h"

#include "app/screens/BaseHelp.h"
#include "core/StringUtils.h"
#include "core/UVOErrors.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"
#include "ui/XVTable.h"

#include <QFocusEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>

namespace {
// The design size against which the bounds below are computed; the anchors carry the layout over
// to other sizes.
constexpr int kWidth = 760;
constexpr int kHeight = 560;
constexpr int kFooterHeight = 50;
}  // namespace

THelpFrame::THelpFrame(QWidget* parent) : TFrame(parent) {
    setObjectName("HelpFrame");
    SetFormClassName(this, "THelpFrame");
    resize(kWidth, kHeight);
    EnableAlignment(this);

    BackgroundPanel = new TXVPanel(this);
    BackgroundPanel->setObjectName("BackgroundPanel");
    BackgroundPanel->SetStyle("ContentBox");
    BackgroundPanel->SetFillCenter(true);
    SetControlBounds(BackgroundPanel, QRect(0, 0, kWidth, kHeight));
    SetAlign(BackgroundPanel, TAlign::alClient);

    HeaderButton = new TXVButton(BackgroundPanel);
    HeaderButton->setObjectName("HeaderButton");
    HeaderButton->SetStyle("HeaderDesc");
    HeaderButton->SetCaption("Hilfe");
    HeaderButton->SetIndivImageID("MsgDlgInformation");
    HeaderButton->setEnabled(false);
    HeaderButton->move(10, 9);

    TopSpacer = new TXVPanel(BackgroundPanel);
    TopSpacer->setObjectName("TopSpacer");
    TopSpacer->SetStyle("Spacer");
    SetControlBounds(TopSpacer, QRect(0, 48, kWidth, 2));
    // The anchor flags are left, top, right, bottom: the spacer stretches in width and keeps its
    // height.
    SetAnchors(TopSpacer, {true, true, true, false});

    TopicTitleLabel = new TXVLabel(BackgroundPanel);
    TopicTitleLabel->setObjectName("TopicTitleLabel");
    TopicTitleLabel->SetStyle("caption");
    TopicTitleLabel->SetCaption("Thema");
    TopicTitleLabel->move(12, 58);

    InfoTitleLabel = new TXVLabel(BackgroundPanel);
    InfoTitleLabel->setObjectName("InfoTitleLabel");
    InfoTitleLabel->SetStyle("caption");
    InfoTitleLabel->SetCaption("Informationen");
    InfoTitleLabel->move(242, 58);

    const int listTop = 82;
    // 560 - 50 - 82 - 8 = 420, so list and page end at 502, 8 pixels above the footer that starts
    // at 510.
    const int listHeight = kHeight - kFooterHeight - listTop - 8;
    TopicListBox = new TXVListBox(BackgroundPanel);
    TopicListBox->setObjectName("TopicListBox");
    TopicListBox->SetXVStyle("Help");
    TopicListBox->setFrameShape(QFrame::NoFrame);
    SetControlBounds(TopicListBox, QRect(10, listTop, 220, listHeight));
    SetAnchors(TopicListBox, {true, true, false, true});

    Browser = new THelpBrowser(BackgroundPanel);
    Browser->setObjectName("Browser");
    Browser->SetStyle("help");
    Browser->setFrameShape(QFrame::NoFrame);
    // Spans 240 to 750, leaving 10 pixels at the right. With all four anchors set the page takes
    // up the growth of the window, while the list grows in height alone.
    SetControlBounds(Browser, QRect(240, listTop, kWidth - 250, listHeight));
    SetAnchors(Browser, {true, true, true, true});

    BottomPanel = new TXVPanel(BackgroundPanel);
    BottomPanel->setObjectName("BottomPanel");
    BottomPanel->SetStyle("Spacer");
    SetControlBounds(BottomPanel, QRect(0, kHeight - kFooterHeight, kWidth, kFooterHeight));
    SetAnchors(BottomPanel, {true, false, true, true});

    PrintButton = new TXVButton(BottomPanel);
    PrintButton->setObjectName("PrintButton");
    PrintButton->SetStyle("Footer");
    PrintButton->SetCaption("Drucken");
    // Print spans 520 to 630 and Close 640 to 750, which leaves gaps of 10 pixels; both are held
    // at the right edge.
    SetControlBounds(PrintButton, QRect(kWidth - 240, 10, 110, 30));
    SetAnchors(PrintButton, {false, true, true, false});
    PrintButton->OnClick = [this](TXVButton*) { PrintButtonClick(); };

    CloseButton = new TXVButton(BottomPanel);
    CloseButton->setObjectName("CloseButton");
    CloseButton->SetStyle("Footer");
    CloseButton->SetCaption("Schließen");
    CloseButton->SetIndivImageID("Cancel");
    SetControlBounds(CloseButton, QRect(kWidth - 120, 10, 110, 30));
    SetAnchors(CloseButton, {false, true, true, false});
    CloseButton->OnClick = [this](TXVButton*) { CloseButtonClick(); };

    Realign(this);
    // Stays last, because the help object receives the list and the browser as pointers and both
    // must exist by then.
    GetBaseHelp().Initialize(TopicListBox, Browser);
}

// CurrentScreen, when set, replaces the navigation's current frame as the source of the topic.
// Without any frame the topic is 0.
void THelpFrame::Entered() {
    TFrame* current = CurrentScreen ? CurrentScreen() : AppNavigation().CurrentFrame.data();
    GetBaseHelp().SetContext(current ? current->HelpContext : 0);
}

void THelpFrame::focusInEvent(QFocusEvent* event) {
    TFrame::focusInEvent(event);
    // Exceptions must not pass through Qt's event handling, so a failure to turn to the topic ends
    // here.
    try {
        Entered();
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "FrmHelp.THelpFrame.FrameEnter", error);
    }
}

intptr_t THelpFrame::WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == WM_FrameActivate) {
        try {
            Entered();
        } catch (const std::exception& e) {
            TUVOError error;
            ExceptionToError(e, "FrmHelp.THelpFrame.WMActivate", error);
        }
        // The message counts as handled even when turning to the topic failed; the base class does
        // not see it.
        return 0;
    }
    return TFrame::WndProc(message, wParam, lParam);
}

// A missing or non-numeric argument leaves the topic that is showing as it is, rather than
// resetting it to 0.
void THelpFrame::Open(int32_t, const std::vector<std::string>& arguments) {
    int32_t context = 0;
    if (!arguments.empty() && TryStrToInt(arguments.front(), context))
        GetBaseHelp().SetContext(context);
}

void THelpFrame::PrintPage(QPrinter& printer) {
    // QTextDocument::print follows the printer's page range, so a range left over from the dialog
    // is cleared first.
    printer.setFromTo(0, 0);  // all sheets
    Browser->document()->print(&printer);
}

void THelpFrame::PrintButtonClick() {
    try {
        // One printer object serves the dialog and PrintPage, which is how the user's settings
        // reach the print. It must outlive both calls.
        QPrinter printer(QPrinter::HighResolution);
        bool confirmed = false;
        if (RunPrintDialog) {
            confirmed = RunPrintDialog(printer);
        } else {
            QPrintDialog dialog(&printer, this);
            confirmed = dialog.exec() == QDialog::Accepted;
        }
        if (confirmed)
            PrintPage(printer);
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "FrmHelp.THelpFrame.PrintButtonClick", error);
    }
}

// Hides the top-level window around the frame. Nothing is destroyed, so the topic and page are
// still there when it is shown again.
void THelpFrame::CloseButtonClick() { window()->hide(); }
