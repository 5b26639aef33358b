#pragma once
// What the prints screen and its order rows ask of the program: the cart, the
// catalogue, the application object's cart, file and picture services, the
// message box, the page switcher and the settings. The program's own
// implementation forwards to the application object; tests put a recording one
// in its place.
#include "core/UVOErrors.h"
#include "ordering/prints/PrintsOrder.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QWidget;
class TCart;
class TControlListView;
class TImageViewEx;
class TPhotoDef;
class TProductItem;
class TProductItemList;
class TTreeViewServer;
class TUVOSHellTreeView;

class TPrintsScreenServices {
public:
    virtual ~TPrintsScreenServices() = default;

    virtual TCart* Cart();
    virtual TProductItemList* Catalogue();
    // A value of the settings list ("" when absent) and of the registry configuration.
    virtual std::string Setting(const std::string& name);
    virtual bool SettingBool(const std::string& name, bool defaultValue);
    virtual std::string RegistryValue(const std::string& name);
    virtual bool RegistryBool(const std::string& name);
    virtual int32_t RegistryInt(const std::string& name);

    // The cart-changed callback of the application object (one at a time; empty clears it).
    virtual void SetCartChangedCallback(std::function<void()> callback);
    // Marks the cart modified, runs the cart-changed callback, recalculates the prices.
    virtual void CartChanged();
    virtual void UpdateCartPrices();
    // Rebuilds the order list of the group with the row routine when the cart
    // changed since the last build or another group is shown; true when it
    // rebuilt and found an item of the group. quiet: no progress display.
    virtual bool BuildOrderList(TControlListView* box, TProductItem* group, bool quiet, const TAddRowProc& addRow,
                                QWidget* screen);
    // True when the order may go on (no price-advantage hint to show first).
    virtual bool CheckUpselling();
    virtual void SaveCartAs();
    virtual void OpenCart();
    virtual int64_t SaveCartSilently();
    virtual bool QuerySaveCartOnLeave();
    virtual std::string IndexPrintText();
    virtual void SetIndexPrintText(const std::string& text);
    // The whole text of a resource file; raises when it is missing.
    virtual std::string LoadResourceText(const std::string& name);

    virtual std::string Title();
    virtual int ShowMessageBox(const std::string& title, const std::string& text, uint8_t textMode, uint8_t kind,
                               const std::vector<TAppMsgDlgBtn>& buttons, int32_t width, int32_t height);
    virtual void Navigate(int32_t pageId, const std::string& argument);

    // Pictures: the file-type switch, the shared folder tree, the preview.
    virtual void ApplyExtTypes(TImageViewEx* view, bool refresh);
    // The zoom slider shows unless the settings switch it off.
    virtual void ApplyZoomSliderSetting(QWidget* slider);
    virtual void AttachFolderTree(TUVOSHellTreeView* tree, bool restoreRoot);
    virtual TTreeViewServer* TreeViewServer();
    virtual void PreviewFromView(QWidget* sender, QWidget* view);
    virtual void UpdatePreviewFromView(QWidget* sender, QWidget* view);
    virtual void ClosePicturePreview();

    // The quality level of a picture for a print of that size in millimetres (0 best).
    virtual int32_t GetPictureQuality(int64_t printWidth, int64_t printHeight, double scale, int32_t pictureWidth,
                                      int32_t pictureHeight, int32_t levels);
    // The picture editor on the print's picture; true after OK.
    virtual bool EditPhotoDefPicture(TPhotoDef* photo, int32_t undoLevels, uint8_t pages, int32_t startPage);
    // A price with currency as plain text.
    virtual std::string FormatPrice(float value);
    virtual bool CheckMaxQuantity(int32_t& quantity, TProductItem* product, bool addOne, bool quiet, int32_t resetTo);
};

// The services of the prints screens; the program's own until others are set (null goes back to them).
void SetPrintsScreenServices(TPrintsScreenServices* services);
TPrintsScreenServices& PrintsScreenServices();
