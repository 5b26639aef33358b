// The application's host of the online update on the sample data: around a data
// update the cart is saved, the catalogue replaced and the cart loaded again
// with the new catalogue; nothing keeps pointing into a catalogue that is gone.
#include "app/Application.h"
#include "app/services/UpdateServices.h"

#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "ordering/cart/CartFile.h"
#include "ordering/update/UpdateRun.h"
#include "tests/app/services/SampleProgram.h"
#include "tests/common/TestSupport.h"
#include "tests/ordering/CartFileTestSupport.h"
#include "tests/ordering/CartTestSupport.h"

#include <gtest/gtest.h>

#include <QWidget>

namespace fs = std::filesystem;

namespace {

class AppUpdateServices : public ::testing::Test {
protected:
    void SetUp() override {
        programFolder = testsupport::SandboxFolder() / "program";
        args = servicestest::SampleProgramArgs(programFolder);
        args.MainFormClass = [this] {
            GetApp()->MessageBoxCallback = [this](const std::string&, const std::string& text, uint8_t, uint8_t,
                                                  const std::vector<TAppMsgDlgBtn>&, int32_t, int32_t, int32_t, bool) {
                boxes.push_back(text);
                return 0;
            };
            return TMainFormRef{&form, 0};
        };
    }
    void TearDown() override {
        SetDebugSwitches({});
        ClearPathPlaceholders();
    }
    void AddPrint(TUVOApp& app, const std::string& picture, int quantity) {
        TProductItem* product = nullptr;
        ASSERT_TRUE(app.Products->FindById("prints.10x15", product));
        auto item = std::make_unique<TPrintCartItemData>();
        item->SetProductItem(product);
        item->Lines[0].Quantity = quantity;
        item->GetPictureDef()->Photo->SetPhoto({picture, picture, false, "", paOutsideDefault});
        app.Cart->AddItem(std::move(item));
    }

    fs::path programFolder;
    TUVOAppArgs args;
    QWidget form;
    std::vector<std::string> boxes;
};

TEST_F(AppUpdateServices, ADataUpdateSavesTheCartAndLoadsItAgainWithTheNewCatalogue) {
    TUVOApp app(args);
    app.SetCartFileUI(std::make_unique<carttest::ScriptedUI>());
    ASSERT_NE(OnlineUpdateHost(), nullptr);
    AddPrint(app, carttest::MakeJpeg("a.jpg"), 3);
    AddPrint(app, carttest::MakeJpeg("b.jpg"), 1);
    const TProductItemList* oldCatalogue = app.Products.get();
    ASSERT_TRUE(app.Cart->FileName.empty());

    // A data update without a run: begin saves, end replaces the catalogue and reloads.
    BeginEndDataUpdate(true, 1, false, false);
    EXPECT_TRUE(app.Cart->FileName.empty()) << "the cart is not named after its copy";
    EXPECT_TRUE(fs::exists(app.AutoSaveCartFile));
    BeginEndDataUpdate(false, 1, false, true);

    ASSERT_NE(app.Products.get(), oldCatalogue);
    ASSERT_EQ(app.RetiredProducts.size(), 1u);
    EXPECT_EQ(app.RetiredProducts[0].get(), oldCatalogue);
    ASSERT_EQ(app.Cart->GetCount(), 2);
    TProductItem* product = nullptr;
    ASSERT_TRUE(app.Products->FindById("prints.10x15", product));
    for (int i = 0; i < app.Cart->GetCount(); ++i) {
        TProductItem* line = app.Cart->GetItem(i)->GetProductItem();
        ASSERT_NE(line, nullptr);
        // Every line points into the new catalogue.
        TProductItem* root = line;
        while (root->Parent) root = root->Parent;
        TProductItem* group = nullptr;
        ASSERT_TRUE(app.Products->FindById(root->Id, group));
        EXPECT_EQ(root, group);
    }
    EXPECT_EQ(app.Cart->GetTotalQuantity(), 4);
    EXPECT_TRUE(app.Cart->FileName.empty());

    // "reloadcartatupdate" 0: the cart keeps its items, which still point into a live catalogue.
    app.Settings->SetValue("reloadcartatupdate", "0");
    const TProductItem* kept = app.Cart->GetItem(0)->GetProductItem();
    BeginEndDataUpdate(true, 1, false, false);
    BeginEndDataUpdate(false, 1, false, true);
    EXPECT_EQ(app.RetiredProducts.size(), 2u);
    EXPECT_EQ(app.Cart->GetItem(0)->GetProductItem(), kept);
    EXPECT_EQ(app.Cart->GetItem(0)->GetProductItem()->DispName, "10x15");
}

// The update's save is no save the customer asked for: a cart with a file of theirs goes
// through its auto-save copy, and that file stays byte for byte as they saved it.
TEST_F(AppUpdateServices, ADataUpdateLeavesTheCustomersCartFileAsItWasSaved) {
    TUVOApp app(args);
    app.SetCartFileUI(std::make_unique<carttest::ScriptedUI>());
    AddPrint(app, carttest::MakeJpeg("a.jpg"), 3);
    const std::string own = (testsupport::SandboxFolder() / "Familie.psc").string();
    app.Cart->FileName = own;
    ASSERT_EQ(app.Cart->Save(true, cfWriteFile), 0);
    const std::string saved = testsupport::ReadFile(own);
    AddPrint(app, carttest::MakeJpeg("b.jpg"), 1);
    app.CartModified = true;
    BeginEndDataUpdate(true, 1, false, false);
    BeginEndDataUpdate(false, 1, false, true);
    EXPECT_EQ(testsupport::ReadFile(own), saved);
    ASSERT_EQ(app.Cart->GetCount(), 2);
    EXPECT_EQ(app.Cart->FileName, own) << "still the customer's cart";
    EXPECT_TRUE(app.CartModified);
}

TEST_F(AppUpdateServices, ACartThatCannotBeSavedStaysAsItIs) {
    TUVOApp app(args);
    app.SetCartFileUI(std::make_unique<carttest::ScriptedUI>());
    AddPrint(app, carttest::MakeJpeg("a.jpg"), 2);
    app.Cart->FileName = (testsupport::SandboxFolder() / "missing" / "folder" / "X.psc").string();
    BeginEndDataUpdate(true, 1, false, false);
    BeginEndDataUpdate(false, 1, false, true);
    ASSERT_EQ(app.Cart->GetCount(), 1);
    EXPECT_EQ(app.Cart->GetTotalQuantity(), 2);
}

}  // namespace
