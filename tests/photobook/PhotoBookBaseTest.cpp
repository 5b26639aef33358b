// The photo-book editor's core without views: opening with the product's
// resources and fonts, saving, auto-save, the leave question, the cart
// hand-over and the picture usages, against a fixture product in a data folder.
#include "core/FileUsageDB.h"
#include "core/FileUtils.h"
#include "ordering/cart/OrderGlobals.h"
#include "photobook/PhotoBookFiles.h"
#include "photobook/ProductArticle.h"
#include "photobook/ProductItem.h"
#include "photobook/designer/ProductDesigner.h"
#include "photobook/editor/EditorThumbViews.h"
#include "photobook/editor/PhotoBookBase.h"
#include "photobook/editor/PageThumbView.h"
#include "pictures/listviews/ThumbView.h"
#include "pictures/shelltree/ShellTreeView.h"
#include "tests/common/TestSupport.h"
#include "tests/pictures/shelltree/ShellTestSupport.h"
#include "ui/XVResource.h"

#include <gtest/gtest.h>

#include <QImage>

#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>

#include <sys/resource.h>

namespace fs = std::filesystem;
using testsupport::DataFolder;
using testsupport::TempFolder;
using testsupport::WriteFile;

namespace {

// The table mixes valid entries with elements the reader must pass over: <other/> among the sizes
// and <unknown> among the fonts. Two fonts should remain, the first with two sizes, and the second
// leaves out can_italic and can_underline so that the defaults can be checked.
constexpr const char* kFonts = R"(<pbfonts>
  <font name="Liberation Serif" can_italic="false"><size value="12"/><size value="18"/><other/></font>
  <font name="DejaVu Sans" can_bold="false"/>
  <unknown name="x"/>
</pbfonts>)";

// The horizontal centre is half the width, which puts the left edge at 0: a width of 210 gives a
// centre of 105 and a page from 0 to 210. The height is fixed at 100 around 50. The inner text is
// inserted as it stands, so it has to be well-formed XML.
std::string Page(double width, const std::string& inner = {}) {
    return "<page_def client_h_center=\"" + std::to_string(width / 2) + "\" client_v_center=\"50\" client_h_size=\"" +
           std::to_string(width) + "\" client_v_size=\"100\">" + inner + "</page_def>";
}
// One print with a single picture field, 80 x 80 centred in 100 x 100. PlacePicture relies on this
// shape when it takes print 0 and picture 0 of a page. The tag of 2 enters the page numbers that
// UsagePageNumbers expects.
const std::string kPrint =
    "<print_def client_h_center=\"50\" client_v_center=\"50\" client_h_size=\"100\" client_v_size=\"100\" tag=\"2\">"
    "<picture_def client_h_center=\"50\" client_v_center=\"50\" client_h_size=\"80\" client_v_size=\"80\"/>"
    "</print_def>";

// Builds a book text whose first definition is the cover, 210 wide, and whose others are 200 wide,
// so a test can tell from a width whether something came from the cover. The page count is not the
// number of definitions: n of them make 2 x (n - 2) pages, so 12 give 20 and 40 give 76.
std::string Book(int pageDefs, const std::string& productId = "books.a4") {
    std::string text = "<photobook_def product_id=\"" + productId + "\" version=\"1.1\">";
    for (int i = 0; i < pageDefs; ++i) text += Page(i == 0 ? 210 : 200, kPrint);
    return text + "</photobook_def>";
}

class TProductArticleFixture : public TProductArticle {};

// Stands in for the user and the surrounding application. Answers and file names are queued before
// the call under test and taken from the front, while messages, proposals, posts and commands are
// appended for checking afterwards. Nothing is reset between two editors in one test, so such
// tests clear the lists they check.
class RecordingHost : public TPhotoBookHost {
public:
    // operator[] adds an empty string for a name that was not set, so an unset option reaches the
    // editor as "" and not as an error.
    std::string GetSetting(const std::string& name) override { return settings[name]; }
    TProductItemList* Catalogue() override { return catalogue; }
    // Keeps the text alone; the title, the buttons and the header are dropped, so tests cannot
    // check them here.
    TBookAnswer ShowMessage(const std::string&, const std::string& text, TBookButtons, TBookHeader) override {
        messages.push_back(text);
        // With no answer queued the box returns Ok, which suits plain information boxes. A test
        // that expects a question has to queue Yes, No or Cancel itself, in the order in which the
        // questions come.
        if (answers.empty()) return TBookAnswer::Ok;
        TBookAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // Records the proposal before looking at the queue, so the size of proposals counts how often
    // the dialog was opened, cancelled ones included. An empty queue returns nullopt, which plays
    // the cancelled dialog and also ends a loop that keeps asking for another name.
    std::optional<std::string> AskSaveFileName(const std::string& proposed) override {
        proposals.push_back(proposed);
        if (saveNames.empty()) return std::nullopt;
        std::string name = saveNames.front();
        saveNames.pop_front();
        return name;
    }
    void Notify(uint8_t, const std::string&) override {}
    // The message is stored and not delivered. A test that wants the second half of a hand-over
    // has to pass it to HandleMessage itself, as CartHandOver does.
    void PostToScreen(unsigned message, intptr_t wParam) override { posted.push_back({message, wParam}); }
    void Navigate(int command) override { commands.push_back(command); }
    void SaveCartSilently() override { ++cartSaves; }
    std::string AutoSaveFolder() override { return autoSaveFolder; }
    void WriteRegistryString(const std::string& name, const std::string& value) override { registry[name] = value; }
    int64_t FreeBytes(const std::string&) override { return freeBytes; }
    // An exact string comparison: protectedFolder must be written the way the editor passes the
    // folder, with its closing slash, or the folder counts as writable.
    bool IsPathWriteProtected(const std::string& folder) override { return folder == protectedFolder; }

    std::map<std::string, std::string> settings;
    // A borrowed pointer to the catalogue the fixture owns. It has to be set again whenever the
    // fixture's catalogue is replaced.
    TProductItemList* catalogue = nullptr;
    std::deque<TBookAnswer> answers;
    std::deque<std::string> saveNames;
    std::vector<std::string> messages, proposals;
    std::vector<std::pair<unsigned, intptr_t>> posted;
    std::vector<int> commands;
    int cartSaves = 0;
    std::string autoSaveFolder;
    std::map<std::string, std::string> registry;
    // The largest value by default, so the room check passes unless a test lowers it.
    int64_t freeBytes = INT64_MAX;
    std::string protectedFolder;
};

// Builds a complete product in a data folder before each test: catalogue, template, layouts and
// fonts. A test then chooses the book with NewBook or FileBook, creates the editor and loads. The
// choice travels through the global PhotoBookData(), so it must be made before LoadPhotoBook.
class PhotoBookBaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        data = DataFolder();
        std::string withDelimiter;
        RegisterPathPlaceholder(withDelimiter, "{Data}", data.string());
        // The lambda reads the member data when it is called, so it holds on to this fixture.
        // TearDown resets the manager for that reason; otherwise the resolver would outlive the
        // object it points to.
        ResourceManager().SetDataFolderResolver([this](const std::string&) { return data.string() + "/"; });
        ResourceManager().UpdateFolders();
        product = data / "Products" / "A4";
        fs::create_directories(product);
        // The nested ids are joined with dots for lookups: group books, product a4 and item s give
        // books.a4.s. The two items are the sizes of one product family, and books.a4 names the
        // family itself.
        WriteFile(data / "Products.dat",
                  "<productsdef version=\"1.0\"><group id=\"books\"><subgroup name=\"Format\" defchild=\"a4\"/><product id=\"a4\" resfolder=\"{Data}/Products/A4\">"
                  "<subgroup name=\"Umfang\" defchild=\"s\"/><item id=\"s\"/><item id=\"l\"/></product></group>"
                  "</productsdef>");
        catalogue = ReadProductsXML((data / "Products.dat").string());
        TProductItem* item = nullptr;
        ASSERT_TRUE(catalogue->FindById("books.a4.s", item));
        // The ranges are 20 to 40 here and 42 to 60 for the large article. The family's limits are
        // the outer ends, 20 and 60, so a test can see that both articles were taken into account.
        small.MinPageCount = 20;
        small.MaxPageCount = 40;
        // The catalogue is given the address of a fixture member, so the articles stay owned by
        // the fixture and must be there as long as an editor uses the catalogue.
        item->Article = &small;
        ASSERT_TRUE(catalogue->FindById("books.a4.l", item));
        large.MinPageCount = 42;
        large.MaxPageCount = 60;
        item->Article = &large;
        host.catalogue = catalogue.get();
        host.autoSaveFolder = (TempFolder() / "AutoSave").string() + "/";
        fs::create_directories(host.autoSaveFolder);
        // The template for new books. Four definitions make 4 pages, well below the minimum of 20,
        // so opening a new book has to add pages.
        WriteFile(product / "Default.pbd", Book(4));
        // One print layout, one page layout and an element the reader must skip, which leaves two
        // entries in this order.
        WriteFile(product / "Layouts.pbl", "<pb_layouts>" + kPrint + Page(200, kPrint) + "<x/></pb_layouts>");
        WriteFile(data / "PBFonts.dat", kFonts);
        // PhotoBookData() is shared by the whole process. Clearing it here as well as in TearDown
        // keeps a book or file name chosen earlier from steering the next load, also when a test
        // calls SetUp itself.
        ClearOrderGlobals();
        users = TempFolder() / "books";
        fs::create_directories(users);
        picture = (users / "p.jpg").string();
        // A real image file is needed because the book reads and copies pictures from disk; its
        // size of 30 x 20 is not checked anywhere.
        QImage image(30, 20, QImage::Format_RGB888);
        image.fill(Qt::blue);
        ASSERT_TRUE(image.save(QString::fromStdString(picture)));
    }
    void TearDown() override {
        ResourceManager().Reset();
        ClearOrderGlobals();
    }
    // Chooses the template of books.a4 for the next load. BookFile is left alone, so a test that
    // reopens an auto-save copy can set it separately.
    void NewBook() {
        PhotoBookData().ProductId = "books.a4";
        PhotoBookData().NewBook = true;
    }
    // Writes the text and chooses it for the next load. No product id is set here: it stands in
    // the book text, which is how the unknown product case gets its wrong id into the editor.
    void FileBook(const std::string& file, const std::string& text) {
        WriteFile(file, text);
        PhotoBookData().BookFile = file;
        PhotoBookData().NewBook = false;
    }
    // Page counts definitions, with 0 as the cover and 1 as the first one inside. The photo is set
    // on the book directly and not through an editor action, so the modified flag has to be set by
    // hand; tests that need an unchanged book with a picture clear it again afterwards.
    void PlacePicture(TPhotoBookBase& editor, int page = 1) {
        editor.Book->Pages[page]->Prints[0]->Pictures[0]->Photo->SetPhoto({picture, picture, false, "", paOutsideDefault});
        editor.SetModified(true);
    }

    fs::path data, product, users;
    std::string picture;
    std::unique_ptr<TProductItemList> catalogue;
    TProductArticleFixture small, large;
    RecordingHost host;
};

TEST_F(PhotoBookBaseTest, NewBookGrowsToTheFamilyMinimumAndReadsTheResources) {
    NewBook();
    TPhotoBookBase editor(host);
    ASSERT_TRUE(editor.LoadPhotoBook(true, true)) << editor.OpenError;
    // The 4 pages of the template were raised to 20, the smaller article's minimum, while the
    // maximum of 60 comes from the larger one.
    EXPECT_EQ(editor.Book->GetPageCount(), 20);
    EXPECT_EQ(editor.Book->MinPageCount, 20);
    EXPECT_EQ(editor.Book->MaxPageCount, 60);
    EXPECT_EQ(editor.PageThumbWidth, 84);  // 210 x 40 / 100
    EXPECT_EQ(editor.Book->DefaultPosAlign, paOutsideDefault);
    ASSERT_EQ(editor.Layouts.size(), 2u);
    EXPECT_STREQ(editor.Layouts[0]->ClassName(), "TPrintDef");
    EXPECT_STREQ(editor.Layouts[1]->ClassName(), "TPageDef");
    EXPECT_EQ(editor.Fonts.Count(), 2);
    EXPECT_TRUE(editor.FirstShowPending);
    // The pages added during opening do not count as the customer's change, so leaving right away
    // would not ask to save.
    EXPECT_FALSE(editor.Modified);
    EXPECT_TRUE(editor.CoverBackgrounds.empty());  // no cover files
    EXPECT_TRUE(editor.BookBinding.isNull());
    EXPECT_EQ(PhotoBookData().Product->GetFullId(), "books.a4");
}

TEST_F(PhotoBookBaseTest, ABookAboveTheMaximumKeepsItsPages) {
    // The 76 pages exceed the family maximum of 60. The limit must not cut a book that already
    // exists, since that would lose the customer's pages.
    FileBook((users / "Gross.pbf").string(), Book(40));  // 76 pages
    TPhotoBookBase editor(host);
    ASSERT_TRUE(editor.LoadPhotoBook(false, true)) << editor.OpenError;
    EXPECT_EQ(editor.Book->GetPageCount(), 76);
}

TEST_F(PhotoBookBaseTest, SettingsAndAlwaysAdapt) {
    // The settings must be in place before the editor is constructed, because the checks that
    // follow read the values before any book is loaded. "0" turns an option off, while an
    // unexpected text such as "x" leaves it on.
    host.settings = {{"pb_pricemodel", "1"},
                     {"pb_wizardsmall_available", "1"},
                     {"pb_can_autoexpand_pagecount", "0"},
                     {"pb_can_optimize_empty_pages", "x"},
                     {"photobook_always_adapt_picture_to_photo", "true"}};
    NewBook();
    TPhotoBookBase editor(host);
    EXPECT_EQ(editor.PriceModel, 1);
    EXPECT_TRUE(editor.WizardSmallAvailable);
    EXPECT_FALSE(editor.CanAutoExpandPageCount);
    EXPECT_TRUE(editor.CanOptimizeEmptyPages);
    ASSERT_TRUE(editor.LoadPhotoBook(false, true));
    // With the adapt setting on, the default alignment changes from paOutsideDefault, which a book
    // gets without it, to paAdaptPicture. It belongs to the book, so it can be checked only after
    // loading.
    EXPECT_EQ(editor.Book->DefaultPosAlign, paAdaptPicture);
}

TEST_F(PhotoBookBaseTest, CoverListsAreCopiesOfTheCurrentCover) {
    // Two backgrounds with an unknown element between them. The first names the existing picture,
    // the second a file that is not there, so the list must keep an entry even when its picture
    // cannot be found.
    WriteFile(product / "CoverBkgnds.pbc",
              "<pb_cover_bkgnds><photo_def pos_align=\"6\"><file filename=\"" + picture + "\"/></photo_def><x/>"
              "<photo_def><file filename=\"{Data}/b.jpg\"/></photo_def></pb_cover_bkgnds>");
    WriteFile(product / "CoverLayouts.pbl", "<pb_cover_layouts>" + kPrint + "</pb_cover_layouts>");
    NewBook();
    TPhotoBookBase editor(host);
    ASSERT_TRUE(editor.LoadPhotoBook(false, true)) << editor.OpenError;
    ASSERT_EQ(editor.CoverBackgrounds.size(), 2u);
    for (const auto& page : editor.CoverBackgrounds) {
        // A width of 210 shows that the entry was built from the cover; an inside page would give
        // 200.
        EXPECT_DOUBLE_EQ(page->GetClientWidth(), 210);
        EXPECT_EQ(page->Prints.Count(), editor.Book->Pages[0]->Prints.Count());
    }
    // Each entry's own background is the picture its file names; a missing one names none.
    EXPECT_TRUE(editor.CoverBackgrounds[0]->Photo->HasPicture());
    // The photo must have been given an area too; a picture with a width of zero would be present
    // but invisible.
    EXPECT_GT(editor.CoverBackgrounds[0]->Photo->ClientHSize, 0);
    EXPECT_FALSE(editor.CoverBackgrounds[1]->Photo->HasPicture());
    ASSERT_EQ(editor.CoverLayouts.size(), 1u);
    EXPECT_DOUBLE_EQ(editor.CoverLayouts[0]->GetClientWidth(), 210);
    EXPECT_EQ(editor.CoverLayouts[0]->Prints.Count(), 1);
}

TEST_F(PhotoBookBaseTest, APlainFolderTreeBesideThePictureThumbnailsStartsOnTheUsersPictures) {
    shelltest::TShellSandbox sandbox;
    // Both passes use the same steps and differ only in the attached thumbnail view. Without it
    // PrepareViews must leave the tree's selection where it was; with it the tree moves to the
    // pictures folder.
    for (const bool withThumbnails : {false, true}) {
        SCOPED_TRACE(withThumbnails);
        NewBook();
        TModCustomShellTreeView tree;
        tree.resize(300, 400);
        tree.show();
        TThumbView thumbnails;
        TPhotoBookBase editor(host);
        editor.FolderTree = &tree;
        if (withThumbnails)
            editor.PictureThumbView = &thumbnails;
        ASSERT_TRUE(editor.LoadPhotoBook(true, true)) << editor.OpenError;
        const std::string before = tree.GetSelectedPath();
        editor.PrepareViews();
        if (withThumbnails)
            EXPECT_EQ(fs::path(tree.GetSelectedPath()), fs::path(GetMyPicturesFolder()));
        else
            EXPECT_EQ(tree.GetSelectedPath(), before);
    }
}

TEST_F(PhotoBookBaseTest, ANewBookInTheSameEditorLetsItsViewsGoBeforeTheOldBook) {
    WriteFile(product / "CoverBkgnds.pbc",
              "<pb_cover_bkgnds><photo_def filename=\"{Data}/a.jpg\"/><photo_def filename=\"{Data}/b.jpg\"/>"
              "</pb_cover_bkgnds>");
    WriteFile(product / "CoverLayouts.pbl", "<pb_cover_layouts>" + kPrint + "</pb_cover_layouts>");
    NewBook();
    // The views are declared before the editor, so they are destroyed after it and the editor's
    // pointers to them stay valid for its whole life.
    TProductDesigner designer;
    designer.resize(400, 300);
    TPageThumbView strip;
    TLayoutThumbView layouts, colours, covers;
    TPhotoBookBase editor(host);
    editor.Designer = &designer;
    editor.PageThumbView = &strip;
    editor.LayoutView = &layouts;
    editor.CoverColorView = &colours;
    editor.CoverLayoutView = &covers;
    ASSERT_TRUE(editor.LoadPhotoBook(true, true)) << editor.OpenError;
    editor.ConnectViews();
    editor.PrepareViews();
    editor.FirstShow();
    // Selecting page 1 makes the designer hold a pointer into the current book. That pointer would
    // dangle after the exchange if the designer were not told to let go first.
    editor.PageThumbViewSelect(1);
    ASSERT_EQ(designer.GetPageDef(), editor.Book->Pages[1]);
    ASSERT_EQ(colours.Count(), 2);
    // Remembers the address of the list the view works on. The check after the exchange expects
    // the same list object with new contents, so the view need not be connected again.
    const TAreaDefList* before = colours.AreaDefs();

    TProductItem* item = nullptr;
    ASSERT_TRUE(catalogue->FindById("books.a4", item));
    ASSERT_TRUE(editor.NewBookForProduct(item));
    EXPECT_EQ(designer.GetPageDef(), nullptr) << "the designer let go of the old page";
    EXPECT_EQ(colours.AreaDefs(), before);
    ASSERT_EQ(colours.Count(), 2);
    // Equal counts would not reveal stale items, since the old and the new list both have two
    // entries. Comparing addresses proves that each item points at an entry of the new book's
    // list.
    for (int i = 0; i < colours.Count(); ++i)
        EXPECT_EQ(colours.ItemDef(colours.Item(i)), editor.CoverBackgrounds[static_cast<size_t>(i)].get());
    ASSERT_EQ(covers.Count(), 1);
    EXPECT_EQ(covers.ItemDef(covers.Item(0)), editor.CoverLayouts[0].get());
    // Layouts holds two entries, a print and a page layout; this view shows just the print one.
    EXPECT_EQ(layouts.Count(), 1) << "the print layouts of the new lists";
    // The strip is refreshed explicitly before its count is compared with the new book's
    // definitions.
    editor.RefreshPageStrip();
    EXPECT_EQ(strip.Count(), editor.Book->Pages.Count());
}

TEST_F(PhotoBookBaseTest, FontTable) {
    TFontAttrList fonts;
    fonts.LoadFromStream(kFonts);
    ASSERT_EQ(fonts.Count(), 2);
    TFontAttr* serif = fonts.GetItem(0);
    // <other/> is not counted as a size. Sizes are indexed from 0, so index 1 is the 18.
    EXPECT_EQ(serif->Count(), 2);
    EXPECT_EQ(serif->GetSize(1), 18);
    EXPECT_TRUE(serif->CanBold);
    EXPECT_FALSE(serif->CanItalic);
    // The search ignores case. Missing can_ attributes count as true, so this font may be
    // underlined although the table does not say so.
    TFontAttr* sans = fonts.FindByName("dejavu SANS");
    ASSERT_NE(sans, nullptr);
    EXPECT_EQ(sans->Count(), 0);
    EXPECT_FALSE(sans->CanBold);
    EXPECT_TRUE(sans->CanUnderline);
    EXPECT_EQ(fonts.FindByName("Arial"), nullptr);
}

// Every way of failing must return false, leave Book null and put the reason into OpenError where
// one is checked. No message box may appear, since reporting the reason is left to the caller.
TEST_F(PhotoBookBaseTest, BadInputEndsTheOpenWithoutABook) {
    struct TCase {
        const char* name;
        std::function<void()> spoil;
        bool messageShown;
        std::string errorPart;
    };
    std::vector<TCase> cases = {
        {"unknown product", [&] { FileBook((users / "A.pbf").string(), Book(4, "books.gone")); }, false,
         "unbekanntes Format hat (books.gone)"},
        {"missing layouts", [&] { fs::remove(product / "Layouts.pbl"); NewBook(); }, false, ""},
        {"broken layouts", [&] { WriteFile(product / "Layouts.pbl", "<pb_layouts><print_def"); NewBook(); }, false, ""},
        {"missing fonts", [&] { fs::remove(data / "PBFonts.dat"); NewBook(); }, false, "PBFonts.dat"},
        {"missing book", [&] { PhotoBookData().BookFile = (users / "none.pbf").string(); }, false, ""},
    };
    for (const TCase& c : cases) {
        // SetUp runs again for each case because a case removes or breaks the files of the
        // product. Without this, the missing layouts of one case would also make the later ones
        // fail, for the wrong reason.
        SetUp();
        c.spoil();
        TPhotoBookBase editor(host);
        // The host is shared by all cases, so earlier messages are dropped before the check on
        // silence.
        host.messages.clear();
        EXPECT_FALSE(editor.LoadPhotoBook(true, true)) << c.name;
        EXPECT_EQ(editor.Book, nullptr) << c.name;
        EXPECT_EQ(host.messages.empty(), !c.messageShown) << c.name;
        if (!c.errorPart.empty()) {
            EXPECT_NE(editor.OpenError.find(c.errorPart), std::string::npos) << editor.OpenError;
        }
        // For these two cases the wording is left open, but some reason must be given. The missing
        // book case checks neither wording nor presence.
        if (std::string(c.name) == "missing layouts" || std::string(c.name) == "broken layouts") {
            EXPECT_FALSE(editor.OpenError.empty()) << c.name;
        }
    }
}

TEST_F(PhotoBookBaseTest, AutoSaveNeverWritesTheUsersFileNorClearsModified) {
    std::string file = (users / "Urlaub.pbf").string();
    FileBook(file, Book(12));
    // The file's content is kept so that later comparisons show it byte for byte unchanged, both
    // after the auto-save and after leaving with No.
    std::string before = testsupport::ReadFile(file);
    TPhotoBookBase editor(host);
    ASSERT_TRUE(editor.LoadPhotoBook(false, true));
    PlacePicture(editor);
    // The auto-save is triggered through the message here, as the running program does it; other
    // tests call AutoSave directly.
    editor.HandleMessage(WM_PBAutoSave, 0, 0);
    EXPECT_TRUE(fs::exists(editor.AutoSaveFile()));
    EXPECT_EQ(host.registry["AS_PhotoBook"], editor.AutoSaveFile());
    EXPECT_EQ(host.cartSaves, 1);
    EXPECT_EQ(testsupport::ReadFile(file), before);
    EXPECT_EQ(PhotoBookData().BookFile, file);
    EXPECT_EQ(ReadAutoSaveOwner(editor.AutoSaveFile()), file) << "a copy restored after a crash is saved there again";
    EXPECT_TRUE(editor.Modified);
    // The auto-save book reads back with the picture, named where it lies: the auto-save
    // copies no original.
    auto copy = LoadPhotoBookDef(editor.AutoSaveFile());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->Pages[1]->Prints[0]->Pictures[0]->HasPicture());
    EXPECT_EQ(copy->Pages[1]->Prints[0]->Pictures[0]->Photo->FileName, picture);
    // is_empty throws for a path that does not exist, so this also requires the copy's picture
    // folder to have been created.
    EXPECT_TRUE(fs::is_empty(GetDocFilesFolder(editor.AutoSaveFile())));
    // Leaving still asks; No leaves, and the changes let go come back after no crash.
    host.answers = {TBookAnswer::No};
    // A result of 0 means the editor may be left, 1 means it stays. No therefore gives 0, and the
    // copy and its owner record disappear together.
    EXPECT_EQ(editor.HandleMessage(WM_PBCanLeave, 0, 0), 0);
    EXPECT_EQ(host.messages.size(), 1u);
    EXPECT_FALSE(fs::exists(editor.AutoSaveFile()));
    EXPECT_FALSE(fs::exists(AutoSaveOwnerRecord(editor.AutoSaveFile())));
    EXPECT_EQ(testsupport::ReadFile(file), before);
}

// Only unsaved work has an auto-save copy: the customer's save, the customer's No (to the
// leave question and to the cart's), or leaving an unchanged book let the copy go; Cancel keeps it.
TEST_F(PhotoBookBaseTest, TheAutoSaveCopyGoesOnceNoUnsavedWorkIsLeft) {
    const std::string file = (users / "Urlaub.pbf").string();
    // Each case acts on a modified book that has just been auto-saved. copyStays is expected of
    // the copy and of its owner record alike, since a record without its copy would be of no use.
    struct TCase {
        const char* name;
        std::function<void(TPhotoBookBase&)> act;
        bool copyStays;
    } cases[] = {
        {"saved", [](TPhotoBookBase& e) { e.SavePhotoBook(false, false); }, false},
        {"saved at the leave question", [this](TPhotoBookBase& e) {
             host.answers = {TBookAnswer::Yes};
             EXPECT_EQ(e.CanLeave(false), 0);
         }, false},
        {"No at the leave question", [this](TPhotoBookBase& e) {
             host.answers = {TBookAnswer::No};
             EXPECT_EQ(e.CanLeave(false), 0);
         }, false},
        {"Cancel at the leave question", [this](TPhotoBookBase& e) {
             host.answers = {TBookAnswer::Cancel};
             EXPECT_EQ(e.CanLeave(false), 1);
         }, true},
        {"No to the cart's save question", [this](TPhotoBookBase& e) {
             // Two questions come in a row: No declines saving, then Yes confirms that the changes
             // are really to be thrown away. That second answer is what lets the copy go.
             host.answers = {TBookAnswer::No, TBookAnswer::Yes};
             e.ActionCartExecute();
             EXPECT_FALSE(e.Modified);
         }, false},
        {"left with nothing unsaved", [](TPhotoBookBase& e) {
             e.SetModified(false);
             EXPECT_EQ(e.CanLeave(false), 0);
         }, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The book is written and chosen anew for each case: the saving cases change the file, and
        // the cart case clears BookFile.
        FileBook(file, Book(12));
        TPhotoBookBase editor(host);
        ASSERT_TRUE(editor.LoadPhotoBook(false, true));
        PlacePicture(editor);
        editor.AutoSave();
        ASSERT_TRUE(fs::exists(editor.AutoSaveFile()));
        c.act(editor);
        EXPECT_EQ(fs::exists(editor.AutoSaveFile()), c.copyStays);
        EXPECT_EQ(fs::exists(AutoSaveOwnerRecord(editor.AutoSaveFile())), c.copyStays);
        // The Cancel case leaves its copy behind, which would let the next case pass its check
        // before its own auto-save had written anything. Removing a file that is already gone is
        // no error.
        fs::remove(editor.AutoSaveFile());
        host.answers.clear();
    }
}

// A book reopened from its auto-save copy after a crash is unsaved work until the customer
// decides: Cancel keeps the copy, "Nein" lets it go.
TEST_F(PhotoBookBaseTest, ABookReopenedFromItsAutoSaveCopyLetsItGoAtNein) {
    NewBook();
    std::string autoSaveFile;
    {
        // The inner block ends the first editor without asking CanLeave, which plays the crash.
        // Destroying the editor must therefore not remove the copy.
        TPhotoBookBase editor(host);
        ASSERT_TRUE(editor.LoadPhotoBook(false, true));
        PlacePicture(editor);
        editor.AutoSave();
        autoSaveFile = editor.AutoSaveFile();
    }
    ASSERT_TRUE(fs::exists(autoSaveFile));
    // As the start reopens it: a new book named by the copy.
    PhotoBookData().BookFile = autoSaveFile;
    // Marked as new because the copy is not the customer's file: saving has to ask for a name.
    // AutoSavedCopy tells the load that this is recovered work, so the book starts out modified
    // although nothing has been touched yet.
    PhotoBookData().NewBook = true;
    PhotoBookData().AutoSavedCopy = autoSaveFile;
    TPhotoBookBase editor(host);
    ASSERT_TRUE(editor.LoadPhotoBook(false, true));
    ASSERT_TRUE(editor.Modified);
    EXPECT_TRUE(editor.Book->Pages[1]->Prints[0]->Pictures[0]->HasPicture());
    host.answers = {TBookAnswer::Cancel};
    // Both answers are given to the same editor, one after the other, so this also shows that a
    // cancelled question leaves the book ready to be asked about again.
    EXPECT_EQ(editor.CanLeave(false), 1);
    EXPECT_TRUE(fs::exists(autoSaveFile));
    host.answers = {TBookAnswer::No};
    EXPECT_EQ(editor.CanLeave(false), 0);
    EXPECT_FALSE(fs::exists(autoSaveFile));
}

TEST_F(PhotoBookBaseTest, NewBookAutoSavesAndStaysNewAndTheTemplateIsNeverWritten) {
    NewBook();
    std::string before = testsupport::ReadFile(product / "Default.pbd");
    TPhotoBookBase editor(host);
    ASSERT_TRUE(editor.LoadPhotoBook(false, true));
    PlacePicture(editor);
    editor.AutoSave();
    EXPECT_TRUE(fs::exists(editor.AutoSaveFile()));
    EXPECT_TRUE(PhotoBookData().NewBook);
    EXPECT_EQ(ReadAutoSaveOwner(editor.AutoSaveFile()), "") << "a new book has no file of the customer's";
    editor.SavePhotoBook(true, false);  // forced: still asks for a name, never the template
    ASSERT_EQ(host.proposals.size(), 1u);
    EXPECT_EQ(host.proposals[0], "Fotobuch.pbf");
    EXPECT_EQ(testsupport::ReadFile(product / "Default.pbd"), before);
    // A save puts the pictures into a folder named after the book file with "-Dateien" added. This
    // folder would appear beside the template if the save had used it as its target.
    EXPECT_FALSE(fs::exists(product / "Default-Dateien"));
}

TEST_F(PhotoBookBaseTest, TooLittleRoomWritesNothingAndKeepsModified) {
    std::string file = (users / "Urlaub.pbf").string();
    FileBook(file, Book(12));
    std::string before = testsupport::ReadFile(file);
    TPhotoBookBase editor(host);
    ASSERT_TRUE(editor.LoadPhotoBook(false, true));
    PlacePicture(editor);
    // Ten bytes are too few for the book, so the room check must refuse before a file is touched.
    host.freeBytes = 10;
    editor.SavePhotoBook(false, false);
    EXPECT_TRUE(editor.Modified);
    EXPECT_EQ(testsupport::ReadFile(file), before);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].find("nicht genug freien Speicher"), std::string::npos);
    host.freeBytes = INT64_MAX;
    // The same editor saves again with enough room, which shows that the refused attempt left the
    // book complete and ready to be saved.
    editor.SavePhotoBook(false, false);
    EXPECT_FALSE(editor.Modified);
    EXPECT_NE(testsupport::ReadFile(file), before);
}

// A picture deleted while the book is open: the save names it and keeps everything else,
// and so does the auto-save that a crash or the end of a session relies on.
TEST_F(PhotoBookBaseTest, ADeletedPictureIsNamedAndTheRestOfTheBookIsSaved) {
    const std::string file = (users / "Urlaub.pbf").string();
    FileBook(file, Book(12));
    TPhotoBookBase editor(host);
    ASSERT_TRUE(editor.LoadPhotoBook(false, true));
    PlacePicture(editor, 1);
    // The second picture lies outside the book's own folder, and its file is removed only after
    // SetPhoto has taken it, as when a customer tidies up while the editor is open.
    const fs::path elsewhere = TempFolder() / "Bilder";
    fs::create_directories(elsewhere);
    const std::string gone = (elsewhere / "Weg.jpg").string();
    fs::copy_file(picture, gone);
    editor.Book->Pages[2]->Prints[0]->Pictures[0]->Photo->SetPhoto({gone, gone, false, "", paOutsideDefault});
    fs::remove(gone);

    editor.SavePhotoBook(false, false);
    EXPECT_FALSE(editor.Modified) << "the book is saved";
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0],
              "Das Fotobuch wurde gespeichert. Diese Bilder wurden nicht gefunden und konnten nicht mitgespeichert "
              "werden:<br/>" + gone + "<br/><br/>Bitte legen Sie die Bilder wieder an ihren Platz, sonst bleiben ihre "
              "Bildfelder beim nächsten Öffnen des Fotobuchs leer.");
    auto saved = LoadPhotoBookDef(file);
    ASSERT_NE(saved, nullptr);
    EXPECT_TRUE(saved->Pages[1]->Prints[0]->Pictures[0]->HasPicture()) << "the picture that is there";
    EXPECT_TRUE(fs::exists(users / "Urlaub-Dateien" / "p.jpg"));
    // The picture could not be copied into Urlaub-Dateien, so the saved book keeps the old path.
    // Once the file is put back there, the field can be filled again.
    EXPECT_EQ(saved->Pages[2]->Prints[0]->Pictures[0]->Photo->FileName, gone) << "named where it was";
    EXPECT_FALSE(saved->Pages[2]->Prints[0]->Pictures[0]->HasPicture());

    // The save cleared the flag, so it is set again to give the auto-save unsaved work to write.
    editor.SetModified(true);
    editor.AutoSave();
    auto copy = LoadPhotoBookDef(editor.AutoSaveFile());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->Pages[1]->Prints[0]->Pictures[0]->HasPicture());
    EXPECT_EQ(host.messages.size(), 1u) << "the auto-save says nothing";
}

// A save that fails names the cause the customer can act on, as the room check before it does.
TEST_F(PhotoBookBaseTest, AFailedSaveNamesItsCause) {
    const std::string file = (users / "Urlaub.pbf").string();
    // This local name hides the fixture's article of the same name inside this test.
    const std::string large = (TempFolder() / "gross.jpg").string();
    fs::copy_file(picture, large);
    {
        std::ofstream out(large, std::ios::binary | std::ios::app);
        // The added bytes follow the end of the JPEG data, where decoders stop reading, so the
        // picture still loads. The file now has more than 400 KiB and cannot be copied under the
        // limit of 128 KiB set further down.
        out << std::string(400 * 1024, 'x');
    }
    // The host reports plenty of room and no protected folder in both passes, so the checks made
    // beforehand succeed. The failure comes from writing itself, and its cause has to be found
    // from that.
    for (const bool sizeLimit : {true, false}) {
        SCOPED_TRACE(sizeLimit ? "a file-size limit" : "a folder without write access");
        // Takes away what an earlier pass may have left in the picture folder, so that this pass
        // has to copy the picture itself.
        fs::remove_all(users / "Urlaub-Dateien");
        FileBook(file, Book(12));
        const std::string before = testsupport::ReadFile(file);
        TPhotoBookBase editor(host);
        ASSERT_TRUE(editor.LoadPhotoBook(false, true));
        editor.Book->Pages[1]->Prints[0]->Pictures[0]->Photo->SetPhoto({large, large, false, "", paOutsideDefault});
        editor.SetModified(true);
        host.messages.clear();
        if (sizeLimit) {
            struct rlimit saved {};
            ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
            // Writing past the limit sends SIGXFSZ, whose default action ends the process. With
            // the signal ignored the write returns an error instead, which is the case the editor
            // has to handle.
            auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limited = saved;
            // Only the soft limit is lowered. The hard limit stays, so the process may raise the
            // soft one again afterwards without special rights.
            limited.rlim_cur = 128 * 1024;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
            editor.SavePhotoBook(false, false);
            // The limit holds for the whole process, so it is restored right after the save,
            // before the test framework or a later test writes anything.
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, previousHandler);
        } else {
            testsupport::TWriteAccessTaken taken(users);
            // The skip leaves the whole test, but the pass with the size limit comes first and has
            // been checked by then.
            if (!taken.Taken()) GTEST_SKIP() << "no folder can be kept from being written here";
            editor.SavePhotoBook(false, false);
        }
        EXPECT_TRUE(editor.Modified);
        EXPECT_EQ(testsupport::ReadFile(file), before);
        ASSERT_EQ(host.messages.size(), 1u);
        const std::string folder = users.string() + "/";
        EXPECT_EQ(host.messages[0],
                  "Das Speichern der Datei " + file + " ist fehlgeschlagen.<br/><br/>" +
                      (sizeLimit ? "Das Laufwerk " + folder +
                                       " hat nicht genug freien Speicher, um das Fotobuch zu speichern. Bitte wählen "
                                       "Sie ein anderes Medium aus."
                                 : "Auf diesen Pfad (" + folder +
                                       ") kann nicht geschrieben werden. Bitte wählen Sie ein anderes Ziel aus."));
    }
}

TEST_F(PhotoBookBaseTest, ALinkedPictureFolderIsRefusedWithItsReason) {
    std::string file = (users / "Geteilt.pbf").string();
    FileBook(file, Book(12));
    const fs::path elsewhere = TempFolder() / "elsewhere";
    fs::create_directories(elsewhere);
    // The place where the pictures would go is a link to another folder. The save must refuse it,
    // name the reason and leave the book modified.
    fs::create_directory_symlink(elsewhere, users / "Geteilt-Dateien");
    TPhotoBookBase editor(host);
    ASSERT_TRUE(editor.LoadPhotoBook(false, true));
    PlacePicture(editor);
    editor.SavePhotoBook(false, false);
    EXPECT_TRUE(editor.Modified);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].find("ist fehlgeschlagen"), std::string::npos) << host.messages[0];
    EXPECT_NE(host.messages[0].find("ist ein Verweis auf einen anderen Ordner"), std::string::npos) << host.messages[0];
    // The refusal has to come before the first copy; a picture found here would have been written
    // through the link.
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(PhotoBookBaseTest, SaveAsIntoAProtectedFolderAsksAgainAndCancelKeepsEverything) {
    NewBook();
    TPhotoBookBase editor(host);
    ASSERT_TRUE(editor.LoadPhotoBook(false, true));
    PlacePicture(editor);
    // Whatever BookFile holds after loading must still be there after the cancelled dialog. The
    // underscore is needed because template is a keyword.
    std::string template_ = PhotoBookData().BookFile;
    host.protectedFolder = (users / "ro").string() + "/";
    // One name for two dialogs: the first gets the protected folder and is refused, the second
    // finds the queue empty and counts as cancelled. That is why two proposals are expected.
    host.saveNames = {(users / "ro" / "x.pbf").string()};
    editor.SavePhotoBookAs("", false);
    EXPECT_EQ(host.proposals.size(), 2u);
    EXPECT_NE(host.messages.at(0).find("kann nicht geschrieben werden"), std::string::npos);
    EXPECT_EQ(PhotoBookData().BookFile, template_);
    EXPECT_TRUE(PhotoBookData().NewBook);
    EXPECT_TRUE(editor.Modified);
    // A good name: the book is saved and keeps that file.
    std::string good = (users / "Neu.pbf").string();
    host.saveNames = {good};
    editor.SavePhotoBookAs("", false);
    EXPECT_EQ(PhotoBookData().BookFile, good);
    EXPECT_FALSE(PhotoBookData().NewBook);
    EXPECT_FALSE(editor.Modified);
    EXPECT_TRUE(fs::exists(good));
}

TEST_F(PhotoBookBaseTest, ANameWhosePictureFolderAnotherBookKeepsIsAskedAgain) {
    // "Reise.pbf" is there with its pictures in "Reise-Dateien".
    NewBook();
    {
        TPhotoBookBase first(host);
        ASSERT_TRUE(first.LoadPhotoBook(false, true));
        PlacePicture(first);
        host.saveNames = {(users / "Reise.pbf").string()};
        first.SavePhotoBookAs("", false);
        ASSERT_TRUE(fs::exists(users / "Reise.pbf"));
    }
    // Saving the first book made it a file book, so the second editor needs the choice of a new
    // book again.
    NewBook();
    TPhotoBookBase editor(host);
    ASSERT_TRUE(editor.LoadPhotoBook(false, true));
    PlacePicture(editor);
    host.messages.clear();
    host.proposals.clear();
    // The names differ only in the case of the extension, but both lead to the picture folder
    // Reise-Dateien. Accepting the first would mix the pictures of two books, so it is refused and
    // the second name is taken.
    host.saveNames = {(users / "Reise.PBF").string(), (users / "Reise 2.pbf").string()};
    editor.SavePhotoBookAs("", false);
    ASSERT_EQ(host.proposals.size(), 2u);
    ASSERT_FALSE(host.messages.empty());
    EXPECT_NE(host.messages.at(0).find((users / "Reise.pbf").string()), std::string::npos) << host.messages.at(0);
    EXPECT_NE(host.messages.at(0).find("Reise-Dateien"), std::string::npos) << host.messages.at(0);
    // This needs a file system that tells upper from lower case; elsewhere Reise.pbf would answer
    // to this name as well.
    EXPECT_FALSE(fs::exists(users / "Reise.PBF"));
    EXPECT_EQ(PhotoBookData().BookFile, (users / "Reise 2.pbf").string());
    EXPECT_TRUE(fs::exists(users / "Reise 2.pbf"));
}

TEST_F(PhotoBookBaseTest, CartHandOver) {
    std::string file = (users / "Urlaub.pbf").string();
    FileBook(file, Book(12));
    TPhotoBookBase editor(host);
    ASSERT_TRUE(editor.LoadPhotoBook(false, true));
    // No picture: the information box, nothing posted.
    EXPECT_EQ(editor.HandleMessage(WM_PBCartButton, 0, 0), 1);
    EXPECT_NE(host.messages.at(0).find("kein Bild"), std::string::npos);
    EXPECT_TRUE(host.posted.empty());
    // Unchanged book from a file: straight to the cart.
    PlacePicture(editor);
    editor.SetModified(false);
    editor.ActionCartExecute();
    ASSERT_EQ(host.posted.size(), 1u);
    EXPECT_EQ(host.posted[0], (std::pair<unsigned, intptr_t>{WM_PBIncludeInCart, kIncludeInCartParam}));
    // The page count is handed over with the book: 12 definitions make 2 x (12 - 2) = 20 pages.
    EXPECT_EQ(PhotoBookData().PageCount, 20);
    // The same message with another parameter must do nothing. Only kIncludeInCartParam, the value
    // posted by the action, leads on to the cart.
    editor.HandleMessage(WM_PBIncludeInCart, 1, 0);
    EXPECT_TRUE(host.commands.empty());
    editor.HandleMessage(WM_PBIncludeInCart, kIncludeInCartParam, 0);
    EXPECT_EQ(host.commands, std::vector<int>{kCommandIncludePhotobook});
    // Modified, answer No: the customer is asked whether to throw the changes away;
    // keeping them stays in the editor with the book as it is.
    editor.SetModified(true);
    const std::string bookFile = PhotoBookData().BookFile;
    // The first No declines saving, the second declines throwing the changes away. The count of
    // posts stays at 1, so nothing was handed over.
    host.answers = {TBookAnswer::No, TBookAnswer::No};
    editor.ActionCartExecute();
    EXPECT_EQ(host.posted.size(), 1u);
    EXPECT_EQ(PhotoBookData().BookFile, bookFile);
    EXPECT_TRUE(editor.Modified);
    ASSERT_FALSE(host.messages.empty());
    EXPECT_NE(host.messages.back().find("wirklich verwerfen"), std::string::npos) << host.messages.back();
    // Throwing them away: the file is cleared, nothing is asked when leaving.
    host.answers = {TBookAnswer::No, TBookAnswer::Yes};
    editor.ActionCartExecute();
    EXPECT_EQ(host.posted.size(), 2u);
    EXPECT_TRUE(PhotoBookData().BookFile.empty());
    size_t asked = host.messages.size();
    // Once the changes are thrown away there is nothing left to ask about, so the number of
    // messages must not grow.
    EXPECT_EQ(editor.CanLeave(false), 0);
    EXPECT_EQ(host.messages.size(), asked);
    // Cancel: nothing posted.
    editor.SetModified(true);
    // A single answer is enough, because Cancel at the first question ends the action before the
    // second one.
    host.answers = {TBookAnswer::Cancel};
    editor.ActionCartExecute();
    EXPECT_EQ(host.posted.size(), 2u);
}

TEST_F(PhotoBookBaseTest, ANewUnchangedBookIsSavedBeforeTheCartAndACancelledDialogStays) {
    NewBook();
    TPhotoBookBase editor(host);
    ASSERT_TRUE(editor.LoadPhotoBook(false, true));
    PlacePicture(editor);
    editor.SetModified(false);
    // The book is unchanged but exists in no file yet, so the cart still asks to save it. Yes
    // opens the name dialog, and with no name queued that counts as cancelled: the hand-over stops
    // and the book stays new.
    host.answers = {TBookAnswer::Yes};
    editor.ActionCartExecute();  // the dialog is cancelled
    EXPECT_TRUE(host.posted.empty());
    EXPECT_FALSE(editor.Modified);
    EXPECT_TRUE(PhotoBookData().NewBook);
    std::string file = (users / "Mein Buch.pbf").string();
    host.answers = {TBookAnswer::Yes};
    host.saveNames = {file};
    editor.ActionCartExecute();
    ASSERT_EQ(host.posted.size(), 1u);
    EXPECT_EQ(PhotoBookData().BookFile, file);
    EXPECT_FALSE(PhotoBookData().NewBook);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(fs::is_directory(users / "Mein Buch-Dateien"));
}

TEST_F(PhotoBookBaseTest, LeaveQuery) {
    std::string file = (users / "Urlaub.pbf").string();
    FileBook(file, Book(12));
    TPhotoBookBase editor(host);
    ASSERT_TRUE(editor.LoadPhotoBook(false, true));
    EXPECT_EQ(editor.CanLeave(false), 0);
    EXPECT_TRUE(host.messages.empty());
    PlacePicture(editor);
    host.answers = {TBookAnswer::Cancel};
    // Cancel is tried with the argument true and Yes with false; the first must keep the editor
    // open and the changes in place for the second.
    EXPECT_EQ(editor.CanLeave(true), 1);
    host.answers = {TBookAnswer::Yes};
    // The book has a file of its own, so Yes saves it there without a name dialog and the flag is
    // cleared.
    EXPECT_EQ(editor.CanLeave(false), 0);
    EXPECT_FALSE(editor.Modified);
}

TEST_F(PhotoBookBaseTest, UsagePageNumbers) {
    std::string file = (users / "Urlaub.pbf").string();
    FileBook(file, Book(4));
    TPhotoBookBase editor(host);
    ASSERT_TRUE(editor.LoadPhotoBook(false, true));
    PlacePicture(editor, 0);
    // The same picture is now on the cover and on definition 2, so the database should hold one
    // entry for the file with two usages, the cover first.
    PlacePicture(editor, 2);
    // With a view attached the database drops what it collected before and asks again.
    GetFileUsageDB().AddView([] {});
    // The order matters: the view must be attached before Invalidate for the old data to be
    // dropped, and it is removed again before the lookup, so the empty callback does not stay
    // registered.
    GetFileUsageDB().Invalidate();
    GetFileUsageDB().ClearViews();
    int index = GetFileUsageDB().FindFile(picture);
    ASSERT_GE(index, 0);
    const TFileUsageList* list = GetFileUsageDB().GetList(index);
    ASSERT_EQ(list->Count(), 2);
    // Tag 2 (right side): cover max(0, -2 + 1) = 0, page definition 2: 2 x 2 - 2 + 1 = 3.
    EXPECT_EQ(list->Get(0)->Page, 0);
    EXPECT_EQ(list->Get(1)->Page, 3);
    EXPECT_EQ(list->Get(0)->Owner, "Photobook");
}

TEST_F(PhotoBookBaseTest, BackgroundFoldersSortedByName) {
    // The folders are created in reverse order of their names, and a plain file lies beside them.
    // The result must be sorted, leave out the file and begin with the entry "Alle".
    fs::create_directories(data / "Images" / "Backgrounds" / "Natur");
    fs::create_directories(data / "Images" / "Backgrounds" / "Abstrakt");
    WriteFile(data / "Images" / "Backgrounds" / "file.jpg", "x");
    TPhotoBookBase editor(host);
    std::vector<std::string> captions, folders;
    editor.FillBackgroundFolders(captions, folders);
    EXPECT_EQ(captions, (std::vector<std::string>{"Alle", "Abstrakt", "Natur"}));
    // Captions and folders run in parallel, so index 2 is Natur in both. The list holds the short
    // name, and BackgroundFolder turns it into the full path.
    EXPECT_EQ(editor.BackgroundFolder(folders[2]), (data / "Images" / "Backgrounds" / "Natur").string());
}

TEST_F(PhotoBookBaseTest, TheBundledA4BookOpensWithAllItsResources) {
    // From here on data is the folder in the source tree and not a temporary one, so this test
    // must open and read but not save or write there.
    data = testsupport::SourceFolder() / "data";
    std::string withDelimiter;
    RegisterPathPlaceholder(withDelimiter, "{Data}", data.string());
    ResourceManager().SetDataFolderResolver([this](const std::string&) { return data.string() + "/"; });
    ResourceManager().UpdateFolders();
    catalogue = ReadProductsXML((data / "Products.dat").string());  // no articles: the book's own limits
    // The assignment before this destroyed the fixture's catalogue, so the host's pointer has to
    // be moved to the new one before an editor uses it.
    host.catalogue = catalogue.get();
    PhotoBookData().ProductId = "books.a4";
    PhotoBookData().NewBook = true;
    TPhotoBookBase editor(host);
    ASSERT_TRUE(editor.LoadPhotoBook(false, true)) << editor.OpenError;
    // With no article attached, the limits of 24 and 96 can come only from the book definition,
    // unlike the 20 and 60 of the other tests.
    EXPECT_EQ(editor.Book->MinPageCount, 24);
    EXPECT_EQ(editor.Book->MaxPageCount, 96);
    EXPECT_EQ(editor.CoverBackgrounds.size(), 3u);
    EXPECT_EQ(editor.CoverLayouts.size(), 2u);
    EXPECT_FALSE(editor.PageThumbBack.isNull());
    EXPECT_FALSE(editor.BookBinding.isNull());
    EXPECT_FALSE(editor.PageOverlay.isNull());
    EXPECT_FALSE(editor.CoverOverlay.isNull());
    ASSERT_NE(editor.Fonts.FindByName("liberation sans"), nullptr);
    EXPECT_NE(editor.Fonts.FindByName("DejaVu Serif"), nullptr);
    std::vector<std::string> captions, folders;
    editor.FillBackgroundFolders(captions, folders);
    // The first folder is empty because it belongs to the entry "Alle", which stands for no single
    // subfolder.
    EXPECT_EQ(folders, (std::vector<std::string>{"", "Natur", "Papier"}));
    EXPECT_TRUE(fs::exists(data / "Images" / "PhotoBook" / "EmptyText.bmp"));
}

}  // namespace
