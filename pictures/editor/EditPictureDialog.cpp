/*
 * Builds the picture editor's dialog in code and lets one zoom image control do all the picture
 * work. Clicks become calls on ZoomImage. Its progress callback sets Busy and its done callback
 * clears it; handlers that change the picture or the frame test Busy first, so one step runs at a
 * time. The controls' states are recomputed from Busy, the page, the selection and the undo count
 * after each change. OK saves by the chosen radio button, and the dialog closes with result 1 from
 * the callback that reports success; cancelling closes it with 2.
 */
#include "pictures/editor/EditPictureDialog.h"

#include "core/FileUtils.h"
#include "core/ResStrings.h"
#include "core/UVOErrors.h"
#include "pictures/editor/EditorControls.h"
#include "pictures/editor/EditorHost.h"
#include "pictures/editor/EffectDialogs.h"
#include "pictures/editor/ZoomImage.h"
#include "ui/XVLayout.h"
#include "ui/XVSlider.h"
#include "ui/XVStdCtrls.h"
#include "ui/XVTable.h"
#include "ui/QtDialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QRadioButton>

#include <algorithm>
#include <filesystem>

using namespace editorforms;
namespace fs = std::filesystem;

namespace {

// The layout is reckoned from this design size: the middle part is 720 - 58 - 64 = 598 high and
// the centre between the side panels 1000 - 2 * 210 = 580 wide.
constexpr int kWidth = 1000, kHeight = 720;
constexpr int kTitleHeight = 58, kFooterHeight = 64, kSideWidth = 210, kStatusHeight = 40;

// An action's handler records its failure and goes on; nothing crosses the event loop.
template <typename Fn>
void Guarded(const char* location, Fn fn) {
    // Catches what fn throws while it runs here. The tool buttons go through this; the page and
    // footer buttons call their methods directly.
    try {
        fn();
    } catch (...) {
        TUVOError error;
        CurrentExceptionToError(location, error);
        ShowError(error);
    }
}

// "Photo.JPG" gives "jpg"; a name without an extension gives an empty string.
std::string LowerExtension(const std::string& name) {
    std::string ext = fs::path(name).extension().string();
    if (!ext.empty())
        ext.erase(0, 1);
    // The unsigned char parameter matters: tolower is undefined for negative values, which a plain
    // char of a non-ASCII name can have.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

}  // namespace

// Bit n of the mask stands for page n. Any bit shared with EditorPagesAll admits every page in
// range; otherwise a mask with bits 1 and 3 admits those two pages and refuses page 2.
bool EditorPageAllowed(uint8_t pages, int startPage) {
    // The test comes before the shift, which is undefined for a negative count, and 0 to 7 are the
    // bits a uint8_t has.
    if (startPage < 0 || startPage > 7)
        return false;
    return (pages & EditorPagesAll) != 0 || (pages & (1u << startPage)) != 0;
}

// ---------------------------------------------------------------- building

TEditPictureDialog_2::TEditPictureDialog_2(QWidget* parent, const TEditPictureSettings& settings)
    : QDialog(parent), settings_(settings) {
    setObjectName("EditPictureDialog_2");
    setWindowTitle(QString::fromStdString(ResString(311200, "Bildbearbeitung")));
    resize(kWidth, kHeight);
    setMinimumSize(800, 600);
    EnableAlignment(this);
    BackgroundPanel = Panel(this, "BackgroundPanel", "main", QRect(0, 0, kWidth, kHeight));
    SetAlign(BackgroundPanel, TAlign::alClient);
    BuildTitle();
    BuildFooter();
    BuildPages();

    // The callbacks can be set only now, because BuildPages creates ZoomImage. They capture this,
    // so the destructor takes them back.
    ZoomImage->OnProgress = [this](const TEffectProgress* info) { ZoomImageProgress(info); };
    ZoomImage->OnEffectDone = [this] { ZoomImageEffectDone(); };
    ZoomImage->OnSelectionChanged = [this](bool) { UpdateActions(); };
    ZoomImage->SetUndoLevels(5);
    ApplyEditorForm(this, "TEditPictureDialog_2");
    // Must follow ApplyEditorForm, since it measures the buttons as the form left them.
    PlaceCropArrows();
    // Gives the buttons their first state; it touches controls from the title, footer and page
    // builders, so all three must have run.
    UpdateActions();
}

// The skin decides how wide the arrow buttons are: the cross is laid out from the widths
// they got, inside the side panel (the right arrow stood over the dialog's edge).
void TEditPictureDialog_2::PlaceCropArrows() {
    const int room = kSideWidth;
    // Two buttons 54 wide leave 102, a third of which is 34, cut to 14: left stands at 14, right
    // at 210 - 14 - 54 = 142. At 100 wide the margin falls to 10 / 3 = 3, and buttons wider than
    // the room together get 0.
    const int margin = std::clamp((room - LeftButton->width() - RightButton->width()) / 3, 0, 14);
    const auto place = [](QWidget* b, int x) { SetControlBounds(b, QRect(QPoint(x, b->y()), b->size())); };
    place(LeftButton, margin);
    place(RightButton, room - margin - RightButton->width());
    // The up and down arrows are centred by their own widths: 54 wide gives x = 78.
    place(XVButton2, (room - XVButton2->width()) / 2);
    place(XVButton3, (room - XVButton3->width()) / 2);
}

// The child widgets are deleted by the QWidget base destructor, after this body and after the
// dialog's own members are gone. A callback raised then would work on a destroyed object, so all
// three are emptied first.
TEditPictureDialog_2::~TEditPictureDialog_2() {
    ZoomImage->OnProgress = nullptr;
    ZoomImage->OnEffectDone = nullptr;
    ZoomImage->OnSelectionChanged = nullptr;
}

void TEditPictureDialog_2::BuildTitle() {
    TitlePanel = Panel(BackgroundPanel, "TitlePanel", "header", QRect(0, 0, kWidth, kTitleHeight));
    SetAlign(TitlePanel, TAlign::alTop);
    Label(TitlePanel, "HeaderLabel", ResString(311200, "Bildbearbeitung"), QRect(14, 15, 260, 28), "title");
    // The next button's left edge. The lambda holds it by reference and moves it on by the width
    // the button really got plus a gap of 8.
    int x = 300;
    const auto page = [&](const char* name, const std::string& caption, int tag) {
        TXVButton* b = Button(TitlePanel, name, caption, "edit_page", QPoint(x, 7));
        // The tag is the page number; PageButtonClick, PageButtons and SetPage all read it.
        SetTag(b, tag);
        b->SetTabGroup(1);  // one page button down at a time
        b->OnClick = [this](TXVButton* sender) { PageButtonClick(sender); };
        x += b->width() + 8;
        return b;
    };
    ImageEffectPageButton = page("ImageEffectPageButton", ResString(311201, "Allgemeine Einstellungen"), 1);
    ImageEffectTextInsertButton = page("ImageEffectTextInsertButton", ResString(311202, "Text einfügen"), 2);
    ImageEffectCutButton = page("ImageEffectCutButton", ResString(311203, "Zurechtschneiden"), 3);
}

void TEditPictureDialog_2::BuildFooter() {
    TXVPanel* footer = Panel(BackgroundPanel, "FooterPanel", "header", QRect(0, kHeight - kFooterHeight, kWidth,
                                                                             kFooterHeight));
    SetAlign(footer, TAlign::alBottom);
    Label(footer, "SaveLabel", ResString(311204, "Bild speichern..."), QRect(14, 8, 300, 18), "bold");
    // The tag is the save mode that SaveMode returns and OkButtonAction switches on.
    const auto radio = [&](const char* name, const std::string& caption, int tag, QRect bounds) {
        auto* r = new TXVRadioButton(footer);
        r->setObjectName(name);
        r->setText(QString::fromStdString(caption));
        SetTag(r, tag);
        SetControlBounds(r, bounds);
        return r;
    };
    XVRadioButton1 = radio("XVRadioButton1", ResString(311205, "Temporär für Bestellung"), 1, QRect(14, 32, 190, 22));
    XVRadioButton2 = radio("XVRadioButton2", ResString(311206, "Als Kopie"), 2, QRect(208, 32, 110, 22));
    XVRadioButton3 = radio("XVRadioButton3", ResString(311207, "Original überschreiben"), 3, QRect(322, 32, 190, 22));
    XVRadioButton1->setChecked(true);

    // The buttons are set from right to left, so the first one made stands outermost. If it is 100
    // wide it gets x = 988 - 100 = 888, and the next one ends at 880.
    int x = kWidth - 12;
    const auto footerButton = [&](const char* name, const std::string& caption, const char* style) {
        // Made at (0, 0) because its place depends on its width, which is known only once it
        // exists.
        TXVButton* b = Button(footer, name, caption, style, QPoint(0, 0));
        x -= b->width();
        b->move(x, (kFooterHeight - b->height()) / 2);
        SetControlBounds(b, b->geometry());
        SetAnchors(b, {false, true, true, false});
        x -= 8;
        return b;
    };
    HelpButton = footerButton("HelpButton", ResString(311212, "Hilfe"), "standard");
    CancelButton = footerButton("CancelButton", ResString(311211, "Abbrechen"), "ok");
    OKButton = footerButton("OKButton", ResString(311210, "OK"), "ok");
    StepBackButton = footerButton("StepBackButton", ResString(311209, "Schritt zurück"), "standard");
    HelpButton->OnClick = [this](TXVButton*) { HelpAction(); };
    CancelButton->OnClick = [this](TXVButton*) { CancelAction(); };
    OKButton->OnClick = [this](TXVButton*) { OkButtonAction(); };
    StepBackButton->OnClick = [this](TXVButton*) { UndoAction(); };
}

void TEditPictureDialog_2::BuildPages() {
    const int middleHeight = kHeight - kTitleHeight - kFooterHeight;
    LeftPanel = Panel(BackgroundPanel, "LeftPanel", "", QRect(0, kTitleHeight, kSideWidth, middleHeight));
    SetAlign(LeftPanel, TAlign::alLeft);
    RightPanel = Panel(BackgroundPanel, "RightPanel", "", QRect(kWidth - kSideWidth, kTitleHeight, kSideWidth,
                                                                middleHeight));
    SetAlign(RightPanel, TAlign::alRight);
    const int centerWidth = kWidth - 2 * kSideWidth;
    TXVPanel* center = Panel(BackgroundPanel, "CenterPanel", "", QRect(kSideWidth, kTitleHeight, centerWidth,
                                                                      middleHeight));
    SetAlign(center, TAlign::alClient);
    StatusPanel = Panel(center, "StatusPanel", "", QRect(0, middleHeight - kStatusHeight, centerWidth, kStatusHeight));
    SetAlign(StatusPanel, TAlign::alBottom);
    ZoomImage = new TZoomImage(center);
    SetControlBounds(ZoomImage, QRect(0, 0, centerWidth, middleHeight - kStatusHeight));
    SetAlign(ZoomImage, TAlign::alClient);

    // Zoom slider on the left of the status line, the gauge on its right.
    SliderPanel = Panel(StatusPanel, "SliderPanel", "", QRect(6, 4, 280, 32));
    Label(SliderPanel, "SliderMinusLabel", "\u2212", QRect(4, 6, 16, 20), "centered");
    ZoomSlider = new TXVSlider(SliderPanel);
    ZoomSlider->setObjectName("ZoomSlider");
    ZoomSlider->SetStyle("slider");
    ZoomSlider->SetButtonStyle("slider_knob");
    SetControlBounds(ZoomSlider, QRect(22, 4, 234, 24));
    ZoomSlider->SetMin(0);
    ZoomSlider->SetMax(20);
    // Set before OnChange is assigned, so this starting value does not go through the handler to
    // ZoomImage.
    ZoomSlider->SetPosition(0);
    // The slider position, 0 to 20, is the zoom value itself; PageButtonClick uses the same 0 to
    // reset both.
    ZoomSlider->OnChange = [this](TCustomXVSlider* slider) { ZoomImage->SetZoom(slider->Position()); };
    Label(SliderPanel, "SliderPlusLabel", "+", QRect(258, 6, 16, 20), "centered");
    TOGaugeLabel = Label(StatusPanel, "TOGaugeLabel", ResString(311208, "Das Bild wird berechnet:"),
                         QRect(centerWidth - 380, 11, 170, 18), "standard");
    SetAnchors(TOGaugeLabel, {false, true, true, false});
    TOGauge = new TXVGauge(StatusPanel);
    TOGauge->setObjectName("TOGauge");
    SetControlBounds(TOGauge, QRect(centerWidth - 206, 10, 196, 20));
    SetAnchors(TOGauge, {false, true, true, false});
    // The gauge and its label stay hidden until ZoomImageProgress reports the first progress of a
    // step.
    TOGaugeLabel->hide();
    TOGauge->hide();

    // The three pages of a side fill the same panel; SetPage picks the one in front through
    // SetActivePage.
    const auto page = [&](TXVPanel* owner, const char* name) {
        TXVPanel* p = Panel(owner, name, "", QRect(0, 0, kSideWidth, middleHeight));
        SetAlign(p, TAlign::alClient);
        return p;
    };
    EffectPageLeft = page(LeftPanel, "EffectPageLeft");
    TextInsertPageLeft = page(LeftPanel, "TextInsertPageLeft");
    CropPageLeft = page(LeftPanel, "CropPageLeft");
    EffectPageRight = page(RightPanel, "EffectPageRight");
    TextInsertPageRight = page(RightPanel, "TextInsertPageRight");
    CropPageRight = page(RightPanel, "CropPageRight");

    // The action is copied into the click handler, since the button outlives this method and the
    // lambdas built in it.
    const auto tool = [](TXVPanel* p, const char* name, const std::string& caption, int x, int y, int w,
                         std::function<void()> action) {
        TXVButton* b = Button(p, name, caption, "edit_tool", QPoint(x, y), w);
        b->OnClick = [action](TXVButton*) { Guarded("Dialog_EditPicture_2.TEditPictureDialog_2.Action", action); };
        return b;
    };
    // Wraps an effect for a tool button. Busy is read at the click, not when the button is built,
    // and the effect's bool result is dropped: the callbacks of ZoomImage bring the dialog up to
    // date.
    const auto step = [this](std::function<bool(TZoomImage&)> run) {
        return [this, run] {
            if (!Busy)
                run(*ZoomImage);
        };
    };

    // Effects, left: the plus and minus pairs, automatic contrast, turning, zoom.
    TXVPanel* p = EffectPageLeft;
    // Running top edge of the column. The helpers below hold y and p by reference, so each call
    // continues under the last one and goes to the panel p points to at that moment.
    int y = 12;
    // One block is a caption with its two buttons 20 below, 66 high in all: the three blocks start
    // at 12, 78 and 144, which leaves 210 for the automatic contrast button.
    const auto pair = [&](const char* title, const std::string& caption, const char* minusName,
                          const char* plusName, TXVButton*& minus, TXVButton*& plus, std::function<void()> onMinus,
                          std::function<void()> onPlus) {
        Label(p, title, caption, QRect(14, y, 182, 18), "bold");
        minus = tool(p, minusName, "\u2212", 14, y + 20, 86, onMinus);
        plus = tool(p, plusName, "+", 110, y + 20, 86, onPlus);
        y += 66;
    };
    // Less sharpness is a Blur with its own strength, not a Sharpen with a negative one.
    pair("SharpnessLabel", ResString(311216, "Schärfe"), "SharpnessMinusButton", "SharpnessPlusButton",
         SharpnessMinusButton, SharpnessPlusButton, step([](TZoomImage& z) { return z.Blur(5.0); }),
         step([](TZoomImage& z) { return z.Sharpen(50); }));
    // The first argument is brightness and the second contrast, so each pair leaves the other
    // value at 0.
    pair("ContrastLabel", ResString(311218, "Kontrast"), "ContrastMinusButton", "ContrastPlusButton",
         ContrastMinusButton, ContrastPlusButton,
         step([](TZoomImage& z) { return z.AdjustBrightnessContrast(0, -0.1); }),
         step([](TZoomImage& z) { return z.AdjustBrightnessContrast(0, 0.1); }));
    pair("BrightnessLabel", ResString(311219, "Helligkeit"), "BrightnessMinusButton", "BrightnessPlusButton",
         BrightnessMinusButton, BrightnessPlusButton,
         step([](TZoomImage& z) { return z.AdjustBrightnessContrast(-0.1, 0); }),
         step([](TZoomImage& z) { return z.AdjustBrightnessContrast(0.1, 0); }));
    AutoContrastButton = tool(p, "AutoContrastButton", ResString(311223, "Auto Kontrast"), 14, y, 182,
                              step([](TZoomImage& z) { return z.AutoContrast(); }));
    y += 50;
    Label(p, "RotateLabel", ResString(311217, "Drehen"), QRect(14, y, 182, 18), "bold");
    // The argument of Rotate tells the direction, 2 for left and 0 for right; it has nothing to do
    // with the tags 1 and 2 set below.
    RotateLeftButton = tool(p, "RotateLeftButton", ResString(311235, "Links"), 14, y + 20, 86,
                            step([](TZoomImage& z) { return z.Rotate(2); }));
    RotateRightButton = tool(p, "RotateRightButton", ResString(311236, "Rechts"), 110, y + 20, 86,
                             step([](TZoomImage& z) { return z.Rotate(0); }));
    SetTag(RotateLeftButton, 1);
    SetTag(RotateRightButton, 2);
    y += 66;
    ZoomLabel = Label(p, "ZoomLabel", ResString(311220, "Zoom"), QRect(14, y, 182, 18), "bold");
    // The zoom buttons are not wrapped in step and so do not test Busy; UpdateZoomControls hides
    // them while a step runs.
    ZoomMinusButton = tool(p, "ZoomMinusButton", "\u2212", 14, y + 20, 86, [this] { ZoomImage->ZoomOut(); });
    ZoomPlusButton = tool(p, "ZoomPlusButton", "+", 110, y + 20, 86, [this] { ZoomImage->ZoomIn(); });

    // Effects, right: the one-click effects and those with a parameter dialog.
    p = EffectPageRight;
    y = 12;
    // One full-width button per row, 46 apart, so the six stand at 12, 58, 104, 150, 196 and 242.
    const auto effect = [&](const char* name, const std::string& caption, std::function<void()> action) {
        TXVButton* b = tool(p, name, caption, 14, y, 182, action);
        y += 46;
        return b;
    };
    RedEyeButton = effect("RedEyeButton", ResString(311224, "Rote Augen entfernen"),
                          step([](TZoomImage& z) { return z.RemoveRedEye(); }));
    XVButton4 = effect("XVButton4", ResString(311226, "Schwarz-Weiß-Bild"),
                       step([](TZoomImage& z) { return z.Grayscale(); }));
    NegativeButton = effect("NegativeButton", ResString(311225, "Negativ-Look"),
                            step([](TZoomImage& z) { return z.Negative(); }));
    // The three effects with a dialog call methods that test Busy and HasPicture themselves, so
    // they need no step wrapper.
    ColorizeButton = effect("ColorizeButton", ResString(311227, "Bild einfärben"), [this] { ColorizeAction(); });
    ColorRunButton = effect("ColorRunButton", ResString(311228, "Farben verlaufen lassen"),
                            [this] { ColorRunAction(); });
    MosaicButton = effect("MosaicButton", ResString(311229, "Mosaik-Effekt"), [this] { MosaicAction(); });

    // Text page.
    Label(TextInsertPageLeft, "TextHintLabel",
          ResString(311215, "Um ein Textfeld zu erstellen, klicken Sie auf das Bild, halten die Maustaste gedrückt "
                            "und ziehen das Feld durch Bewegen der Maus auf. Klicken Sie dann auf 'Text bearbeiten'. "
                            "Klicken Sie auf 'Text speichern', wenn Sie Größe und Position des Feldes eingestellt "
                            "haben."),
          QRect(14, 12, 182, 240), "standard", true);
    p = TextInsertPageLeft;
    y = 12 + 66 * 4 + 50 + 66;  // the zoom buttons stand where they stand on the effects page
    ZoomLabel2 = Label(p, "ZoomLabel2", ResString(311220, "Zoom"), QRect(14, y, 182, 18), "bold");
    ZoomMinusButton2 = tool(p, "ZoomMinusButton2", "\u2212", 14, y + 20, 86, [this] { ZoomImage->ZoomOut(); });
    ZoomPlusButton2 = tool(p, "ZoomPlusButton2", "+", 110, y + 20, 86, [this] { ZoomImage->ZoomIn(); });
    p = TextInsertPageRight;
    TextInsertButton = tool(p, "TextInsertButton", ResString(311230, "Text bearbeiten"), 14, 12, 182,
                            [this] { TextInsertAction(); });
    TextInsertDoneButton = tool(p, "TextInsertDoneButton", ResString(311231, "Text speichern"), 14, 58, 182,
                                [this] { TextInsertDoneAction(); });
    TextInsertCancelButton = tool(p, "TextInsertCancelButton", ResString(311232, "Text löschen"), 14, 104, 182,
                                  [this] { TextInsertCancelAction(); });

    // Crop page.
    Label(CropPageLeft, "CropHintLabel",
          ResString(311214, "Klicken Sie auf die Ecken des Auswahlrahmens, und bewegen Sie die Maus mit gedrückter "
                            "Maustaste, um Größe und Drehung des 2:3-Formates anzupassen."),
          QRect(14, 12, 182, 200), "standard", true);
    p = CropPageRight;
    // The counterpart of step for changes to the selection frame. The selection is fetched at the
    // click, so the handler does not hold on to an object from building time.
    const auto frame = [this](std::function<void(TAreaSelect&)> change) {
        return [this, change] {
            if (!Busy)
                change(*ZoomImage->GetSelection());
        };
    };
    Label(p, "SelectionLabel", ResString(311222, "Auswahl"), QRect(14, 12, 182, 18), "bold");
    MinusButton = tool(p, "MinusButton", "\u2212", 14, 32, 86, frame([](TAreaSelect& s) { s.Grow(-10); }));
    PlusButton = tool(p, "PlusButton", "+", 110, 32, 86, frame([](TAreaSelect& s) { s.Grow(10); }));
    SetTag(MinusButton, 1);
    SetTag(PlusButton, 2);
    // The first argument is the axis, 1 for x and 2 for y; a negative distance goes left or up.
    XVButton2 = tool(p, "XVButton2", "\u25B2", 78, 80, 54, frame([](TAreaSelect& s) { s.MoveBy(2, -10); }));
    LeftButton = tool(p, "LeftButton", "\u25C0", 14, 122, 54, frame([](TAreaSelect& s) { s.MoveBy(1, -10); }));
    RightButton = tool(p, "RightButton", "\u25B6", 142, 122, 54, frame([](TAreaSelect& s) { s.MoveBy(1, 10); }));
    XVButton3 = tool(p, "XVButton3", "\u25BC", 78, 164, 54, frame([](TAreaSelect& s) { s.MoveBy(2, 10); }));
    SetTag(RightButton, 1);
    SetTag(LeftButton, 3);
    SetTag(XVButton3, 0);
    SetTag(XVButton2, 2);
    Label(p, "TurnLabel", ResString(311221, "Drehung"), QRect(14, 214, 182, 18), "bold");
    // A positive angle turns counter-clockwise, as the arrow on the button shows.
    XVButton10 = tool(p, "XVButton10", "\u21BA 15\u00B0", 14, 234, 86, frame([](TAreaSelect& s) { s.RotateBy(15); }));
    XVButton9 = tool(p, "XVButton9", "15\u00B0 \u21BB", 110, 234, 86, frame([](TAreaSelect& s) { s.RotateBy(-15); }));
    SetTag(XVButton10, 1);
    SetTag(XVButton9, 2);
    // Cropping changes the picture and not just the frame, so it runs through step like an effect.
    CutSelectionButton = tool(p, "CutSelectionButton", ResString(311233, "Ausschneiden"), 14, 292, 182,
                              step([](TZoomImage& z) { return z.CropToSelection(); }));
    ResetAreaButton = tool(p, "ResetAreaButton", ResString(311234, "Auswahl zurücksetzen"), 14, 338, 182,
                           frame([](TAreaSelect& s) { s.Reset(); }));
}

// ---------------------------------------------------------------- picture and pages

void TEditPictureDialog_2::LoadPicture(const std::string& currentFile, const std::string& originalFile) {
    // Giving the same file again does not reload it, so edits already made to the picture stay. A
    // reload happens for another name or while there is no picture.
    if (currentFile != CurrentFile || !ZoomImage->HasPicture()) {
        CurrentFile = currentFile;
        ZoomImage->LoadFromFile(currentFile);
    }
    // Without an original the shown file takes its place; this is the file that save mode 3
    // overwrites and whose name SaveAs starts from.
    OriginalFile = originalFile.empty() ? currentFile : originalFile;
    // Copies keep the metadata of the picture the user chose.
    std::error_code ec;
    // The error_code form returns false instead of throwing when the path can't be examined;
    // MetadataSource then keeps its previous value.
    if (fs::is_regular_file(OriginalFile, ec))
        ZoomImage->MetadataSource = OriginalFile;
    UpdateActions();
}

void TEditPictureDialog_2::SetUndoLevels(int levels) { ZoomImage->SetUndoLevels(levels); }

void TEditPictureDialog_2::SetForViewPicture() {
    // Kept as a flag because SetControlsEnabled switches all the radio buttons on again after a
    // step and must then leave this one off.
    temporaryAllowed_ = false;
    XVRadioButton1->setEnabled(false);
    // Radio buttons with the same parent exclude each other, so this also unchecks the temporary
    // choice set in BuildFooter.
    XVRadioButton2->setChecked(true);
}

// With no button checked the result is 0, which OkButtonAction treats like mode 1, the temporary
// file.
int TEditPictureDialog_2::SaveMode() const {
    for (QRadioButton* r : {XVRadioButton1, XVRadioButton2, XVRadioButton3})
        if (r->isChecked())
            return Tag(r);
    return 0;
}

std::vector<TXVButton*> TEditPictureDialog_2::PageButtons() const {
    std::vector<TXVButton*> buttons;
    for (QObject* o : TitlePanel->children())
        if (auto* b = dynamic_cast<TXVButton*>(o); b && Tag(b) > 0)
            buttons.push_back(b);
    // The order of the children is not the order on screen; SetAllowedPages needs the latter to
    // find a button's right neighbour.
    std::stable_sort(buttons.begin(), buttons.end(), [](TXVButton* a, TXVButton* b) { return a->x() < b->x(); });
    return buttons;
}

// Hides the buttons of pages that are not allowed and closes the gaps. It does not change the
// page; callers can test a start page with EditorPageAllowed.
void TEditPictureDialog_2::SetAllowedPages(uint8_t pages) {
    AllowedPages = pages;
    if (pages & EditorPagesAll)
        return;
    std::vector<TXVButton*> buttons = PageButtons();
    for (int pageNo = 1; pageNo <= 3; ++pageNo) {
        if (pages & (1u << pageNo))
            continue;
        auto it = std::find_if(buttons.begin(), buttons.end(), [&](TXVButton* b) { return Tag(b) == pageNo; });
        if (it == buttons.end())
            continue;
        TXVButton* hidden = *it;
        hidden->hide();
        // Every button to its right moves left by the distance to its right neighbour.
        if (it + 1 != buttons.end()) {
            // Measured before anything moves. With buttons at 300, 460 and 620, hiding the first
            // gives 160, and the other two go to 300 and 460.
            const int distance = (*(it + 1))->x() - hidden->x();
            for (auto right = it + 1; right != buttons.end(); ++right) {
                (*right)->move((*right)->x() - distance, (*right)->y());
                SetControlBounds(*right, (*right)->geometry());
            }
        }
        // The hidden button must leave the list, or it would count as a neighbour in the next
        // round. If page 2 goes as well in the example, it is found at 300, the distance is again
        // 160 and page 3 ends at 300.
        buttons.erase(it);
    }
}

// Switches the page. Asking for the current page or one outside 1 to 3 does nothing, which also
// keeps the index page - 1 below within the arrays.
void TEditPictureDialog_2::SetPage(int page) {
    if (page == Page || page < 1 || page > 3)
        return;
    // Text not yet burnt in belongs to the page being left, so it is dropped while the old
    // selection kind is still set.
    TextInsertCancelAction();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Page = page;
    // Page 1 gets kind 2, page 2 kind 3 and page 3 kind 0. UpdateActions relies on the first two
    // to tell a region for red eyes from a text field.
    ZoomImage->SetSelectionKind(page == 1 ? 2 : (page == 2 ? 3 : 0));
    QApplication::restoreOverrideCursor();
    TXVPanel* lefts[] = {EffectPageLeft, TextInsertPageLeft, CropPageLeft};
    TXVPanel* rights[] = {EffectPageRight, TextInsertPageRight, CropPageRight};
    LeftPanel->SetActivePage(lefts[page - 1]);
    RightPanel->SetActivePage(rights[page - 1]);
    // Needed because SetPage can be called without a click, and then no button has gone down by
    // itself.
    for (TXVButton* b : {ImageEffectPageButton, ImageEffectTextInsertButton, ImageEffectCutButton})
        if (Tag(b) == page)
            b->SetDown(true);
    if (page == 2)
        TextPending = false;
    UpdateZoomControls();
    UpdateActions();
}

// Shows either the slider or the plus and minus buttons, as the settings say, and neither on the
// crop page. The buttons of both pages are switched together, since only the page in front is
// seen.
void TEditPictureDialog_2::UpdateZoomControls() {
    // While a step runs the gauge and its label take the zoom controls' place.
    const bool zoomPage = (Page == 1 || Page == 2) && !Busy;
    const bool slider = settings_.ActiveZoomSlider;
    SliderPanel->setVisible(zoomPage && slider);
    for (QWidget* w : std::initializer_list<QWidget*>{ZoomPlusButton, ZoomMinusButton, ZoomLabel, ZoomPlusButton2,
                                                     ZoomMinusButton2, ZoomLabel2})
        w->setVisible(zoomPage && !slider);
}

void TEditPictureDialog_2::PageButtonClick(TXVButton* sender) {
    if (Busy)
        return;
    // Runs even when the button of the current page is clicked, so that click returns to zoom 0.
    // ZoomImage is reset directly too, because nothing here moves the slider when the zoom buttons
    // are used.
    ZoomSlider->SetPosition(0);
    ZoomImage->SetZoom(0);
    const int page = Tag(sender);
    SetPage(page);
}

// ---------------------------------------------------------------- state of the controls

void TEditPictureDialog_2::UpdateActions() {
    const bool idle = !Busy;
    const bool region = ZoomImage->GetSelectionKind() == 2 && ZoomImage->GetSelection()->GetHasSelection();
    const bool textRect = ZoomImage->GetSelectionKind() == 3 && ZoomImage->GetSelection()->GetHasSelection();
    RedEyeButton->setEnabled(idle && region);
    TextInsertButton->setEnabled(idle && textRect);
    // A text field alone is not enough: TextInsertAction must have put text into it that is not
    // yet burnt in.
    TextInsertDoneButton->setEnabled(idle && textRect && TextPending);
    StepBackButton->setEnabled(idle && ZoomImage->UndoCount() > 0);
    OKButton->setEnabled(idle && ZoomImage->IsModified());
}

// Disabling a panel disables its children in Qt, so the side and title panels cover their buttons.
// The footer controls are listed one by one, because disabling the footer itself would take the
// cancel button along.
void TEditPictureDialog_2::SetControlsEnabled(bool enabled) {
    // While a step runs only the cancel button is at the user's hand.
    for (QWidget* w : std::initializer_list<QWidget*>{LeftPanel, RightPanel, TitlePanel, ZoomSlider, StepBackButton,
                                                     OKButton, HelpButton, XVRadioButton1, XVRadioButton2,
                                                     XVRadioButton3, ZoomImage})
        w->setEnabled(enabled);
    if (enabled && !temporaryAllowed_)
        XVRadioButton1->setEnabled(false);
}

// The first report of a step puts the dialog into its busy state; the later ones just move the
// gauge. A null info can start the state without giving a percentage.
void TEditPictureDialog_2::ZoomImageProgress(const TEffectProgress* info) {
    if (!Busy) {
        // Set first, because UpdateZoomControls reads it to hide the zoom controls.
        Busy = true;
        SetControlsEnabled(false);
        TOGauge->SetProgress(0);
        UpdateZoomControls();
        TOGaugeLabel->show();
        TOGauge->show();
    }
    if (info)
        TOGauge->SetProgress(info->Percent);
}

void TEditPictureDialog_2::ZoomImageEffectDone() {
    // Cleared before the updates below, which read it. UpdateActions has to come last:
    // SetControlsEnabled(true) switches on OK and the undo button even when there is nothing to
    // save or undo.
    Busy = false;
    TOGaugeLabel->hide();
    TOGauge->hide();
    SetControlsEnabled(true);
    UpdateZoomControls();
    UpdateActions();
}

// ---------------------------------------------------------------- actions

void TEditPictureDialog_2::UndoAction() {
    if (Busy || ZoomImage->UndoCount() == 0)
        return;
    ZoomImage->Undo();
}

// During a step this asks ZoomImage to stop and leaves the dialog open; closing takes another
// cancel once Busy is cleared.
void TEditPictureDialog_2::CancelAction() {
    if (Busy) {
        ZoomImage->RequestCancel();
        return;
    }
    done(2);
}

// Qt sends the Escape key here, so it behaves like the cancel button and does not close the dialog
// in the middle of a step.
void TEditPictureDialog_2::reject() { CancelAction(); }

// When no step runs, the QDialog version calls reject for a visible dialog, so the window's close
// button also ends with result 2.
void TEditPictureDialog_2::closeEvent(QCloseEvent* event) {
    if (Busy) {
        ZoomImage->RequestCancel();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TEditPictureDialog_2::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1 && !Busy) {
        HelpAction();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TEditPictureDialog_2::HelpAction() {
    if (Busy)
        return;
    // The host may not have set a help function; calling an empty std::function would throw.
    if (const auto& help = PictureEditorHost().ShowHelp)
        help();
}

void TEditPictureDialog_2::ColorizeAction() {
    if (Busy || !ZoomImage->HasPicture())
        return;
    TColorizeDialog dialog(this);
    // The values are read after the modal loop has ended; the dialog is a local object and lives
    // until the method returns.
    if (ShowEditorModal(&dialog) == EditorResultOK)
        ZoomImage->Colorize(dialog.Hue(), dialog.Saturation());
}

void TEditPictureDialog_2::ColorRunAction() {
    if (Busy || !ZoomImage->HasPicture())
        return;
    TColorRunDialog dialog(this);
    if (ShowEditorModal(&dialog) == EditorResultOK)
        ZoomImage->ColorRun(dialog.Radius);
}

void TEditPictureDialog_2::MosaicAction() {
    if (Busy || !ZoomImage->HasPicture())
        return;
    TMosaicDialog dialog(this);
    // The tile size is worked out from the picture's longer side, so it is asked for only now,
    // with the picture as it stands.
    if (ShowEditorModal(&dialog) == EditorResultOK)
        ZoomImage->Mosaic(dialog.TileHalf(ZoomImage->LongSide()));
}

void TEditPictureDialog_2::TextInsertAction() {
    if (Busy)
        return;
    // Font and text of the last confirmed input are offered again, also after that text was burnt
    // in or deleted.
    TEditPictureTextDialog dialog(this, LastFont);
    if (!LastText.empty())
        dialog.SetText(LastText);
    if (ShowEditorModal(&dialog) != EditorResultOK)
        return;
    const std::string text = dialog.Text();
    // An empty text counts as a cancelled dialog: pending text, LastText and LastFont stay as they
    // were.
    if (text.empty())
        return;
    TextPending = true;
    LastFont = dialog.PreviewFont();
    LastText = text;
    // The text is only handed over for display here; TextInsertDoneAction makes it part of the
    // picture.
    ZoomImage->SetText(text, LastFont->Font, LastFont->Color, float(LastFont->Font.pointSizeF()));
    UpdateActions();
}

void TEditPictureDialog_2::TextInsertDoneAction() {
    if (Busy || !ZoomImage->HasText())
        return;
    // If burning fails, TextPending stays set, so the button remains usable as long as the text
    // field exists.
    if (ZoomImage->BurnText())
        TextPending = false;
    UpdateActions();
}

// Also run by SetPage on leaving a page. LastText is kept, so the text dialog can offer it again.
void TEditPictureDialog_2::TextInsertCancelAction() {
    if (Busy)
        return;
    ZoomImage->CancelText();
    TextPending = false;
    UpdateActions();
}

// ---------------------------------------------------------------- OK and saving

void TEditPictureDialog_2::OkButtonAction() {
    if (Busy || !ZoomImage->IsModified())
        return;
    switch (SaveMode()) {
    case 2:
        SaveAs();
        break;
    case 3:
        // The original is what the picture stands for; the file shown may be a
        // temporary copy that goes when the program ends.
        SaveTo(OriginalFile, [this] {
            SavedFile = OriginalFile;
            done(1);
        });
        break;
    // Mode 1, and 0 when no radio button is checked.
    default: {
        std::string file;
        // Caught here because the OK button does not go through Guarded; the failure gets the same
        // message as a failed save.
        try {
            file = GetTempFileNameWithGUID("*.jpg");
        } catch (const std::exception& e) {
            ShowSaveFailure(e.what());
            return;
        }
        // Both callbacks hold the name by value, since they can run after this method has
        // returned.
        SaveTo(
            file,
            [this, file] {
                TemporaryFile = file;
                done(1);
            },
            [file] {
                // Removes what a failed save may have left. The error_code form keeps a failing
                // removal from throwing inside the callback.
                std::error_code ec;
                fs::remove(file, ec);
            });
        break;
    }
    }
}

// Starts the save and reports its outcome. The failed function may be left out, as the other two
// save modes do; nothing is then cleaned up after a failure.
void TEditPictureDialog_2::SaveTo(const std::string& fileName, std::function<void()> saved,
                                  std::function<void()> failed) {
    const bool started =
        ZoomImage->SaveToFileAsync(fileName, true, [this, saved, failed](bool ok, const std::string& reason) {
            if (ok) {
                // In the callers here saved closes the dialog, so nothing more is done afterwards.
                saved();
                return;
            }
            // The clean-up comes before the message, so it does not wait for the user to close
            // that box.
            if (failed)
                failed();
            ShowSaveFailure(reason);
        });
    // A false result means that saving did not begin, so this branch does the clean-up and the
    // message itself.
    if (!started) {
        if (failed)
            failed();
        ShowSaveFailure(ResString(311290, "Es ist kein Bild geladen."));
    }
}

// The fixed sentence comes first and the reason, if there is one, on a line below it.
void TEditPictureDialog_2::ShowSaveFailure(const std::string& reason) {
    TUVOError error;
    SetError(2, "Dialog_EditPicture_2.TEditPictureDialog_2.OkButtonAction", reason, {}, error);
    std::string text = ResString(311289, "Das Bild konnte nicht gespeichert werden.");
    if (!reason.empty())
        text += "\n" + reason;
    ShowErrorDialog(error, text, {TAppMsgDlgBtn::bOK});
}

// The first entry is the default. Each must end in "(*.ext)", because FilterExtension reads the
// extension from there.
std::vector<std::string> TEditPictureDialog_2::SaveFilters() {
    return {ResString(311237, "JPG-Grafikdatei") + " (*.jpg)", ResString(311238, "JPEG-Grafikdatei") + " (*.jpeg)",
            ResString(311239, "JPEG2000-Grafikdatei") + " (*.jp2)"};
}

// In "JPG-Grafikdatei (*.jpg)" the bracket opens at 16 and closes at 22, so 22 - 16 - 3 = 3
// characters from 19 on give "jpg". Searching from the end passes over brackets in a translated
// description; text without the pattern gives "jpg".
std::string TEditPictureDialog_2::FilterExtension(const std::string& filter) {
    const auto open = filter.rfind("(*.");
    const auto close = filter.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open + 3)
        return "jpg";
    return filter.substr(open + 3, close - open - 3);
}

// With the default prefix, photo.jpg becomes Neu_1_photo.jpg, or Neu_3_photo.jpg when 1 and 2
// exist. The search stops after 100 names and then proposes 101 untested; a failed check counts as
// a free name.
std::string TEditPictureDialog_2::ProposedCopyName(const std::string& folder, const std::string& fileName) {
    const std::string prefix = ResString(311240, "Neu_");
    int n = 1;
    std::error_code ec;
    while (n <= 100 && fs::exists(fs::path(folder) / (prefix + std::to_string(n) + "_" + fileName), ec))
        ++n;
    return prefix + std::to_string(n) + "_" + fileName;
}

void TEditPictureDialog_2::SaveAs() {
    // Emptied first, so that it holds a name only after a copy has been written.
    SavedFile.clear();
    const std::vector<std::string> filters = SaveFilters();
    QStringList nameFilters;
    for (const auto& f : filters)
        nameFilters << QString::fromStdString(f);
    // The type that the original already has, else the first; the name takes its extension.
    int index = 0;
    std::string folder, name;
    if (!OriginalFile.empty()) {
        const fs::path original(OriginalFile);
        folder = original.parent_path().string();
        // Compared in lower case, so IMG.JPEG selects the second filter and gives IMG.jpeg. An
        // extension that is not in the list, such as png, leaves index 0 and gives IMG.jpg.
        const std::string ext = LowerExtension(OriginalFile);
        for (size_t i = 0; i < filters.size(); ++i)
            if (FilterExtension(filters[i]) == ext)
                index = int(i);
        name = original.stem().string() + "." + FilterExtension(filters[size_t(index)]);
    }

    QFileDialog dialog(this, QString::fromStdString(ResString(311213, "Speichern unter...")));
    dialog.setObjectName("SavePictureDialog1");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(nameFilters);
    dialog.selectNameFilter(nameFilters[index]);
    // Qt appends this suffix when the user types a name without an extension.
    dialog.setDefaultSuffix(QString::fromStdString(FilterExtension(filters[size_t(index)])));
    if (!folder.empty())
        dialog.setDirectory(QString::fromStdString(folder));
    PrepareFileDialog(dialog);
    if (!name.empty())
        dialog.selectFile(QString::fromStdString(ProposedCopyName(folder, name)));
    // A change of type gives the name in the box the type's extension.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
        // Going from jpg to jp2 turns Neu_1_photo.jpg into Neu_1_photo.jp2. The suffix is changed
        // before the early returns, so it also fits a name typed later into an empty box.
        const std::string ext = FilterExtension(filter.toStdString());
        dialog.setDefaultSuffix(QString::fromStdString(ext));
        const QStringList selected = dialog.selectedFiles();
        if (selected.isEmpty())
            return;
        const fs::path current(selected.first().toStdString());
        if (current.filename().empty())
            return;
        dialog.selectFile(QString::fromStdString(current.stem().string() + "." + ext));
    });
    // Points to a local object and is therefore valid only while the modal loop runs; it is
    // cleared right after.
    saveDialog_ = &dialog;
    const int result = ShowEditorModal(&dialog);
    saveDialog_ = nullptr;
    if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;  // nothing saved: the editor stays open
    const std::string chosen = dialog.selectedFiles().first().toStdString();
    // The name is captured by value, because the dialog and this method's variables may be gone
    // when the save ends.
    SaveTo(chosen, [this, chosen] {
        SavedFile = chosen;
        done(1);
    });
}
