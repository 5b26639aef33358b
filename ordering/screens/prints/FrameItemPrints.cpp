/*
 * Builds and runs one row of the prints list: a thumbnail, a quantity edit with up and down
 * buttons, a format box and warning buttons, for one cart item. The row keeps the item's id and
 * looks the item up again for each use, so its handlers have to cope with an item that is gone.
 * What the user enters goes through UpdateData into the item and then refreshes the warning, the
 * hint and the buttons; changes made elsewhere arrive as WM_PrintRowChanged and go through
 * ItemChanged. The thumbnail is requested from painting, and a rising tag tells a current answer
 * from a stale one.
 */
#include "ordering/screens/prints/FrameItemPrints.h"

#include "app/AppUtils.h"
#include "core/DebugUtils.h"
#include "core/ResStrings.h"
#include "core/UVOErrors.h"
#include "ordering/cart/Cart.h"
#include "ordering/cart/CartItems.h"
#include "ordering/screens/ScreenSupport.h"
#include "ordering/screens/prints/FrameSetupPrints.h"
#include "ordering/screens/prints/PrintsScreenServices.h"
#include "photobook/PictureSource.h"
#include "pictures/ImageUtils.h"
#include "platform/graphics/PictureDamage.h"
#include "platform/messages/Messages.h"
#include "ui/ControlListView.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"

#include <QClipboard>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace msg = platform::messages;

namespace {

constexpr int kRowWidth = TFrameItemPrints::DesignWidth, kRowHeight = TFrameItemPrints::DesignHeight;
constexpr int kMaxQuantity = kMaxPrintQuantity;
// The edit and both key checks share this length, so that they refuse at the same point: three
// digits, at most 999.
constexpr int kQuantityDigits = 3;
// Put before the handler's name to give the place in error records and reports, so it has to end
// with the dot.
constexpr const char* Unit = "FrmItemPrints.TFrameItemPrints.";

std::string Text(int id, const char* german) { return screens::Text(id, german); }

// Hint, caption and message box of the damaged warning share this text.
std::string DamagedText() {
    return Text(414116, "Die Bilddatei ist beschädigt oder unvollständig: der Abzug zeigt nur ihren lesbaren Teil, "
                        "der Rest bleibt grau.");
}

// Runs an event handler: what it raises is recorded with its place and shown,
// and never leaves the event.
template <class F>
void Guard(const char* method, F&& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        // The error is recorded before the box is shown, so the record exists even if showing the
        // box fails.
        TUVOError error;
        ExceptionToError(e, std::string(Unit) + method, error);
        TPrintsScreenServices& services = PrintsScreenServices();
        services.ShowMessageBox(services.Title(), e.what(), 0, 2, {TAppMsgDlgBtn::bOK}, 340, 270);
    }
}

// Fills the first "%s" alone; a text without one comes back unchanged, so a translation lacking it
// loses the value but does no harm.
std::string Format1(std::string text, const std::string& value) {
    if (const size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, value);
    return text;
}

// A whole number of at most nine digits; false for anything else.
bool DigitsValue(const std::string& text, int32_t& value) {
    // Nine digits reach 999999999 at most, which fits int32_t, so the sum below cannot overflow.
    if (text.empty() || text.size() > 9)
        return false;
    // The result is written while reading: "12a" answers false but leaves 12 behind. Callers must
    // set their own fallback after a false.
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

// With an empty hint the button gets none, as for the up and down buttons. The size comes from the
// bounds, since MakeButton is given just the corner.
TXVButton* IconButton(QWidget* parent, const char* name, const char* style, const char* picture, const QRect& bounds,
                      const std::string& hint) {
    TXVButton* button = screens::MakeButton(parent, name, "", style, bounds.topLeft());
    button->SetIndivImageID(picture);
    SetControlBounds(button, bounds);
    if (!hint.empty())
        SetControlHint(button, hint);
    return button;
}

}  // namespace

// The paint box of the thumbnail: the row draws into it.
class TThumbPaintBox : public QWidget {
public:
    TThumbPaintBox(TFrameItemPrints* row, QWidget* parent) : QWidget(parent), row_(row) {
        setObjectName("ThumbPaintBox");
        setCursor(Qt::PointingHandCursor);
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Qt does not support exceptions leaving an event handler. A failure here is written to
        // the report and not shown, because a message box over the row could cause the next paint
        // and so the next box.
        try {
            row_->PaintThumbnail(painter);
        } catch (const std::exception& e) {
            WriteReport(std::string(Unit) + "ItemPrintPanelPaintBackGnd: " + e.what());
        }
    }
    // The click counts on release inside the box, so pressing and dragging out cancels it.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            Guard("EditClick", [this] { row_->EditClick(); });
    }

private:
    TFrameItemPrints* row_;
};

// Hears from the picture source when the thumbnail has come; holds the row weakly.
class TFrameItemPrints::TThumbRequester : public IPictureRequester {
public:
    explicit TThumbRequester(TFrameItemPrints* row) : row_(row) {}
    // Answers false once the row is gone or has moved on: if picture 3 was requested and the row's
    // tag is now 4, nobody needs 3.
    bool QueryImageNeed(uintptr_t, int32_t tag, bool) override { return row_ && tag == row_->thumbnailTag_; }
    void ImagePainted(uintptr_t, int32_t tag) override {
        if (row_)
            row_->ThumbnailArrived(tag);
    }

private:
    // Becomes null when the row is destroyed, so a late answer from the picture source does not
    // reach a dead row.
    QPointer<TFrameItemPrints> row_;
};

// Makes the controls and connects them, but fills in no values: the fields stay blank until
// UpdateFields runs, for instance through change code 0. A null item gives id 0, for which Item()
// answers null.
TFrameItemPrints::TFrameItemPrints(QWidget* owner, TCartItemData* item)
    : TFrame(owner), itemId_(item ? item->GetItemId() : 0) {
    SetFormClassName(this, "TFrameItemPrints");
    resize(kRowWidth, kRowHeight);
    // Without this Qt would not paint the white window colour set in the palette below.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    QFont font("Arial");
    font.setPixelSize(12);
    setFont(font);
    InitRowFrame(this);

    ItemPrintPanel = screens::MakePanel(this, "ItemPrintPanel", "Content", QRect(0, 0, kRowWidth, kRowHeight));
    SetAlign(ItemPrintPanel, TAlign::alClient);
    EnableAlignment(this);
    ThumbPaintBox = new TThumbPaintBox(this, ItemPrintPanel);
    SetControlBounds(ThumbPaintBox, QRect(5, 6, 121, 103));
    SetControlHint(ThumbPaintBox, Text(414100, "Mit einem Klick können Sie dieses Bild bearbeiten"));

    QuantityLabel =
        screens::MakeLabel(ItemPrintPanel, "QuantityLabel", Text(414101, "Anzahl:"), "Standard", QRect(131, 5, 68, 15));
    QuantityEdit = screens::MakeEdit(ItemPrintPanel, "QuantityEdit", QRect(131, 21, 40, 22), kQuantityDigits);
    SetControlTag(QuantityEdit, 1);
    IncreaseButton = IconButton(ItemPrintPanel, "IncreaseButton", "CartIconAlphaUpDown", "Increase",
                                QRect(174, 23, 15, 8), {});
    // The tag is the step that UpDownButtonClick adds to the quantity: 1 here, -1 for the decrease
    // button.
    SetControlTag(IncreaseButton, 1);
    DecreaseButton = IconButton(ItemPrintPanel, "DecreaseButton", "CartIconAlphaUpDown", "Decrease",
                                QRect(174, 33, 15, 8), {});
    SetControlTag(DecreaseButton, -1);
    FormatLabel =
        screens::MakeLabel(ItemPrintPanel, "FormatLabel", Text(414102, "Format:"), "Standard", QRect(131, 46, 68, 15));
    FormatCombo = screens::MakeCombo(ItemPrintPanel, "FormatCombo", QRect(131, 62, 68, 22));
    SetControlTag(FormatCombo, 2);
    AddFormatButton = IconButton(ItemPrintPanel, "AddFormatButton", "IconSmall", "PrintAdd", QRect(131, 89, 20, 20),
                                 Text(414103, "Weiteres Format"));
    DeleteButton = IconButton(ItemPrintPanel, "DeleteButton", "IconSmall", "PrintDelete", QRect(155, 89, 20, 20),
                              Text(414104, "Löschen"));
    // The three warning buttons lie over the lower edge of the thumbnail, 22 pixels apart. They
    // are made after the paint box, since Qt stacks later siblings on top; made earlier, they
    // would be covered.
    FormatWarningButton = IconButton(ItemPrintPanel, "FormatWarningButton", "PrintWarning", "ImageNeedsCut",
                                     QRect(8, 86, 20, 20), Text(414105, "Dieses Bild sollte zugeschnitten werden!"));
    FormatWarningButton->SetCaption(Text(414106, "Ihr Bild muss zugeschnitten werden!"));
    // Set again after the caption, so that the button ends at 20 by 20 whatever the caption did to
    // its size.
    SetControlBounds(FormatWarningButton, QRect(8, 86, 20, 20));
    FormatWarningButton->hide();
    QualityWarningButton = IconButton(ItemPrintPanel, "QualityWarningButton", "PrintWarning", "PoorQuality",
                                      QRect(30, 86, 20, 20), Text(414107, "Ihr Bild ist qualitativ nicht ausreichend!"));
    QualityWarningButton->SetCaption(Text(414107, "Ihr Bild ist qualitativ nicht ausreichend!"));
    SetControlBounds(QualityWarningButton, QRect(30, 86, 20, 20));
    QualityWarningButton->hide();
    DamagedWarningButton = IconButton(ItemPrintPanel, "DamagedWarningButton", "PrintWarning", "ImageDamaged",
                                      QRect(52, 86, 20, 20), DamagedText());
    DamagedWarningButton->SetCaption(DamagedText());
    SetControlBounds(DamagedWarningButton, QRect(52, 86, 20, 20));
    DamagedWarningButton->hide();

    // The pair of controls that PopulateFields fills and UpdatePrintItemFromControl reads.
    RowControls.QuantityEdit = QuantityEdit;
    RowControls.FormatCombo = FormatCombo;

    QuantityEdit->installEventFilter(this);
    // The wheel scrolls the rows: a format box takes it only once it has been clicked into.
    FormatCombo->setFocusPolicy(Qt::StrongFocus);
    FormatCombo->installEventFilter(this);
    // A press on these moves the focus out of the quantity edit, see FocusClick.
    for (QWidget* label : {static_cast<QWidget*>(QuantityLabel), static_cast<QWidget*>(FormatLabel),
                           static_cast<QWidget*>(ItemPrintPanel)})
        label->installEventFilter(this);
    // Qt emits textEdited for the user's typing but not for setText, and activated for the user's
    // choice but not for a change made in code. Filling the fields therefore does not write back
    // to the item, and code that calls setText has to call UpdateData itself.
    QObject::connect(QuantityEdit, &QLineEdit::textEdited, this,
                     [this] { Guard("UpdateData", [&] { UpdateData(QuantityEdit); }); });
    QObject::connect(FormatCombo, QOverload<int>::of(&QComboBox::activated), this,
                     [this] { Guard("UpdateData", [&] { UpdateData(FormatCombo); }); });
    IncreaseButton->OnClick = [this](TXVButton* sender) { Guard("UpDownButtonClick", [&] { UpDownButtonClick(sender); }); };
    DecreaseButton->OnClick = [this](TXVButton* sender) { Guard("UpDownButtonClick", [&] { UpDownButtonClick(sender); }); };
    AddFormatButton->OnClick = [this](TXVButton*) { Guard("AddFormatButtonClick", [&] { AddFormatButtonClick(); }); };
    DeleteButton->OnClick = [this](TXVButton*) { Guard("DeleteButtonClick", [&] { DeleteButtonClick(); }); };
    FormatWarningButton->OnClick = [this](TXVButton*) { Guard("CutClick", [&] { CutClick(); }); };
    QualityWarningButton->OnClick = [this](TXVButton*) { Guard("EditClick", [&] { EditClick(); }); };
    // Explains the damage and nothing more; the other two warnings open the picture editor.
    DamagedWarningButton->OnClick = [](TXVButton*) {
        TPrintsScreenServices& services = PrintsScreenServices();
        services.ShowMessageBox(services.Title(), DamagedText(), 0, 0, {TAppMsgDlgBtn::bOK}, 390, 270);
    };
    // Stays off until UpdateUpDownButtons has seen a quantity.
    DecreaseButton->setEnabled(false);
    requester_ = std::make_shared<TThumbRequester>(this);
}

TFrameItemPrints::~TFrameItemPrints() = default;

// Looks the item up anew by its id, so the row holds no pointer that deleting the item could leave
// dangling. Do not keep the result across calls that may change the cart.
TCartItemData* TFrameItemPrints::Item() const {
    TCart* cart = PrintsScreenServices().Cart();
    return cart && itemId_ ? cart->FindItemById(itemId_) : nullptr;
}

// Null passes down the chain: no item, an item that is not a print, or a print without a picture
// all end in null.
TPhotoDef* TFrameItemPrints::Photo() const {
    auto* print = dynamic_cast<TPrintCartItemData*>(Item());
    TPictureDef* picture = print ? print->GetPictureDef() : nullptr;
    return picture ? picture->Photo.get() : nullptr;
}

// An empty name stands for "no photo"; RequestThumbnail and AddFormatButtonClick test for it.
std::string TFrameItemPrints::PictureFile() const {
    const TPhotoDef* photo = Photo();
    return photo ? photo->FileName : std::string();
}

// One message carries two change codes, run in the order wParam, lParam; a negative value means no
// code. With 0 and 4, for example, the full refresh runs first and then the quality check.
intptr_t TFrameItemPrints::WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message != WM_PrintRowChanged)
        return TFrame::WndProc(message, wParam, lParam);
    try {
        // wParam is unsigned, so a code of -1 arrives as a huge number; the cast makes it negative
        // again.
        if (static_cast<intptr_t>(wParam) >= 0)
            ItemChanged(static_cast<int>(wParam));
        if (lParam >= 0)
            ItemChanged(static_cast<int>(lParam));
    } catch (const std::exception& e) {
        WriteReport(std::string(Unit) + "WMItemChanged: " + e.what());
    }
    return 0;
}

// Code -2 refreshes what depends on the picture, 0 refreshes the whole row and reports the cart as
// changed, 4 checks the quality alone. Other codes are ignored. As WndProc drops negative codes,
// -2 comes from inside the row.
void TFrameItemPrints::ItemChanged(int code) {
    switch (code) {
        case -2:
            ThumbPaintBox->update();
            UpdateQualityWarning();
            UpdateDamagedWarning();
            break;
        case 0:
            ItemChanged(-2);
            UpdateFields();
            UpdateQualityWarning();
            PrintsScreenServices().CartChanged();
            UpdateCropWarning();
            UpdateUpDownButtons();
            break;
        case 4:
            UpdateQualityWarning();
            break;
        default:
            break;
    }
}

void TFrameItemPrints::UpdateFields() {
    TCartItemData* item = Item();
    if (!item)
        return;
    PopulateFields(RowControls, *item, 0);
    UpdateHint();
}

// Judges the photo's pixels against the size of the chosen product, so it has to run after a
// change of either format or picture.
void TFrameItemPrints::UpdateQualityWarning() {
    TCartItemData* item = Item();
    const TPhotoDef* photo = Photo();
    const TProductItem* product = item ? item->GetProductItem() : nullptr;
    if (!photo || !product) {
        QualityWarningButton->hide();
        return;
    }
    // Fractions of the format are rounded up, 10.2 to 11, so the picture is judged against a
    // slightly larger print and not a smaller one.
    const int32_t level = PrintsScreenServices().GetPictureQuality(
        static_cast<int64_t>(std::ceil(product->GetFormatWidth())),
        static_cast<int64_t>(std::ceil(product->GetFormatHeight())), product->GetDotsPerMM(), photo->PixelWidth,
        photo->PixelHeight, 5);
    if (level == 3 || level == 4) {
        const bool poor = level == 4;
        QualityWarningButton->SetIndivImageID(poor ? "PoorQuality2" : "PoorQuality");
        // Level 3 puts "ausreichend" into the text and level 4 "ungenügend"; other levels show no
        // warning.
        SetControlHint(QualityWarningButton,
                       Format1(Text(414108, "Bildauflösung %s für das gewählte Format/Produkt"),
                               poor ? Text(414110, "ungenügend") : Text(414109, "ausreichend")));
        QualityWarningButton->show();
    } else {
        QualityWarningButton->hide();
    }
}

void TFrameItemPrints::UpdateDamagedWarning() {
    DamagedWarningButton->setVisible(platform::graphics::IsDamagedPicture(PictureFile()));
}

void TFrameItemPrints::UpdateCropWarning() {
    const TPhotoDef* photo = Photo();
    if (!photo)
        return;
    // A ratio format of 1 needs no cut. For other ratios the setting decides whether the user is
    // told.
    if (TImageUtils::GetImageRatioFormat(photo->PixelWidth, photo->PixelHeight) == 1)
        FormatWarningButton->hide();
    else if (PrintsScreenServices().SettingBool("prints_show_aspect_ratio", true))
        FormatWarningButton->show();
}

// Builds the thumbnail's hint from the basic text and, if the setting asks for it, the price of
// one print and its price steps. It uses the item's first line, hence the check of the line count.
void TFrameItemPrints::UpdateHint() {
    TPrintsScreenServices& services = PrintsScreenServices();
    std::string hint = Text(414100, "Mit einem Klick können Sie dieses Bild bearbeiten");
    TCartItemData* item = Item();
    if (item && item->GetLineCount() > 0 && services.SettingBool("printcart_show_extended_hint", false)) {
        const char* const br = "\n\r";
        const TCartItemLine& line = item->Lines[0];
        hint += br + Text(414111, "1 Abzug kostet ") + services.FormatPrice(line.UnitPrice);
        std::string steps;
        const auto& list = line.PriceSteps;
        float prev = line.UnitPrice;
        for (size_t i = 0; i < list.size(); ++i) {
            // A step is listed as "ab" when it is cheaper than the one before. The first has none
            // before it, so with two or more steps it is compared with the second. Steps from 0 at
            // 0.20, 50 at 0.15 and 100 at 0.10 give "bis 49" at 0.20, "ab 50" at 0.15 and "ab 100"
            // at 0.10.
            bool cheaper = prev > list[i].UnitPrice;
            if (i == 0 && list.size() >= 2)
                cheaper = list[0].UnitPrice > list[1].UnitPrice;
            const std::string price = services.FormatPrice(list[i].UnitPrice);
            if (list[i].FromQuantity > 0 && cheaper) {
                std::string text = Text(414112, "ab %d Abzüge: %s pro Abzug");
                // A translation must keep "%d": without it find gives npos and replace throws
                // std::out_of_range. The same holds for the "bis" text below.
                text.replace(text.find("%d"), 2, std::to_string(list[i].FromQuantity));
                steps += br + Format1(text, price);
            } else if (i + 1 < list.size() && list[i + 1].UnitPrice < list[i].UnitPrice) {
                std::string text = Text(414113, "bis %d Abzüge: %s pro Abzug");
                // The step ends one print before the next begins: a next step from 50 gives 49.
                text.replace(text.find("%d"), 2, std::to_string(list[i + 1].FromQuantity - 1));
                steps += br + Format1(text, price);
            }
            prev = list[i].UnitPrice;
        }
        if (!list.empty() && line.Graduated && !steps.empty())
            hint += br + Text(414114, "Preisstaffelung:");
        else if (!line.Graduated && line.SortPureCheaper)
            hint += br + Text(414115, "Bitte beachten, dass Sie bei sortenreinen Bestellungen niedrigere Preise "
                                      "erhalten können.");
        // The steps are collected for every line but shown just for graduated prices, after their
        // heading.
        if (!steps.empty() && line.Graduated)
            hint += steps;
    }
    SetControlHint(ThumbPaintBox, hint);
}

// Sets both buttons by the text in the edit, not by the item, so it has to run after each setText.
// Text that is no number counts as 1.
void TFrameItemPrints::UpdateUpDownButtons() {
    const std::string text = QuantityEdit->text().toStdString();
    DecreaseButton->setEnabled(text != "1");
    int32_t quantity = 1;
    if (!DigitsValue(text, quantity))
        quantity = 1;
    TCartItemData* item = Item();
    // A copy goes into the check, so that a value changed by it shows in the comparison below and
    // the edit's quantity stays as it is.
    int32_t checked = quantity;
    // The edit's own check has shown the maximum already; this one only asks.
    const bool withinMaximum =
        !item || PrintsScreenServices().CheckMaxQuantity(checked, item->GetProductItem(), false, true, 0);
    IncreaseButton->setEnabled(withinMaximum && checked == quantity && quantity < kMaxQuantity);
}

// Taking the focus from the quantity edit triggers its FocusOut, and with it QuantityEditExit,
// which replaces an empty quantity.
void TFrameItemPrints::FocusClick() {
    if (QWidget* parent = parentWidget())
        parent->setFocus();
}

// The way from a control into the cart item: writes the value, then brings the warning, hint and
// buttons into line with it. Does nothing once the item is gone.
void TFrameItemPrints::UpdateData(QWidget* control) {
    TCartItemData* item = Item();
    if (!item || !control)
        return;
    // Typing over the quantity passes through an empty edit: it counts once the edit is left.
    if (control == QuantityEdit && QuantityEdit->text().trimmed().isEmpty())
        return;
    TPrintsScreenServices& services = PrintsScreenServices();
    TCart* cart = services.Cart();
    // Remembered before the write, because a new quantity or format can move the cart to another
    // level, which concerns the other rows too.
    const int32_t level = cart ? cart->SortPureLevel : 0;
    // The line index is the tag of the control's parent, so the edit and the format box must stay
    // direct children of the panel.
    const int lineIndex = GetControlTag(control->parentWidget());
    UpdatePrintItemFromControl(lineIndex, control, *item, RowControls);
    if (cart && cart->SortPureLevel != level)
        if (TFrame* screen = FindParentFrame(parentWidget()))
            msg::PostMessage(screen->Handle(), WM_RefreshPrintRows);
    // Quality depends on the format and the hint on the line's prices, both of which the write may
    // have changed.
    UpdateQualityWarning();
    UpdateHint();
    UpdateUpDownButtons();
}

void TFrameItemPrints::QuantityEditKeyPress(char16_t& key) {
    FilterDigitKey(key);
    if (key == 0)
        return;
    // Selected text will be replaced by the key and does not count: with "123" and "23" selected
    // one digit is kept, so another fits.
    const int current = QuantityEdit->text().size() - QuantityEdit->selectedText().size();
    LimitKeyToLength(key, kQuantityDigits, current);
}

// UpdateData skips an empty edit, so the item still has its old quantity at this point. The 1 has
// to be written explicitly, as setText does not emit textEdited.
void TFrameItemPrints::QuantityEditExit() {
    if (!QuantityEdit->text().isEmpty())
        return;
    QuantityEdit->setText("1");
    UpdateData(QuantityEdit);
}

// Adds the button's tag to the quantity: 5 becomes 4 with the decrease button. An empty edit
// starts from 1, so the increase button makes it 2.
void TFrameItemPrints::UpDownButtonClick(TXVButton* sender) {
    if (QuantityEdit->text().isEmpty())
        QuantityEdit->setText("1");
    int32_t quantity = 1;
    if (!DigitsValue(QuantityEdit->text().toStdString(), quantity))
        quantity = 1;
    QuantityEdit->setText(QString::number(quantity + GetControlTag(sender)));
    UpdateData(QuantityEdit);
    // UpdateData returns early when the item is gone; the buttons still have to match the new
    // text.
    UpdateUpDownButtons();
}

void TFrameItemPrints::AddFormatButtonClick() {
    const std::string file = PictureFile();
    TControlListView* list = TControlListView::ListOf(this);
    if (list)
        msg::SendMessage(list->Handle(), WM_InsertNextRow, static_cast<uintptr_t>(GetControlTag(this)));
    // The screen adds the picture after this click has run, from a copy of its name.
    auto* screen = dynamic_cast<TFrameSetupPrints*>(FindParentFrame(parentWidget()));
    if (!screen || file.empty())
        return;
    // The queued call holds the file name and a weak pointer to the screen, and nothing of the
    // row, so the row may be gone by the time it runs.
    QPointer<TFrameSetupPrints> target = screen;
    QMetaObject::invokeMethod(
        screen,
        [target, file] {
            if (target)
                target->AddFurtherPrint(file);
        },
        Qt::QueuedConnection);
}

void TFrameItemPrints::EditClick() {
    TPhotoDef* photo = Photo();
    if (!photo)
        return;
    TPrintsScreenServices& services = PrintsScreenServices();
    // False means there is no edited picture to show, so thumbnail and warnings stay as they are.
    if (!services.EditPhotoDefPicture(photo, services.RegistryInt("UndoLevels"), 16, 1))
        return;
    // First drops the old thumbnail, then repaints and checks the warnings: an edit can change the
    // pixel size and the ratio, on which quality and crop warnings rest.
    ReloadThumbnail();
    ItemChanged(-2);
    ItemChanged(4);
    UpdateCropWarning();
}

void TFrameItemPrints::CutClick() {
    TPhotoDef* photo = Photo();
    if (!photo)
        return;
    TPrintsScreenServices& services = PrintsScreenServices();
    // Locked while the editor is open, so that a second click cannot start another one.
    FormatWarningButton->setEnabled(false);
    bool edited = false;
    try {
        edited = services.EditPhotoDefPicture(photo, services.RegistryInt("UndoLevels"), 16, 3);
    } catch (...) {
        // Unlocks the button on failure as well, then passes the exception on to Guard, which
        // shows it.
        FormatWarningButton->setEnabled(true);
        throw;
    }
    FormatWarningButton->setEnabled(true);
    if (!edited)
        return;
    ReloadThumbnail();
    ItemChanged(-2);
    ItemChanged(4);
    UpdateCropWarning();
}

void TFrameItemPrints::DeleteButtonClick() {
    TCartItemData* item = Item();
    TCart* cart = PrintsScreenServices().Cart();
    if (item && cart)
        cart->DeleteItem(item);
    // The row disappears at once but is destroyed later: this runs inside its own button's click,
    // and deleting it here would destroy the sender during the call.
    hide();
    deleteLater();
    // Reported last, when the item is already out of the cart.
    PrintsScreenServices().CartChanged();
}

// ---- thumbnail

void TFrameItemPrints::ReloadThumbnail() {
    // Needed after an edit, because the file name stays the same and RequestThumbnail would see no
    // change. Clearing the asked flag makes the next paint request again, and the new tag turns
    // answers still on their way into stale ones.
    thumbnail_ = QImage();
    thumbnailFailed_ = false;
    thumbnailAsked_ = false;
    ++thumbnailTag_;
    ThumbPaintBox->update();
}

// Called by each paint, but asks once per picture: a new file name or ReloadThumbnail opens the
// way for the next request.
void TFrameItemPrints::RequestThumbnail() {
    const std::string file = PictureFile();
    if (file != thumbnailFile_) {
        thumbnailFile_ = file;
        thumbnail_ = QImage();
        thumbnailFailed_ = false;
        thumbnailAsked_ = false;
        ++thumbnailTag_;
    }
    if (thumbnailAsked_ || file.empty()) {
        // A row without a file counts as failed and gets the crossed placeholder.
        thumbnailFailed_ = thumbnailFailed_ || file.empty();
        return;
    }
    // Set before the call, so that a paint arriving meanwhile does not ask a second time.
    thumbnailAsked_ = true;
    // The longer side, less one pixel of margin at each edge: a box of 121 by 103 gives 119.
    const int32_t size = std::max(ThumbPaintBox->width() - 2, ThumbPaintBox->height() - 2);
    TPictureRequest request;
    request.Requester = requester_;
    request.ItemId = static_cast<uintptr_t>(itemId_);
    request.Tag = thumbnailTag_;
    QImage bitmap = GetPictureSource()->GetBitmapOrNotify(file, size, false, request);
    // Without a bitmap the placeholder stays until ThumbnailArrived is called.
    if (!bitmap.isNull())
        thumbnail_ = bitmap;
}

void TFrameItemPrints::ThumbnailArrived(int32_t tag) {
    // An answer for an earlier picture of the row is dropped; a smaller interim picture is replaced.
    if (tag != thumbnailTag_ || thumbnailFailed_)
        return;
    const std::string file = PictureFile();
    // The tag rises on painting or reloading, so a photo exchanged since the last paint still
    // passes the tag test; comparing the names catches it.
    if (file.empty() || file != thumbnailFile_)
        return;
    const int32_t size = std::max(ThumbPaintBox->width() - 2, ThumbPaintBox->height() - 2);
    // The decode has just ended: the picture is at hand now, or it cannot be read (no second request).
    QImage bitmap = GetPictureSource()->GetBitmapSync(file, size);
    // Told it is there and still nothing: the picture cannot be read.
    if (!bitmap.isNull())
        thumbnail_ = bitmap;
    else if (thumbnail_.isNull())
        thumbnailFailed_ = true;
    ThumbPaintBox->update();
}

void TFrameItemPrints::PaintThumbnail(QPainter& painter) {
    RequestThumbnail();
    const QRect box = ThumbPaintBox->rect();
    if (!thumbnail_.isNull() && thumbnail_.width() > 0 && thumbnail_.height() > 0) {
        const double bw = thumbnail_.width(), bh = thumbnail_.height();
        const double w = box.width(), h = box.height();
        QRect target = box.adjusted(1, 1, -1, -1);
        // Fits the picture into the box with its proportions kept. In a box of 121 by 103 a 300 by
        // 200 picture is wider than the box: it would be 80.7 high, so 11 pixels go above and
        // below, leaving 119 by 79. A 200 by 300 picture loses 26 pixels left and right instead.
        if (bw / bh > w / h) {
            const int offset = static_cast<int>(std::nearbyint((h - bh / bw * w) / 2));
            target.adjust(0, offset, 0, -offset);
        } else {
            const int offset = static_cast<int>(std::nearbyint((w - bw / bh * h) / 2));
            target.adjust(offset, 0, -offset, 0);
        }
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, thumbnail_);
    } else {
        // The placeholder while the picture is on its way, or for one that cannot be read.
        painter.fillRect(box.adjusted(1, 1, -1, -1), QColor(0xEE, 0xEA, 0xE6));
        painter.setPen(QColor(0xB0, 0xA8, 0xA0));
        // The outline reaches one pixel beyond the rectangle's width and height, so it is made one
        // smaller to stay within the filled area.
        painter.drawRect(box.adjusted(1, 1, -2, -2));
        if (thumbnailFailed_) {
            painter.drawLine(box.topLeft() + QPoint(8, 8), box.bottomRight() - QPoint(8, 8));
            painter.drawLine(QPoint(box.right() - 8, box.top() + 8), QPoint(box.left() + 8, box.bottom() - 8));
        }
    }
    if (PrintsScreenServices().SettingBool("item_print_draw_thumb_border", false)) {
        // White unless the setting is a plain decimal number of up to nine digits; a sign or hex
        // letters leave it white. The low byte is red, so 255 gives pure red.
        int32_t colour = 0xFFFFFF;
        const std::string text = PrintsScreenServices().Setting("item_print_thumb_border_color");
        if (int32_t value = 0; !text.empty() && DigitsValue(text, value))
            colour = value;
        // Class library colours keep blue in the high byte.
        painter.setPen(QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box.adjusted(0, 0, -1, -1));
    }
}

// True means the key is to be swallowed. Shortcuts and control keys pass, so that copying, moving
// and deleting still work.
bool RefusedQuantityKey(const QLineEdit& edit, const QKeyEvent& event) {
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = event.text();
    // Cursor keys, Delete, Backspace, Enter and the like.
    if (text.isEmpty() || text.at(0).unicode() < 0x20)
        return false;
    char16_t key = text.at(0).unicode();
    FilterDigitKey(key);
    if (key == 0)
        return true;
    const int current = edit.text().size() - edit.selectedText().size();
    LimitKeyToLength(key, kQuantityDigits, current);
    return key == 0;
}

// Tells a digit too many from a key that is no digit: the first is answered with a message, the
// second is swallowed silently by RefusedQuantityKey.
bool QuantityKeyTooLong(const QLineEdit& edit, const QKeyEvent& event) {
    const int kept = int(edit.text().size() - edit.selectedText().size());
    // Tested before the modifiers, because Ctrl+V would otherwise leave as a shortcut. With "12"
    // in the edit and "34" on the clipboard the result would have four digits and is refused.
    if (event.matches(QKeySequence::Paste)) {
        const QClipboard* clipboard = QGuiApplication::clipboard();
        const QString pasted = clipboard ? clipboard->text().trimmed() : QString();
        return kept + pasted.size() > kQuantityDigits;
    }
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = event.text();
    // "123" with nothing selected keeps three digits, so a fourth is too many; with one digit
    // selected two are kept and the key passes.
    return text.size() == 1 && text.at(0).isDigit() && kept >= kQuantityDigits;
}

void TellQuantityBound(QLineEdit* edit) {
    // One word however many keys came meanwhile; the box is shown outside the key's event.
    // The word waits for the edit it was typed into: when that edit goes first (its row or
    // screen closed), the call goes with it, and so does the wait, so that a later fourth
    // digit is told again.
    static QPointer<QLineEdit> pending;
    if (pending || !edit)
        return;
    pending = edit;
    QTimer::singleShot(0, edit, [] {
        TPrintsScreenServices& services = PrintsScreenServices();
        const std::string text = FillPlaceholders(
            ResString(414121, "Je Bild und Format können Sie höchstens %d Abzüge bestellen."), {std::to_string(kMaxQuantity)});
        // Runs from the event loop, outside Guard and the event filter, so it has to catch for
        // itself.
        try {
            services.ShowMessageBox(services.Title(), text, 0, 2, {TAppMsgDlgBtn::bOK}, 340, 250);
        } catch (const std::exception& e) {
            WriteReport(std::string(Unit) + "TellQuantityBound: " + e.what());
        }
        // Cleared after the box has closed, so that keys typed while it is open do not line up
        // another one.
        pending = nullptr;
    });
}

// True keeps the event from the control. The quantity edit's keys, the wheel over the format box
// and clicks beside the controls are handled here.
bool TFrameItemPrints::eventFilter(QObject* watched, QEvent* event) {
    try {
        if (watched == QuantityEdit) {
            if (event->type() == QEvent::KeyPress) {
                const auto& key = *static_cast<QKeyEvent*>(event);
                // Has to come before RefusedQuantityKey, which would swallow the fourth digit
                // without a word.
                if (QuantityKeyTooLong(*QuantityEdit, key)) {
                    TellQuantityBound(QuantityEdit);
                    return true;
                }
                return RefusedQuantityKey(*QuantityEdit, key);
            }
            // The edit still gets the event afterwards, as it needs it for its own focus handling.
            if (event->type() == QEvent::FocusOut)
                Guard("QuantityEditExit", [&] { QuantityEditExit(); });
            return false;
        }
        if (watched == FormatCombo) {
            // Left to the list around the row, which scrolls with it.
            if (event->type() == QEvent::Wheel && !FormatCombo->hasFocus()) {
                // Both steps are needed: true keeps the wheel from changing the format, and
                // ignoring the event lets Qt offer it to the parent widgets.
                event->ignore();
                return true;
            }
            return false;
        }
        if (event->type() == QEvent::MouseButtonPress &&
            (watched == QuantityLabel || watched == FormatLabel || watched == ItemPrintPanel))
            FocusClick();
    } catch (const std::exception& e) {
        WriteReport(std::string(Unit) + "eventFilter: " + e.what());
    }
    // Reached after a caught exception too, so the event still gets its usual handling.
    return TFrame::eventFilter(watched, event);
}
