/*
 * Shows the terms of sale as an HTML page between a heading and a close button. The constructor
 * only builds and places the controls; the text comes in when WM_FrameActivate reaches WndProc,
 * which calls LoadTerms to read the resource and hand it to the viewer. Other messages go on to
 * TFrame.
 */
#include "ordering/screens/SellingTermsFrame.h"

#include "app/Application.h"
#include "core/DebugUtils.h"
#include "core/UVOErrors.h"
#include "ordering/screens/ScreenSupport.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"
#include "ui/XVResource.h"

using namespace screens;

namespace {
constexpr int Width = 680, Height = 560, FooterHeight = 50;
constexpr const char* TermsResource = "HTML/Terms.html";
}  // namespace

TSellingTermsFrame::TSellingTermsFrame(QWidget* parent) : TFrame(parent) {
    setObjectName("SellingTermsFrame");
    SetFormClassName(this, "TSellingTermsFrame");
    resize(Width, Height);
    EnableAlignment(this);

    BackgroundPanel = MakePanel(this, "BackgroundPanel", "ContentBox", QRect(0, 0, Width, Height));
    SetAlign(BackgroundPanel, TAlign::alClient);
    HeaderButton = MakeButton(BackgroundPanel, "HeaderButton", Text(513970, "AGB"), "HeaderDesc", QPoint(10, 9));
    HeaderButton->SetIndivImageID("MsgDlgInformation");
    // The heading is a button for its look and image only; disabled, it takes no clicks.
    HeaderButton->setEnabled(false);
    TitleLabel = MakeLabel(BackgroundPanel, "TitleLabel", Text(513971, "Allgemeine Geschäftsbedingungen"), "caption",
                           QRect(12, 56, Width - 24, 22));
    const int top = 82;
    TermsHTML = new TXVHtmlViewer(BackgroundPanel);
    TermsHTML->setObjectName("TermsHTML");
    TermsHTML->SetStyle("help");
    TermsHTML->setFrameShape(QFrame::NoFrame);
    // The viewer fills the room between title and footer: 560 - 50 - 82 - 8 gives a height of 420,
    // so it ends at y = 502.
    SetControlBounds(TermsHTML, QRect(10, top, Width - 20, Height - FooterHeight - top - 8));
    SetAnchors(TermsHTML, {true, true, true, true});

    CloseButton = MakeButton(BackgroundPanel, "CloseButton", Text(513972, "Schließen"), "Footer", QPoint(0, 0));
    CloseButton->SetIndivImageID("Cancel");
    // The dialog closes through the button's modal result.
    CloseButton->ModalResult = 1;
    CloseButton->move(Width - 10 - CloseButton->width(), Height - 10 - CloseButton->height());
    SetControlBounds(CloseButton, CloseButton->geometry());
    SetAnchors(CloseButton, {false, false, true, true});

    LinkToResources(this);
    Realign(this);
}

void TSellingTermsFrame::LoadTerms() {
    // Stays empty when reading fails, and the load below runs either way, so an earlier text does
    // not remain in the view.
    std::string html;
    try {
        html = ResourceManager().GetResourceStream(TermsResource);
    } catch (const std::exception& e) {
        WriteReport(std::string("terms of sale: ") + e.what());
    }
    TermsHTML->LoadFromString(html);
}

intptr_t TSellingTermsFrame::WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == WM_FrameActivate) {
        try {
            LoadTerms();
        } catch (const std::exception& e) {
            TUVOError error;
            ExceptionToError(e, "FrmSellingTerms.TSellingTermsFrame.WMActivate", error);
        }
        // A failure has been recorded by now, and the message still counts as handled.
        return 0;
    }
    return TFrame::WndProc(message, wParam, lParam);
}
