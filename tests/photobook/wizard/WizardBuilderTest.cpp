// The wizard's book builder on a book of the page-step family: the ordering
// of the folders' pictures, the page count from the steps, the cover's picture
// and title with the fitted font, the inner pages' layout, background and
// pictures, faulty and undated pictures, and a build without a layout.
#include "photobook/wizard/WizardBuilder.h"
#include "tests/photobook/editor/BookEditorSupport.h"

#include <QImage>

#include <chrono>
#include <filesystem>

using namespace booktest;
namespace fs = std::filesystem;

namespace {

// A real JPEG whose file time lies `seconds` after a fixed moment (no EXIF
// date: the file's time is its date).
std::string Shot(const fs::path& folder, const std::string& name, int seconds) {
    fs::create_directories(folder);
    const fs::path file = folder / name;
    QImage image(30, 20, QImage::Format_RGB888);
    image.fill(Qt::darkGreen);
    EXPECT_TRUE(image.save(QString::fromStdString(file.string()), "JPG"));
    const auto base = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
    // The time is set after the save, since writing the file would stamp it with the current time.
    fs::last_write_time(file, base + std::chrono::seconds(seconds));
    return file.string();
}

// Only the file names are kept, so the expected lists need not know the temporary folder or which
// subfolder a picture came from.
std::vector<std::string> Names(const TObjectsOwningStringList& list) {
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i) names.push_back(fs::path(list.Strings(i)).filename().string());
    return names;
}

// Builds one print with the given number of picture fields, stacked by a step of 50: for four
// fields the third argument runs 30, 80, 130, 180. With 0 the loop adds nothing and the print has
// no picture field, which the refusal test relies on.
std::unique_ptr<TPrintDef> BuilderLayout(int fields) {
    auto print = std::make_unique<TPrintDef>(nullptr);
    SetRect(*print, 100, 100, 200, 200);
    // Both side flags are set, so this single layout is marked for left and right alike.
    print->Tag = tagLeftSide | tagRightSide;
    for (int k = 0; k < fields; ++k) {
        auto picture = std::make_unique<TPictureDef>(print.get());
        SetRect(*picture, 100, 30 + 50 * k, 150, 40);
        // The print takes over the field here; the raw parent pointer given above stays valid
        // because the print itself is only moved out as a unique_ptr.
        print->AddPicture(std::move(picture), -1);
    }
    return print;
}

class WizardBuilderTest : public ::testing::Test {
protected:
    // The photo book data is global, so it is reset before the product is set and nothing from an
    // earlier test remains. The editor starts with a book of 24 pages, the count the refusal test
    // expects to find unchanged.
    void SetUp() override {
        PhotoBookData() = TPhotoBookData();
        PhotoBookData().Product = family.product;
        folder = testsupport::TempFolder() / "wizard";
        editor = std::make_unique<TPhotoBookBase>(host);
        editor->PriceModel = 1;
        editor->PriceListFunction = family.Prices();
        editor->Book = MakeBook(24);
        // These sizes are the ones the title fitting can pick from; the cover test expects 20, 16
        // and 12 out of them.
        auto arial = std::make_unique<TFontAttr>();
        arial->Name = "arial";
        for (int size : {10, 12, 14, 16, 20, 24, 28}) arial->AddSize(size);
        editor->Fonts.Add(std::move(arial));
    }
    // The editor is destroyed first, while the global data still holds the product it was set up
    // with.
    void TearDown() override {
        editor.reset();
        PhotoBookData() = TPhotoBookData();
    }
    // The fixture owns the directory and the input gets only a raw pointer. Clearing
    // input.ImageDirectories therefore frees nothing, and the order of the calls is the order of
    // the folders in the book.
    TImageDirectory* Directory(std::vector<std::string> files, int mode) {
        directories.push_back(std::make_unique<TImageDirectory>(std::move(files), mode));
        input.ImageDirectories.push_back(directories.back().get());
        return directories.back().get();
    }

    BookFamily family;
    RecordingHost host;
    FixedMeasurer measurer;
    fs::path folder;
    std::unique_ptr<TPhotoBookBase> editor;
    std::vector<std::unique_ptr<TImageDirectory>> directories;
    // Declared after the directories, so it is destroyed before them and its raw pointers never
    // outlive their targets.
    TUserInput input;
};

TEST_F(WizardBuilderTest, FoldersStayInTheOrderAddedAndSortWithin) {
    const std::string b1 = Shot(folder / "B", "b1.jpg", 300);
    const std::string b2 = Shot(folder / "B", "b2.jpg", 100);
    const std::string b3 = Shot(folder / "B", "b0.jpg", 300);  // the same second as b1
    const std::string a1 = Shot(folder / "A", "a1.jpg", 0);
    Directory({b1, b2, b3}, TImageDirectory::smByDate);
    Directory({a1}, TImageDirectory::smByDate);
    input.BuildOrderedPictures();
    // Within B, b2 at 100 seconds leads; b0 and b1 share 300 and come out by name, although b1 was
    // added first. a1 has the earliest time of all but stays last, because its folder was added
    // second.
    EXPECT_EQ(Names(*input.OrderedPictures), (std::vector<std::string>{"b2.jpg", "b0.jpg", "b1.jpg", "a1.jpg"}));
    ASSERT_NE(dynamic_cast<TDateTimeObject*>(input.OrderedPictures->Objects(0)), nullptr);

    // By name: text order, not number order; names differing only in case keep their order.
    input.ImageDirectories.clear();
    const std::string n10 = Shot(folder / "N", "x10.jpg", 5);
    const std::string n9 = Shot(folder / "N", "x9.jpg", 1);
    const std::string upper = Shot(folder / "N", "Bild.jpg", 3);
    const std::string lower = Shot(folder / "N", "bild.jpg", 2);
    Directory({n9, lower, n10, upper}, TImageDirectory::smByName);
    // The second build must replace the first list: the names expected below contain none of the
    // pictures from B and A.
    input.BuildOrderedPictures();
    // "x10" stands before "x9" because '1' sorts before '9'. "bild" precedes "Bild" only because
    // it was added first; its bytes alone would put it second.
    EXPECT_EQ(Names(*input.OrderedPictures), (std::vector<std::string>{"bild.jpg", "Bild.jpg", "x10.jpg", "x9.jpg"}));

    // A file without any date is left out of the order (and counted).
    input.ImageDirectories.clear();
    // gone.jpg is never written, so there is no file time to take as its date.
    Directory({(folder / "gone.jpg").string(), n9}, TImageDirectory::smByDate);
    input.BuildOrderedPictures();
    EXPECT_EQ(Names(*input.OrderedPictures), (std::vector<std::string>{"x9.jpg"}));
    EXPECT_EQ(input.UndatedPictures, 1);
}

// Counts living objects through a reference to a local number, which must be declared outside the
// list's block so that it outlives the last destructor.
TEST_F(WizardBuilderTest, ObjectsOwningListFreesWhatItDeletes) {
    struct TCounted : TOwnedObject {
        explicit TCounted(int& count) : count(count) { ++count; }
        ~TCounted() override { --count; }
        int& count;
    };
    int alive = 0;
    {
        TObjectsOwningStringList list;
        list.AddObject("a", std::make_unique<TCounted>(alive));
        list.AddObject("b", std::make_unique<TCounted>(alive));
        list.AddObject("c", std::make_unique<TCounted>(alive));
        // Removes "b" and frees its object at once; "c" moves up from index 2 to 1.
        list.Delete(1);
        EXPECT_EQ(alive, 2);
        EXPECT_EQ(list.IndexOf("c"), 1);
    }
    // The end of the block destroyed the list and with it the two objects still inside.
    EXPECT_EQ(alive, 0);
}

TEST_F(WizardBuilderTest, PageCountFromThePicturesAndTheSteps) {
    std::vector<std::string> files;
    // Numbering from 100 keeps the names equally long, so order by name and by date agree and a
    // picture's place can be read from its name.
    for (int i = 0; i < 13; ++i) files.push_back(Shot(folder / "P", "p" + std::to_string(100 + i) + ".jpg", i));
    Directory(files, TImageDirectory::smByDate);
    auto layout = BuilderLayout(4);
    input.SetLayout(layout.get());
    layout.reset();  // the input keeps its own copy
    ASSERT_TRUE(input.BuildBook(*editor));
    // 13 pictures at 4 a page need 4 pages, raised to 24: the step of 24 gives its 48.
    EXPECT_EQ(editor->Book->GetPageCount(), 48);
    // Exactly 13: the many pages left over do not repeat pictures.
    EXPECT_EQ(PlacedPictures(*editor->Book), 13);
    EXPECT_TRUE(host.messages.empty());

    // Each page: the first print's fields before the second's.
    const TPhotoBookDef& book = *editor->Book;
    // Page 1 has one print, which takes p100 to p103. Page 2 has two, with p104 to p107 and p108
    // to p111, so the thirteenth picture, p112, opens page 3 and the field after it stays empty.
    ASSERT_EQ(book.Pages[1]->Prints.Count(), 1);
    auto name = [](const TPictureDef* p) { return fs::path(p->Photo->FileName).filename().string(); };
    EXPECT_EQ(name(book.Pages[1]->Prints[0]->Pictures[0]), "p100.jpg");
    EXPECT_EQ(name(book.Pages[1]->Prints[0]->Pictures[3]), "p103.jpg");
    EXPECT_EQ(name(book.Pages[2]->Prints[0]->Pictures[0]), "p104.jpg");
    EXPECT_EQ(name(book.Pages[2]->Prints[1]->Pictures[0]), "p108.jpg");
    EXPECT_EQ(book.Pages[2]->Prints[1]->Pictures[0]->Photo->OriginalFileName, files[8]);
    EXPECT_EQ(name(book.Pages[3]->Prints[0]->Pictures[0]), "p112.jpg");
    EXPECT_FALSE(book.Pages[3]->Prints[0]->Pictures[1]->Photo->HasPicture());
}

TEST_F(WizardBuilderTest, CorruptAndUndatedPicturesAreSkippedAndReported) {
    const std::string good1 = Shot(folder / "C", "c1.jpg", 1);
    const std::string bad = (folder / "C" / "c2.jpg").string();
    // This file exists and so has a date, but cannot be read as an image: it counts as faulty.
    // missing.jpg below has no file at all and counts as undated.
    testsupport::WriteFile(bad, "this is no picture");
    const std::string good2 = Shot(folder / "C", "c3.jpg", 3);
    // Sorted by name, the bad file falls between the two good ones, so the second field shows
    // whether a failed picture leaves a gap.
    Directory({good1, bad, good2, (folder / "C" / "missing.jpg").string()}, TImageDirectory::smByName);
    auto layout = BuilderLayout(2);
    input.SetLayout(layout.get());
    const std::string background = Shot(folder / "bg", "bg.jpg", 0);
    input.Background = background;
    ASSERT_TRUE(input.BuildBook(*editor));
    const TPrintDef& first = *editor->Book->Pages[1]->Prints[0];
    EXPECT_EQ(first.Pictures[0]->Photo->FileName, good1);
    EXPECT_EQ(first.Pictures[1]->Photo->FileName, good2) << "the next picture fills the field";
    EXPECT_EQ(first.Photo->FileName, background);
    EXPECT_EQ(input.FaultyPictures, 1);
    EXPECT_EQ(input.UndatedPictures, 1);
    ASSERT_EQ(host.messages.size(), 1u);
    // The one message adds both counters: 1 faulty and 1 undated make 2.
    EXPECT_EQ(host.messages[0], "2 fehlerhafte Bilddatei(en) konnten nicht eingefügt werden.");
    // Starts at 1 to leave out the cover. Prints that received no picture must carry the
    // background too.
    for (int p = 1; p < editor->Book->Pages.Count(); ++p)
        for (const auto& print : editor->Book->Pages[p]->Prints) EXPECT_EQ(print->Photo->FileName, background);
}

TEST_F(WizardBuilderTest, CoverPictureAndTitleWithTheFittedFont) {
    // The label goes onto the cover before the first build, as the builder is expected to fill an
    // existing title field.
    TPrintDef& cover = *editor->Book->Pages[0]->Prints[0];
    auto label = std::make_unique<TLabelDef>(&cover);
    SetRect(*label, 200, 170, 100, 20);
    cover.AddLabel(std::move(label), -1);
    const std::string photo = Shot(folder / "T", "cover.jpg", 0);
    Directory({Shot(folder / "T", "t1.jpg", 1)}, TImageDirectory::smByDate);
    auto layout = BuilderLayout(1);
    input.SetLayout(layout.get());
    input.CoverPicture = photo;
    // The titles have 11, 60 and 400 characters. The second has spaces at positions 20 and 40,
    // giving words of 20, 19 and 19 letters that can wrap; the third has no space to break at.
    struct Case {
        std::string title;
        int size;
        bool warned;
    } cases[] = {
        {"Urlaub 2026", 20, false},  // the largest size below 21
        {std::string(60, 'a').replace(20, 1, " ").replace(40, 1, " "), 16, false},
        {std::string(400, 'w'), 12, true},  // never the smallest size: too long, a warning
    };
    for (const Case& c : cases) {
        host.messages.clear();
        // The same book is built three times and keeps the size fitted last. Starting from 28,
        // which no case expects, makes sure the size read below comes from this build.
        editor->Book->Pages[0]->Prints[0]->Labels[0]->Font.SetSize(28);
        input.Title = c.title;
        ASSERT_TRUE(input.BuildBook(*editor));
        // Cover and label are fetched from the book again after each build instead of through
        // references taken before it.
        const TPrintDef& print = *editor->Book->Pages[0]->Prints[0];
        EXPECT_EQ(print.Pictures[0]->Photo->FileName, photo);
        const TLabelDef& title = *print.Labels[0];
        EXPECT_EQ(title.Paragraphs.Items(), std::vector<std::string>{c.title});
        EXPECT_EQ(title.Font.GetSize(), c.size) << c.title.size();
        const bool warned = !host.messages.empty() && host.messages[0].find("Titeltext ist zu lang") != std::string::npos;
        EXPECT_EQ(warned, c.warned) << c.title.size();
    }
}

TEST_F(WizardBuilderTest, BuildWithoutALayoutWithPictureFieldsIsRefused) {
    Directory({Shot(folder / "L", "l1.jpg", 1)}, TImageDirectory::smByDate);
    // -1 stands for no layout at all, 0 for a print without picture fields; both must be refused
    // alike.
    for (int fields : {-1, 0}) {
        host.messages.clear();
        std::unique_ptr<TPrintDef> layout = fields < 0 ? nullptr : BuilderLayout(fields);
        input.SetLayout(layout.get());
        EXPECT_FALSE(input.BuildBook(*editor));
        EXPECT_EQ(host.messages.size(), 1u);
        // A refused build leaves the book as it was: still 24 pages and no picture placed.
        EXPECT_EQ(editor->Book->GetPageCount(), 24);
        EXPECT_EQ(PlacedPictures(*editor->Book), 0);
    }
}

}  // namespace
