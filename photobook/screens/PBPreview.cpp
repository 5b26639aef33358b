/*
 * Draws one spread of a photo book scaled to fit its area and lets the user page through the
 * spreads. A paint event runs through the paint box's OnPaint handler to RenderSpread, which
 * renders the spread afresh into a bitmap and copies it centred to the box. Paging starts at a
 * button, which changes the spread index; the OnChange callback then brings buttons and caption
 * into line before the box is repainted. The editor is borrowed, and until one with a book is set
 * the spread count is 0 and nothing is drawn.
 */
#include "photobook/screens/PBPreview.h"

#include "core/ResStrings.h"
#include "core/UVOErrors.h"
#include "photobook/ProductDef.h"
#include "photobook/editor/PhotoBookBase.h"
#include "pictures/editor/EditorControls.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"

#include <QApplication>
#include <QPainter>
#include <QPaintEvent>

#include <cmath>

using namespace editorforms;

namespace {

constexpr int kWidth = 800, kHeight = 600;
constexpr int kMargin = 8, kSpacerHeight = 44;

// The hourglass for the time of one step, restored also when the step fails.
struct TWaitCursor {
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Under the default rounding mode, halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int RoundInt(double value) { return static_cast<int>(std::nearbyint(value)); }

}  // namespace

TPBPaintBox::TPBPaintBox(QWidget* parent) : QWidget(parent) {}

void TPBPaintBox::paintEvent(QPaintEvent* event) {
    QPainter canvas(this);
    canvas.setClipRect(event->rect());
    // An exception must not escape into Qt's event loop, so a failed rendering ends here and is
    // reported as an error with this location.
    try {
        if (OnPaint) OnPaint(this, canvas);
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "FrmPBPreview.TFramePBPreview.PaintBox1Paint", error);
        SetError(error.Code, error.Location, error.Detail, error.Extra, error);
    }
}

TPBPreviewBase::TPBPreviewBase(QWidget* frame) : frame_(frame) {}

TPBPreviewBase::~TPBPreviewBase() = default;

// Hands over the paint box as it is now, so SetPaintBox has to come first; a later change of the
// box needs another call.
void TPBPreviewBase::SetRepaintControl() { engine_.SetRepaintControl(paintBox_.data()); }

int TPBPreviewBase::SpreadCount() const {
    return editor_ && editor_->Book ? editor_->Book->Pages.Count() : 0;
}

// Works in three steps: fit the page into the area less the frame, paint content, frame, spine and
// binding in that order, then copy. On an early return the bitmap and rendered_ keep their
// previous state.
void TPBPreviewBase::RenderSpread(QPainter* canvas, int width, int height) {
    if (!editor_ || !editor_->Book || spread_ < 0 || spread_ >= SpreadCount()) return;
    TPageDef* page = editor_->Book->Pages[spread_];
    const int cw = editor_->PageFrameWidth(), ch = editor_->PageFrameHeight();
    const int aw = width - 2 * cw, ah = height - 2 * ch;
    const double pw = page->GetClientWidth(), ph = page->GetClientHeight();
    // Rules out an area too small for the frame and a division by a zero page size below.
    if (aw <= 0 || ah <= 0 || pw <= 0 || ph <= 0) return;

    int contentWidth = 0, contentHeight = 0, bitmapWidth = 0, bitmapHeight = 0;
    // Compares the proportions by cross-multiplying. With aw 740, ah 472 and a page of 400 x 200,
    // 148000 is not above 188800, so the width limits: the content becomes 740 x 370.
    if (ph * aw > pw * ah) {
        // The height limits.
        contentWidth = RoundInt(pw * ah / ph);
        contentHeight = ah;
        bitmapWidth = contentWidth + 2 * cw;
        bitmapHeight = height;
    } else {
        contentWidth = aw;
        contentHeight = RoundInt(ph * aw / pw);
        bitmapWidth = width;
        bitmapHeight = 2 * ch + contentHeight;
    }
    // An extremely narrow or flat page can round to no pixels at all.
    if (contentWidth <= 0 || contentHeight <= 0) return;

    const QImage::Format format = bitmap_.isNull() ? QImage::Format_RGB888 : bitmap_.format();
    // The bitmap is reallocated only when its size changes, so it may still hold the previous
    // spread; the white fill below clears that as well as fresh, uninitialised memory.
    if (bitmap_.width() != bitmapWidth || bitmap_.height() != bitmapHeight)
        bitmap_ = QImage(bitmapWidth, bitmapHeight, format);
    bitmap_.fill(Qt::white);
    {
        QPainter painter(&bitmap_);
        // The content starts inside the frame.
        painter.save();
        painter.translate(cw, ch);
        painter.setClipRect(QRect(0, 0, contentWidth, contentHeight));
        // One scale, pixels per page unit, serves both directions; 740 pixels for a page width of
        // 400 give 1.85.
        engine_.RenderDef(painter, page, contentWidth / pw, RenderInfoPhotoBookPreview);
        painter.restore();

        // Drawn after the content and outside its clip, so the frame lies over the edges of the
        // page.
        editor_->DrawPageFrame(painter, QRect(0, 0, bitmapWidth, bitmapHeight));
        const int spineX = cw + contentWidth / 2;
        TPhotoBookBase::DrawSpine(painter, spineX, ch, contentHeight);
        // The binding lies on the content, not on the frame above it.
        painter.save();
        painter.translate(0, ch);
        editor_->DrawBinding(painter, spineX, contentHeight);
        painter.restore();
    }
    rendered_ = true;
    // The painter on the bitmap has ended with the block above, before the image is read here.
    // Without a canvas the result is still available through Bitmap().
    if (canvas) canvas->drawImage((width - bitmapWidth) / 2, (height - bitmapHeight) / 2, bitmap_);
}

// The index is not checked here; RenderSpread draws nothing for one out of range. OnChange fires
// even when the index stays the same, and since SetPhotoBook notifies nobody, a call here is what
// refreshes the frame for a new book.
void TPBPreviewBase::SetSpread(int index) {
    spread_ = index;
    rendered_ = false;
    if (OnChange) OnChange(this);
}

void TPBPreviewBase::NextSpread() {
    const int count = SpreadCount();
    // Wraps from the last spread to the first, although the frame disables its button there.
    if (count > 0) SetSpread((spread_ + 1) % count);
}

void TPBPreviewBase::PreviousSpread() {
    const int count = SpreadCount();
    // Adding count keeps the left side from going negative, as -1 % 5 is -1 in C++; from spread 0
    // of 5 this gives 4.
    if (count > 0) SetSpread((spread_ - 1 + count) % count);
}

// With 6 spreads, index 2 reads "Seiten 2 + 3", index 4 "Seiten 6 + 7" and the last, index 5, the
// single "Seite 8".
std::string TPBPreviewBase::GetSpreadCaption(int index) const {
    const int count = SpreadCount();
    if (index == 0) return ResString(412501, "Umschlag");
    if (index == 1) return ResString(412502, "Seite") + " 1";
    if (index >= 2 && index < count - 1)
        return ResString(412503, "Seiten") + " " + std::to_string(2 * index - 2) + " + " +
               std::to_string(2 * index - 1);
    return ResString(412502, "Seite") + " " + std::to_string(2 * index - 2);
}

TFramePBPreview::TFramePBPreview(QWidget* parent) : QWidget(parent) {
    setObjectName("FramePBPreview");
    SetFormClassName(this, "TFramePBPreview");
    resize(kWidth, kHeight);
    EnableAlignment(this);

    BackPanel = Panel(this, "BackPanel", "Background", QRect(0, 0, kWidth, kHeight));
    SetAlign(BackPanel, TAlign::alClient);
    const int contentWidth = kWidth - 2 * kMargin, contentHeight = kHeight - 2 * kMargin;
    ContentPanel = Panel(BackPanel, "ContentPanel", "ContentBoxF",
                         QRect(kMargin, kMargin, contentWidth, contentHeight));
    SetAnchors(ContentPanel, {true, true, true, true});
    // Double-buffered: Qt paints every widget through a back buffer.
    TitleLabel = Label(ContentPanel, "TitleLabel", ResString(412504, "Vorschau"), QRect(12, 10, 200, 24), "TitleBar");
    Label1 = Label(ContentPanel, "Label1", "", QRect(contentWidth / 2 - 100, 10, 200, 24), "TitleBar");
    Label1->SetAutoSize(true);
    SetAnchors(Label1, {false, true, false, false});
    PaintBox1 = new TPBPaintBox(ContentPanel);
    PaintBox1->setObjectName("PaintBox1");
    SetControlBounds(PaintBox1, QRect(12, 40, contentWidth - 24, contentHeight - 40 - kSpacerHeight - 8));
    SetAnchors(PaintBox1, {true, true, true, true});
    // The handler uses preview_, which is created only at the end of this constructor; it must
    // exist before the first paint event.
    PaintBox1->OnPaint = [this](TPBPaintBox*, QPainter& canvas) { PaintBox1Paint(canvas); };

    SpacerPanel = Panel(ContentPanel, "SpacerPanel", "", QRect(12, contentHeight - kSpacerHeight - 4,
                                                                 contentWidth - 24, kSpacerHeight));
    SetAnchors(SpacerPanel, {true, false, true, true});
    PreviousButton = Button(SpacerPanel, "PreviousButton", "", "Icon", QPoint(0, 8), 27);
    PreviousButton->SetIndivImageID("ArrowLeft");
    SetControlBounds(PreviousButton, QRect(0, 8, 27, 28));
    NextButton = Button(SpacerPanel, "NextButton", "", "Icon", QPoint(31, 8), 27);
    NextButton->SetIndivImageID("ArrowRight");
    SetControlBounds(NextButton, QRect(31, 8, 27, 28));
    // Both stay off until UpdateSpread runs for a spread.
    PreviousButton->setEnabled(false);
    NextButton->setEnabled(false);
    BackButton = Button(SpacerPanel, "BackButton", ResString(412505, "Fotobuch weiter bearbeiten"), "Footer",
                        QPoint(contentWidth - 24 - 230, 6), 230);
    BackButton->SetIndivImageID("OK");
    SetAnchors(BackButton, {false, true, true, false});
    PreviousButton->OnClick = [this](TXVButton*) { PreviousButtonClick(); };
    NextButton->OnClick = [this](TXVButton*) { NextButtonClick(); };
    BackButton->OnClick = [this](TXVButton*) { BackButtonClick(); };

    preview_ = std::make_unique<TPBPreviewBase>(this);
    // Connected before any spread is set, so that no change is missed.
    preview_->OnChange = [this](TPBPreviewBase*) { UpdateSpread(); };
    preview_->SetPaintBox(PaintBox1);
    preview_->SetRepaintControl();
    SetHeaderText(ResString(412506, "Fotobuch"));
}

TFramePBPreview::~TFramePBPreview() = default;

void TFramePBPreview::SetHeaderText(const std::string& text) {
    Label1->SetCaption(text);
    const TAnchors anchors = GetAnchors(Label1);
    // Centres only a label anchored to the top alone; other anchors leave its position to the
    // layout. The width is read after the caption is set because the label sizes itself: 100 wide
    // in a parent of 784, it starts at 342.
    if (anchors.Top && !anchors.Left && !anchors.Right && !anchors.Bottom && Label1->parentWidget()) {
        const int left = Label1->parentWidget()->width() / 2 - Label1->width() / 2;
        SetControlBounds(Label1, QRect(left, Label1->y(), Label1->width(), Label1->height()));
    }
}

void TFramePBPreview::UpdateSpread() {
    const int index = preview_->Spread();
    PreviousButton->setEnabled(index > 0);
    // Without a book this compares with -1, so the button stays disabled.
    NextButton->setEnabled(index < preview_->SpreadCount() - 1);
    SetHeaderText(preview_->GetSpreadCaption(index));
    update();
    PaintBox1->update();
}

void TFramePBPreview::NextButtonClick() {
    TWaitCursor wait;
    preview_->NextSpread();
    // Paints at once, while the hourglass still shows; the update() from UpdateSpread only queues
    // a paint, which would run after the cursor is restored.
    PaintBox1->repaint();
}

void TFramePBPreview::PreviousButtonClick() {
    TWaitCursor wait;
    preview_->PreviousSpread();
    PaintBox1->repaint();
}

// Only hides the frame, so the current spread and its bitmap are kept.
void TFramePBPreview::BackButtonClick() { hide(); }

void TFramePBPreview::PaintBox1Paint(QPainter& canvas) {
    preview_->RenderSpread(&canvas, PaintBox1->width(), PaintBox1->height());
}

void TFramePBPreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The caption stays centred over the spread.
    if (Label1) SetHeaderText(Label1->Caption());
}
