/*
 * SetUp builds a private program folder, swaps in the catalogue below, starts the application
 * object and hooks navigation. A test calls Open, which makes the screen once and activates it,
 * then drives it with Send and Activate and reads what boxes and pages recorded. Pump runs the
 * calls and events left behind, so results are looked at only after it. Order info, navigation and
 * path placeholders are global state, which TearDown has to clear for the next test.
 */
#pragma once
// The photo-products screen over an application object on a copy of the sample
// data folder with a small catalogue of its own: a mug (at most 10), a shirt
// whose sizes branch into colours, a collage of three pictures and a text field;
// the message boxes and the pages asked for are recorded.
#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/Navigation.h"
#include "core/FileUtils.h"
#include "ordering/cart/CartItems.h"
#include "ordering/cart/OrderGlobals.h"
#include "photobook/ProductItem.h"
#include "photobook/designer/ProductDesigner.h"
#include "photobook/screens/FrameSetupProducts.h"
#include "photobook/screens/PhotobookScreens.h"
#include "platform/messages/Messages.h"
#include "tests/common/EventWaits.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace productstest {

namespace fs = std::filesystem;

// Size s carries its conf itself, while m has none and leaves it to red and blue, so both a leaf
// and a branch can be selected below the shirt. The mug's 190 x 85 picture shares its centre with
// the 200 x 95 print and leaves a margin of 5 on each side; the collage's pictures span 5 to 95,
// 105 to 195 and 205 to 295. The limit maxproducts stands on the group element.
inline const char* kCatalogue = R"(<?xml version="1.0" encoding="UTF-8"?>
<productsdef version="1.0">
  <group id="prints" dispname="Fotoabzüge" edit="prints">
    <subgroup name="Format" defchild="10x15"/>
    <product id="10x15" dispname="10x15"/>
  </group>
  <group id="products" dispname="Fotoprodukte" edit="products" maxproducts="10" file="{Data}\Info\Fotogeschenke.htm">
    <subgroup name="Produkt" defchild="mug"/>
    <product id="mug" dispname="Fototasse">
      <conf client_h_center="100" client_v_center="47.5" client_h_size="200" client_v_size="95">
        <print_def client_h_center="100" client_v_center="47.5" client_h_size="200" client_v_size="95" tag="1">
          <picture_def client_h_center="100" client_v_center="47.5" client_h_size="190" client_v_size="85"/>
        </print_def>
      </conf>
    </product>
    <product id="shirt" dispname="T-Shirt">
      <subgroup name="Größe" defchild="s"/>
      <item id="s" dispname="S">
        <conf client_h_center="50" client_v_center="50" client_h_size="100" client_v_size="100">
          <print_def client_h_center="50" client_v_center="50" client_h_size="100" client_v_size="100" tag="1">
            <picture_def client_h_center="50" client_v_center="50" client_h_size="80" client_v_size="80"/>
          </print_def>
        </conf>
      </item>
      <item id="m" dispname="M">
        <subgroup name="Farbe" defchild="red"/>
        <item id="red" dispname="Rot">
          <conf client_h_center="50" client_v_center="50" client_h_size="100" client_v_size="100">
            <print_def client_h_center="50" client_v_center="50" client_h_size="100" client_v_size="100" tag="1">
              <picture_def client_h_center="50" client_v_center="50" client_h_size="80" client_v_size="80"/>
            </print_def>
          </conf>
        </item>
        <item id="blue" dispname="Blau">
          <conf client_h_center="50" client_v_center="50" client_h_size="100" client_v_size="100">
            <print_def client_h_center="50" client_v_center="50" client_h_size="100" client_v_size="100" tag="1">
              <picture_def client_h_center="50" client_v_center="50" client_h_size="80" client_v_size="80"/>
            </print_def>
          </conf>
        </item>
      </item>
    </product>
    <product id="collage" dispname="Collage">
      <conf client_h_center="150" client_v_center="50" client_h_size="300" client_v_size="100">
        <print_def client_h_center="150" client_v_center="50" client_h_size="300" client_v_size="100" tag="1">
          <picture_def client_h_center="50" client_v_center="50" client_h_size="90" client_v_size="90"/>
          <picture_def client_h_center="150" client_v_center="50" client_h_size="90" client_v_size="90"/>
          <picture_def client_h_center="250" client_v_center="50" client_h_size="90" client_v_size="90"/>
        </print_def>
      </conf>
    </product>
    <product id="sign" dispname="Schild">
      <conf client_h_center="100" client_v_center="50" client_h_size="200" client_v_size="100">
        <print_def client_h_center="100" client_v_center="50" client_h_size="200" client_v_size="100" tag="1">
          <label_def client_h_center="100" client_v_center="50" client_h_size="180" client_v_size="40"/>
        </print_def>
      </conf>
    </product>
  </group>
</productsdef>
)";

using testsupport::PumpUntil;

// Queued calls run before the Qt events in each round, and a call posted by a handler gets its
// turn in the next one. A round gives Qt at most 5 ms and ends sooner when nothing is pending, so
// this is no wait for slow work.
inline void Pump(int rounds = 5) {
    for (int i = 0; i < rounds; ++i) {
        platform::messages::ProcessPendingCalls();
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// One recorded message box; its buttons and the other arguments are not kept.
struct TBox {
    std::string Title;
    std::string Text;
};

class ProductsScreenTest : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body, but TearDown still runs, which is why that one
    // checks app for null.
    void SetUp() override {
        programFolder = testsupport::SandboxFolder() / "program";
        fs::create_directories(programFolder);
        // Without an overwrite option the copy throws on a file that already exists, so the folder
        // must be fresh for each test.
        fs::copy(testsupport::SourceFolder() / "data", programFolder / "Data", fs::copy_options::recursive);
        fs::rename(programFolder / "Data" / "Resources", programFolder / "Resources");
        // Written after the copy, so that this catalogue takes the place of a sample one of the
        // same name, and before MakeApp, after which Products is expected to be there.
        testsupport::WriteFile(programFolder / "Data" / "Products.dat", kCatalogue);
        MakeApp();
        ASSERT_TRUE(app->Products);
        ASSERT_TRUE(app->Cart);
        AppNavigation().NavigateCallback = [this](int32_t page, const std::vector<std::string>& arguments) {
            // The page number and its arguments are joined by blanks: page 7 with "a" and "b" is
            // recorded as "7 a b".
            std::string entry = std::to_string(page);
            for (const auto& a : arguments) entry += " " + a;
            pages.push_back(entry);
        };
    }
    void TearDown() override {
        // The screen goes first, while the application and its cart still exist. The navigation
        // callback captures this fixture and must not outlive it. The cart and the order globals,
        // into which Open put a catalogue node, are cleared before the application that owns the
        // catalogue is destroyed.
        screen.reset();
        AppNavigation().NavigateCallback = nullptr;
        AppNavigation().CurrentFrame = nullptr;
        SetProductLabelEditor(nullptr);
        if (app) app->ClearCart();
        ClearOrderGlobals();
        app.reset();
        ClearPathPlaceholders();
    }

    // The application object on the program folder, its message boxes recorded and answered.
    void MakeApp() {
        TUVOAppArgs args;
        args.ShortName = "qmv";
        args.ProgramFolder = programFolder;
        app = std::make_unique<TUVOApp>(args);
        app->MessageBoxCallback = [this](const std::string& title, const std::string& text, uint8_t, uint8_t,
                                         const std::vector<TAppMsgDlgBtn>&, int32_t, int32_t, int32_t, bool) {
            // The box is recorded before the answer is looked up, so its own position picks the
            // answer. With answers {6} the first box gets answers[0], which is 6, and the second
            // gets 0. Answers are not used up: a test that clears boxes starts again at the first
            // one.
            boxes.push_back({title, text});
            const size_t asked = boxes.size();
            return asked <= answers.size() ? answers[asked - 1] : 0;
        };
    }
    // An unknown id marks the test as failed but does not stop it, and the null pointer can then
    // reach the caller.
    TProductItem* Node(const std::string& id) {
        TProductItem* item = nullptr;
        EXPECT_TRUE(app->Products->FindById(id, item)) << id;
        return item;
    }
    TProductCartItemData* Add(const std::string& id, int quantity = 1) {
        auto item = std::make_unique<TProductCartItemData>(Node(id));
        // Relies on the constructor having made at least one line.
        item->Lines[0].Quantity = quantity;
        // Taken before the move, since item is empty afterwards. The cart owns the object, and the
        // returned pointer holds only as long as the cart keeps it.
        TProductCartItemData* raw = item.get();
        app->Cart->AddItem(std::move(item));
        return raw;
    }
    // The screen shown for the products group as the page switcher does it, current and activated.
    void Open(const std::string& id = "products.mug") {
        // A second Open reuses the same widget, so a test can switch products on a screen that
        // already has state.
        if (!screen) {
            screen = std::make_unique<TFrameSetupProducts>();
            screen->resize(1000, 660);
            screen->show();
        }
        // Product, id and current frame are set before the activation message, so that its handler
        // finds them in place.
        ProductOrderInfo().Product = Node(id);
        ProductOrderInfo().ProductId = id;
        AppNavigation().CurrentFrame = screen.get();
        platform::messages::SendMessage(screen->Handle(), WM_FrameActivate, 0);
        Pump();
    }
    // Needs an earlier Open, as screen is null until then.
    intptr_t Send(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0) {
        return platform::messages::SendMessage(screen->Handle(), message, wParam, lParam);
    }
    void Activate(TFrameItemProducts* row) {
        // The row is named by its handle in wParam; Pump then runs what the selection has queued.
        Send(WM_FrameSelectItem, row->Handle());
        Pump();
    }
    std::vector<std::string> ComboTexts(int index) {
        std::vector<std::string> texts;
        QComboBox* combo = screen->ParamComboAt(index);
        // A missing combo gives an empty list, just like a combo without entries.
        for (int i = 0; combo && i < combo->count(); ++i) texts.push_back(combo->itemText(i).toStdString());
        return texts;
    }

    fs::path programFolder;
    std::unique_ptr<TUVOApp> app;
    // Declared after app, so it is also destroyed before it if TearDown has not reset it.
    std::unique_ptr<TFrameSetupProducts> screen;
    std::vector<TBox> boxes;
    std::vector<int> answers;
    std::vector<std::string> pages;
};

}  // namespace productstest
