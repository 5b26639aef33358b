/*
 * Lets tests drive the prints screen and the prints routines against a real cart and a loaded
 * sample catalogue, with one object answering both service interfaces. That object keeps its
 * answers in public fields a test can set beforehand, and logs boxes, pages, notices, list builds
 * and picture edits for checking afterwards. The fixture registers it globally before a screen
 * exists and puts the prints group into the shared order globals, which item creation reads. Items
 * then go into the cart, the screen is activated, and its calls come back to the same object.
 * Teardown runs in the opposite direction: screen, pending events, cart, registrations, object.
 */
#pragma once
// The prints screen on a real cart and the sample catalogue, with the
// application object's part recorded: what the screen and its rows ask of the
// program (order list, prices, messages, pages, the picture editor) and what
// the prints routines ask (new print items, the quantity rule).
#include "app/AppUtils.h"
#include "ordering/cart/Cart.h"
#include "ordering/cart/CartItems.h"
#include "ordering/cart/OrderGlobals.h"
#include "ordering/prints/PrintsOrder.h"
#include "ordering/screens/prints/FrameItemPrints.h"
#include "ordering/screens/prints/FrameSetupPrints.h"
#include "ordering/screens/prints/PrintsScreenServices.h"
#include "photobook/ProductDef.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/messages/Messages.h"
#include "tests/common/TestSupport.h"
#include "tests/ordering/CartTestSupport.h"
#include "ui/ControlListView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace printstest {

namespace fs = std::filesystem;

// Deferred deletes are sent explicitly because processEvents does not deliver them when no event
// loop is running. Several rounds are needed since a pending call run at the end of one round can
// post events or deletions that only the next round picks up.
inline void Pump(int rounds = 3) {
    for (int i = 0; i < rounds; ++i) {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
        platform::messages::ProcessPendingCalls();
    }
}

// A JPEG of the given size with a light pattern, in the test's temporary folder.
inline std::string Picture(const std::string& name, int width, int height, QColor colour = QColor(90, 130, 190)) {
    // The path depends on the name alone, so a second picture with the same name goes to the same
    // file.
    const fs::path file = testsupport::TempFolder() / "Bilder" / name;
    fs::create_directories(file.parent_path());
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(colour);
    QPainter painter(&image);
    painter.fillRect(width / 4, height / 4, width / 2, height / 2, QColor(240, 210, 90));
    // The painter has to let go of the image before it is encoded.
    painter.end();
    // A failed save marks the test as failed but does not stop it; the path is returned either
    // way.
    EXPECT_TRUE(platform::graphics::SaveJpeg(image, file.string(), 85));
    return file.string();
}

struct TBox {
    std::string Title, Text;
    uint8_t TextMode = 0, Kind = 0;
    int32_t Width = 0, Height = 0;
};

// One entry per BuildOrderList call, including calls that left the list as it was; those have
// Rebuilt false.
struct TBuild {
    bool Quiet = false;
    bool Rebuilt = false;
};

// Both service sides of the program, recorded, on a real cart.
class FakeApp : public TPrintsScreenServices, public TPrintsAppServices {
public:
    // The cart gets a function that looks up the catalogue on each call, not a fixed pointer. The
    // initialisers run in member order, so the catalogue is loaded before the cart is built.
    FakeApp() : catalogue(carttest::LoadSampleCatalogue()), cart([this] { return catalogue.get(); }, 1) {}

    TProductItem* Find(const std::string& id) { return carttest::Find(*catalogue, id); }

    // ---- shared
    TCart* Cart() override { return &cart; }
    // The screen's callback runs before the prices are refreshed, so during it new lines do not
    // yet carry unitPrice. Prices are refreshed even when no callback is set.
    void CartChanged() override {
        ++cartChanged;
        if (onCartChanged)
            onCartChanged();
        UpdateCartPrices();
    }
    std::string Setting(const std::string& name) override {
        const auto it = settings.find(name);
        return it == settings.end() ? std::string() : it->second;
    }
    // Returns true only if the quantity was left alone. With maxQuantity 999, 1200 becomes 999 and
    // returns false, 0 becomes 1 and returns false, and 5 stays and returns true. Quiet suppresses
    // the recorded box, not the correction; raising 0 to 1 records no box at all.
    bool CheckMaxQuantity(int32_t& quantity, TProductItem*, bool, bool quiet, int32_t) override {
        const int32_t passed = quantity;
        if (quantity > maxQuantity) {
            if (!quiet)
                boxes.push_back({"", "max", 0, 0, 0, 0});
            quantity = maxQuantity;
        } else if (quantity == 0) {
            quantity = 1;
        }
        return quantity == passed;
    }

    // ---- the prints routines
    bool InitPrintItem(std::unique_ptr<TPrintCartItemData>& item, const std::string& fileName, const std::string&,
                       bool addToCart) override {
        // Read from the order globals, so PrintsProduct must be set first. The check comes before
        // any change to the item.
        TProductItem* group = PrintOrderInfos().PrintsProduct;
        if (!group)
            throw Exception("No print article found");
        item->SetProductItem(group->GetDefaultLeaf());
        item->Lines[0].Quantity = 1;
        item->GetPictureDef()->Photo->SetPhoto({fileName, fileName, false, "", paOutsideDefault});
        // After this the caller's pointer is empty and the cart owns the item. A caller that still
        // needs it must take the raw pointer beforehand, as AddPrints does.
        if (addToCart)
            cart.AddItem(std::move(item));
        return true;
    }
    void SelectFormatItem(int lineIndex, TXVComboBox& combo, TCartItemData& item) override {
        const TProductItem* product = item.Lines[size_t(lineIndex)].Product;
        // Stays at -1 when neither the product nor one of its ancestors is in the list. A row
        // matches if its product is the line's product or any parent of it, so a leaf below a
        // listed format selects that format. If several rows match, the last one wins.
        combo.setCurrentIndex(-1);
        for (int i = 0; i < combo.count(); ++i)
            for (const TProductItem* p = product; p; p = p->Parent)
                if (FormatComboProduct(combo, i) == p)
                    combo.setCurrentIndex(i);
    }
    void ShowWarning(const std::string& title, const std::string& text, int32_t width, int32_t height) override {
        boxes.push_back({title, text, 0, 1, width, height});
    }
    bool CancelRequested() override { return cancel; }
    void SetCancelRequested(bool value) override { cancel = value; }
    void CancelAddPrints() override { cancel = true; }
    // Only code and text are kept; the callback passed in is not run.
    void NotifyApp(uint8_t code, const std::string& text, float, const std::function<void()>&) override {
        notices.push_back({code, text});
    }
    void ProcessMessages() override {}
    bool CheckLowMemory(const TUVOError&) override { return false; }

    // ---- the screen
    TProductItemList* Catalogue() override { return catalogue.get(); }
    // The default counts only when the name is missing. A stored value other than exactly "true",
    // such as "1", gives false.
    bool SettingBool(const std::string& name, bool defaultValue) override {
        const auto it = settings.find(name);
        return it == settings.end() ? defaultValue : it->second == "true";
    }
    // Looking up a missing name adds an empty entry to the map. The two readers below therefore
    // give false and 0 for it.
    std::string RegistryValue(const std::string& name) override { return registry[name]; }
    bool RegistryBool(const std::string& name) override { return registry[name] == "-1"; }
    int32_t RegistryInt(const std::string& name) override { return std::atoi(registry[name].c_str()); }
    void SetCartChangedCallback(std::function<void()> callback) override { onCartChanged = std::move(callback); }
    // Sets one price on every line of every item and does not call onCartChanged, so CartChanged
    // can use it without looping.
    void UpdateCartPrices() override {
        ++priceUpdates;
        for (const auto& item : cart)
            for (TCartItemLine& line : item->Lines)
                line.UnitPrice = unitPrice;
    }
    // The application object's rule: a rebuild only when the cart or the group changed.
    bool BuildOrderList(TControlListView* box, TProductItem* group, bool quiet, const TAddRowProc& addRow,
                        QWidget* screen) override {
        // The ids are compared in cart order, so adding, removing or reordering items forces a
        // rebuild, while a changed quantity or price does not.
        std::vector<int64_t> ids;
        for (const auto& item : cart)
            ids.push_back(item->GetItemId());
        TBuild build{quiet, false};
        if (builtOnce && ids == builtIds && group == builtGroup) {
            builds.push_back(build);
            return false;
        }
        build.Rebuilt = true;
        builds.push_back(build);
        // The old rows go before new ones are added, otherwise the list would show both.
        FreeChildControls(box, 0);
        // Counts the whole cart, not just this group: five items give no progress notices, six do
        // unless quiet is set.
        const bool progress = !quiet && cart.GetCount() > 5;
        if (progress)
            notices.push_back({4, "Laden der Produkte aus dem Warenkorb."});
        bool found = false, first = true;
        for (const auto& item : cart) {
            if (item->GetProductItem()->Root != group)
                continue;
            found = true;
            QWidget* row = nullptr;
            // The first flag is true only for the first row of this group, even if items of other
            // groups precede it in the cart.
            addRow(screen, 0, item.get(), row, first, false);
            first = false;
        }
        if (progress)
            notices.push_back({1, ""});
        // Needed besides ids and group, because an empty cart with a null group would otherwise
        // match the initial state and the first build would be skipped.
        builtOnce = true;
        builtIds = ids;
        builtGroup = group;
        return found;
    }
    bool CheckUpselling() override { return upselling; }
    void SaveCartAs() override { ++saves; }
    void OpenCart() override {
        ++opens;
        if (onOpen)
            onOpen();
    }
    // Returns the running count, so successive calls give 1, 2, 3.
    int64_t SaveCartSilently() override { return ++silentSaves; }
    bool QuerySaveCartOnLeave() override { return mayLeave; }
    std::string IndexPrintText() override { return indexText; }
    void SetIndexPrintText(const std::string& text) override { indexText = text; }
    std::string LoadResourceText(const std::string& name) override { return "<p>" + name + "</p>"; }
    std::string Title() override { return "Albaro"; }
    int ShowMessageBox(const std::string& title, const std::string& text, uint8_t textMode, uint8_t kind,
                       const std::vector<TAppMsgDlgBtn>&, int32_t width, int32_t height) override {
        boxes.push_back({title, text, textMode, kind, width, height});
        return 1;
    }
    // Records the page as "12", or as "12 abc" when there is an argument.
    void Navigate(int32_t pageId, const std::string& argument) override {
        pages.push_back(std::to_string(pageId) + (argument.empty() ? "" : " " + argument));
    }
    void ApplyExtTypes(TImageViewEx*, bool) override {}
    void AttachFolderTree(TUVOSHellTreeView*, bool) override { ++treeAttached; }
    TTreeViewServer* TreeViewServer() override { return nullptr; }
    void PreviewFromView(QWidget*, QWidget*) override {}
    void UpdatePreviewFromView(QWidget*, QWidget*) override {}
    void ClosePicturePreview() override {}
    // Looks only at the width; a width not in the map gives level 0.
    int32_t GetPictureQuality(int64_t, int64_t, double, int32_t width, int32_t, int32_t) override {
        const auto it = quality.find(width);
        return it == quality.end() ? 0 : it->second;
    }
    // Opens nothing: the call is recorded, with an empty file name for a null photo, and
    // editResult decides whether it counts as edited.
    bool EditPhotoDefPicture(TPhotoDef* photo, int32_t, uint8_t pages, int32_t startPage) override {
        edits.push_back({photo ? photo->FileName : "", pages, startPage});
        return editResult;
    }
    std::string FormatPrice(float value) override {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f €", value);
        return text;
    }

    struct TEdit {
        std::string File;
        uint8_t Pages;
        int32_t StartPage;
    };
    struct TNotice {
        uint8_t Code;
        std::string Text;
    };

    // Declared before the cart so that it is destroyed after it; cart items point to products the
    // catalogue owns.
    std::unique_ptr<TProductItemList> catalogue;
    TCart cart;
    std::map<std::string, std::string> settings;
    std::map<std::string, std::string> registry;
    std::map<int32_t, int32_t> quality;  // picture width -> level
    std::function<void()> onCartChanged;
    std::function<void()> onOpen;
    std::vector<TBox> boxes;
    std::vector<std::string> pages;
    std::vector<TBuild> builds;
    std::vector<TNotice> notices;
    std::vector<TEdit> edits;
    std::vector<int64_t> builtIds;
    const TProductItem* builtGroup = nullptr;
    std::string indexText;
    float unitPrice = 0.19f;
    int32_t maxQuantity = 999;
    int cartChanged = 0, priceUpdates = 0, saves = 0, opens = 0, treeAttached = 0;
    int64_t silentSaves = 0;
    bool builtOnce = false, upselling = true, mayLeave = true, editResult = false, cancel = false;
};

class PrintsScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = std::make_unique<FakeApp>();
        SetPrintsScreenServices(app.get());
        SetPrintsAppServices(app.get());
        TProductItem* group = app->Find("prints");
        // A raw pointer into the catalogue of app, valid only as long as app lives.
        PrintOrderInfos().PrintsProduct = group;
        PrintOrderInfos().PrintsProductId = group->GetFullId();
    }
    void TearDown() override {
        // The screen goes first, while the services it calls are still registered. Pump then runs
        // its deferred deletions and pending calls before the cart and app disappear.
        screen.reset();
        Pump();
        app->cart.Clear();
        SetPrintsAppServices(nullptr);
        SetPrintsScreenServices(nullptr);
        app.reset();
        ClearOrderGlobals();
    }

    // The screen as the page switcher shows it: made, activated (wParam mode), shown.
    TFrameSetupPrints& Screen(uintptr_t mode = 0) {
        if (!screen) {
            screen = std::make_unique<TFrameSetupPrints>();
            screen->resize(1000, 640);
        }
        // Sent on every call, so calling Screen again reactivates the existing screen with the new
        // mode instead of making another.
        screen->WndProc(WM_FrameActivate, mode, 0);
        screen->show();
        Pump();
        return *screen;
    }

    // Print items in the cart, one per picture, as the prints routines add them.
    std::vector<TCartItemData*> AddPrints(const std::vector<std::string>& files) {
        std::vector<TCartItemData*> items;
        for (const std::string& file : files) {
            auto item = std::make_unique<TPrintCartItemData>();
            // Taken before InitPrintItem moves the item into the cart. The returned pointers are
            // not owned and hold only while the items stay in the cart.
            TCartItemData* added = item.get();
            app->InitPrintItem(item, file, {}, true);
            items.push_back(added);
        }
        return items;
    }

    // The red part changes with the index and wraps at 255, so picture 6 gets 240 and picture 7
    // gets 25. Names restart at p0.jpg on each call, so a second call reuses the same paths.
    std::vector<std::string> Pictures(int n, int width = 300, int height = 200) {
        std::vector<std::string> files;
        for (int i = 0; i < n; ++i)
            files.push_back(Picture("p" + std::to_string(i) + ".jpg", width, height, QColor(40 * i % 255, 120, 180)));
        return files;
    }

    std::vector<TFrameItemPrints*> Rows() { return screen ? screen->Rows() : std::vector<TFrameItemPrints*>{}; }

    // Declared before screen, so the screen is also destroyed first if the fixture's members are
    // torn down without TearDown.
    std::unique_ptr<FakeApp> app;
    std::unique_ptr<TFrameSetupPrints> screen;
};

}  // namespace printstest
