/*
 * Builds the fixed layout of the disc backup page and passes its events on to the one
 * TCtxOrganizing, which holds the burn state and does the work. The constructor creates the
 * controls, connects them and only then attaches the frame to the controller; the destructor
 * detaches it and closes the backup. Text flows back through SetModeCaptions, which refills the
 * three mode captions from stored templates. Closing by button and leaving the page both depend on
 * the controller's BurnState, so neither goes ahead during an erase or a write.
 */
#include "pictures/screens/FrameCDBackup.h"

#include "app/Application.h"
#include "core/DebugUtils.h"
#include "core/ResStrings.h"
#include "pictures/editor/EditorControls.h"
#include "pictures/screens/CtxOrganizing.h"
#include "ui/XVForms.h"
#include "ui/XVLayout.h"
#include "ui/XVTable.h"

#include <QDialog>

using namespace editorforms;

namespace {

// The control bounds are worked out from these two, so changing them shifts the right margins and
// the bottom buttons, while the rows above keep their fixed y positions.
constexpr int kWidth = 520, kHeight = 470;
constexpr int32_t kHelpContext = 21;

// Replaces the first "%s" only; a template without one comes back unchanged, so a translation
// lacking the placeholder loses the value but does no harm. "Alle (%s)" with "12" gives "Alle
// (12)".
std::string Filled(const std::string& templ, const std::string& value) {
    const size_t at = templ.find("%s");
    return at == std::string::npos ? templ : templ.substr(0, at) + value + templ.substr(at + 2);
}

// The row starts at 24 and is kWidth - 48 = 472 wide, so it ends at 496 and leaves 24 on the right
// as well. The buttons exclude one another because they share one parent.
TXVRadioButton* Radio(QWidget* parent, const char* name, const std::string& caption, int y) {
    auto* radio = new TXVRadioButton(parent);
    radio->setObjectName(name);
    radio->setText(QString::fromStdString(caption));
    SetControlBounds(radio, QRect(24, y, kWidth - 48, 22));
    return radio;
}

}  // namespace

TFrameCDBackup::TFrameCDBackup(QWidget* parent) : TFrame(parent) {
    setObjectName("FrameCDBackup");
    SetFormClassName(this, "TFrameCDBackup");
    HelpContext = kHelpContext;
    resize(kWidth, kHeight);
    setWindowTitle(QString::fromStdString(ResString(311750, "Backup")));
    TXVPanel* box = Panel(this, "ContentPanel", "ContentBox", rect());
    SetAlign(box, TAlign::alClient);
    TCtxOrganizing* ctx = GetCtxOrganizing();

    PrepareLabel = Label(box, "PrepareLabel", ResString(311760, "CD vorbereiten"), QRect(12, 10, 300, 20), "caption");
    InsertLabel = Label(box, "InsertLabel",
                        ResString(311761, "Bitte legen Sie das Medium ein, auf dem Ihre Bilder gesichert werden "
                                          "sollen und wählen Sie das Gerät aus:"),
                        QRect(12, 34, kWidth - 24, 34), "standard", true);
    RecorderLabel = Label(box, "RecorderLabel", ResString(311762, "Brenner:"), QRect(12, 78, 70, 20));
    RecorderComboBox = new TXVComboBox(box);
    RecorderComboBox->setObjectName("RecorderComboBox");
    RecorderComboBox->SetStyle("Standard");
    SetControlBounds(RecorderComboBox, QRect(86, 74, 220, 26));
    ErasewMediumButton = Button(box, "ErasewMediumButton", ResString(311763, "Löschen"), "standard", QPoint(316, 72), 90);
    UpdateInfoButton =
        Button(box, "UpdateInfoButton", ResString(311764, "Aktualisieren"), "standard", QPoint(412, 72), 96);
    MediumTitleLabel = Label(box, "MediumTitleLabel", ResString(311765, "Information zum eingelegten Medium:"),
                             QRect(12, 112, kWidth - 24, 18), "bold");
    MediumInfoLabel = Label(box, "MediumInfoLabel", ResString(311766, "Es ist kein Medium eingelegt."),
                            QRect(24, 132, kWidth - 36, 34), "standard", true);
    ModeLabel = Label(box, "ModeLabel", ResString(311767, "Bitte wählen Sie aus, welche Dateien gesichert werden sollen:"),
                      QRect(12, 172, kWidth - 24, 18), "bold");
    // The templates are stored with their "%s" intact, since a caption once filled has no
    // placeholder left for the next figures.
    ArchiveTemplate = ResString(311768, "Alle Dateien in der Anzeige, die noch nicht gesichert wurden (%s)");
    AllTemplate = ResString(311769, "Alle Dateien in der Anzeige (%s)");
    SelectedTemplate = ResString(311770, "Nur die markierten Dateien (%s)");
    BackupArchiveRadioButton = Radio(box, "BackupArchiveRadioButton", ArchiveTemplate, 194);
    BackupAllRadioButton = Radio(box, "BackupAllRadioButton", AllTemplate, 218);
    BackupSelectedRadioButton = Radio(box, "BackupSelectedRadioButton", SelectedTemplate, 242);
    // Checked before the toggled signals are connected below, so this default does not call
    // UpdateMediaInfo on a frame still being built.
    BackupArchiveRadioButton->setChecked(true);
    WriteLabel = Label(box, "WriteLabel", ResString(311771, "Schreibvorgang"), QRect(12, 278, 300, 20), "caption");
    CloseMediumCheckBox = new TXVCheckBox(box);
    CloseMediumCheckBox->setObjectName("CloseMediumCheckBox");
    CloseMediumCheckBox->setText(QString::fromStdString(ResString(311772, "Medium nach dem Schreiben abschließen")));
    SetControlBounds(CloseMediumCheckBox, QRect(24, 302, kWidth - 48, 22));
    ProgressLabel = Label(box, "ProgressLabel", ResString(311773, "Fortschritt:"), QRect(24, 334, 90, 18));
    CDProgressBar = new TXVGauge(box);
    CDProgressBar->setObjectName("CDProgressBar");
    SetControlBounds(CDProgressBar, QRect(118, 332, kWidth - 142, 20));
    BurnStatusLabel = Label(box, "BurnStatusLabel", "", QRect(24, 360, kWidth - 48, 34), "standard", true);
    ErrorLabel = Label(box, "ErrorLabel", "", QRect(24, 394, kWidth - 48, 18), "Information");
    // With kWidth 520 this button spans 270 to 390 and CloseButton 396 to 508, which leaves a gap
    // of 6 and a right margin of 12.
    CDBurnButton = Button(box, "CDBurnButton", ResString(311774, "CD schreiben"), "standard",
                          QPoint(kWidth - 250, kHeight - 44), 120);
    CloseButton = Button(box, "CloseButton", ResString(311775, "Abbrechen"), "standard",
                         QPoint(kWidth - 124, kHeight - 44), 112);

    // The handlers ask for the controller at each click instead of keeping ctx, because
    // FreeCtxOrganizing can free that instance while a frame still exists.
    UpdateInfoButton->OnClick = [](TXVButton*) { GetCtxOrganizing()->UpdateMediaInfo(); };
    ErasewMediumButton->OnClick = [](TXVButton*) { GetCtxOrganizing()->EraseMedium(); };
    CDBurnButton->OnClick = [](TXVButton*) { GetCtxOrganizing()->WriteDisc(); };
    CloseButton->OnClick = [this](TXVButton*) { CloseClick(); };
    QObject::connect(RecorderComboBox, &QComboBox::currentIndexChanged, this,
                     [] { GetCtxOrganizing()->RecorderChanged(); });
    // Switching modes toggles two buttons, one off and one on; reacting to the one turned on gives
    // a single update per switch.
    for (TXVRadioButton* radio : {BackupArchiveRadioButton, BackupAllRadioButton, BackupSelectedRadioButton})
        QObject::connect(radio, &QRadioButton::toggled, this, [](bool on) {
            if (on)
                GetCtxOrganizing()->UpdateMediaInfo();
        });

    LinkToResources(this);
    // Attached last, so the controller never receives a frame whose controls are still missing.
    ctx->AttachBackupFrame(this);
}

TFrameCDBackup::~TFrameCDBackup() {
    // Leaving the page lets go of the recorder, as its close button does.
    TCtxOrganizing* ctx = GetCtxOrganizing();
    // Detach comes before CloseBackup, so that the controller is told to let go of this frame
    // before it closes down. After CloseClick this is a second CloseBackup, which therefore has to
    // bear being called twice.
    ctx->DetachBackupFrame(this);
    ctx->CloseBackup();
}

// Takes finished text for each mode and always starts from the templates, so it can be called
// again whenever the statistics change.
void TFrameCDBackup::SetModeCaptions(const std::string& archive, const std::string& all, const std::string& selected) {
    BackupArchiveRadioButton->setText(QString::fromStdString(Filled(ArchiveTemplate, archive)));
    BackupAllRadioButton->setText(QString::fromStdString(Filled(AllTemplate, all)));
    BackupSelectedRadioButton->setText(QString::fromStdString(Filled(SelectedTemplate, selected)));
}

intptr_t TFrameCDBackup::WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == WM_FrameCanLeave) {
        // Not while a medium is erased or written.
        const uint8_t state = GetCtxOrganizing()->BurnState;
        // 0 lets the page go, 1 holds it: idle (0) and finished (3) give 0, erasing (1) and
        // writing (2) give 1.
        return state == 0 || state == 3 ? 0 : 1;
    }
    return TFrame::WndProc(message, wParam, lParam);
}

void TFrameCDBackup::CloseClick() {
    TCtxOrganizing* ctx = GetCtxOrganizing();
    // The same condition as in WndProc; keep the two in step if a burn state is added.
    if (ctx->BurnState != 0 && ctx->BurnState != 3)
        return;
    ctx->CloseBackup();
    // window() returns the frame itself when it has no parent, hence the comparison with this.
    // Where the top window is no dialog, only the backup is closed and the window stays.
    if (auto* dialog = qobject_cast<QDialog*>(window()); dialog && static_cast<QWidget*>(dialog) != this)
        dialog->reject();
}
