/*
 * Builds the dialogs that ask for the parameters of the colorize, colour run and mosaic effects;
 * the effects themselves are not run here. Colorize reads its two scroll bars directly and mirrors
 * them in a swatch. The other two share TStrengthDialog, which makes a three-step combo box whose
 * index they turn into numbers: ColorRun keeps a radius up to date on each change, Mosaic computes
 * a value from the index and the picture's long side. The base leaves ApplyEditorForm to the
 * derived constructors, so that it runs after their own controls are made.
 */
#include "pictures/editor/EffectDialogs.h"

#include "core/ResStrings.h"
#include "pictures/ImageUtils.h"
#include "pictures/editor/EditorControls.h"
#include "pictures/editor/EditorHost.h"
#include "ui/XVLayout.h"
#include "ui/XVStdCtrls.h"

#include <QFrame>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

using namespace editorforms;
namespace gfx = platform::graphics;

namespace {

// OK and Cancel at the bottom right of a form of the given size.
void FooterButtons(QWidget* parent, QSize size, TXVButton*& ok, TXVButton*& cancel) {
    ok = Button(parent, "OKButton", ResString(311210, "OK"), "ok", QPoint(0, 0));
    cancel = Button(parent, "CancelButton", ResString(311211, "Abbrechen"), "ok", QPoint(0, 0));
    // Cancel is placed first because OK's position is measured from its left edge.
    cancel->move(size.width() - 12 - cancel->width(), size.height() - 12 - cancel->height());
    ok->move(cancel->x() - 8 - ok->width(), cancel->y());
    for (TXVButton* b : {ok, cancel}) {
        SetControlBounds(b, b->geometry());
        SetAnchors(b, {false, false, true, true});
    }
    // Enter confirms and Escape cancels.
    ok->SetDefault(true);
    cancel->SetCancel(true);
}

// Sizes the form and lays one panel over all of it; the dialogs place their controls on that
// panel, so their coordinates count from the form's corner.
TXVPanel* Background(QDialog* form, QSize size) {
    form->resize(size);
    EnableAlignment(form);
    TXVPanel* panel = Panel(form, "BackgroundPanel", "main", QRect(QPoint(0, 0), size));
    SetAlign(panel, TAlign::alClient);
    return panel;
}

}  // namespace

// ---------------------------------------------------------------- colorize

TColorizeDialog::TColorizeDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("ColorizeDialog");
    const std::string header = ResString(311227, "Bild einfärben");
    setWindowTitle(QString::fromStdString(header));
    const QSize size(380, 250);
    BackgroundPanel = Background(this, size);
    Label(BackgroundPanel, "HeaderLabel", header, QRect(12, 10, 356, 24), "caption");
    const auto bar = [&](const char* name, int top) {
        auto* b = new QScrollBar(Qt::Horizontal, BackgroundPanel);
        b->setObjectName(name);
        // The range matches a byte, so the casts in Hue and Saturation lose nothing.
        b->setRange(0, 255);
        // Set before valueChanged is connected, so the start value triggers no UpdatePreview while
        // the labels and the swatch don't exist yet.
        b->setValue(128);
        b->setPageStep(16);
        SetControlBounds(b, QRect(110, top, 250, 18));
        return b;
    };
    Label(BackgroundPanel, "Label1", ResString(311261, "Farbton:"), QRect(12, 48, 94, 18));
    ScrollBar1 = bar("ScrollBar1", 48);
    Label(BackgroundPanel, "Label2", ResString(311262, "Sättigung:"), QRect(12, 80, 94, 18));
    ScrollBar2 = bar("ScrollBar2", 80);
    Label(BackgroundPanel, "Label3", ResString(311254, "Vorschau:"), QRect(12, 116, 94, 18));
    Panel1 = new QFrame(BackgroundPanel);
    Panel1->setObjectName("Panel1");
    Panel1->setFrameShape(QFrame::Box);
    Panel1->setAutoFillBackground(true);
    SetControlBounds(Panel1, QRect(110, 112, 64, 44));
    Label(BackgroundPanel, "Label4", ResString(311263, "Farbton ="), QRect(190, 112, 90, 18));
    Label6 = Label(BackgroundPanel, "Label6", "", QRect(284, 112, 60, 18));
    Label(BackgroundPanel, "Label5", ResString(311264, "Sättigung ="), QRect(190, 136, 90, 18));
    Label7 = Label(BackgroundPanel, "Label7", "", QRect(284, 136, 60, 18));
    FooterButtons(BackgroundPanel, size, OKButton, CancelButton);
    OKButton->ModalResult = EditorResultOK;
    CancelButton->ModalResult = EditorResultNo;
    connect(ScrollBar1, &QScrollBar::valueChanged, this, [this] { UpdatePreview(); });
    connect(ScrollBar2, &QScrollBar::valueChanged, this, [this] { UpdatePreview(); });
    // Fills the two value labels, which were made empty, and the swatch with the start values 128
    // and 128.
    UpdatePreview();
    ApplyEditorForm(this, "TColorizeDialog");
}

uint8_t TColorizeDialog::Hue() const { return uint8_t(ScrollBar1->value()); }
uint8_t TColorizeDialog::Saturation() const { return uint8_t(ScrollBar2->value()); }

gfx::TColor TColorizeDialog::SwatchColor() const {
    uint8_t r = 0, g = 0, b = 0;
    // Lightness is fixed at 128, the middle, so that the swatch varies with hue and saturation
    // alone.
    TImageUtils::HSLBytesToRGB(Hue(), Saturation(), 128, r, g, b);
    return gfx::MakeColor(r, g, b);
}

void TColorizeDialog::UpdatePreview() {
    Label6->SetCaption(std::to_string(Hue()));
    Label7->SetCaption(std::to_string(Saturation()));
    QPalette pal = Panel1->palette();
    // Shows only because Panel1 has auto fill on; a QFrame would not paint its Window colour
    // otherwise.
    pal.setColor(QPalette::Window, gfx::ToQColor(SwatchColor()));
    Panel1->setPalette(pal);
    Panel1->update();
}

void TColorizeDialog::showEvent(QShowEvent* event) {
    // Brings labels and swatch up to date once more before showing, as the constructor's call came
    // before ApplyEditorForm.
    UpdatePreview();
    QDialog::showEvent(event);
}

// ---------------------------------------------------------------- strength

TStrengthDialog::TStrengthDialog(QWidget* parent, const std::string& header, const std::string& label,
                                 const std::string& text)
    : QDialog(parent) {
    // The object name is left to the derived classes, since each dialog has its own.
    setWindowTitle(QString::fromStdString(header));
    const QSize size(380, 210);
    BackgroundPanel = Background(this, size);
    Label(BackgroundPanel, "HeaderLabel", header, QRect(12, 10, 356, 24), "caption");
    Label(BackgroundPanel, "Label2", text, QRect(12, 42, 356, 54), "standard", true);
    Label(BackgroundPanel, "Label1", label, QRect(12, 108, 110, 20));
    auto* combo = new TXVComboBox(BackgroundPanel);
    combo->setObjectName("ComboBox1");
    combo->addItem(QString::fromStdString(ResString(311273, "leicht")));
    combo->addItem(QString::fromStdString(ResString(311274, "normal")));
    combo->addItem(QString::fromStdString(ResString(311275, "stark")));
    // Preselects "normal". The order of the entries is fixed by their use as an index: 0 light, 1
    // normal, 2 strong.
    combo->setCurrentIndex(1);
    SetControlBounds(combo, QRect(126, 104, 160, 24));
    ComboBox1 = combo;
    FooterButtons(BackgroundPanel, size, OKButton, CancelButton);
    OKButton->ModalResult = EditorResultOK;
    CancelButton->ModalResult = EditorResultNo;
}

int TStrengthDialog::Choice() const { return ComboBox1->currentIndex(); }

TColorRunDialog::TColorRunDialog(QWidget* parent)
    : TStrengthDialog(parent, ResString(311270, "Verlaufende Farben"), ResString(311271, "Farbverlauf:"),
                      ResString(311272, "Bitte wählen Sie hier aus, wie groß der Durchmesser der Umgebung sein "
                                        "soll, mit der ein Pixell verlaufen soll:")) {
    setObjectName("ColorRunDialog");
    // Connected after the base has preselected "normal", so that step does not run ChoiceChanged;
    // Radius keeps its initial value until the user changes the choice.
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { ChoiceChanged(); });
    ApplyEditorForm(this, "TColorRunDialog");
}

void TColorRunDialog::ChoiceChanged() {
    static const int radii[] = {3, 5, 7};
    const int choice = Choice();
    // With no entry selected the index is -1 and Radius stays as it was. Choice 2, "stark", gives
    // 7.
    if (choice >= 0 && choice < 3)
        Radius = radii[choice];
}

TMosaicDialog::TMosaicDialog(QWidget* parent)
    : TStrengthDialog(parent, ResString(311229, "Mosaik-Effekt"), ResString(311280, "Mosaik-Effekt:"),
                      ResString(311281, "Bitte wählen Sie hier aus, wie groß die einzelnen Mosaik- Steine in der "
                                        "Höhe und in der Breite ausfallen sollen:")) {
    setObjectName("MosaicDialog");
    const auto hidden = [&](const char* name) {
        auto* edit = new TXVEdit(BackgroundPanel);
        edit->setObjectName(name);
        edit->setText("10");
        edit->hide();
        return edit;
    };
    Edit1 = hidden("Edit1");
    Edit2 = hidden("Edit2");
    ApplyEditorForm(this, "TMosaicDialog");
}

// Scales with the picture so that the mosaic looks about equally coarse at any resolution: normal
// on a long side of 1600 gives 1600 / 800 * 3 = 6, strong on 4000 gives 20.
int TMosaicDialog::TileHalf(int choice, int longSide) {
    // Without a valid choice the result is 3 whatever the picture's size, the same as normal at
    // 800 pixels.
    if (choice < 0 || choice > 2)
        return 3;
    const double factor = 2 + choice;  // light 2, normal 3, strong 4 per 800 pixels
    // Small pictures are held at 2: light on 400 pixels would give 1. In the default rounding mode
    // halves go to the even number, so light on 1000 pixels, 2.5, gives 2.
    return std::max(2, int(std::nearbyint(longSide / 800.0 * factor)));
}
