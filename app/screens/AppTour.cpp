/*
 * Builds a dialog around an HTML view, loads the tour page into it and offers a check box for
 * "ShowTour". The constructor does the layout, the loading and the styling; showEvent then places
 * the window and sets the focus. The choice is written by the close button's click alone, so
 * leaving through reject ends with 2 but stores nothing.
 */
#include "app/screens/AppTour.h"

#include "app/Application.h"
#include "app/screens/DocumentView.h"
#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "core/RegConfiguration.h"
#include "core/ResStrings.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QUrl>

namespace {
constexpr const char* kTourPage = "{Data}/Tour/Tour.html";
}  // namespace

TAppTourForm::TAppTourForm(QWidget* parent, TRegConfiguration* configuration)
    : QDialog(parent), configuration_(configuration) {
    TUVOApp* app = GetApp();
    // Without an application object this can stay null, so the later uses test it.
    if (!configuration_ && app)
        configuration_ = app->Configuration.get();
    setObjectName("AppTourForm");
    setWindowTitle(QString::fromStdString(app && !app->Title.empty() ? app->Title : ResString(62000)));
    resize(600, 460);
    EnableAlignment(this);
    BackgroundPanel = new TXVPanel(this);
    BackgroundPanel->setObjectName("BackgroundPanel");
    BackgroundPanel->SetStyle("ContentBox");
    BackgroundPanel->setGeometry(0, 0, 600, 460);
    BackgroundPanel->setFocusPolicy(Qt::StrongFocus);
    SetAlign(BackgroundPanel, TAlign::alClient);
    HeaderButton = new TXVButton(BackgroundPanel);
    HeaderButton->setObjectName("HeaderButton");
    HeaderButton->SetStyle("HeaderDesc");
    HeaderButton->setEnabled(false);
    HeaderButton->SetCaption(ResString(62480));
    HeaderButton->SetIndivImageID("MsgDlgInformation");
    HeaderButton->move(10, 9);
    BrowserPanel = new TXVPanel(BackgroundPanel);
    BrowserPanel->setObjectName("BrowserPanel");
    BrowserPanel->SetStyle("box");
    SetControlBounds(BrowserPanel, QRect(10, 50, 580, 350));
    SetAnchors(BrowserPanel, {true, true, true, true});
    EnableAlignment(BrowserPanel);
    Browser = new TDocumentView(BrowserPanel);
    Browser->setObjectName("Browser");
    Browser->setFrameShape(QFrame::NoFrame);
    SetAlign(Browser, TAlign::alClient);
    ShowIntroOnStartCheck = new QCheckBox(BackgroundPanel);
    ShowIntroOnStartCheck->setObjectName("ShowIntroOnStartCheck");
    ShowIntroOnStartCheck->setChecked(true);
    SetControlBounds(ShowIntroOnStartCheck, QRect(12, 418, 20, 20));
    SetAnchors(ShowIntroOnStartCheck, {true, false, false, true});
    ShowIntroOnStartLabel = new TXVLabel(BackgroundPanel);
    ShowIntroOnStartLabel->setObjectName("ShowIntroOnStartLabel");
    ShowIntroOnStartLabel->SetStyle("standard");
    ShowIntroOnStartLabel->SetCaption(ResString(62481));
    SetControlBounds(ShowIntroOnStartLabel, QRect(34, 420, 300, 18));
    SetAnchors(ShowIntroOnStartLabel, {true, false, false, true});
    ShowIntroOnStartLabel->installEventFilter(this);
    CloseButton = new TXVButton(BackgroundPanel);
    CloseButton->setObjectName("CloseButton");
    CloseButton->SetStyle("FooterMessage");
    CloseButton->SetCaption(ResString(62408));
    CloseButton->SetIndivImageID("OKF");
    CloseButton->ModalResult = 2;
    // Placed by its own size, 10 pixels off the right and bottom edges: a button of 100 by 30
    // stands at 490, 420.
    CloseButton->move(600 - 10 - CloseButton->width(), 460 - 10 - CloseButton->height());
    SetControlBounds(CloseButton, CloseButton->geometry());
    SetAnchors(CloseButton, {false, false, true, true});
    CloseButton->OnClick = [this](TXVButton*) {
        if (configuration_)
            configuration_->WriteElement("ShowTour", ShowIntroOnStartCheck->isChecked());
    };

    // The tour page, with its pictures beside it.
    const QString page = QString::fromStdString(ExpandPathPlaceholder(kTourPage));
    QFile file(page);
    if (file.open(QIODevice::ReadOnly)) {
        // Set before the text, because TDocumentView::loadResource resolves the page's relative
        // picture names against this folder as soon as the view asks for them.
        Browser->DocumentFolder = QFileInfo(page).absolutePath().toStdString();
        Browser->setHtml(QString::fromUtf8(file.readAll()));
    } else {
        // The dialog still opens, with an empty view.
        WriteReport("tour: cannot read \"" + page.toStdString() + "\"");
    }
    ShowIntroOnStartCheck->setChecked(configuration_ ? configuration_->GetBoolean("ShowTour") : true);

    SetFormClassName(this, "TAppTourForm");
    LinkToResources(this);
    TFormConfig::ApplyFormConfig(this, 1);
}

// Runs at each show, so a window moved and hidden before is centred again. rect() is local, which
// makes its centre the offset to take off: for 600 by 460 that is 299, 229, and an owner centred
// on 800, 450 puts the dialog at 501, 221. Without a parent the position is left alone.
void TAppTourForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred on the main window.
    if (QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr)
        move(owner->geometry().center() - rect().center());
    BackgroundPanel->setFocus();
}

// The label is a control of its own, so its clicks are passed to the check box here. Returning
// true ends the event; the label itself does not get the release.
bool TAppTourForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ShowIntroOnStartLabel && event->type() == QEvent::MouseButtonRelease) {
        ShowIntroOnStartCheck->toggle();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// QDialog sends Escape and the close box here and would end with 0; 2 is also the close button's
// ModalResult.
void TAppTourForm::reject() { done(2); }
