#pragma once
// One row of the prints screen's order list: the thumbnail of one print's
// picture with the quantity and format of its first quantity line, buttons to
// delete the print, to add a further format of the picture and to step the
// quantity, and the crop and quality warnings. A click on the thumbnail opens
// the picture editor.
//
// The row names its print by the cart item's id and looks it up in the cart
// whenever it uses it, so a print that left the cart (a cleared cart, a cart
// opened from a file) leaves the row inert instead of dangling.
#include "app/Navigation.h"
#include "ordering/prints/PrintsOrder.h"

#include <QImage>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <string>

class QKeyEvent;
class QLineEdit;
class TCartItemData;
class TXVButton;
class TXVLabel;
class TXVPanel;

// A row changed: wParam and lParam each carry a change code (below 0: none).
inline constexpr uint32_t WM_PrintRowChanged = 0x47D;  // 1149
// The row asks its screen to refresh the fields of every row.
inline constexpr uint32_t WM_RefreshPrintRows = 0x46F;  // 1135

// The keys a quantity edit refuses: characters other than digits, and a digit
// past three (the selected text does not count, so typing over it replaces it).
// Shortcuts (select all, copy, paste, undo) and editing keys are the edit's own.
bool RefusedQuantityKey(const QLineEdit& edit, const QKeyEvent& event);
// A key that would give the quantity more digits than the edit takes: a digit typed
// into a full edit, or a paste that would not fit (the edit would cut it to a number
// nobody typed). It is refused, and the customer told with TellQuantityBound.
bool QuantityKeyTooLong(const QLineEdit& edit, const QKeyEvent& event);
// Tells, once the key's event has run, how many prints a line takes at most.
void TellQuantityBound(QLineEdit* edit);

class TFrameItemPrints : public TFrame {
public:
    static constexpr int DesignWidth = 203, DesignHeight = 115;

    TFrameItemPrints(QWidget* owner, TCartItemData* item);
    ~TFrameItemPrints() override;

    // The print shown; null once it has left the cart.
    TCartItemData* Item() const;
    int64_t ItemId() const { return itemId_; }
    // The picture file of the print ("" when it has none).
    std::string PictureFile() const;

    // -2 repaint and quality warning, 0 full refresh, 4 quality warning; others nothing.
    void ItemChanged(int code);
    // The fields from line 0 of the print.
    void UpdateFields();
    // The thumbnail's hint, with the price steps when "printcart_show_extended_hint" is on.
    void UpdateHint();
    void UpdateQualityWarning();
    void UpdateCropWarning();
    void UpdateDamagedWarning();
    void UpdateUpDownButtons();

    // Event handlers.
    void FocusClick();
    void UpdateData(QWidget* control);
    // Key filter of the quantity edit: key becomes 0 when refused.
    void QuantityEditKeyPress(char16_t& key);
    void QuantityEditExit();
    void UpDownButtonClick(TXVButton* sender);
    void AddFormatButtonClick();
    void EditClick();
    void CutClick();
    void DeleteButtonClick();

    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    // The thumbnail as drawn now: null while it is on its way or when the picture cannot be read.
    const QImage& Thumbnail() const { return thumbnail_; }
    bool ThumbnailFailed() const { return thumbnailFailed_; }
    // Asks for the thumbnail again (after an edit); the placeholder shows meanwhile.
    void ReloadThumbnail();

    TXVPanel* ItemPrintPanel = nullptr;
    QWidget* ThumbPaintBox = nullptr;
    TXVLabel* QuantityLabel = nullptr;
    TXVLabel* FormatLabel = nullptr;
    TXVEdit* QuantityEdit = nullptr;
    TXVComboBox* FormatCombo = nullptr;
    TXVButton* IncreaseButton = nullptr;
    TXVButton* DecreaseButton = nullptr;
    TXVButton* AddFormatButton = nullptr;
    TXVButton* DeleteButton = nullptr;
    TXVButton* FormatWarningButton = nullptr;
    TXVButton* QualityWarningButton = nullptr;
    // Shown for a picture file that is cut off or broken; a click tells what that means.
    TXVButton* DamagedWarningButton = nullptr;
    TPrintRowControls RowControls;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class TThumbRequester;
    friend class TThumbRequester;
    friend class TThumbPaintBox;
    void PaintThumbnail(QPainter& painter);
    void ThumbnailArrived(int32_t tag);
    void RequestThumbnail();
    TPhotoDef* Photo() const;

    int64_t itemId_ = 0;
    QImage thumbnail_;
    bool thumbnailFailed_ = false;
    bool thumbnailAsked_ = false;
    int32_t thumbnailTag_ = 0;
    std::string thumbnailFile_;
    std::shared_ptr<TThumbRequester> requester_;
};
