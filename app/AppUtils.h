#pragma once
// Small routines that many screens share, and the start guard's lock.
#include "core/UVOErrors.h"
#include "platform/base/Types.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The start guard's instance lock, held until the process ends. False when
// another process of the same program file name holds it.
bool TakeStartGuardMutex(const std::string& name);
void ReleaseStartGuardMutex();

class QWidget;
class QDialog;
class QComboBox;
class TFrame;
class TProductItem;
class TProductItemList;

// The stack of modal windows: every modal window of the program is shown through it,
// so that a window that comes up later can find the one it must stay below.
void PushModalForm(QWidget* form);
void PopModalForm();
QWidget* TopModalForm();  // nullptr when the stack is empty
// True when no modal window is up; otherwise, with bringToFront, raises and enables the topmost.
bool NoModalFormUp(bool bringToFront);
bool ModalFormUp();
// The main window's message box with the application title and a plain text; 0 without one.
int ShowAppMessageBox(const std::string& text, uint8_t kind, const std::vector<TAppMsgDlgBtn>& buttons,
                      int32_t width, int32_t height);
// Push, show modally, pop, then post 0x465 to the main window (a pending device import may run).
int ShowModalForm(QDialog* form);
// Every dialog up (boxes, the tour, the program's own dialogs) ends as cancelled; the loops
// that show them return once the caller is done.
void CancelOpenDialogs();

// Enabled on the control (with includeSelf) and on its children; with recursive,
// a child that holds controls passes it on instead (itself only with includeSelf).
void EnableChildControls(QWidget* control, bool enabled, bool includeSelf, bool recursive);

// Opens the address with the desktop's handler. Only http, https and mailto
// addresses go there (any case); any other is refused with a report line. False
// for an empty or refused address and when the handler cannot start.
bool OpenURL(const std::string& url, platform::WindowHandle ownerWindow = 0);
// True for an address of the schemes OpenURL passes on.
bool IsDesktopAddress(const std::string& url);
// What hands an address to the desktop (true when it started); empty: xdg-open.
using TDesktopOpener = std::function<bool(const std::string& url)>;
void SetDesktopOpener(TDesktopOpener opener);

// A control with this Tag survives FreeChildControls.
inline constexpr int32_t KeepTag = 654321;

// The Tag every control carries (0 until set).
int32_t GetControlTag(const QWidget* control);
void SetControlTag(QWidget* control, int32_t tag);

// The widget that holds a box's rows: a scroll area's content, else the box itself.
QWidget* RowContainer(QWidget* box);

// Frees the child controls from the last down to fromIndex, except those tagged KeepTag.
void FreeChildControls(QWidget* parent, int fromIndex);
// Places row below the lowest control of the box (belowLowest) or right after
// the row appended last, parents it to the box, shows it and realigns the box.
void AppendToScrollBox(QWidget* box, QWidget* row, bool belowLowest);
// The row appended last by AppendToScrollBox; nullptr once it is gone.
QWidget* LastAppendedRow();
// A row screen made for a list: kept by its owner, named "Frame" + its handle, docked at the top.
void InitRowFrame(TFrame* frame);
// A copy of the template in parent, index rows of step pixels below it, tagged with the index.
// Raises an Exception for a control that cannot be copied.
QWidget* CloneControlAt(const QWidget* templ, QWidget* parent, int index, int step);
// The screens and panels among the box's rows take colorA and colorB in turn.
void ColorRowsAlternately(QWidget* box, int32_t colorA, int32_t colorB);  // class library colours
// The first screen among the control and its parents; nullptr when none.
TFrame* FindParentFrame(QWidget* control);

class TThumbView;
class TImageViewEx;
class TModCustomShellTreeView;
// The picture view a control is: exactly one of the three is set when it is
// one of them (the folder thumbnail list is not part of this program yet, so
// folderList stays null).
void SplitPictureViewControl(QWidget* control, TThumbView*& thumbView, TImageViewEx*& imageView,
                             QWidget*& folderList);
// The thumbnail list shows the folder selected in the shell tree ("Desktop"
// meaning the user's desktop folder), with the extra picture types or not.
void SyncThumbViewWithTree(TModCustomShellTreeView* shellTree, TThumbView* thumbView, bool extTypes);
// The current year and the next "cc_years" years; the first is selected.
void FillCardYearCombo(QComboBox* comboBox);
class TXVZoomSlider;
// The program's standard look of a picture grid: its frames, two columns (three with
// mode 1), spacing, hints, automatic dragging and smooth scroll bars; the zoom slider
// (when given) drives it. A skinned view takes its look from its style instead and
// stays as it is.
void SetupImageView(TImageViewEx* view, TXVZoomSlider* zoomSlider, int mode);

// Text-field prefixes of ExpandTextFields, by kind 1, 2, 3.
inline constexpr std::string_view TextFieldPrefixes[] = {"[lang]", "[price]", "[file]"};
inline constexpr int TextFieldLang = 1, TextFieldPrice = 2, TextFieldFile = 3;

// The product text of a key; empty when missing. GetProductText (settings) gives the key instead.
void GetProductTextRaw(const std::string& key, std::string& text);
// Replaces the braced fields of a text: "{[lang]key}" by the product text, "{[price]id}"
// by the product's price, "{[file]path}" by the path with its placeholder expanded;
// a field without prefix is of defaultKind (0: left alone). A "{" without "}" ends it.
void ExpandTextFields(const std::string& text, int defaultKind, std::string& result);

// Key filters of edit fields; a dropped key becomes 0.
void FilterDigitKey(char16_t& key);
void LimitKeyToLength(char16_t& key, int maxLength, int currentLength);

// "InfoWndWidth=" and "InfoWndHeight=" of an information text, each up to the
// next blank; 500 and 440 when missing or not a number.
void ParseInfoWindowSize(const std::string& text, int& width, int& height);

// A text from a data file made into one file-name part: no folder separators,
// no control characters, never "", "." or "..".
std::string SafeFileNamePart(std::string_view text);

// The user's local application data folder + the application title + "/AutoSave/",
// created with its missing parents.
void GetAutoSaveFolder(std::string& folder);
std::string GetAutoSaveFolderFor(const std::string& title);

// The text after every price shown with a currency (the setting "price_info_star").
void SetPriceInfoText(const std::string& text);
const std::string& GetPriceInfoText();

// A price as text: "" when "show_prices" is exactly "0"; two decimals with the
// locale's decimal separator; with the currency (before or after the value, or as
// HTML) followed by the price-info text.
void FormatPrice(bool withCurrency, bool html, std::string& text, float value);
// An amount with two decimals and the decimal separator prices are shown with ("23,88").
std::string AmountText(double value);
// A printf pattern whose "%.2f" amounts take AmountText: each becomes "%s" for it.
std::string WithAmountTexts(std::string pattern);

// The catalogue the routines look products up in (the application object's);
// nullptr until one is loaded.
void SetProductCatalogue(TProductItemList* catalogue);
TProductItemList* ProductCatalogue();

// The order interface's price list of a product (base price, then one per
// discount level). Until one is installed every price list fails.
using TPriceListSource = std::function<void(const TProductItem* product, std::vector<float>& prices)>;
void SetPriceListSource(TPriceListSource source);
// The product's base price without currency; "???" when the product is missing or has no price.
void GetProductPriceText(const std::string& productId, std::string& text);

// What the quantity rules ask of the cart: refresh the catalogue's per-product
// totals, and the cart's total quantity. Without a cart the totals stand as they
// are and the total quantity is 0.
struct TCartCounts {
    std::function<void()> UpdateProductTotals;
    std::function<int32_t()> GetTotalQuantity;
};
void SetCartCounts(TCartCounts counts);

// Holds quantity to the product's maximum order count (shows why unless quiet);
// resetTo other than 0 replaces a quantity that is too high. True when quantity is unchanged.
bool CheckMaxQuantity(int32_t& quantity, TProductItem* product, bool addOne, bool quiet, int32_t resetTo);
// 1 when one more of the product (the current product order's) may be added; 0 after the message.
int32_t CanAddOneMore(TProductItem* product);
// Whether the cart holds as many products as the product's group allows.
bool IsMaxProductsReached(const TProductItem* product);
// "save_image_in_online_album" is "DefaultOn" (any case).
bool IsSaveInAlbumDefault();

// The product tree: the topmost ancestor, its id, and the id of the ancestor
// right below the top (the product group; a top item gives its own).
TProductItem* GetRootProductItem(TProductItem* product);
void GetRootProductId(TProductItem* product, std::string& id);
void GetProductGroupId(TProductItem* product, std::string& id);
class TCartItemData;
// The item's group id becomes the id of the product's topmost ancestor ("" without a product).
void SetGroupIdFromRoot(TCartItemData& item, TProductItem* product);

// The connection test: "connection_check_url", then the host of "homeurl".
bool TestInternetConnection();
// Tests until it decides: success true; a failure behind the proxy is shown (45)
// and false; otherwise the user is asked to retry (46) and Cancel gives false.
bool CheckInternetConnection();
// A pickup-store search text is a zip code (starts with a digit) or a place name
// (starts with a letter); only when the connection check succeeds. Raises an
// Exception "Der eingegebene Text ist ungültig." for anything else.
void ParseStoreSearchText(const std::string& text, std::string& zip, std::string& city);

// The user's documents folder with a trailing "/" (where the temporary cart file goes).
std::string DocumentsFolder();

int YearOf(int64_t unixSeconds);

// Boxes for values kept as objects of string lists.
class TStringObject {
public:
    explicit TStringObject(std::string text) : Text(std::move(text)) {}
    std::string Text;
};

class TIntegerObject {
public:
    explicit TIntegerObject(int32_t value) : Value(value) {}
    int32_t Value;
};

// Dialogs that host a frame, and forms made once and kept.
class TDialogForm;
class TFrame;
#include <QPointer>
#include <functional>

// The dialog form and the frame of a frame dialog; the frame factory gets the form as owner.
using TDialogFormClass = std::function<TDialogForm*()>;
using TDialogFrameClass = std::function<TFrame*(QWidget* owner)>;
struct TFrameDialogResult {
    int ModalResult = 0;           // modal: the result; the form is freed
    TDialogForm* Form = nullptr;   // not modal: the form, shown
};
// Makes the form and the frame in it (the frame's form configuration with its size), sizes
// the form to the frame and tells the frame it is shown (0x465); modal: shows it through the
// modal-window stack and frees it.
TFrameDialogResult ShowFrameDialog(const TDialogFormClass& formClass, const TDialogFrameClass& frameClass,
                                   bool modal, bool sizeable);
template <class FormClass, class FrameClass>
TFrameDialogResult ShowFrameDialog(bool modal, bool sizeable) {
    return ShowFrameDialog([] { return new FormClass(); }, [](QWidget* owner) { return new FrameClass(owner); },
                           modal, sizeable);
}

// When form is empty: makes it (no owner) and, for a window, applies its form
// configuration with position and size.
QWidget* CreateFormOnce(QPointer<QWidget>& form, const std::function<QWidget*()>& formClass);
template <class FormClass>
FormClass* CreateFormOnce(QPointer<FormClass>& form) {
    if (!form) {
        QPointer<QWidget> made;
        CreateFormOnce(made, [] { return new FormClass(); });
        form = static_cast<FormClass*>(made.data());
    }
    return form.data();
}

// Order page rows
class TXVPanel;
// A copy of the panel in the panel's parent, placed out of sight (top 10000) until the
// caller places it, with a copy of each child control, in child order, and its Tag.
// Raises an Exception for a control that cannot be copied.
QWidget* ClonePanel(const TXVPanel* panel);
