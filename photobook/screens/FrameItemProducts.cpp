/*
 * Shows one cart item as a row with thumbnail, product name, quantity and price, and a border
 * while the row is active. Item and row are tied by TProductRowHandle, which the item owns:
 * whichever side goes first cuts the link before the other is touched. Refreshes go through
 * ItemChanged, which picks the parts by tag; a new thumbnail leads on to UpdateHeight and from
 * there to PlaceControls. Tags it does not handle itself are sent to the screen, by an active row
 * only.
 */
#include "photobook/screens/FrameItemProducts.h"

#include "app/AppUtils.h"
#include "core/DebugUtils.h"
#include "core/ResStrings.h"
#include "ordering/cart/CartItems.h"
#include "photobook/ProductItem.h"
#include "pictures/editor/EditorControls.h"
#include "platform/messages/Messages.h"
#include "photobook/designer/ProductDesigner.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"

#include <QComboBox>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

using namespace editorforms;

namespace {

// The width at creation; the layout works from width(), so a wider row gets a larger thumbnail.
constexpr int kRowWidth = 230;
constexpr int kMinHeight = 80;
constexpr int kTextHeight = 58;  // name, quantity and price below the thumbnail
constexpr int kMargin = 8;

// The display name of the product directly below the item's group.
std::string GroupLevelName(const TProductItem* product) {
    while (product && product->Parent && product->Parent->Parent) product = product->Parent;
    // The climb stops at the product whose parent has no parent: in the chain root, A, B, C, a
    // start at C gives A. A null product gives an empty name.
    return product ? product->DispName : std::string();
}

std::string PriceText(float value) {
    std::string text;
    FormatPrice(true, false, text, value);
    return text;
}

}  // namespace

TScrollBox::TScrollBox(QWidget* parent) : QScrollArea(parent) {}

bool TScrollBox::focusNextPrevChild(bool next) {
    // QScrollArea scrolls the focused child into view here; the box stays where it is.
    return QWidget::focusNextPrevChild(next);
}

void TRowThumbnail::SetPicture(const QImage& picture) {
    picture_ = picture;
    update();
}

// Fits the whole picture in, centred and with its proportions: 400 x 400 in a 214 x 100 area gives
// f = 0.25, so 100 x 100 drawn at x = 57.
void TRowThumbnail::paintEvent(QPaintEvent*) {
    if (picture_.isNull() || width() <= 0 || height() <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const double f = std::min(double(width()) / picture_.width(), double(height()) / picture_.height());
    const QSizeF size(picture_.width() * f, picture_.height() * f);
    painter.drawImage(QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size), picture_);
}

// Owned by the cart item; destroying it deletes the row as well, unless the row is already gone or
// Forget was called.
class TProductRowHandle : public TCartRowControl {
public:
    explicit TProductRowHandle(TFrameItemProducts* row) : row_(row) {}
    ~TProductRowHandle() override {
        if (TFrameItemProducts* row = row_.data()) {
            // Must precede the delete: a row that still has its item asks it for the row handle in
            // its destructor, and that handle is the one being destroyed here.
            row->ForgetItem();
            delete row;
        }
    }
    platform::WindowHandle GetHandle() const override { return row_ ? row_->Handle() : 0; }
    void Forget() { row_ = nullptr; }

private:
    QPointer<TFrameItemProducts> row_;
};

TFrameItemProducts::TFrameItemProducts(QWidget* parent, TProductCartItemData* item, int32_t maxHeight,
                                       TProductDesigner* designer)
    : TFrame(parent), maxHeight_(maxHeight), item_(item), designer_(designer) {
    SetFormClassName(this, "TFrameItemProducts");
    // Qt holds back the resize event of a widget not yet visible, so UpdateHeight does not run
    // before the children it uses exist.
    resize(kRowWidth, kMinHeight);
    setAutoFillBackground(false);
    SelectionFrame = new QFrame(this);
    SelectionFrame->setObjectName("SelectionFrame");
    // Pen colour 7475473 ($721111, blue in the high byte) and width 3, clear brush.
    SelectionFrame->setStyleSheet("QFrame#SelectionFrame { border: 3px solid #111172; background: transparent; }");
    // Lets presses pass through the border to what lies under it, so they still select the row.
    SelectionFrame->setAttribute(Qt::WA_TransparentForMouseEvents);
    SelectionFrame->hide();
    ThumbImage = new TRowThumbnail(this);
    ThumbImage->setObjectName("ThumbImage");
    ProductLabel = Label(this, "ProductLabel", "", QRect(kMargin, 0, kRowWidth - 2 * kMargin, 18), "bold");
    QuantityTitleLabel = Label(this, "QuantityTitleLabel", ResString(316100, "Anzahl:"), QRect(kMargin, 0, 60, 18));
    QuantityLabel = Label(this, "QuantityLabel", "", QRect(70, 0, 40, 18));
    PriceLabel = Label(this, "PriceLabel", "", QRect(110, 0, kRowWidth - 110 - kMargin, 18), "right");
    // Presses on the children are watched too, so a click on the picture or a text selects the
    // row.
    for (QWidget* control : std::initializer_list<QWidget*>{ThumbImage, ProductLabel, QuantityTitleLabel,
                                                           QuantityLabel, PriceLabel})
        control->installEventFilter(this);
    if (item_) item_->SetRowFrame(std::make_unique<TProductRowHandle>(this));
    RefreshProc = [this] { ItemChanged(nullptr, itemchange::Quantity); };
    UpdateHeight();
}

TFrameItemProducts::~TFrameItemProducts() {
    if (item_) {
        // The row goes first: the item keeps nothing that points to it.
        std::unique_ptr<TCartRowControl> handle = item_->ReleaseRowFrame();
        // Without Forget the handle, destroyed at the end of this block, would delete this row a
        // second time.
        if (auto* own = dynamic_cast<TProductRowHandle*>(handle.get())) own->Forget();
        item_ = nullptr;
    }
    // An inactive row leaves the designer's page alone; only the active one clears it.
    if (!inactive_ && designer_) designer_->SetPageDef(nullptr);
}

void TFrameItemProducts::ItemChanged(QWidget* control, int32_t tag) {
    if (!item_) return;
    if (tag == itemchange::FromCombo && control) tag = GetControlTag(control);
    if (tag == itemchange::Whole) {
        // The whole refresh calls this method again for each part, so the thumbnail and quantity
        // rules stand in one place.
        ProductLabel->SetCaption(GroupLevelName(item_->GetProductItem()));
        ItemChanged(control, itemchange::Thumbnail);
        ItemChanged(control, itemchange::Quantity);
        if (!inactive_) ItemChanged(control, 1);
    } else if (tag == itemchange::Thumbnail) {
        const QImage* preview = item_->GetPreview();
        // cacheKey changes with the image's content, so an unchanged preview costs neither a copy
        // nor a new layout. No preview counts as key 0.
        const qint64 key = preview ? preview->cacheKey() : 0;
        if (key != shownKey_) {
            ThumbImage->SetPicture(preview ? preview->copy() : QImage());
            shownKey_ = key;
            UpdateHeight();
        }
    } else if (tag == itemchange::Quantity) {
        QuantityLabel->SetCaption(item_->Lines.empty() ? "0" : std::to_string(item_->Lines[0].Quantity));
    } else if (!inactive_ && RowScreen) {
        if (const platform::WindowHandle screen = RowScreen())
            platform::messages::SendMessage(screen, WM_ProductRowChanged,
                                            reinterpret_cast<uintptr_t>(control), intptr_t(tag));
    }
    // Tested again because the code that handles the message may have taken the item from the row.
    if (item_) PriceLabel->SetCaption(PriceText(item_->GetTotalPrice()));
}

void TFrameItemProducts::SetInactive(bool value) {
    if (value == inactive_) return;
    inactive_ = value;
    SelectionFrame->setVisible(!value);
    // The thumbnail is rendered before the refresh below, which then picks up the new preview. A
    // failure is only reported, and the row is refreshed all the same.
    if (value && RenderThumbnail) {
        try {
            RenderThumbnail();
        } catch (const std::exception& e) {
            WriteReport(std::string("FrmItemProducts.TFrameItemProducts.SetInactive: ") + e.what());
        }
    }
    ItemChanged(nullptr, itemchange::Whole);
}

void TFrameItemProducts::SetMaxHeight(int32_t value) {
    if (value == maxHeight_) return;
    maxHeight_ = value;
    UpdateHeight();
    ItemChanged(nullptr, itemchange::Whole);
}

// At width 230 the thumbnail is 214 wide; an 800 x 600 picture gives 600 * 214 / 800 = 160, so the
// row is 160 + 58 + 8 = 226 high. Without a picture it is 60 + 66 = 126.
void TFrameItemProducts::UpdateHeight() {
    // The thumbnail as large as the row's width allows, the row within its limit.
    int thumbH = 60;
    const QImage& picture = ThumbImage->Picture();
    const int thumbW = std::max(width() - 2 * kMargin, 20);
    if (!picture.isNull() && picture.width() > 0)
        thumbH = std::max(20, picture.height() * thumbW / picture.width());
    int h = std::max(kMinHeight, thumbH + kTextHeight + kMargin);
    // A limit of 0 or less means none, and one below kMinHeight counts as kMinHeight.
    if (maxHeight_ > 0) h = std::min(h, std::max(maxHeight_, kMinHeight));
    // The resize can bring resizeEvent and this method round again; the width is unchanged, so the
    // second pass finds the same height and stops there.
    if (h != height()) resize(width(), h);
    PlaceControls();
}

void TFrameItemProducts::PlaceControls() {
    const int w = width();
    SelectionFrame->setGeometry(0, 0, w, height());
    // Takes what the row's height leaves: at a limit of 200 the 160 above shrinks to 134, and the
    // texts keep their room.
    const int thumbH = std::max(10, height() - kTextHeight - kMargin);
    ThumbImage->setGeometry(kMargin, kMargin, std::max(w - 2 * kMargin, 10), thumbH);
    int y = kMargin + thumbH + 4;
    ProductLabel->setGeometry(kMargin, y, std::max(w - 2 * kMargin, 10), 18);
    y += 20;
    QuantityTitleLabel->setGeometry(kMargin, y, 60, 18);
    QuantityLabel->setGeometry(kMargin + 62, y, 40, 18);
    PriceLabel->setGeometry(kMargin + 104, y, std::max(w - kMargin - 104 - kMargin, 10), 18);
}

void TFrameItemProducts::resizeEvent(QResizeEvent* event) {
    TFrame::resizeEvent(event);
    UpdateHeight();
}

bool TFrameItemProducts::eventFilter(QObject* watched, QEvent* event) {
    // The event is only observed and goes on to the child. A press the child ignores then reaches
    // the row's own handler, so OnSelect can run twice for one click.
    if (event->type() == QEvent::MouseButtonPress && OnSelect) OnSelect(this);
    return TFrame::eventFilter(watched, event);
}

void TFrameItemProducts::mousePressEvent(QMouseEvent* event) {
    if (OnSelect) OnSelect(this);
    TFrame::mousePressEvent(event);
}
