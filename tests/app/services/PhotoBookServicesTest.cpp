// The application object's photo-book, product and window services on the
// sample data folder: which book the editor gets (pages 5, 6 and 8, the
// auto-saved book, a cart item), the product information topics, the format
// preselection, the recovery of a book left by a run that did not end, the tour
// at start and the organising context's end.
#include "app/Application.h"

#include "app/Commands.h"
#include "app/MainWindow.h"
#include "app/Navigation.h"
#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "ordering/cart/CartItems.h"
#include "ordering/cart/OrderGlobals.h"
#include "ordering/OrderRecords.h"
#include "ordering/disc/DiscRecorder.h"
#include "photobook/PhotoBookData.h"
#include "pictures/foldertree/UVOShellTreeView.h"
#include "platform/process/Process.h"
#include "tests/app/OrderData.h"
#include "tests/app/services/SampleProgram.h"
#include "tests/common/TestSupport.h"
#include "ui/XVTable.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QWidget>

namespace fs = std::filesystem;

namespace {

// One message box as the user would see it. Only the text and the height are kept, since these
// tests check nothing else about a box.
struct TBox {
    std::string Text;
    int32_t Height = 0;
};

// One page request caught by the fixture's navigation callback. No page is opened, so the list
// shows what was asked for and in which order.
struct TPage {
    int32_t Page;
    std::vector<std::string> Arguments;
    bool operator==(const TPage&) const = default;
};

// Builds the sample program folder and redirects page changes and message boxes into lists. The
// navigation object and the page services live outside the application, so their callbacks are
// saved in SetUp and put back in TearDown; otherwise later tests would call into a destroyed
// fixture.
class AppPhotoBooks : public ::testing::Test {
protected:
    void SetUp() override {
        programFolder = testsupport::SandboxFolder() / "program";
        args = servicestest::SampleProgramArgs(programFolder);
        args.MainFormClass = [this] {
            GetApp()->MessageBoxCallback = [this](const std::string&, const std::string& text, uint8_t, uint8_t,
                                                  const std::vector<TAppMsgDlgBtn>&, int32_t, int32_t height,
                                                  int32_t, bool) {
                boxes.push_back({text, height});
                // Each box gets the answer 0, so no test here depends on a button being chosen.
                return 0;
            };
            return TMainFormRef{&form, 0};
        };
        // Saved before the replacement on the next line, as TearDown could otherwise only restore
        // the fixture's own lambda.
        savedSwitcher = AppNavigation().NavigateCallback;
        AppNavigation().NavigateCallback = [this](int32_t page, const std::vector<std::string>& arguments) {
            pages.push_back({page, arguments});
        };
        savedCheck = PageServices().CheckCartMix;
        // Done here as well as in TearDown, so a test does not depend on the state it finds.
        ClearOrderGlobals();
    }
    void TearDown() override {
        AppNavigation().NavigateCallback = savedSwitcher;
        PageServices().CheckCartMix = savedCheck;
        ClearOrderGlobals();
        SetDebugSwitches({});
        ClearPathPlaceholders();
    }
    // Reduces the requests to their page numbers, in order, for tests that do not care about the
    // arguments.
    std::vector<int32_t> PageIds() const {
        std::vector<int32_t> ids;
        for (const TPage& page : pages) ids.push_back(page.Page);
        return ids;
    }

    fs::path programFolder;
    TUVOAppArgs args;
    QWidget form;
    std::vector<TBox> boxes;
    std::vector<TPage> pages;
    TPageSwitcher savedSwitcher;
    std::function<bool(const TCartItemData&)> savedCheck;
};

TEST_F(AppPhotoBooks, TheEditorOpensAChosenFileTheAutoSaveOrACartItem) {
    TUVOApp app(args);
    ASSERT_FALSE(app.Terminated);
    // The start may itself request pages, such as the tour, so the list is emptied before the
    // steps under test.
    pages.clear();
    TPhotoBookData& data = PhotoBookData();
    // Set to recognisable values so that the steps below can show which calls leave the data alone
    // and which replace it.
    data.ProductId = "books.a4";
    data.BookFile = "/b/earlier.pbf";

    // No dialog and no auto-saved book: nothing at all.
    ASSERT_FALSE(fs::exists(app.AutoSaveBookFile));
    app.OpenPhotoBook(nullptr);
    EXPECT_TRUE(pages.empty());
    EXPECT_EQ(data.BookFile, "/b/earlier.pbf");
    // A cancelled dialog: nothing either.
    app.OpenPhotoBook([] { return std::string(); });
    EXPECT_TRUE(pages.empty());
    // A chosen file is the user's.
    app.OpenPhotoBook([] { return std::string("/b/Urlaub.pbf"); });
    // The list is not cleared between the steps, so the number of requests grows by one with each
    // book opened: 1, 2, then 3.
    EXPECT_EQ(PageIds(), std::vector<int32_t>{pages::EditPhotobook});
    EXPECT_EQ(data.BookFile, "/b/Urlaub.pbf");
    EXPECT_FALSE(data.NewBook);
    // A chosen file clears the product set above. Left in place, "books.a4" would be tied to a
    // book it may not belong to.
    EXPECT_TRUE(data.ProductId.empty());
    EXPECT_EQ(data.Product, nullptr);
    // The auto-saved book is not.
    testsupport::WriteFile(app.AutoSaveBookFile, "<photobook_def/>");
    app.OpenPhotoBook(nullptr);
    EXPECT_EQ(data.BookFile, app.AutoSaveBookFile);
    // The auto-save file is not a place the user chose, so the book counts as new although it was
    // read from a file.
    EXPECT_TRUE(data.NewBook);
    EXPECT_EQ(data.AutoSavedCopy, app.AutoSaveBookFile);
    EXPECT_EQ(pages.size(), 2u);
    // Auto-saved from a file of the customer's: it comes back under that file's name, to be saved there.
    WriteAutoSaveOwner(app.AutoSaveBookFile, "/b/Urlaub.pbf");
    app.OpenPhotoBook(nullptr);
    EXPECT_EQ(data.BookFile, "/b/Urlaub.pbf");
    EXPECT_FALSE(data.NewBook);
    EXPECT_EQ(data.AutoSavedCopy, app.AutoSaveBookFile) << "the pages come from the auto-saved copy";
    EXPECT_EQ(pages.size(), 3u);

    // A cart item: its file, its product and the item itself.
    TProductItem* variant = nullptr;
    ASSERT_TRUE(app.Products->FindById("books.a4.hardcover", variant));
    // The item lives on this function's stack and is not in the cart; the photo-book data only
    // borrow a pointer to it.
    TPhotoBookRefCartItemData item;
    item.SetProductItem(variant);
    item.BookFile = "/b/Im Warenkorb.pbf";
    app.EditPhotobookCartItem(&item);
    EXPECT_EQ(data.CartItem, &item);
    EXPECT_EQ(data.BookFile, "/b/Im Warenkorb.pbf");
    EXPECT_EQ(data.Product, variant);
    EXPECT_EQ(data.ProductId, "books.a4.hardcover");
    EXPECT_FALSE(data.NewBook);
    EXPECT_EQ(pages.back().Page, pages::EditPhotobook);
    // The item is destroyed before the application and before TearDown, so the borrowed pointer is
    // dropped while it is still valid.
    data.CartItem = nullptr;
}

TEST_F(AppPhotoBooks, ANewBookStartsOnlyForAKnownProductThatMayJoinTheCart) {
    TUVOApp app(args);
    pages.clear();
    TPhotoBookData& data = PhotoBookData();
    // Values left by an earlier book, to tell a refused start, which keeps them, from an accepted
    // one, which resets the file but not the page count.
    data.PageCount = 36;
    data.BookFile = "/b/old.pbf";

    // An id missing from the catalogue makes the navigation fail, and an empty id is refused by
    // the check itself.
    EXPECT_FALSE(AppNavigation().Navigate(pages::NewPhotobook, "books.none"));
    EXPECT_FALSE(app.CanAddPhotoBookOfProduct(""));
    std::vector<std::string> checked;
    // Refuses the product and notes which one it was asked about. This shows that the id reached
    // the check, so the failure is not that of an unknown product.
    PageServices().CheckCartMix = [&](const TCartItemData& probe) {
        checked.push_back(probe.GetProductItem() ? probe.GetProductItem()->GetFullId() : "");
        return false;
    };
    EXPECT_FALSE(AppNavigation().Navigate(pages::NewPhotobook, "books.a4"));
    EXPECT_EQ(checked, std::vector<std::string>{"books.a4"}) << "a temporary item of the product is checked";
    EXPECT_TRUE(pages.empty());
    // The check runs before any data are changed, so a refusal leaves the earlier book as it was.
    EXPECT_EQ(data.BookFile, "/b/old.pbf");

    PageServices().CheckCartMix = [](const TCartItemData&) { return true; };
    // The same start through a command text, with the product id in parentheses as its argument.
    EXPECT_TRUE(AppNavigation().ExecuteCommand("NewPhotobook(books.classic)"));
    EXPECT_EQ(PageIds(), std::vector<int32_t>{pages::EditPhotobook});
    EXPECT_EQ(data.ProductId, "books.classic");
    // Only the id is stored for a new book. Code that needs the product before one is chosen has
    // to be ready for null.
    EXPECT_EQ(data.Product, nullptr);
    EXPECT_TRUE(data.BookFile.empty());
    EXPECT_TRUE(data.NewBook);
    EXPECT_EQ(data.CartItem, nullptr);
    EXPECT_EQ(data.PageCount, 36) << "the page count stays";
}

TEST_F(AppPhotoBooks, TheEditedBookGoesIntoTheCartOnceAndIsUpdatedAfterwards) {
    TUVOApp app(args);
    pages.clear();
    TPhotoBookData& data = PhotoBookData();
    TProductItem* family = nullptr;
    ASSERT_TRUE(app.Products->FindById("books.classic", family));
    // The product is the family and not one of its variants; which variant goes into the cart
    // follows from the page count.
    data.Product = family;
    data.ProductId = "books.classic";
    data.PageCount = 40;
    // Only the path is set here. The file is still missing, which is how a declined save looks to
    // the cart.
    data.BookFile = (testsupport::SandboxFolder() / "Reise.pbf").string();

    // The user declined to save: no file, no item, yet the order page shows.
    AppNavigation().IncludePhotobookInCart = [&] { app.IncludePhotobookInCart(); };
    EXPECT_TRUE(AppNavigation().Navigate(pages::IncludePhotobook));
    EXPECT_EQ(app.Cart->GetCount(), 0);
    EXPECT_EQ(PageIds(), std::vector<int32_t>{pages::OrderMain});

    testsupport::WriteFile(data.BookFile, "<photobook_def/>");
    AppNavigation().Navigate(pages::IncludePhotobook);
    ASSERT_EQ(app.Cart->GetCount(), 1);
    auto* item = dynamic_cast<TPhotoBookRefCartItemData*>(app.Cart->GetItem(0));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->BookFile, data.BookFile);
    EXPECT_EQ(item->PageCount, 40);
    EXPECT_EQ(item->Lines[0].Quantity, 1);
    ASSERT_NE(item->GetProductItem(), nullptr);
    // The variant has to hold the pages: 40 fit into s48, while the 60 set below exceed 48 and
    // lead to s72.
    EXPECT_EQ(item->GetProductItem()->GetFullId(), "books.classic.s48") << "the variant for 40 pages";
    // This link is what makes the next call update the item instead of adding a second one.
    EXPECT_EQ(data.CartItem, item);
    EXPECT_TRUE(app.CartModified);

    // Edited again with more pages: the same item follows.
    data.PageCount = 60;
    AppNavigation().Navigate(pages::IncludePhotobook);
    ASSERT_EQ(app.Cart->GetCount(), 1);
    // The pointer from before is still good because the item is changed in place and not replaced
    // by another.
    EXPECT_EQ(item->PageCount, 60);
    EXPECT_EQ(item->GetProductItem()->GetFullId(), "books.classic.s72");
    EXPECT_EQ(PageIds(), (std::vector<int32_t>{pages::OrderMain, pages::OrderMain, pages::OrderMain}));
    AppNavigation().IncludePhotobookInCart = nullptr;
}

// Runs the application three times over the same folder: once to learn the path, once with a book
// lying there, and once after a normal end.
TEST_F(AppPhotoBooks, ABookLeftWithoutACartIsNamedAndReopened) {
    std::string autoBook;
    {
        // This run only supplies the path of the auto-save file. It ends before the file is
        // written, since a normal end would delete it.
        TUVOApp app(args);
        autoBook = app.AutoSaveBookFile;
    }
    EXPECT_FALSE(fs::exists(autoBook));
    testsupport::WriteFile(autoBook, "<photobook_def/>");
    // Both lists may hold entries from the first run, and the checks below count from empty.
    boxes.clear();
    pages.clear();
    {
        TUVOApp app(args);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].Text, "Die Anwendung wurde nicht korrekt beendet. "
                                 "Das zuletzt bearbeitete Fotobuch wird geöffnet.");
        EXPECT_EQ(boxes[0].Height, 260);
        EXPECT_EQ(PhotoBookData().BookFile, autoBook);
        EXPECT_TRUE(PhotoBookData().NewBook);
        // The editor has to be the first page requested by the start, with no other page ahead of
        // it.
        EXPECT_EQ(pages.front().Page, pages::EditPhotobook);
        EXPECT_EQ(app.Cart->GetCount(), 0);
        EXPECT_FALSE(app.CartModified) << "no cart to restore";
    }
    EXPECT_FALSE(fs::exists(autoBook)) << "a normal end deletes it";
    boxes.clear();
    // The file is gone, so this start has nothing to recover and raises no box.
    TUVOApp again(args);
    EXPECT_TRUE(boxes.empty());
}

// Each case sets the command line, the registry value and the setting, and then looks for the tour
// among the pages the start requests. One reason against the tour is enough to suppress it.
TEST_F(AppPhotoBooks, TheTourShowsAtStartUnlessSwitchedOffOrStartedForADevice) {
    struct TCase {
        const char* name;
        std::vector<std::string> commandLine;
        bool showTour;    // the registry value
        // A null pointer takes the element out of the settings altogether, and the tour then still
        // shows if nothing else forbids it.
        const char* setting;  // "show_tour"
        bool shown;
    } cases[] = {
        {"defaults", {"albaro", "MARK"}, true, nullptr, true},
        {"-dd", {"albaro", "MARK", "-DD"}, true, nullptr, false},
        {"registry off", {"albaro", "MARK"}, false, nullptr, false},
        {"setting 0", {"albaro", "MARK"}, true, "0", false},
        {"setting 2", {"albaro", "MARK"}, true, "2", false},
    };
    // Read once before the loop, so each case edits the untouched text. A case that removed the
    // element would otherwise leave the next one nothing to find.
    const std::string ini = testsupport::ReadFile(programFolder / "Data" / "AppIni.dat");
    // SetCommandLine takes an argv-style list that begins with the program's name, so a name goes
    // ahead of the saved arguments.
    std::vector<std::string> savedLine{"test_app"};
    for (const std::string& argument : platform::process::CommandLineArguments()) savedLine.push_back(argument);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string settings = ini;
        const size_t at = settings.find("<show_tour>1</show_tour>");
        ASSERT_NE(at, std::string::npos);
        // The element searched for is 24 characters long: 11 for the opening tag, 1 for the value
        // and 12 for the closing tag.
        settings.replace(at, 24, c.setting ? std::string("<show_tour>") + c.setting + "</show_tour>" : "");
        testsupport::WriteFile(programFolder / "Data" / "AppIni.dat", settings);
        std::vector<const char*> argv;
        for (const std::string& argument : c.commandLine) argv.push_back(argument.c_str());
        platform::process::SetCommandLine(static_cast<int>(argv.size()), argv.data());
        {
            // A separate run stores the registry value, because the run under test decides about
            // the tour during its constructor.
            TUVOApp first(args);
            first.Configuration->WriteElement("ShowTour", c.showTour);
        }
        // The run before may have shown the tour itself, which would spoil the count below.
        pages.clear();
        TUVOApp app(args);
        // Only the "-dd" case has three entries, and its third is written "-DD", so the case of
        // the switch does not matter.
        EXPECT_EQ(app.DeviceStart, c.commandLine.size() == 3);
        const std::vector<int32_t> ids = PageIds();
        // Counting the tour page alone keeps the check independent of other pages the start
        // requests.
        EXPECT_EQ(std::count(ids.begin(), ids.end(), pages::Intro), c.shown ? 1 : 0);
    }
    std::vector<const char*> saved;
    for (const std::string& argument : savedLine) saved.push_back(argument.c_str());
    platform::process::SetCommandLine(static_cast<int>(saved.size()), saved.data());
}

// The first case shows that the tour does appear when nothing is left over, so its absence in the
// other two is due to the book or the order.
TEST_F(AppPhotoBooks, TheTourDoesNotOpenOverARestoredBookOrAnOrderTheStartTakesUp) {
    std::string autoBook;
    std::string orderFolder;
    {
        // This run yields the two paths and ends before the cases put anything there.
        TUVOApp first(args);
        autoBook = first.AutoSaveBookFile;
        // The folder is named for a time ten minutes in the past, 600 seconds, as an order placed
        // before the last run ended would be.
        orderFolder = OrderFolderFor(std::time(nullptr) - 600);
    }
    struct TCase {
        const char* name;
        bool book;   // a book auto-saved by a run that did not end
        bool order;  // an order the lab placed before the last run ended
    } cases[] = {{"nothing left", false, false}, {"a book", true, false}, {"an order", false, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.book)
            testsupport::WriteFile(autoBook, "<photobook_def/>");
        if (c.order) {
            fs::create_directories(orderFolder);
            // The record of an order that has its number and whose finish has been sent. It has to
            // be saved before the start under test, which looks for it.
            TUVOOrderResume resume;
            resume.OrderFolder = orderFolder;
            resume.SessionId = "S-1";
            resume.OrderDate = "16.12.2026";
            resume.OrderNumber = "L4711";
            resume.FinishSent = true;
            resume.Save();
            TUVOApp before(args);
            // The registry entry leads the next start to the order folder. It is not taken back,
            // which does no harm because the order is the last case.
            before.Configuration->WriteElement("LastTmpOrderDir", orderFolder);
        }
        pages.clear();
        TUVOApp app(args);
        const std::vector<int32_t> ids = PageIds();
        EXPECT_EQ(std::count(ids.begin(), ids.end(), pages::Intro), c.book || c.order ? 0 : 1);
        if (c.book) {
            EXPECT_EQ(std::count(ids.begin(), ids.end(), pages::EditPhotobook), 1);
        }
        // Gives the next case a folder without a book. In the cases that wrote none this does
        // nothing, as removing a missing file is not an error.
        fs::remove(autoBook);
    }
}

TEST_F(AppPhotoBooks, TheTeardownKeepsTheTreesFolderAndEndsTheOrganisingContextAndTheRecorder) {
    int released = 0;
    // The callback counts in a local variable, so it has to be taken out again before this
    // function returns.
    SetOrganizingContextRelease([&] { ++released; });
    {
        TUVOApp app(args);
        app.Configuration->WriteElement("LastTreeViewPath", std::string("/home/anna/Bilder/Urlaub"));
        // The tree picks up its folder from the registry here, so the entry has to be written
        // before the tree is asked for it.
        ASSERT_EQ(app.GetTreeViewServer()->NodePath(), "/home/anna/Bilder/Urlaub");
        // What the tree shows at the end is what the next start finds, whatever was stored since.
        app.Configuration->WriteElement("LastTreeViewPath", std::string("/elsewhere"));
        // Called for its effect alone: the teardown needs a recorder that it can end.
        GetDiscRecorder();
        EXPECT_EQ(released, 0);
    }
    EXPECT_EQ(released, 1);
    EXPECT_FALSE(DiscRecorderExists());
    {
        TUVOApp app(args);
        // The tree's folder was written over "/elsewhere" when the first run ended, so the value
        // stored last by hand does not survive.
        EXPECT_EQ(app.Configuration->Values("LastTreeViewPath"), "/home/anna/Bilder/Urlaub");
    }
    // Each application releases the context once at its end, so the second run brings the count
    // from 1 to 2.
    EXPECT_EQ(released, 2);
    SetOrganizingContextRelease(nullptr);
}

TEST_F(AppPhotoBooks, ProductTopicsSubProductsAndTheFormatOfALine) {
    TUVOApp app(args);
    // The products group: the children with their own information, and the group's own once.
    TXVListBox list;
    std::vector<std::string> files, ids, captions;
    // The returned index belongs to the filled vectors, which run parallel here: ids, captions and
    // list rows share one position. The list's current row is the first one and need not be that
    // index.
    const int selected = app.GetProductInfoTopics("", "products", 0, &list, files, ids, captions);
    ASSERT_FALSE(captions.empty());
    EXPECT_EQ(list.count(), static_cast<int>(captions.size()));
    EXPECT_EQ(list.currentRow(), 0);
    EXPECT_EQ(ids[static_cast<size_t>(selected)], "products") << "the group's own entry";
    EXPECT_EQ(captions[0], "Fototasse");
    // An unknown group also returns 0, which is a valid index elsewhere. What tells the two apart
    // is that the outputs are empty, including what the call before had left in them.
    EXPECT_EQ(app.GetProductInfoTopics("", "none.such", 0, &list, files, ids, captions), 0);
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(list.count(), 0);
    // The help index, split at its column.
    testsupport::WriteFile(programFolder / "Data" / "Help" / "index.txt",
                           "Start.htm     Erste Schritte\nPrints.htm    Fotos bestellen\n");
    // The 13 is the column of the split. "Start.htm" takes 9 characters and is padded with 5
    // spaces, and those spaces appear in neither the file name nor the caption.
    EXPECT_EQ(app.GetProductInfoTopics("Help/index.txt", "HELP", 13, &list, files, ids, captions), 0);
    EXPECT_EQ(files, (std::vector<std::string>{"Start.htm", "Prints.htm"}));
    EXPECT_EQ(captions, (std::vector<std::string>{"Erste Schritte", "Fotos bestellen"}));
    // Help entries are no products, so ids is empty and must not be indexed along with files and
    // captions.
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(list.item(1)->text().toStdString(), "Fotos bestellen");

    std::vector<std::pair<std::string, TProductItem*>> sizes;
    app.FillSubProductList("books", sizes);
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_EQ(sizes[1].first, "Fotobuch Classic");
    // The list still holds the three entries of the call before, so a caller that reuses one for a
    // leaf keeps the old contents.
    app.FillSubProductList("books.a4.hardcover.s24", sizes);
    EXPECT_EQ(sizes.size(), 3u) << "a leaf adds nothing";

    // The format box: the entry of the line's product or its ancestor, whole id parts only.
    TProductItem* prints = nullptr;
    ASSERT_TRUE(app.Products->FindById("prints", prints));
    QComboBox combo;
    // Each entry shows the display name and carries the product's address as a void pointer. The
    // catalogue owns the products, so the box must not be used for longer than the application.
    for (const auto& format : *prints->Children)
        combo.addItem(QString::fromStdString(format->DispName), QVariant::fromValue<void*>(format.get()));
    TProductItem* format = nullptr;
    ASSERT_TRUE(app.Products->FindById("prints.13x18", format));
    TPrintCartItemData item;
    item.SetProductItem(format);
    app.SelectFormatItem(0, combo, item);
    EXPECT_EQ(combo.currentText(), "13x18");
    {
        // A variant finds the entry of its ancestor.
        TProductItem* books = nullptr;
        ASSERT_TRUE(app.Products->FindById("books", books));
        QComboBox sizes;
        for (const auto& size : *books->Children)
            sizes.addItem(QString::fromStdString(size->DispName), QVariant::fromValue<void*>(size.get()));
        TProductItem* softcover = nullptr;
        // The box holds no softcover entry, only the children of "books". Dropping the last part
        // of the id gives "books.square", which is among them.
        ASSERT_TRUE(app.Products->FindById("books.square.softcover", softcover));
        TPrintCartItemData book;
        book.SetProductItem(softcover);
        app.SelectFormatItem(0, sizes, book);
        EXPECT_EQ(sizes.currentText(), "Fotobuch quadratisch");
    }
    // No entry of the line's product: the registry's standard format, else the first.
    TProductItem* mug = nullptr;
    // A mug is neither in the box nor below one of its entries, so the choice falls to the
    // registry value.
    ASSERT_TRUE(app.Products->FindById("products.mug", mug));
    item.SetProductItem(mug);
    app.Configuration->WriteElement("StdFormat", std::string("20x30"));
    app.SelectFormatItem(0, combo, item);
    EXPECT_EQ(combo.currentText(), "20x30");
    // No entry matches this value, which leaves the first one, so the box does not stay without a
    // selection.
    app.Configuration->WriteElement("StdFormat", std::string("none"));
    app.SelectFormatItem(0, combo, item);
    EXPECT_EQ(combo.currentIndex(), 0);
}

TEST_F(AppPhotoBooks, WindowHelpersFollowTheSettings) {
    TUVOApp app(args);
    // Only "0" switches these helpers off. An empty value and even "no" count as on.
    struct TCase {
        const char* value;
        bool on;
    } cases[] = {{"0", false}, {"1", true}, {"", true}, {"no", true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.value);
        for (const char* name : {"show_prices", "active_zoom_slider", "show_coupon", "pb_lock_check_box_visible"})
            app.Settings->SetValue(name, c.value);
        QWidget label, slider;
        // The label has to be shown first, as isVisible() would otherwise be false whatever the
        // setting says.
        label.show();
        // The null entry has to be skipped, so a window may pass a label it does not have.
        app.HidePriceLabels({&label, nullptr});
        EXPECT_EQ(label.isVisible(), c.on);
        app.ApplyZoomSliderSetting(&slider);
        // The test never shows the slider, so with the setting on the call itself has to do it.
        EXPECT_EQ(!slider.isHidden(), c.on);
        EXPECT_EQ(app.IsCouponVisible(), c.on);
        EXPECT_EQ(app.IsPBLockCheckBoxVisible(), c.on);
    }
    std::vector<TAppMsgDlgBtn> buttons{TAppMsgDlgBtn::bYes, TAppMsgDlgBtn::bNo};
    app.ReverseDialogButtonOrder = true;
    app.ReverseButtons(buttons);
    EXPECT_EQ(buttons, (std::vector<TAppMsgDlgBtn>{TAppMsgDlgBtn::bNo, TAppMsgDlgBtn::bYes}));
    std::vector<TAppMsgDlgBtn> one{TAppMsgDlgBtn::bOK};
    // A single button comes back as it was, even with the reversed order switched on.
    app.ReverseButtons(one);
    EXPECT_EQ(one.size(), 1u);

    app.Settings->SetValue("min_constraints_height", "480");
    // An empty limit leaves its direction alone: the width stays 10, while the height goes from 20
    // to 480.
    app.Settings->SetValue("min_constraints_width", "");
    QWidget window;
    window.setMinimumSize(10, 20);
    app.ApplyMinConstraints(&window);
    EXPECT_EQ(window.minimumSize(), QSize(10, 480));

    std::string text;
    // A missing resource ends in an exception and not in an empty text, so callers have to be
    // ready to catch it.
    EXPECT_THROW(app.LoadResourceText("Keine/Datei.txt", text), std::exception);
}

}  // namespace
