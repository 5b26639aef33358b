// Saves killed at random moments, again and again, as a machine that loses its
// power or a program that is ended by force does it: a cart and a photo book
// are each saved over and over by a child process that is killed at a random
// moment, a hundred times in all; then the next run saves them whole. Afterwards
// the picture folders hold exactly the copies the documents name, beside the
// documents lies no temporary file, and the customer's own files in the
// folders are as they were.
#include "core/DebugUtils.h"
#include "ordering/cart/Cart.h"
#include "ordering/cart/CartFile.h"
#include "ordering/cart/CartItems.h"
#include "photobook/PhotoBookFiles.h"
#include "photobook/ProductDef.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/Waits.h"
#include "tests/ordering/CartFileTestSupport.h"
#include "tests/ordering/CartTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 50;  // kills of each kind of document
constexpr int kPictures = 12;

TDebugSwitches UnencryptedSaves() {
    TDebugSwitches switches;
    switches.DisableEncrypting = true;
    return switches;
}

std::string SavedPicture(int index) {
    return (testsupport::TempFolder() / "Bilder" / ("Bild" + std::to_string(index) + ".jpg")).string();
}

std::string ChosenPicture(std::mt19937& random) {
    return SavedPicture(std::uniform_int_distribution<int>(0, kPictures - 1)(random));
}

std::unique_ptr<TCart> NewSavedCart(TProductItemList& catalogue, const fs::path& file) {
    auto cart = std::make_unique<TCart>([&catalogue] { return &catalogue; }, 1);
    cart->FileName = file.string();
    return cart;
}

// Each save of the cart: a few prints of pictures chosen anew.
void RefillCart(TCart& cart, TProductItemList& catalogue, std::mt19937& random) {
    TProductItem* print = nullptr;
    if (!catalogue.FindById("prints.10x15", print))
        throw std::runtime_error("the catalogue has no prints.10x15");
    cart.Clear();
    const int count = std::uniform_int_distribution<int>(2, 6)(random);
    for (int i = 0; i < count; ++i) {
        auto item = std::make_unique<TPrintCartItemData>();
        item->Lines[0].Product = print;
        item->Lines[0].Quantity = 1;
        item->SetProductItem(print);
        const std::string picture = ChosenPicture(random);
        item->GetPictureDef()->Photo->SetPhoto({picture, picture, false, "", paOutsideDefault});
        cart.AddItem(std::move(item));
    }
}

// Eight pages of two pictures each.
std::unique_ptr<TPhotoBookDef> MakeEightPageBook() {
    auto book = std::make_unique<TPhotoBookDef>();
    for (int p = 0; p < 8; ++p) {
        auto page = std::make_unique<TPageDef>(book.get());
        page->ClientHSize = 420;
        page->ClientVSize = 297;
        auto print = std::make_unique<TPrintDef>(page.get());
        print->ClientHSize = 420;
        print->ClientVSize = 297;
        for (int f = 0; f < 2; ++f) {
            auto field = std::make_unique<TPictureDef>(print.get());
            field->ClientHCenter = 100 + 200 * f;
            field->ClientVCenter = 150;
            field->ClientHSize = 150;
            field->ClientVSize = 100;
            print->AddPicture(std::move(field), -1);
        }
        page->AddPrint(std::move(print), -1);
        book->AddPage(std::move(page), -1);
    }
    return book;
}

// Each save of the book fills some fields anew and empties others.
void ChangeSomeFields(TPhotoBookDef& book, std::mt19937& random) {
    for (int n = std::uniform_int_distribution<int>(1, 6)(random); n > 0; --n) {
        TPrintDef& print = *book.Pages[std::uniform_int_distribution<int>(0, 7)(random)]->Prints[0];
        TPictureDef& field = *print.Pictures[std::uniform_int_distribution<int>(0, 1)(random)];
        if (std::uniform_int_distribution<int>(0, 3)(random) == 0) {
            field.ClearPicture();
        } else {
            const std::string picture = ChosenPicture(random);
            field.Photo->SetPhoto({picture, picture, false, "", paOutsideDefault});
        }
    }
}

// A child that saves a document over and over until it is killed. args: the document, the
// seed of its choices, a file it makes when it starts saving. It ends on its own only when it
// failed, or when the shared bound passed without its kill.
class TSavingChild {
public:
    explicit TSavingChild(const std::vector<std::string>& args)
        : Document(args.at(0)), Random(static_cast<unsigned>(std::stoul(args.at(1)))), started_(args.at(2)) {
        SetDebugSwitches(UnencryptedSaves());
    }
    // Tells the test that the saves start; the random moment of the kill counts from here.
    void Start() {
        testsupport::WriteFile(started_, "");
        end_ = std::chrono::steady_clock::now() + 2 * testsupport::WaitBound();
    }
    bool Going() const { return std::chrono::steady_clock::now() < end_; }

    const fs::path Document;
    std::mt19937 Random;

private:
    carttest::FixedMeasurer measurer_;
    carttest::InstalledUI installed_;
    const fs::path started_;
    std::chrono::steady_clock::time_point end_;
};

ALBARO_CHILD_ROLE(SaveTheCartUntilKilled) {
    TSavingChild child(args);
    const std::unique_ptr<TProductItemList> catalogue = carttest::LoadSampleCatalogue();
    try {
        child.Start();
        auto cart = NewSavedCart(*catalogue, child.Document);
        std::string message;
        if (fs::exists(child.Document))
            cart->Load(child.Document.string(), catalogue.get(), message, true);
        while (child.Going()) {
            RefillCart(*cart, *catalogue, child.Random);
            cart->Save(true, cfWriteFile);
        }
    } catch (...) {
        return 1;
    }
    return 3;
}

ALBARO_CHILD_ROLE(SaveTheBookUntilKilled) {
    TSavingChild child(args);
    try {
        child.Start();
        std::unique_ptr<TPhotoBookDef> book = LoadPhotoBookDef(child.Document.string());
        if (!book || book->Pages.Count() != 8)
            return 2;
        while (child.Going()) {
            ChangeSomeFields(*book, child.Random);
            SavePhotoBookDef(book.get(), child.Document.string());
        }
    } catch (...) {
        return 1;
    }
    return 3;
}

class KilledSaves : public ::testing::Test {
protected:
    void SetUp() override {
        SetDebugSwitches(UnencryptedSaves());
        catalogue = carttest::LoadSampleCatalogue();
        // Pictures of some size, so that a kill may land in the middle of a copy.
        for (int i = 0; i < kPictures; ++i) {
            const fs::path file = SavedPicture(i);
            fs::create_directories(file.parent_path());
            QImage image(900, 600, QImage::Format_RGB888);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    image.setPixelColor(x, y, QColor((x * 7 + i * 31) % 256, (y * 5 + x) % 256, (i * 53 + y) % 256));
            ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "JPEG", 95));
        }
        seed = std::random_device{}();
    }
    void TearDown() override { SetDebugSwitches({}); }

    // A child started with the role saves the document until it is killed at a random
    // moment after it started saving; kRounds times.
    void KillWhileSaving(const std::string& role, const fs::path& document) {
        std::mt19937 random(seed);
        const fs::path started = testsupport::SandboxFolder() / "saving";
        for (int round = 0; round < kRounds; ++round) {
            const unsigned childSeed = random();
            const int wait = std::uniform_int_distribution<int>(100, 30000)(random);
            fs::remove(started);
            testsupport::TChild child =
                testsupport::StartChild(role, {document.string(), std::to_string(childSeed), started.string()});
            ASSERT_TRUE(child.Started());
            // Closely: the moment of the kill counts from here.
            const auto end = std::chrono::steady_clock::now() + testsupport::WaitBound();
            while (!fs::exists(started) && child.Running() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            ASSERT_TRUE(fs::exists(started)) << "round " << round << ": "
                                             << testsupport::Awaited("the child to start saving");
            std::this_thread::sleep_for(std::chrono::microseconds(wait));
            const int status = child.Kill(SIGKILL);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                << "round " << round << ": the child failed on its own (" << child.ExitCode() << ")";
        }
    }

    // Every entry of a folder (hidden ones too).
    static std::set<std::string> Entries(const fs::path& folder) {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
        return names;
    }
    // The temporary files of saves beside a document.
    static std::set<std::string> TempFilesBeside(const fs::path& document) {
        std::set<std::string> names;
        const std::string prefix = "." + document.filename().string() + ".tmp";
        for (const auto& entry : fs::directory_iterator(document.parent_path()))
            if (entry.path().filename().string().rfind(prefix, 0) == 0) names.insert(entry.path().filename().string());
        return names;
    }
    // A file the customer put there; it is never touched.
    static void PutOwnFiles(const fs::path& folder) {
        fs::create_directories(folder);
        testsupport::WriteFile(folder / "Notiz.txt", "mein Text");
        testsupport::WriteFile(folder / ".Notiz.txt.tmpABC123", "auch meiner");
        testsupport::WriteFile(folder / "Bild1_3.jpg", "mein Bild");
    }
    static void ExpectOwnFiles(const fs::path& folder) {
        EXPECT_EQ(testsupport::ReadFile(folder / "Notiz.txt"), "mein Text");
        EXPECT_EQ(testsupport::ReadFile(folder / ".Notiz.txt.tmpABC123"), "auch meiner");
        EXPECT_EQ(testsupport::ReadFile(folder / "Bild1_3.jpg"), "mein Bild");
    }
    static const std::set<std::string>& OwnFiles() {
        static const std::set<std::string> own{"Notiz.txt", ".Notiz.txt.tmpABC123", "Bild1_3.jpg"};
        return own;
    }

    carttest::FixedMeasurer measurer;
    carttest::InstalledUI installed;
    std::unique_ptr<TProductItemList> catalogue;
    unsigned seed = 0;
};

TEST_F(KilledSaves, ACartSavedWholeAfterAHundredKillsLeavesOnlyTheCopiesItNames) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const fs::path file = testsupport::SandboxFolder() / "Karten" / "Warenkorb.psc";
    const fs::path folder = GetDocFilesFolder(file.string());
    PutOwnFiles(folder);
    {
        auto cart = NewSavedCart(*catalogue, file);
        std::mt19937 random(seed);
        RefillCart(*cart, *catalogue, random);
        ASSERT_EQ(cart->Save(true, cfWriteFile), 0);
    }
    KillWhileSaving("SaveTheCartUntilKilled", file);

    // The next run: three whole saves.
    auto cart = NewSavedCart(*catalogue, file);
    std::string message;
    ASSERT_TRUE(cart->Load(file.string(), catalogue.get(), message, true)) << message;
    std::mt19937 random(seed + 1);
    for (int i = 0; i < 3; ++i) {
        RefillCart(*cart, *catalogue, random);
        ASSERT_EQ(cart->Save(true, cfWriteFile), 0);
    }
    std::set<std::string> named = OwnFiles();
    for (const auto& item : *cart)
        if (auto* printItem = dynamic_cast<TPrintCartItemData*>(item.get()))
            named.insert(fs::path(printItem->GetPictureDef()->Photo->FileName).filename().string());
    EXPECT_EQ(Entries(folder), named) << "no copy the cart does not name, no half-written copy, no notes";
    EXPECT_EQ(TempFilesBeside(file), std::set<std::string>{}) << "no half-written cart";
    ExpectOwnFiles(folder);
    auto reloaded = NewSavedCart(*catalogue, file);
    ASSERT_TRUE(reloaded->Load(file.string(), catalogue.get(), message, true)) << message;
    EXPECT_EQ(reloaded->GetCount(), cart->GetCount());
}

TEST_F(KilledSaves, ABookSavedWholeAfterAHundredKillsLeavesOnlyTheCopiesItNames) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const fs::path file = testsupport::SandboxFolder() / "Bücher" / "Urlaub.pbf";
    const fs::path folder = GetDocFilesFolder(file.string());
    PutOwnFiles(folder);
    {
        auto book = MakeEightPageBook();
        std::mt19937 random(seed);
        ChangeSomeFields(*book, random);
        SavePhotoBookDef(book.get(), file.string());
    }
    KillWhileSaving("SaveTheBookUntilKilled", file);

    // The next run: three whole saves.
    std::unique_ptr<TPhotoBookDef> book = LoadPhotoBookDef(file.string());
    ASSERT_TRUE(book);
    ASSERT_EQ(book->Pages.Count(), 8);
    std::mt19937 random(seed + 1);
    for (int i = 0; i < 3; ++i) {
        ChangeSomeFields(*book, random);
        SavePhotoBookDef(book.get(), file.string());
    }
    std::set<std::string> named = OwnFiles();
    for (const auto& page : book->Pages)
        for (const auto& field : page->Prints[0]->Pictures)
            if (field->Photo->HasPicture()) named.insert(fs::path(field->Photo->FileName).filename().string());
    EXPECT_EQ(Entries(folder), named) << "no copy the book does not name, no half-written copy, no notes";
    EXPECT_EQ(TempFilesBeside(file), std::set<std::string>{}) << "no half-written book";
    ExpectOwnFiles(folder);
    std::unique_ptr<TPhotoBookDef> reopened = LoadPhotoBookDef(file.string());
    ASSERT_TRUE(reopened);
    for (int p = 0; p < 8; ++p)
        for (int f = 0; f < 2; ++f)
            EXPECT_EQ(reopened->Pages[p]->Prints[0]->Pictures[f]->Photo->HasPicture(),
                      book->Pages[p]->Prints[0]->Pictures[f]->Photo->HasPicture());
}

}  // namespace
