// The screens reach the application object's services for their rules instead
// of keeping copies: an application object on the sample data whose services
// record their calls, and the real screens, main window and device detection
// doing what they do when a person gets there.
#include "app/Application.h"

#include "app/Commands.h"
#include "app/MainWindow.h"
#include "app/Navigation.h"
#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "ordering/cart/OrderGlobals.h"
#include "ordering/screens/prints/FrameSetupPrints.h"
#include "photobook/PhotoBookData.h"
#include "photobook/designer/ProductDesigner.h"
#include "photobook/screens/FramePhotoBook.h"
#include "photobook/screens/FrameSetupProducts.h"
#include "pictures/devices/DevCheckHandler.h"
#include "pictures/screens/FrameOrganizing.h"
#include "pictures/views/ImageView.h"
#include "pictures/views/XVZoomSlider.h"
#include "tests/common/TestSupport.h"
#include "ui/XVButton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

namespace fs = std::filesystem;

namespace {

// The application object with recording services; each answers as told.
class TRecordingApp : public TUVOApp {
public:
    using TUVOApp::TUVOApp;

    // Mutable because several of the recording services are const.
    mutable std::vector<std::string> Calls;
    mutable std::vector<QWidget*> Widgets;
    bool CanAdd = true;
    bool LockCheckBox = true;
    std::string DialogAnswer;  // what the photo-book dialog gave, "-" for no dialog

    // Wraps the caller's dialog to keep its answer while the base class does the opening. The "-"
    // is set beforehand, so it remains both when no dialog was given and when the base class never
    // ran the one it got.
    void OpenPhotoBook(const std::function<std::string()>& dialog) override {
        Calls.push_back("OpenPhotoBook");
        DialogAnswer = "-";
        if (!dialog)
            return TUVOApp::OpenPhotoBook(nullptr);
        TUVOApp::OpenPhotoBook([&] { return DialogAnswer = dialog(); });
    }
    // The product id becomes part of the entry, so one comparison of Calls covers the call, its
    // argument and its place in the order. The answer is CanAdd; the base class is not asked.
    bool CanAddPhotoBookOfProduct(const std::string& productId) override {
        Calls.push_back("CanAddPhotoBookOfProduct " + productId);
        return CanAdd;
    }
    bool IsPBLockCheckBoxVisible() const override {
        Calls.push_back("IsPBLockCheckBoxVisible");
        return LockCheckBox;
    }
    // Recorded only; unlike the window services below, it does not go on to the base class.
    void DeviceFound() override { Calls.push_back("DeviceFound"); }
    // The window services record and then do their work.
    void ApplyMinConstraints(QWidget* window) const override {
        Calls.push_back("ApplyMinConstraints");
        Widgets.push_back(window);
        TUVOApp::ApplyMinConstraints(window);
    }
    void HidePriceLabels(const std::vector<QWidget*>& labels) const override {
        Calls.push_back("HidePriceLabels");
        // Each label is added singly, so Got finds any one of them.
        Widgets.insert(Widgets.end(), labels.begin(), labels.end());
        TUVOApp::HidePriceLabels(labels);
    }
    void ApplyZoomSliderSetting(QWidget* slider) const override {
        Calls.push_back("ApplyZoomSliderSetting");
        Widgets.push_back(slider);
        TUVOApp::ApplyZoomSliderSetting(slider);
    }

    // Matches whole entries: a call recorded with its product id is not counted under the bare
    // name.
    int Count(const std::string& call) const { return int(std::count(Calls.begin(), Calls.end(), call)); }
    // Compares addresses only, and entries outlast their widgets, so ask while the widget is still
    // alive.
    bool Got(QWidget* widget) const { return std::find(Widgets.begin(), Widgets.end(), widget) != Widgets.end(); }
};

class ScreenServices : public ::testing::Test {
protected:
    void SetUp() override {
        TDebugSwitches switches;
        switches.DisableEncrypting = true;
        SetDebugSwitches(switches);
        const fs::path programFolder = testsupport::SandboxFolder() / "program";
        fs::create_directories(programFolder);
        fs::copy(testsupport::SourceFolder() / "data", programFolder / "Data", fs::copy_options::recursive);
        // The copy puts the resources at Data/Resources; the program folder has them beside Data,
        // so they move up one level.
        fs::rename(programFolder / "Data" / "Resources", programFolder / "Resources");
        TUVOAppArgs args;
        args.ShortName = "qmv";
        args.ProgramFolder = programFolder;
        args.MainFormClass = [this] {
            // Set through GetApp() because app is not assigned until make_unique has returned. A
            // box asked through this callback gets 0 at once, with nobody there to press a button.
            GetApp()->MessageBoxCallback = [](const std::string&, const std::string&, uint8_t, uint8_t,
                                              const std::vector<TAppMsgDlgBtn>&, int32_t, int32_t, int32_t,
                                              bool) { return 0; };
            // A plain widget serves as the main window, so the tests that need a real TMainForm
            // build their own.
            return TMainFormRef{&host, 0};
        };
        savedSwitcher = AppNavigation().NavigateCallback;
        // Page changes are only noted and no screen is built. It is installed before the
        // application object exists, so start-up navigation lands here too and is cleared below.
        AppNavigation().NavigateCallback = [this](int32_t page, const std::vector<std::string>&) {
            shown.push_back(page);
        };
        ClearOrderGlobals();
        app = std::make_unique<TRecordingApp>(args);
        ASSERT_FALSE(app->Terminated);
        // What the start-up itself asked is not the screens' doing.
        app->Calls.clear();
        app->Widgets.clear();
        shown.clear();
    }
    void TearDown() override {
        // The application object goes first, while the globals it was started with are still in
        // place; the rest is then put back for later tests.
        app.reset();
        // The recording callback captures this fixture and must not outlive it.
        AppNavigation().NavigateCallback = savedSwitcher;
        PageServices() = TPageServices{};
        ClearOrderGlobals();
        SetDebugSwitches({});
        ClearPathPlaceholders();
    }

    QWidget host;
    TPageSwitcher savedSwitcher;
    std::vector<int32_t> shown;  // the pages navigated to
    std::unique_ptr<TRecordingApp> app;
};

}  // namespace

TEST_F(ScreenServices, TheMainWindowTakesItsMinimumSizeAndPriceButtonFromTheServices) {
    // Only the exact text "0" hides the price list: "00" is zero as a number and still shows it.
    struct TCase {
        const char* showPrices;
        bool priceListShown;
    } cases[] = {{"0", false}, {"1", true}, {"", true}, {"00", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.showPrices);
        app->Settings->SetValue("show_prices", c.showPrices);
        app->Settings->SetValue("min_constraints_width", "640");
        app->Settings->SetValue("min_constraints_height", "480");
        // Cleared right before the form is built, so the counts of 1 below belong to this form
        // alone.
        app->Calls.clear();
        app->Widgets.clear();
        TAppNavigation navigation;
        TMainForm form(&navigation);
        EXPECT_EQ(app->Count("ApplyMinConstraints"), 1);
        EXPECT_EQ(app->Count("HidePriceLabels"), 1);
        EXPECT_TRUE(app->Got(&form));
        EXPECT_TRUE(app->Got(form.PricelistButton));
        // The form is never shown, so isVisible would be false either way; isHidden tells whether
        // the button itself was hidden.
        EXPECT_EQ(!form.PricelistButton->isHidden(), c.priceListShown);
        EXPECT_EQ(form.minimumSize(), QSize(640, 480));
    }
}

TEST_F(ScreenServices, OpeningAPhotoBookAsksTheProductCheckThenOpensThroughTheService) {
    TAppNavigation navigation;
    TMainForm form(&navigation);
    std::string filter;
    PageServices().ChoosePhotoBookFile = [&](const std::string& asked) {
        filter = asked;
        return std::string("/home/u/Urlaub.pbf");
    };
    // Drops what building the main form recorded, leaving only the calls of the navigation.
    app->Calls.clear();
    form.NavigateTo(pages::OpenPhotobook, {"books.a4"});
    // Comparing the whole list also fixes the order: the product is checked before the file dialog
    // can come up.
    EXPECT_EQ(app->Calls, (std::vector<std::string>{"CanAddPhotoBookOfProduct books.a4", "OpenPhotoBook"}));
    EXPECT_EQ(app->DialogAnswer, "/home/u/Urlaub.pbf") << "the service runs the window's file dialog";
    EXPECT_EQ(filter, "Fotobuch-Dateien (*.pbf)|*.pbf");
    EXPECT_EQ(PhotoBookData().BookFile, "/home/u/Urlaub.pbf");
    EXPECT_FALSE(PhotoBookData().NewBook);
    EXPECT_EQ(shown, (std::vector<int32_t>{pages::EditPhotobook}));

    // A product that may not join the cart opens nothing.
    app->Calls.clear();
    app->CanAdd = false;
    form.NavigateTo(pages::OpenPhotobook, {"books.a4"});
    // The list ends with the check, so the opening service was never reached.
    EXPECT_EQ(app->Calls, (std::vector<std::string>{"CanAddPhotoBookOfProduct books.a4"}));
}

TEST_F(ScreenServices, TheCartRecoveryOpensTheAutoSavedBookThroughTheService) {
    testsupport::WriteFile(app->AutoSaveCartFile, "");
    // The text is no real book; the navigation is only noted, so no editor screen loads it.
    testsupport::WriteFile(app->AutoSaveBookFile, "book");
    app->RecoverAfterAbnormalEnd();
    EXPECT_EQ(app->Count("OpenPhotoBook"), 1);
    EXPECT_EQ(app->DialogAnswer, "-") << "the auto-saved book, without a dialog";
    EXPECT_EQ(PhotoBookData().BookFile, app->AutoSaveBookFile);
    // A recovered book counts as new although it has a file, unlike the book opened through the
    // dialog above, where NewBook is false.
    EXPECT_TRUE(PhotoBookData().NewBook);
    EXPECT_EQ(shown, (std::vector<int32_t>{pages::EditPhotobook}));
}

TEST_F(ScreenServices, ThePhotoBookEditorAsksWhetherTheLockCheckBoxShows) {
    for (const bool visible : {true, false}) {
        app->LockCheckBox = visible;
        app->Calls.clear();
        // The book data is global, so each pass starts it afresh and the second screen inherits
        // nothing from the first.
        PhotoBookData() = {};
        PhotoBookData().ProductId = "books.a4";
        PhotoBookData().NewBook = true;
        TFramePhotoBook screen;
        EXPECT_EQ(app->Count("IsPBLockCheckBoxVisible"), 1);
        const std::string& hint = screen.ProductDesigner->LabelArea_WarningHint;
        // The advice to enlarge the text box belongs in the hint exactly when the service says the
        // lock check box shows.
        EXPECT_EQ(hint.find("Vergrößern Sie die Textbox") != std::string::npos, visible) << hint;
    }
}

TEST_F(ScreenServices, ThePictureScreensAskWhetherTheirZoomSliderShows) {
    {
        TFrameSetupProducts products;
        EXPECT_TRUE(app->Got(products.XVZoomSlider1));
    }
    {
        TFrameOrganizing organizing;
        EXPECT_TRUE(app->Got(organizing.ZoomSlider));
    }
    {
        TFrameSetupPrints prints;
        EXPECT_TRUE(app->Got(prints.ZoomSlider)) << "through the prints screen's services";
    }
    // Three screens, each found above, and three calls in all: every screen asked exactly once.
    EXPECT_EQ(app->Count("ApplyZoomSliderSetting"), 3);
}

TEST_F(ScreenServices, AFoundDeviceReachesTheService) {
    TDevCheckHandler* handler = GetDevCheckHandler();
    // The test sets no callback itself, so this one must come from elsewhere, and the call below
    // needs it to be there.
    ASSERT_TRUE(handler->OnDevice);
    handler->OnDevice();
    EXPECT_EQ(app->Calls, (std::vector<std::string>{"DeviceFound"}));
}
