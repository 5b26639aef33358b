/*
 * Builds a small help panel that shows where the verification number is found on a credit card,
 * with the picture on the left and the text on the right. The constructor does all the work, and
 * the close button acts through its modal result instead of a click handler.
 */
#include "ordering/screens/CVCInfoFrame.h"

#include "app/Application.h"
#include "ordering/screens/ScreenSupport.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"

using namespace screens;

namespace {
// The text column starts at 196 and is Width - 216 = 244 wide, so it ends at 440, 20 pixels before
// the edge.
constexpr int Width = 460, Height = 320;
}

TCVCInfoFrame::TCVCInfoFrame(QWidget* parent) : TFrame(parent) {
    setObjectName("CVCInfoFrame");
    SetFormClassName(this, "TCVCInfoFrame");
    resize(Width, Height);
    EnableAlignment(this);

    ContentPanel = MakePanel(this, "ContentPanel", "ContentBox", rect());
    SetAlign(ContentPanel, TAlign::alClient);
    HeaderButton = MakeButton(ContentPanel, "HeaderButton", Text(513600, "CVC-Nummer"), "HeaderDesc", QPoint(10, 9));
    HeaderButton->SetIndivImageID("MsgDlgInformation");
    // Disabled because it serves as a heading, not as something to click.
    HeaderButton->setEnabled(false);
    CVCImage = new TXVImage(ContentPanel);
    CVCImage->setObjectName("CVCImage");
    CVCImage->SetResourceID("Misc\\CVC.png");
    SetControlBounds(CVCImage, QRect(20, 60, 160, 100));
    TitleLabel = MakeLabel(ContentPanel, "TitleLabel", Text(513601, "Kartenverifizierungscode"), "caption",
                           QRect(196, 60, Width - 216, 22));
    InfoLabel = MakeLabel(ContentPanel, "InfoLabel",
                          Text(513602, "Sie finden diese Nummer auf der Rückseite Ihrer Kreditkarte. Es handelt sich "
                                       "um den letzten Nummernblock auf dem Streifen mit Ihrer Unterschrift. Die "
                                       "Nummer kann drei- oder vierstellig sein."),
                          "standard", QRect(196, 90, Width - 216, 130), true);
    CloseButton = MakeButton(ContentPanel, "CloseButton", Text(513603, "Schließen"), "Footer", QPoint(0, 0));
    CloseButton->SetIndivImageID("OKF");
    // The dialog's own way out; the screen has no behaviour of its own.
    CloseButton->ModalResult = 1;
    // Placed from the lower right corner once its size is known: a button 100 wide would start at
    // 350.
    CloseButton->move(Width - 10 - CloseButton->width(), Height - 10 - CloseButton->height());
    SetControlBounds(CloseButton, CloseButton->geometry());
    SetAnchors(CloseButton, {false, false, true, true});

    LinkToResources(this);
}
