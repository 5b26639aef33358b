// The prints order routines on a real cart and a small catalogue, with the
// program's services recorded: batches of pictures, their progress and cancel,
// JPEG 2000 copies, the item limit, and changes from a row's controls.
#include "ordering/prints/PrintsOrder.h"

#include "core/UVOErrors.h"
#include "ordering/cart/OrderGlobals.h"
#include "pictures/Jpeg2000.h"
#include "platform/process/Process.h"
#include "ui/ControlListView.h"

#include "tests/common/TestSupport.h"
#include "tests/ordering/CartTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

namespace fs = std::filesystem;

namespace {

// Small, but each entry serves a test. A defchild names the child a default is taken from, so
// prints.13x18 leads to matt. The ratio texts set an item's ratio flags, and nb has none on
// purpose. The poster is hidden and must stay out of the format box, and the mug is an article
// that print changes must not touch.
constexpr const char* kCatalogue = R"(<?xml version="1.0" encoding="UTF-8"?>
<productsdef version="1.0">
  <group id="prints" dispname="Abzüge" edit="prints">
    <subgroup name="Format" defchild="10x15"/>
    <product id="10x15" dispname="10x15">
      <subgroup name="Rand" defchild="glossy"/>
      <item id="glossy" dispname="Glänzend" ratio="2-3"/>
      <item id="wb" dispname="Weißer Rand" ratio="2-3"/>
    </product>
    <product id="13x18" dispname="13x18">
      <subgroup name="Rand" defchild="matt"/>
      <item id="matt" dispname="Matt" ratio="3-4"/>
      <item id="nb" dispname="Ohne Rand"/>
    </product>
    <product id="poster" dispname="Poster" hidden="true"/>
  </group>
  <group id="products" dispname="Fotoprodukte" edit="products">
    <subgroup name="Produkt" defchild="mug"/>
    <product id="mug" dispname="Fototasse"/>
  </group>
</productsdef>
)";

// One NotifyApp call. The tests see code 8 when the progress display opens, 0 for each step of the
// bar and 1 when it closes. Of the cancel function only its presence is kept here.
struct Notice {
    uint8_t code;
    std::string text;
    float fraction;
    bool hasCancel;
};

// One call of the row callback. The item pointer is borrowed from the cart and serves for
// comparison only.
struct RowCall {
    int kind;
    TCartItemData* item;
    bool isFirst;
    bool isLast;
};

// The application object's part, recorded.
class RecordingServices : public TPrintsAppServices {
public:
    // The cart asks for the catalogue through a function that holds a reference to it, so the
    // catalogue has to outlive this object.
    explicit RecordingServices(TProductItemList& catalogue)
        : cart([&catalogue] { return &catalogue; }, 1) {}

    TCart* Cart() override { return &cart; }
    // Makes the item a print in the group's default format, with quantity 1 and the picture's
    // path. With addToCart the ownership passes to the cart, so the caller must not count on its
    // own pointer afterwards.
    bool InitPrintItem(std::unique_ptr<TPrintCartItemData>& item, const std::string& fileName,
                       const std::string& subId, bool addToCart) override {
        (void)subId;
        TProductItem* group = PrintOrderInfos().PrintsProduct;
        // A group missing from the globals ends in an exception, which is how one test below makes
        // a batch fail halfway.
        if (!group)
            throw Exception("No print article found");
        item->SetProductItem(group->GetDefaultLeaf());
        item->Lines[0].Quantity = 1;
        item->GetPictureDef()->Photo->SetPhoto({fileName, fileName, false, "", paOutsideDefault});
        if (addToCart)
            cart.AddItem(std::move(item));
        return true;
    }
    void CartChanged() override { ++cartChanged; }
    void SelectFormatItem(int lineIndex, TXVComboBox& combo, TCartItemData& item) override {
        // A line holds the full id of a leaf while the box holds its parents, so containment
        // decides: prints.13x18.matt contains prints.13x18. If nothing matches, the first entry
        // stays selected.
        const std::string id = item.Lines[size_t(lineIndex)].Product->GetFullId();
        combo.setCurrentIndex(0);
        for (int i = 0; i < combo.count(); ++i)
            if (id.find(FormatComboProduct(combo, i)->GetFullId()) != std::string::npos)
                combo.setCurrentIndex(i);
    }
    // The group allows maxPrints prints; a single quantity at most maxQuantity.
    bool CheckMaxQuantity(int32_t& quantity, TProductItem* product, bool addOne, bool quiet,
                          int32_t resetTo) override {
        (void)product;
        (void)resetTo;
        // The result says whether the quantity went through unchanged, so the value passed in is
        // kept for the comparison. With a maximum of 50, 60 becomes 50 and gives false; 0 becomes
        // 1 and also gives false; 7 stays 7 and gives true.
        const int32_t passed = quantity;
        // Asked first, because a full group refuses one more print whatever its quantity. The 0 it
        // sets differs from the 1 that an entered 0 is raised to.
        if (addOne && cart.GetCount() >= maxPrints) {
            if (!quiet)
                warnings.push_back("max");
            quantity = 0;
        } else if (quantity > maxQuantity) {
            if (!quiet)
                warnings.push_back("max");
            quantity = maxQuantity;
        } else if (quantity == 0) {
            quantity = 1;
        }
        return quantity == passed;
    }
    void ShowWarning(const std::string& title, const std::string& text, int32_t width, int32_t height) override {
        // Puts everything into one string, so a test can compare title, text and window size at
        // once.
        warnings.push_back(title + ": " + text + " " + std::to_string(width) + "x" + std::to_string(height));
    }
    bool CancelRequested() override { return cancelFlag; }
    void SetCancelRequested(bool value) override { cancelFlag = value; }
    // Does what the cancel button leads to: raise the flag the batch asks for, close the display,
    // have the prices recalculated. The counter lets a test see that this happened once.
    void CancelAddPrints() override {
        cancelFlag = true;
        NotifyApp(1, {}, 0, {});
        ++pricesRecalculated;  // the current screen's 0x465 with wParam 5
    }
    void NotifyApp(uint8_t code, const std::string& text, float fraction,
                   const std::function<void()>& cancel) override {
        notices.push_back({code, text, fraction, bool(cancel)});
        // Only the opening notice brings the real handler. Storing the function of the others too
        // would replace it with an empty one before a test can press Cancel.
        if (code == 8)
            cancelHandler = cancel;
    }
    void ProcessMessages() override {
        // A batch calls this while it works, and in the program that is where user events get in.
        // The hook lets a test cancel, drop more files or close the list at that very point.
        ++processed;
        if (onProcess)
            onProcess();
    }
    std::string Setting(const std::string& name) override {
        const auto it = settings.find(name);
        return it == settings.end() ? std::string() : it->second;
    }
    // Reports low memory from the call numbered lowMemoryAfter on: with 1 the first call already
    // says so. The recorded locations tell which routine asked.
    bool CheckLowMemory(const TUVOError& error) override {
        lowMemoryPlaces.push_back(error.Location);
        return int(lowMemoryPlaces.size()) >= lowMemoryAfter;
    }

    int Count(uint8_t code) const {
        int n = 0;
        for (const Notice& notice : notices)
            n += notice.code == code;
        return n;
    }

    TCart cart;
    std::map<std::string, std::string> settings;
    std::vector<Notice> notices;
    std::vector<std::string> warnings;
    std::vector<std::string> lowMemoryPlaces;
    std::function<void()> onProcess;
    std::function<void()> cancelHandler;
    // This limit and the next are far above anything the tests add, so they have no effect until a
    // test lowers them.
    int lowMemoryAfter = 1'000'000;
    int32_t maxPrints = 1'000'000;
    int32_t maxQuantity = 999;
    int cartChanged = 0;
    int pricesRecalculated = 0;
    int processed = 0;
    bool cancelFlag = false;
};

// Reads the catalogue, points the order globals at its print group and registers the recording
// services, in that order because each step uses the one before. The tests then call the routines
// and look at the cart, the recorded notices and the row calls.
class PrintsOrderTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path file = testsupport::SandboxFolder() / "Products.dat";
        testsupport::WriteFile(file, kCatalogue);
        catalogue = ReadProductsXML(file.string());
        // Stops here if the catalogue did not parse, since everything after it dereferences the
        // pointer.
        ASSERT_TRUE(catalogue);
        PrintOrderInfos().PrintsProduct = Find("prints");
        services = std::make_unique<RecordingServices>(*catalogue);
        SetPrintsAppServices(services.get());
        // The converter is looked for in the bin folder next to the program's own folder. Tests
        // may point this elsewhere; TearDown empties it again, so the choice does not leak into
        // the next test.
        SetJP2ConverterFolder(platform::process::ProgramFolder().parent_path() / "bin");
    }
    void TearDown() override {
        // Unregistered before it is destroyed, because the routines were given only a raw pointer
        // to the services. The services go before the catalogue that their cart refers to.
        SetPrintsAppServices(nullptr);
        services.reset();
        ClearOrderGlobals();
        SetJP2ConverterFolder({});
    }

    TProductItem* Find(const std::string& id) { return carttest::Find(*catalogue, id); }

    // Writes p0.jpg, p1.jpg and so on. The names depend only on the folder and the index, so a
    // second call needs a folder of its own unless the same paths are wanted.
    std::vector<std::string> Pictures(int n, const std::string& folder = "pics") {
        std::vector<std::string> files;
        for (int i = 0; i < n; ++i)
            files.push_back(carttest::MakeJpeg(folder + "/p" + std::to_string(i) + ".jpg", 10 * i));
        return files;
    }

    // A row callback that records its calls and makes a plain row in the list, when one is given.
    TAddRowProc Recorder(TControlListView* view = nullptr) {
        return [this, view](QWidget*, int kind, TCartItemData* item, QWidget*& row, bool isFirst, bool isLast) {
            rowCalls.push_back({kind, item, isFirst, isLast});
            // The list's tag is read at the moment of the call, since it changes in the course of
            // a batch: 1 while rows are only collected, 0 for the row that lays them out. Without
            // a list, -1 is noted.
            batchTags.push_back(view ? view->Tag() : -1);
            if (view) {
                auto* label = new QLabel("row");
                // The height of 60 enters the scroll calculations of the layout test; changing it
                // here changes the expected numbers there.
                label->resize(100, 60);
                view->AddControl(label);
                // The callback hands its row back through the reference parameter. Without a list
                // it leaves the parameter alone, so callers have to cope with no row.
                row = label;
            }
        };
    }

    std::string PictureOf(int index) {
        auto* print = dynamic_cast<TPrintCartItemData*>(services->cart.GetItem(index));
        // An index whose item is not a print gives an empty string, so the comparison fails
        // instead of the test crashing.
        return print ? print->GetPictureDef()->Photo->FileName : std::string();
    }

    // Puts a print straight into the cart, past the routines under test, with quantity 2 on every
    // line. The quantity differs from the 1 of a new print, which makes unwanted resets visible.
    TPrintCartItemData* AddPrint(const std::string& leaf, int lines = 1) {
        auto item = std::make_unique<TPrintCartItemData>();
        item->SetProductItem(Find(leaf));
        item->SetLineCount(lines);
        for (auto& line : item->Lines) {
            line.Product = Find(leaf);
            line.Quantity = 2;
        }
        // Taken before the move, which empties item. The cart owns the print from then on, and the
        // returned pointer is good for as long as the cart keeps it.
        TPrintCartItemData* raw = item.get();
        services->cart.AddItem(std::move(item));
        return raw;
    }

    std::unique_ptr<TProductItemList> catalogue;
    std::unique_ptr<RecordingServices> services;
    std::vector<RowCall> rowCalls;
    std::vector<int> batchTags;
};

TEST_F(PrintsOrderTest, TheItemLimitComesFromTheSettingWithAFloor) {
    struct Case {
        const char* setting;
        int32_t limit;
    };
    // No setting gives 430. A number below 380 is raised to that floor, so 100 gives 380, while
    // 380 itself and 500 are taken as they are. Text that is no number counts as no setting and
    // gives 430, not the floor.
    for (const Case c : {Case{nullptr, 430}, Case{"100", 380}, Case{"500", 500}, Case{"380", 380},
                         Case{"many", 430}}) {
        SCOPED_TRACE(c.setting ? c.setting : "none");
        services->settings.clear();
        if (c.setting)
            services->settings["WindowsUserHandle_Limit_For_OrderScrollBox_Item_Count"] = c.setting;
        EXPECT_EQ(GetPrintsItemLimit(), c.limit);
    }
}

TEST_F(PrintsOrderTest, AFullCartTakesNoFurtherPicture) {
    // One short of the default limit of 430, so exactly one more picture fits and the next meets
    // the limit.
    for (int i = 0; i < 429; ++i)
        AddPrint("prints.10x15.glossy");
    const std::string picture = carttest::MakeJpeg("one.jpg");
    EXPECT_TRUE(CanAddMorePrints());
    EXPECT_TRUE(AddImageAsPrint(picture, "", Recorder(), nullptr));
    EXPECT_EQ(services->cart.GetCount(), 430);
    EXPECT_TRUE(services->warnings.empty());

    EXPECT_FALSE(AddImageAsPrint(picture, "", Recorder(), nullptr));
    std::vector<std::string> files{picture, picture};
    // Two pictures at once on a full cart give one warning for the whole call. Together with the
    // one from the single add that makes the two counted below.
    AddImagesAsPrints(files, nullptr, Recorder(), nullptr);
    EXPECT_EQ(services->cart.GetCount(), 430);
    ASSERT_EQ(services->warnings.size(), 2u);
    EXPECT_EQ(services->warnings[0],
              "Informationen: Es können keine weiteren Bilder in den Warenkorb eingefügt werden. Die "
              "Systemressourcen sind erschöpft. 390x270");
}

TEST_F(PrintsOrderTest, MoreThanFivePicturesShowTheProgressDisplay) {
    // Five is the largest batch without a display and six the smallest with one, so the threshold
    // is tested from both sides.
    for (const int n : {5, 6}) {
        SCOPED_TRACE(n);
        services->notices.clear();
        std::vector<std::string> files = Pictures(n, "batch" + std::to_string(n));
        AddImagesAsPrints(files, nullptr, Recorder(), nullptr);
        EXPECT_EQ(services->Count(8), n > 5 ? 1 : 0);
        if (n > 5) {
            EXPECT_EQ(services->notices.front().code, 8);
            EXPECT_EQ(services->notices.front().text, "Die Bilddateien werden in den Warenkorb übertragen.");
            EXPECT_TRUE(services->notices.front().hasCancel);
        }
        // The bar reaches the whole, and the display is closed at the end either way.
        EXPECT_EQ(services->Count(0), n);
        ASSERT_EQ(services->notices.back().code, 1);
        // The closing notice comes last, so the entry before it is the final step of the bar.
        EXPECT_FLOAT_EQ(services->notices[services->notices.size() - 2].fraction, 1.0f);
    }
    // Both batches stay in the same cart: 5 and 6 pictures.
    EXPECT_EQ(services->cart.GetCount(), 11);
}

TEST_F(PrintsOrderTest, UnreadablePicturesLeaveTheListWithoutARowAndAreNamedAfterTheBatch) {
    std::vector<std::string> files = Pictures(2);
    const fs::path broken = testsupport::SandboxFolder() / "broken.jpg";
    testsupport::WriteFile(broken, "no picture at all");
    // The list is now p0, broken, p1 and missing, so an unreadable file stands in the middle as
    // well as at the end.
    files.insert(files.begin() + 1, broken.string());
    files.push_back((testsupport::SandboxFolder() / "missing.jpg").string());
    // Copied before the call, because the batch removes the unreadable entries from the very list
    // it is given.
    const std::vector<std::string> readable{files[0], files[2]};

    AddImagesAsPrints(files, nullptr, Recorder(), nullptr);
    EXPECT_EQ(files, readable);
    ASSERT_EQ(services->cart.GetCount(), 2);
    // The cart follows the order of the list, with no gap where the broken file stood.
    EXPECT_EQ(PictureOf(0), readable[0]);
    EXPECT_EQ(PictureOf(1), readable[1]);
    ASSERT_EQ(rowCalls.size(), 2u);
    EXPECT_EQ(rowCalls[0].kind, 1);
    EXPECT_TRUE(rowCalls[0].isFirst);
    EXPECT_FALSE(rowCalls[0].isLast);
    EXPECT_FALSE(rowCalls[1].isFirst);
    EXPECT_EQ(rowCalls[1].item, services->cart.GetItem(1));
    // The second row is last only once the missing file has left the list.
    EXPECT_FALSE(rowCalls[1].isLast);
    // The customer learns which pictures were left out, once the batch is over.
    ASSERT_EQ(services->warnings.size(), 1u);
    const std::string& told = services->warnings.front();
    EXPECT_NE(told.find("2 Bilder können nicht gelesen werden (\"broken.jpg\", \"missing.jpg\")"), std::string::npos)
        << told;

    // One alone is named as such.
    services->warnings.clear();
    std::vector<std::string> one{broken.string()};
    AddImagesAsPrints(one, nullptr, Recorder(), nullptr);
    ASSERT_EQ(services->warnings.size(), 1u);
    EXPECT_NE(services->warnings.front().find(
                  "Das Bild \"broken.jpg\" kann nicht gelesen werden. Es wurde nicht in den Warenkorb gelegt."),
              std::string::npos)
        << services->warnings.front();
}

TEST_F(PrintsOrderTest, DamagedPicturesAreAddedAndToldOnceAfterTheBatch) {
    std::vector<std::string> files = Pictures(3);
    // A copy broken off: it still reads (its header is whole), its picture data ends early.
    auto cut = [](const std::string& file, const char* name) {
        // Drops the last 10 bytes of a readable JPEG and saves the rest under a new name; the
        // source picture stays whole.
        const std::string bytes = testsupport::ReadFile(file);
        const fs::path path = testsupport::SandboxFolder() / name;
        testsupport::WriteFile(path, bytes.substr(0, bytes.size() - 10));
        return path.string();
    };
    files.insert(files.begin() + 1, cut(files[0], "Abbruch.jpg"));
    // The insertion above has moved the list on, so files[1] is now Abbruch.jpg. Rest.jpg is
    // therefore a copy of a cut copy and lacks 20 bytes of the original.
    files.push_back(cut(files[1], "Rest.jpg"));
    AddImagesAsPrints(files, nullptr, Recorder(), nullptr);
    EXPECT_EQ(services->cart.GetCount(), 5) << "damaged pictures are added too";
    ASSERT_EQ(services->warnings.size(), 1u);
    const std::string& told = services->warnings.front();
    EXPECT_NE(told.find("2 Bilder sind beschädigt oder unvollständig"), std::string::npos) << told;
    EXPECT_NE(told.find("\"Abbruch.jpg\", \"Rest.jpg\""), std::string::npos) << told;
    // The notice comes once the batch's progress display is closed.
    ASSERT_FALSE(services->notices.empty());
    EXPECT_EQ(services->notices.back().code, 1);

    // A batch of whole pictures tells nothing.
    services->warnings.clear();
    std::vector<std::string> whole = Pictures(2);
    AddImagesAsPrints(whole, nullptr, Recorder(), nullptr);
    EXPECT_TRUE(services->warnings.empty());
}

TEST_F(PrintsOrderTest, TheSamePictureTwiceGivesTwoItems) {
    const std::string picture = carttest::MakeJpeg("twice.jpg");
    std::vector<std::string> files{picture, picture};
    AddImagesAsPrints(files, nullptr, Recorder(), nullptr);
    EXPECT_TRUE(AddImageAsPrint(picture, "", Recorder(), nullptr));
    ASSERT_EQ(services->cart.GetCount(), 3);
    // Two separate objects, so the customer can change the format or quantity of one without the
    // other.
    EXPECT_NE(services->cart.GetItem(0), services->cart.GetItem(1));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(PictureOf(i), picture);
    // A picture added alone is a batch of one, so its row counts as the first and the last.
    EXPECT_TRUE(rowCalls.back().isFirst && rowCalls.back().isLast);
    // Each routine asks about memory under its own name: the latest question came from the single
    // add, the earliest from the batch.
    EXPECT_EQ(services->lowMemoryPlaces.back(), "Base_Prints_2_0.AddImageAsPrint");
    EXPECT_EQ(services->lowMemoryPlaces.front(), "Base_Prints_2_0.AddImagesAsPrints");
}

TEST_F(PrintsOrderTest, JpegTwoThousandPicturesAreAddedAsTheirPrivateJpegCopies) {
    // The converter, counted.
    const fs::path real = platform::process::ProgramFolder().parent_path() / "bin" / "vav_iz2";
    ASSERT_TRUE(fs::exists(real)) << real;
    const fs::path counting = testsupport::SandboxFolder() / "conv";
    fs::create_directories(counting);
    const fs::path count = counting / "count.txt";
    // A shell script under the converter's name that adds a line to count.txt and then becomes the
    // real converter with the same arguments. Conversions work as usual and can be counted.
    testsupport::WriteFile(counting / "vav_iz2",
                           "#!/bin/sh\necho run >> '" + count.string() + "'\nexec '" + real.string() + "' \"$@\"\n");
    // A freshly written file is not executable, and without this the script could not be started.
    fs::permissions(counting / "vav_iz2", fs::perms::owner_all);
    SetJP2ConverterFolder(counting);
    auto runs = [&] {
        // Before the first conversion there is no file. The stream then fails to open, the loop
        // never runs, and the answer is 0.
        std::ifstream in(count);
        int n = 0;
        for (std::string line; std::getline(in, line);)
            ++n;
        return n;
    };

    const fs::path fixture = testsupport::SourceFolder() / "tests" / "fixtures" / "jpeg2000" / "rgb.jp2";
    // Both pictures have the same name and content and differ only in their folder, so a copy
    // chosen by file name alone would be mistaken for the other. The upper-case ending must be
    // recognised too.
    const fs::path a = testsupport::SandboxFolder() / "a" / "Pic.JP2";
    const fs::path b = testsupport::SandboxFolder() / "b" / "Pic.JP2";
    for (const fs::path& p : {a, b}) {
        fs::create_directories(p.parent_path());
        fs::copy_file(fixture, p);
    }
    std::vector<std::string> first{a.string()};
    AddImagesAsPrints(first, nullptr, Recorder(), nullptr);
    ASSERT_EQ(first.size(), 1u);
    // The batch replaces the entry in the caller's list with the path of the copy, and the cart
    // item refers to that copy as well.
    EXPECT_NE(first[0], a.string());
    EXPECT_EQ(fs::path(first[0]).extension(), ".jpg");
    EXPECT_TRUE(fs::exists(first[0]));
    EXPECT_EQ(PictureOf(0), first[0]);
    EXPECT_EQ(runs(), 1);

    std::vector<std::string> again{a.string(), b.string()};
    AddImagesAsPrints(again, nullptr, Recorder(), nullptr);
    EXPECT_EQ(again[0], first[0]);  // the same copy, not converted again
    EXPECT_NE(again[1], first[0]);  // a picture of the same name elsewhere has its own
    EXPECT_TRUE(fs::exists(again[1]));
    // Three pictures were added but only two conversions ran, one for each source file.
    EXPECT_EQ(runs(), 2);
    EXPECT_EQ(services->cart.GetCount(), 3);
}

TEST_F(PrintsOrderTest, AJpegTwoThousandPictureThatDoesNotConvertIsAddedAsItself) {
    // The folder does not exist, so no converter can be run. The picture must still go into the
    // cart, under its own path.
    SetJP2ConverterFolder(testsupport::SandboxFolder() / "nowhere");
    const fs::path picture = testsupport::SandboxFolder() / "c" / "odd.jp2";
    fs::create_directories(picture.parent_path());
    fs::copy_file(testsupport::SourceFolder() / "tests" / "fixtures" / "jpeg2000" / "rgb.jp2", picture);
    std::vector<std::string> files{picture.string()};
    AddImagesAsPrints(files, nullptr, Recorder(), nullptr);
    EXPECT_EQ(files[0], picture.string());
    ASSERT_EQ(services->cart.GetCount(), 1);
    EXPECT_EQ(PictureOf(0), picture.string());
}

TEST_F(PrintsOrderTest, CancellingKeepsWhatWasAddedAndClosesTheProgress) {
    // More than five, so the display opens and brings the cancel handler that the hook below
    // needs.
    std::vector<std::string> files = Pictures(10);
    // The user presses Cancel while the third picture is being added.
    services->onProcess = [&] {
        // The handler is checked as well, because calling an empty std::function would throw.
        if (services->cart.GetCount() == 3 && services->cancelHandler)
            services->cancelHandler();
    };
    AddImagesAsPrints(files, nullptr, Recorder(), nullptr);
    EXPECT_EQ(services->cart.GetCount(), 3);
    EXPECT_EQ(rowCalls.size(), 3u);
    // The handler leads to CancelAddPrints, and exactly once.
    EXPECT_EQ(services->pricesRecalculated, 1);
    EXPECT_GE(services->Count(1), 1);
    EXPECT_EQ(services->notices.back().code, 1);
    EXPECT_FALSE(services->cancelFlag);  // cleared at the end
    // A new batch starts afresh.
    services->onProcess = nullptr;
    // Had the cancel flag stayed set, this batch would stop early. The cart reaches 5 from the
    // three kept before and these two.
    std::vector<std::string> more = Pictures(2, "more");
    AddImagesAsPrints(more, nullptr, Recorder(), nullptr);
    EXPECT_EQ(services->cart.GetCount(), 5);
}

TEST_F(PrintsOrderTest, ADropDuringABatchStartsNoSecondOne) {
    std::vector<std::string> files = Pictures(3);
    std::vector<std::string> dropped = Pictures(4, "dropped");
    int reentries = 0;
    // Stands in for files dropped while the batch handles events. The inner call is made only on
    // the first round, and it must return without adding anything.
    services->onProcess = [&] {
        EXPECT_TRUE(AddingPrints());
        if (reentries++ == 0)
            AddImagesAsPrints(dropped, nullptr, Recorder(), nullptr);
    };
    AddImagesAsPrints(files, nullptr, Recorder(), nullptr);
    EXPECT_FALSE(AddingPrints());
    EXPECT_EQ(services->cart.GetCount(), 3);
    // The pictures of the running batch are all there and in order, with none of the dropped ones
    // between them.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(PictureOf(i), files[size_t(i)]);
    EXPECT_EQ(services->Count(8), 0);
}

TEST_F(PrintsOrderTest, TheGroupMaximumAndLowMemoryEndABatch) {
    // Room for two of the four pictures. The third is refused and ends the batch, so there is one
    // warning and not one for each picture left over.
    services->maxPrints = 2;
    std::vector<std::string> files = Pictures(4);
    AddImagesAsPrints(files, nullptr, Recorder(), nullptr);
    EXPECT_EQ(services->cart.GetCount(), 2);
    EXPECT_EQ(services->warnings.size(), 1u);
    // With the group full, 0 is the answer for the next print, where a group with room would turn
    // an entered 0 into 1.
    EXPECT_EQ(CheckNextPrintQuantity(0), 0);

    services->maxPrints = 1'000'000;
    services->lowMemoryPlaces.clear();
    services->lowMemoryAfter = 1;  // low after the first picture
    std::vector<std::string> more = Pictures(3, "more");
    AddImagesAsPrints(more, nullptr, Recorder(), nullptr);
    // Two from before and one new: the batch asks about memory after adding a picture, so the
    // first still gets in.
    EXPECT_EQ(services->cart.GetCount(), 3);
    // A single add checks before it adds.
    services->lowMemoryPlaces.clear();
    EXPECT_FALSE(AddImageAsPrint(more[0], "", Recorder(), nullptr));
    EXPECT_EQ(services->cart.GetCount(), 3);
}

TEST_F(PrintsOrderTest, WithoutAPrintFormatTheBatchEndsCleanly) {
    // Makes InitPrintItem throw in the middle of the batch. Seven pictures are enough for the
    // progress display, so there is an open display to clean up.
    PrintOrderInfos().PrintsProduct = nullptr;
    TControlListView view;
    view.resize(220, 200);
    view.show();
    std::vector<std::string> files = Pictures(7);
    EXPECT_THROW(AddImagesAsPrints(files, &view, Recorder(&view), nullptr), Exception);
    // The exception reaches the caller, yet the list has left batch mode, the routine no longer
    // counts as running and the display is closed. A mark left behind would block every later
    // batch.
    EXPECT_EQ(view.Tag(), 0);
    EXPECT_FALSE(AddingPrints());
    EXPECT_EQ(services->notices.back().code, 1);
}

TEST_F(PrintsOrderTest, RowsOfABatchAreLaidOutOnceAtItsEndAndLeaveTheListAtItsFirstRow) {
    TControlListView view;
    view.SetRowsPerLine(2);
    view.resize(220, 200);
    view.show();
    std::vector<std::string> files = Pictures(9);
    AddImagesAsPrints(files, &view, Recorder(&view), nullptr);
    ASSERT_EQ(view.ControlCount(), 9);
    // Batch mode for all rows but the last.
    EXPECT_EQ(batchTags, (std::vector<int>{1, 1, 1, 1, 1, 1, 1, 1, 0}));
    EXPECT_EQ(view.Tag(), 0);
    // The batch leaves the list at its first row, whole.
    EXPECT_EQ(view.ScrollOffset(), 0);
    // Nine rows at two to a line fill five lines of 60, which is 300. The view shows 200, so 100
    // remain to scroll.
    EXPECT_EQ(view.MaxScrollOffset(), 5 * 60 - 200);
    const auto rows = view.Controls();
    EXPECT_TRUE(rows.front()->isVisible());
    EXPECT_EQ(rows.front()->pos(), QPoint(0, 0));
    view.VScroll(lsBottom);
    EXPECT_TRUE(rows.back()->isVisible());
    // The ninth row stands alone in the fifth line, at 4 * 60 = 240. Scrolled to the end by 100,
    // it appears at 140.
    EXPECT_EQ(rows.back()->pos(), QPoint(0, 4 * 60 - view.MaxScrollOffset()));
    // A single picture is laid out at once.
    TControlListView single;
    single.resize(220, 200);
    single.show();
    std::vector<std::string> one{files[0]};
    batchTags.clear();
    AddImagesAsPrints(one, &single, Recorder(&single), nullptr);
    EXPECT_EQ(batchTags, std::vector<int>{0});
}

TEST_F(PrintsOrderTest, AListClosedDuringTheBatchIsLeftAlone) {
    // A plain pointer, because the test itself deletes the list halfway through.
    auto* view = new TControlListView;
    view->resize(220, 200);
    view->show();
    std::vector<std::string> files = Pictures(4);
    services->onProcess = [&] {
        // After the second picture the user closes the window. The exchange sets the test's
        // pointer to null along with the deletion, so addRow below stops using it.
        if (services->cart.GetCount() == 2)
            delete std::exchange(view, nullptr);
    };
    TAddRowProc addRow = [&](QWidget*, int, TCartItemData*, QWidget*& row, bool, bool) {
        if (view) {
            row = new QLabel("row");
            view->AddControl(row);
        }
    };
    // The batch gets its own copy of the pointer, which the exchange cannot clear, so it has to
    // notice by itself that the list is gone. The remaining pictures still go into the cart.
    AddImagesAsPrints(files, view, addRow, nullptr);
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(services->cart.GetCount(), 4);
}

TEST_F(PrintsOrderTest, ApplyToAllPrintsChangesEveryPrintLineAndNothingElse) {
    TPrintCartItemData* one = AddPrint("prints.10x15.glossy");
    // Two lines, so a change that reached only the first line would show.
    TPrintCartItemData* two = AddPrint("prints.10x15.wb", 2);
    auto mug = std::make_unique<TProductCartItemData>(Find("products.mug"));
    mug->Lines[0].Quantity = 2;
    TCartItemData* product = mug.get();
    services->cart.AddItem(std::move(mug));

    struct Case {
        const char* name;
        int32_t quantity;
        const char* product;
        uint8_t album;
        int32_t expectQuantity;
        const char* expectProduct;  // null: unchanged
    };
    // The cases build on one another, since the prints are not reset between them: the 5 set in
    // the third case is still expected in the last. A quantity of 0 or -1, no product and an album
    // value of 255 each mean that this part stays as it is.
    const Case cases[] = {
        {"quantity 0 keeps", 0, nullptr, 255, 2, nullptr},
        {"quantity -1 keeps", -1, nullptr, 255, 2, nullptr},
        {"quantity 5", 5, nullptr, 255, 5, nullptr},
        {"format to its default leaf", -1, "prints.13x18", 255, 5, "prints.13x18.matt"},
        {"album on", -1, nullptr, 1, 5, "prints.13x18.matt"},
    };
    int changes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TUpdateCartData data;
        // Every case starts from the values that mean no change and then sets its own, so nothing
        // carries over from the case before.
        services->InitUpdateCartData(data);
        data.Quantity = c.quantity;
        data.Product = c.product ? Find(c.product) : nullptr;
        data.SaveInAlbum = c.album;
        ApplyToAllPrints(data);
        EXPECT_EQ(services->cartChanged, ++changes);  // once per call
        for (TPrintCartItemData* print : {one, two})
            for (const TCartItemLine& line : print->Lines) {
                EXPECT_EQ(line.Quantity, c.expectQuantity);
                if (c.expectProduct) {
                    EXPECT_EQ(line.Product->GetFullId(), c.expectProduct);
                }
            }
        // The mug is checked after each case, so a change that reaches it is caught where it
        // happens.
        EXPECT_EQ(product->Lines[0].Quantity, 2);
        EXPECT_EQ(product->GetProductItem()->GetFullId(), "products.mug");
        EXPECT_FALSE(product->SaveInAlbum);
    }
    EXPECT_TRUE(one->SaveInAlbum && two->SaveInAlbum);
    EXPECT_EQ(one->GroupId, "prints");
}

TEST_F(PrintsOrderTest, AFormatChangeKeepsTheBorderOnlyForBorderProductsAndSetsRatioFlags) {
    struct Case {
        const char* main;        // the item's line 0
        int line;                // the line changed
        const char* newFormat;
        bool resetRatios;
        bool had23, had34;
        bool border, ratio23, ratio34;
    };
    const Case cases[] = {
        {"prints.10x15.glossy", 0, "prints.10x15.wb", false, false, false, true, true, false},
        {"prints.10x15.glossy", 0, "prints.13x18.nb", false, false, false, true, false, false},
        {"prints.10x15.glossy", 0, "prints.13x18", false, false, false, false, false, true},
        {"prints.10x15.wb", 1, "prints.13x18", false, true, false, true, true, true},
        {"prints.13x18.nb", 1, "prints.10x15", false, false, false, true, true, false},
        // A product without ratio text clears no flag; the reset option clears both first.
        {"prints.10x15.glossy", 0, "prints.13x18.nb", false, true, true, true, true, true},
        {"prints.10x15.glossy", 0, "prints.13x18.nb", true, true, true, true, false, false},
        {"prints.10x15.glossy", 0, "prints.13x18", true, true, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.main) + " line " + std::to_string(c.line) + " to " + c.newFormat);
        TPrintCartItemData* item = AddPrint(c.main, 2);
        item->BorderOption = true;
        item->ResetRatios = c.resetRatios;
        item->Ratio23 = c.had23;
        item->Ratio34 = c.had34;
        TUpdateCartData data;
        services->InitUpdateCartData(data);
        data.Product = Find(c.newFormat);
        EXPECT_FALSE(ApplyUpdateToLine(*item, c.line, data));
        // A format without a leaf is resolved to its default, so 13x18 becomes matt; a leaf such
        // as nb stands for itself.
        EXPECT_EQ(item->Lines[size_t(c.line)].Product, Find(c.newFormat)->GetDefaultLeaf());
        EXPECT_EQ(item->BorderOption, c.border);
        EXPECT_EQ(item->Ratio23, c.ratio23);
        EXPECT_EQ(item->Ratio34, c.ratio34);
    }
}

TEST_F(PrintsOrderTest, TheRowsControlsFillAndChangeTheLine) {
    TPrintCartItemData* item = AddPrint("prints.13x18.matt");
    item->Lines[0].Quantity = 4;
    TXVEdit edit;
    TXVComboBox combo;
    edit.setProperty("Tag", 1);
    combo.setProperty("Tag", 2);
    TPrintRowControls row{&edit, &combo};
    PopulateFields(row, *item, 0);
    EXPECT_EQ(edit.text(), "4");
    ASSERT_EQ(combo.count(), 2);  // the hidden poster is left out
    EXPECT_EQ(combo.itemText(0), "10x15");
    // The line holds the leaf matt, and the box shows the entry of the format above it, the second
    // one.
    EXPECT_EQ(combo.currentIndex(), 1);
    EXPECT_EQ(FormatComboProduct(combo, 1), Find("prints.13x18"));

    struct Case {
        const char* typed;
        int32_t quantity;
        const char* shown;
    };
    services->maxQuantity = 50;
    int changes = services->cartChanged;
    // The order matters, as each case starts from the quantity the one before left. An empty field
    // gives 1. 060 is read as 60, limited to 50 and rewritten without the zero. 12x is no number,
    // so the 50 stays and is shown again.
    for (const Case c : {Case{"", 1, "1"}, Case{"7", 7, "7"}, Case{"060", 50, "50"}, Case{"12x", 50, "50"},
                         Case{"3", 3, "3"}}) {
        SCOPED_TRACE(c.typed);
        edit.setText(c.typed);
        UpdatePrintItemFromControl(0, &edit, *item, row);
        EXPECT_EQ(item->Lines[0].Quantity, c.quantity);
        EXPECT_EQ(edit.text(), c.shown);
        // The cart is told of every edit, even when the quantity ends up the same as before, as
        // with 12x.
        EXPECT_EQ(services->cartChanged, ++changes);
    }
    combo.setCurrentIndex(0);
    UpdatePrintItemFromControl(0, &combo, *item, row);
    // Entry 0 is the format 10x15, which becomes its default leaf glossy; that leaf's 2-3 sets the
    // flag checked next. The quantity typed last stays.
    EXPECT_EQ(item->GetProductItem(), Find("prints.10x15.glossy"));
    EXPECT_TRUE(item->Ratio23);
    EXPECT_EQ(item->Lines[0].Quantity, 3);
}

TEST_F(PrintsOrderTest, AFailingFillIsRecordedAndSwallowed) {
    TPrintCartItemData* item = AddPrint("prints.10x15.glossy");
    TXVEdit edit;
    // Without a format box the fill cannot finish. The error has to end up in the last error
    // record instead of reaching the caller.
    TPrintRowControls row{&edit, nullptr};
    EXPECT_NO_THROW(PopulateFields(row, *item, 0));
    TUVOError last;
    GetLastErrorRecord(last);
    EXPECT_EQ(last.Code, 201);
    EXPECT_EQ(last.Location, "Base_Prints_2_0.PopulateFields");
    // rfind from position 0 tests for a beginning: the text has to start with the function's name,
    // and whatever reason follows is left open.
    EXPECT_EQ(ErrorCodeToText(201).rfind("Funktion \"PopulateFields\" schlägt fehl: ", 0), 0u);
    TXVComboBox combo;
    TPrintRowControls full{&edit, &combo};
    // Both controls are there this time; it is the line number that is wrong, as the item has a
    // single line.
    EXPECT_NO_THROW(PopulateFields(full, *item, 3));  // no such line
    GetLastErrorRecord(last);
    EXPECT_EQ(last.Code, 201);
}

}  // namespace
