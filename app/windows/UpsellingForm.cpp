/*
 * Builds a modal-style notice with a text, a check box and two buttons, and keeps the check box in
 * step with the "ShowUpselling" setting. The constructor lays out the controls in a 420 x 300
 * window, and SetText fills the notice. Each showing loads the setting into the box, and done()
 * writes it back before the dialog ends, whichever result is given.
 */
#include "app/windows/UpsellingForm.h"

#include "app/Application.h"
#include "core/RegConfiguration.h"
#include "core/ResStrings.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"
#include "ui/XVStdCtrls.h"

#include <QShowEvent>

// Texts: 62460 and up.
TUpsellingForm::TUpsellingForm(QWidget* parent, TRegConfiguration* configuration)
    : QDialog(parent), configuration_(configuration) {
    // With neither an argument nor an application object the pointer stays null; the box then
    // starts unchecked and nothing is stored.
    if (!configuration_ && GetApp())
        configuration_ = GetApp()->Configuration.get();
    setObjectName("UpsellingForm");
    setWindowTitle(QString::fromStdString(ResString(62460)));
    resize(420, 300);
    EnableAlignment(this);
    BackgroundPanel = new TXVPanel(this);
    BackgroundPanel->setObjectName("BackgroundPanel");
    BackgroundPanel->SetStyle("ContentBox");
    BackgroundPanel->setGeometry(0, 0, 420, 300);
    SetAlign(BackgroundPanel, TAlign::alClient);
    HeaderButton = new TXVButton(BackgroundPanel);
    HeaderButton->setObjectName("HeaderButton");
    HeaderButton->SetStyle("HeaderDesc");
    // Disabled because it serves as a heading and must not react to clicks.
    HeaderButton->setEnabled(false);
    HeaderButton->SetCaption(ResString(62460));
    HeaderButton->SetIndivImageID("MsgDlgInformation");
    HeaderButton->move(10, 9);
    TitleLabel = new TXVLabel(BackgroundPanel);
    TitleLabel->setObjectName("TitleLabel");
    TitleLabel->SetStyle("title");
    TitleLabel->SetCaption(ResString(62461));
    TitleLabel->setGeometry(14, 52, 392, 20);
    InfoLabel = new TXVLabel(BackgroundPanel);
    InfoLabel->setObjectName("InfoLabel");
    InfoLabel->SetStyle("standard");
    // Fixed size with word wrap, so that a long notice breaks into lines inside its 392 x 130
    // area.
    InfoLabel->SetAutoSize(false);
    InfoLabel->SetWordWrap(true);
    SetControlBounds(InfoLabel, QRect(14, 80, 392, 130));
    SetAnchors(InfoLabel, {true, true, true, true});
    UpsellingCheckbox = new TXVCheckBox(BackgroundPanel);
    UpsellingCheckbox->setObjectName("UpsellingCheckbox");
    UpsellingCheckbox->setText(QString::fromStdString(ResString(62462)));
    SetControlBounds(UpsellingCheckbox, QRect(14, 220, 392, 20));
    SetAnchors(UpsellingCheckbox, {true, false, true, true});
    AbortButton = new TXVButton(BackgroundPanel);
    AbortButton->setObjectName("AbortButton");
    AbortButton->SetStyle("FooterMessage");
    AbortButton->SetCaption(ResString(62463));
    AbortButton->SetIndivImageID("Cancel");
    AbortButton->ModalResult = ResultAbort;
    ContinueButton = new TXVButton(BackgroundPanel);
    ContinueButton->setObjectName("ContinueButton");
    ContinueButton->SetStyle("FooterMessage");
    ContinueButton->SetCaption(ResString(62464));
    ContinueButton->SetIndivImageID("OKF");
    ContinueButton->ModalResult = ResultContinue;
    // The two buttons at the bottom right, the one that goes on at the edge.
    ContinueButton->move(420 - 10 - ContinueButton->width(), 300 - 10 - ContinueButton->height());
    // Measured from the other button, which must already be in place: with both 100 wide, that one
    // starts at 420 - 10 - 100 = 310 and this one at 310 - 10 - 100 = 200.
    AbortButton->move(ContinueButton->x() - 10 - AbortButton->width(), ContinueButton->y());
    for (TXVButton* button : {AbortButton, ContinueButton}) {
        // Passes on the geometry that move() has just given, so this has to follow the placing.
        SetControlBounds(button, button->geometry());
        SetAnchors(button, {false, false, true, true});
    }
    SetFormClassName(this, "TUpsellingForm");
    LinkToResources(this);
    TFormConfig::ApplyFormConfig(this, 1);
}

void TUpsellingForm::SetText(const std::string& text) { InfoLabel->SetCaption(text); }

void TUpsellingForm::showEvent(QShowEvent* event) {
    UpsellingCheckbox->setChecked(configuration_ && configuration_->GetBoolean("ShowUpselling"));
    QDialog::showEvent(event);
}

void TUpsellingForm::done(int result) {
    // Written before the base call, so the new setting is already there when the dialog's finished
    // signal is sent. Leaving by the close box stores the choice too.
    if (configuration_)
        configuration_->WriteElement("ShowUpselling", UpsellingCheckbox->isChecked());
    QDialog::done(result);
}

// Escape arrives here as well. The base class would give 0; going through done() keeps the setting
// stored and the result distinct from 3 and 5.
void TUpsellingForm::reject() { done(2); }
