#pragma once
// The prints order routines (unit Base_Prints_2_0, whose name the error places
// quote): picture files become print items of the cart, one item with one
// quantity line per picture (the same picture twice gives two items), and the
// controls of an order row change print items. Main thread only.
//
// What the routines need of the program on top (the cart, the print item
// preparation, the price recalculation, the message box, the progress display)
// comes through TPrintsAppServices, which the application object installs.
#include "core/UVOErrors.h"
#include "ordering/cart/Cart.h"
#include "ui/XVStdCtrls.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QWidget;
class TControlListView;
class TImageView;

// The most prints of one picture in one format a quantity field takes (three digits).
inline constexpr int32_t kMaxPrintQuantity = kMaxPrintLineQuantity;

// The changes to apply to one quantity line of a print item. The reset state
// (InitUpdateCartData) keeps everything.
struct TUpdateCartData {
    int32_t Quantity = -1;            // applied only when above 0
    TProductItem* Product = nullptr;  // the new print format; null keeps it
    uint8_t SaveInAlbum = 255;        // 0 or 1; 255 keeps it
    uint8_t Option2 = 255;            // carried, not applied
    uint8_t Option3 = 255;            // carried, not applied
    std::string Text;                 // carried, not applied
    uint8_t Flag1 = 0;
    uint8_t Flag2 = 0;
};

// Every field to its "keep" value.
void ResetUpdateCartData(TUpdateCartData& data);

// The controls of an order row the routines read and fill: the quantity edit
// (the control's "Tag" 1) and the format box (Tag 2), whose entries carry their
// product items (QVariant of TProductItem*).
struct TPrintRowControls {
    TXVEdit* QuantityEdit = nullptr;
    TXVComboBox* FormatCombo = nullptr;
};

// The product item a format box entry carries.
TProductItem* FormatComboProduct(const TXVComboBox& combo, int index);

// The screen's routine that makes the row of one cart item: Kind 1 for an item
// just added, 0 for one listed again; row gets the row made, or null.
using TAddRowProc = std::function<void(QWidget* screen, int kind, TCartItemData* item, QWidget*& row,
                                       bool isFirst, bool isLast)>;

class TPrintsAppServices {
public:
    virtual ~TPrintsAppServices() = default;

    virtual TCart* Cart() = 0;
    // Prepares a print item for the picture (group, quantity, format, album
    // flag, picture); with addToCart the cart takes the item (item is then
    // empty). Raises "No print article found" when no format results.
    virtual bool InitPrintItem(std::unique_ptr<TPrintCartItemData>& item, const std::string& fileName,
                               const std::string& subId, bool addToCart) = 0;
    virtual void InitUpdateCartData(TUpdateCartData& data) { ResetUpdateCartData(data); }
    // Marks the cart modified, tells the screen's price display, recalculates the prices.
    virtual void CartChanged() = 0;
    // Preselects the entry of the line's product, else the one of the registry's "StdFormat".
    virtual void SelectFormatItem(int lineIndex, TXVComboBox& combo, TCartItemData& item) = 0;
    // The program's quantity rule (see CheckMaxQuantity of the application).
    virtual bool CheckMaxQuantity(int32_t& quantity, TProductItem* product, bool addOne, bool quiet,
                                  int32_t resetTo) = 0;
    // A warning box with the single button OK.
    virtual void ShowWarning(const std::string& title, const std::string& text, int32_t width, int32_t height) = 0;
    // The maximum order count's message of product where the count left prints at none,
    // which have left the cart (PrintsDroppedText); by default a warning box.
    virtual void ShowPrintsDropped(TProductItem* product);

    // The cancel flag of a prints batch, and its handler: sets the flag, closes the
    // progress display and has the current screen recalculate the cart prices.
    virtual bool CancelRequested() = 0;
    virtual void SetCancelRequested(bool value) = 0;
    virtual void CancelAddPrints() = 0;

    // The progress display (codes: 0 bar, 1 close, 8 progress with Cancel).
    virtual void NotifyApp(uint8_t code, const std::string& text, float fraction, const std::function<void()>& cancel);
    // Lets pending events run during a batch; user input reaches only what
    // AcceptsBatchInput lets through.
    virtual void ProcessMessages();
    virtual bool AcceptsBatchInput(const QWidget* target) {
        (void)target;
        return false;
    }
    // A setting of the settings list ("" when absent).
    virtual std::string Setting(const std::string& name);
    // True when free memory is low (the message of error has then been shown).
    virtual bool CheckLowMemory(const TUVOError& error);
};

// "Bei %s können Sie maximal nur %d Stück bestellen." for product and its maximum, and
// that the prints beyond it have left the cart.
std::string PrintsDroppedText(const TProductItem* product);

// The application object installs its services at start-up (null: none).
void SetPrintsAppServices(TPrintsAppServices* services);
TPrintsAppServices* GetPrintsAppServices();

// The most cart items (of all kinds) the order lists take:
// "WindowsUserHandle_Limit_For_OrderScrollBox_Item_Count", default 430, at least 380.
int32_t GetPrintsItemLimit();
// True while the cart holds fewer items than the limit; otherwise shows why and gives false.
bool CanAddMorePrints();
// The quantity the maximum order count of the current prints group leaves for one
// more print (the message may appear); 0: no further print of the group.
int32_t CheckNextPrintQuantity(int32_t quantity);

// Adds every file as a print item. The list is changed in place: unreadable
// files leave it, JPEG 2000 pictures are replaced by their JPEG copies. With an
// order list the rows are added in batch mode and laid out once at the end.
// A batch that runs already takes no second one (that call adds nothing).
void AddImagesAsPrints(std::vector<std::string>& files, TControlListView* view, const TAddRowProc& addRow,
                       QWidget* screen);
// The selected pictures (all with all) of a thumbnail view, without an order list.
void AddImageViewSelectionAsPrints(const TImageView& imageView, bool all, const TAddRowProc& addRow,
                                   QWidget* screen);
// One picture as a further print (no progress, no cancel); false when nothing was added.
bool AddImageAsPrint(const std::string& fileName, const std::string& subId, const TAddRowProc& addRow,
                     QWidget* screen);
// True while AddImagesAsPrints runs.
bool AddingPrints();

// Fills the row's controls from one quantity line; failures are recorded (201) and swallowed.
void PopulateFields(TPrintRowControls& row, TCartItemData& item, int lineIndex);
// Applies the change of one row control (its "Tag": 1 quantity, 2 format) to the line.
void UpdatePrintItemFromControl(int lineIndex, QWidget* control, TCartItemData& item, TPrintRowControls& row);
// Applies the data to every line of every print item of the cart, in cart order.
void ApplyToAllPrints(const TUpdateCartData& data);
// Applies the data to one line; the result is always false.
bool ApplyUpdateToLine(TCartItemData& item, int lineIndex, const TUpdateCartData& data);

// The prints screen's data module: it holds nothing, and lives and dies with the screen.
class TPrintsBase : public QObject {
public:
    explicit TPrintsBase(QObject* owner = nullptr) : QObject(owner) {}
};
