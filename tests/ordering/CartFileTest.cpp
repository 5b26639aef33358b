// The cart file: its elements and attributes, saving with the byte estimate and
// the picture copies, loading with its readers per kind, the default file of
// mode 0, deleting, and the save and open dialogs with scripted answers.
#include "ordering/cart/CartFile.h"

#include "core/DataFiles.h"
#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "platform/process/Process.h"
#include "photobook/PhotoBookFiles.h"
#include "ordering/xtci/XTCIArticle.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/Waits.h"
#include "tests/ordering/CartFileTestSupport.h"
#include "tests/ordering/CartTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using carttest::MakeJpeg;

namespace {

class CartFile : public ::testing::Test {
protected:
    void SetUp() override {
        TDebugSwitches switches;
        switches.DisableEncrypting = true;  // files the checks below can read
        SetDebugSwitches(switches);
        catalogue = carttest::LoadSampleCatalogue();
        cart = NewCart();
        folder = testsupport::SandboxFolder() / "carts";
        fs::create_directories(folder);
    }
    void TearDown() override { SetDebugSwitches({}); }

    std::unique_ptr<TCart> NewCart(uint8_t mode = 1) {
        return std::make_unique<TCart>([this] { return catalogue.get(); }, mode);
    }
    TProductItem* Product(const std::string& id) { return carttest::Find(*catalogue, id); }

    TPrintCartItemData* AddPrint(TCart& target, const std::string& picture, std::vector<std::pair<std::string, int>> lines,
                                 bool album = false) {
        auto item = std::make_unique<TPrintCartItemData>();
        item->SetLineCount(static_cast<int>(lines.size()));
        for (size_t i = 0; i < lines.size(); ++i) {
            item->Lines[i].Product = Product(lines[i].first);
            item->Lines[i].Quantity = lines[i].second;
            item->Lines[i].UnitPrice = 0.35f;
        }
        item->SetProductItem(item->Lines[0].Product);
        item->SaveInAlbum = album;
        item->GetPictureDef()->Photo->SetPhoto({picture, picture, false, "", paOutsideDefault});
        auto* raw = item.get();
        target.AddItem(std::move(item));
        return raw;
    }
    TProductCartItemData* AddDesign(TCart& target, const std::string& productId, int quantity,
                                    const std::string& picture) {
        auto item = std::make_unique<TProductCartItemData>(Product(productId));
        item->Lines[0].Quantity = quantity;
        item->Lines[0].UnitPrice = 9.99f;
        if (!picture.empty())
            item->GetPageDef()->Prints[0]->Pictures[0]->Photo->SetPhoto({picture, picture, false, "", paOutsideDefault});
        auto* raw = item.get();
        target.AddItem(std::move(item));
        return raw;
    }
    TPhotoBookRefCartItemData* AddBook(TCart& target, const std::string& productId, const std::string& file,
                                       int quantity) {
        auto item = std::make_unique<TPhotoBookRefCartItemData>();
        item->SetProductItem(Product(productId));
        item->BookFile = file;
        item->PageCount = 24;
        item->Lines[0].Quantity = quantity;
        item->Lines[0].UnitPrice = 29.95f;
        auto* raw = item.get();
        target.AddItem(std::move(item));
        return raw;
    }
    std::string CartPath(const std::string& name) { return (folder / name).string(); }
    // Loads a file into a new cart.
    std::unique_ptr<TCart> Reload(const std::string& file, bool expected = true, std::string* message = nullptr) {
        auto loaded = NewCart();
        std::string text;
        EXPECT_EQ(loaded->Load(file, catalogue.get(), text, true), expected) << text;
        if (message) *message = text;
        return loaded;
    }
    static void Replace(const std::string& file, const std::string& from, const std::string& to) {
        std::string text = testsupport::ReadFile(file);
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        testsupport::WriteFile(file, text);
    }

    carttest::FixedMeasurer measurer;
    carttest::InstalledUI installed;
    carttest::ScriptedUI& ui = installed.UI;
    std::unique_ptr<TProductItemList> catalogue;
    std::unique_ptr<TCart> cart;
    fs::path folder;
};

std::vector<std::string> Names(const std::vector<std::pair<std::string, std::string>>& attributes) {
    std::vector<std::string> names;
    for (const auto& [name, value] : attributes) names.push_back(name);
    return names;
}

std::vector<std::string> ChildNames(const XMLNode& node) {
    std::vector<std::string> names;
    for (const XMLNode& child : node.ChildElements()) names.push_back(child.Name());
    return names;
}

}  // namespace

// ---- the file

TEST_F(CartFile, PrintProductAndBookRoundTripInTheirElementOrder) {
    const std::string picture = MakeJpeg("pics/beach.jpg");
    const std::string mugPicture = MakeJpeg("pics/mug.jpg", 30);
    AddPrint(*cart, picture, {{"prints.10x15.glossy", 3}, {"prints.13x18.matt", 1}}, true);
    AddDesign(*cart, "products.mug", 2, mugPicture);
    AddBook(*cart, "books.a4.softcover.s24", "/books/Urlaub.pbf", 1);
    cart->IndexPrint = "1";
    const std::string file = CartPath("Urlaub.psc");
    cart->FileName = file;
    ASSERT_EQ(cart->Save(true, cfWriteFile), 0);

    XMLDocument doc = ReadXMLDocument(file);
    XMLNode root = doc.DocumentElement();
    ASSERT_EQ(root.Name(), "cart");
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"item", "item", "item", "misc"}));
    const std::vector<XMLNode> items = root.ChildElements();
    for (const XMLNode& item : items) {
        if (item.Name() != "item") continue;
        const std::vector<std::string> names = Names(item.Attributes());
        ASSERT_GE(names.size(), 2u);
        EXPECT_EQ(names[0], "saveinalbum");
        EXPECT_EQ(names[1], "id");
    }
    EXPECT_EQ(items[0].Attribute("saveinalbum"), "-1");
    EXPECT_EQ(items[0].Attribute("id"), "prints.10x15");
    EXPECT_EQ(ChildNames(items[0]), (std::vector<std::string>{"photo_def", "lines"}));
    EXPECT_EQ(items[1].Attribute("saveinalbum"), "0");
    EXPECT_EQ(items[1].Attribute("id"), "products.mug");
    EXPECT_EQ(ChildNames(items[1]).back(), "lines");
    EXPECT_EQ(items[2].Attribute("id"), "books.a4");
    EXPECT_EQ(Names(items[2].Attributes()), (std::vector<std::string>{"saveinalbum", "id", "filename", "pagecount"}));
    EXPECT_EQ(items[2].Attribute("pagecount"), "24");
    const XMLNode line = items[0].ChildElement("lines").ChildElements()[1];
    EXPECT_EQ(Names(line.Attributes()), (std::vector<std::string>{"productid", "quantity"}));
    EXPECT_EQ(line.Attribute("productid"), "prints.13x18.matt");
    EXPECT_EQ(line.Attribute("quantity"), "1");
    EXPECT_EQ(root.ChildElement("misc").ChildElement("indexprint").Text(), "1");

    // The pictures were copied into the files folder and the items now use the copies.
    const fs::path files = GetDocFilesFolder(file);
    EXPECT_TRUE(fs::exists(files / "beach.jpg"));
    EXPECT_TRUE(fs::exists(files / "mug.jpg"));

    auto loaded = Reload(file);
    ASSERT_EQ(loaded->GetCount(), 3);
    EXPECT_EQ(loaded->FileName, file);
    EXPECT_EQ(loaded->IndexPrint, "1");
    auto* print = dynamic_cast<TPrintCartItemData*>(loaded->GetItem(0));
    ASSERT_NE(print, nullptr);
    EXPECT_TRUE(print->SaveInAlbum);
    EXPECT_EQ(print->GroupId, "prints");
    ASSERT_EQ(print->GetLineCount(), 2);
    EXPECT_EQ(print->Lines[0].Product, Product("prints.10x15.glossy"));
    EXPECT_EQ(print->Lines[0].Quantity, 3);
    EXPECT_EQ(print->Lines[1].Product, Product("prints.13x18.matt"));
    EXPECT_EQ(print->GetPictureDef()->Photo->FileName, (files / "beach.jpg").string());
    EXPECT_EQ(print->GetPictureDef()->Photo->OriginalFileName, picture);
    auto* design = dynamic_cast<TProductCartItemData*>(loaded->GetItem(1));
    ASSERT_NE(design, nullptr);
    EXPECT_EQ(design->Lines[0].Product, Product("products.mug"));
    EXPECT_EQ(design->Lines[0].Quantity, 2);
    EXPECT_EQ(design->GetPageDef()->Prints[0]->Pictures[0]->Photo->FileName, (files / "mug.jpg").string());
    auto* book = dynamic_cast<TPhotoBookRefCartItemData*>(loaded->GetItem(2));
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(book->BookFile, "/books/Urlaub.pbf");
    EXPECT_EQ(book->PageCount, 24);
    EXPECT_EQ(book->Lines[0].Product, Product("books.a4.softcover.s24")) << "the cover kind stays";
    for (const auto& item : *loaded)
        for (const TCartItemLine& l : item->Lines) EXPECT_EQ(l.UnitPrice, 0.0f) << "prices are not stored";
}

// A book keeps the cover kind it was put into the cart with, and takes the
// price step of its page count within that kind.
TEST_F(CartFile, ABookKeepsItsCoverKindWithTheStepOfItsPageCount) {
    const struct Case {
        const char* stored;
        int pages;
        const char* read;
    } cases[] = {
        {"books.a4.softcover.s24", 24, "books.a4.softcover.s24"},
        {"books.a4.softcover.s32", 30, "books.a4.softcover.s32"},
        {"books.a4.softcover.s24", 40, "books.a4.softcover.s40"},  // a step the count does not fit
        {"books.a4.hardcover.s96", 96, "books.a4.hardcover.s96"},
        {"books.square.softcover.s20", 60, "books.square.softcover.s60"},
        {"books.classic.s72", 52, "books.classic.s72"},
    };
    // The sample lab's articles with their page ranges, linked as the order interface links them.
    std::vector<std::unique_ptr<TXTCIArticle>> articles;
    const XMLDocument exchange = ReadXMLDocument((testsupport::SourceFolder() / "data" / "XChg.dat").string());
    for (const XMLNode& entry : exchange.DocumentElement().ChildElements()) {
        if (entry.Name() != "xchg") continue;
        auto article = std::make_unique<TXTCIArticle>();
        article->LoadFromXML(entry);
        TProductItem* item = nullptr;
        if (catalogue->FindById(article->Id, item) && item) item->Article = article.get();
        articles.push_back(std::move(article));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored + std::string(" ") + std::to_string(c.pages));
        auto source = NewCart();
        AddBook(*source, c.stored, "/books/Urlaub.pbf", 1)->PageCount = c.pages;
        source->FileName = CartPath("Einband.psc");
        ASSERT_EQ(source->Save(true, cfWriteFile), 0);
        auto loaded = Reload(source->FileName);
        ASSERT_EQ(loaded->GetCount(), 1);
        EXPECT_EQ(loaded->GetItem(0)->Lines[0].Product, Product(c.read));
    }
    for (const auto& article : articles) {
        TProductItem* item = nullptr;
        if (catalogue->FindById(article->Id, item) && item) item->Article = nullptr;
    }
}

TEST_F(CartFile, SaveInAlbumReadsTheUsualBooleanTexts) {
    AddPrint(*cart, MakeJpeg("a.jpg"), {{"prints.9x13", 1}});
    const std::string file = CartPath("A.psc");
    cart->FileName = file;
    ASSERT_EQ(cart->Save(true, cfWriteFile), 0);
    for (const char* text : {"true", "True", "1"}) {
        SCOPED_TRACE(text);
        std::string content = testsupport::ReadFile(file);
        const size_t at = content.find("saveinalbum=\"");
        content.replace(at, content.find('"', at + 13) - at + 1, std::string("saveinalbum=\"") + text + "\"");
        testsupport::WriteFile(file, content);
        EXPECT_TRUE(Reload(file)->GetItem(0)->SaveInAlbum);
    }
    Replace(file, "saveinalbum=\"1\" ", "");
    EXPECT_FALSE(Reload(file)->GetItem(0)->SaveInAlbum) << "absent";
}

TEST_F(CartFile, CountingAloneWritesNothingAndTakesWholeBlocks) {
    const std::string file = CartPath("Count.psc");
    cart->FileName = file;
    EXPECT_EQ(cart->Save(true, cfCountBytes), 524288) << "an empty cart is one block";
    AddPrint(*cart, MakeJpeg("c.jpg"), {{"prints.9x13", 1}});
    EXPECT_EQ(cart->Save(true, cfCountBytes), 2 * 524288) << "the picture and the XML, one block each";
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(GetDocFilesFolder(file)));
    EXPECT_EQ(cart->Save(true, cfWriteFile | cfCountBytes), 2 * 524288);
    EXPECT_EQ(cart->Save(true, cfCountBytes), 524288) << "the picture is in place now";
}

TEST_F(CartFile, AFailedSaveGivesMinusOneAndNamesTheFileUnlessSilent) {
    AddPrint(*cart, MakeJpeg("d.jpg"), {{"prints.9x13", 1}});
    cart->FileName = (folder / "missing" / "D.psc").string();
    EXPECT_EQ(cart->Save(true, cfWriteFile), -1);
    EXPECT_TRUE(ui.Messages.empty());
    EXPECT_EQ(cart->Save(false, cfWriteFile), -1);
    ASSERT_EQ(ui.Messages.size(), 1u);
    EXPECT_EQ(ui.Messages[0], "Das Speichern der Datei " + cart->FileName + " ist fehlgeschlagen.");
    cart->FileName.clear();
    EXPECT_EQ(cart->Save(true, cfWriteFile), -1) << "mode 1 without a name writes nowhere";
}

// A picture deleted after it went into the cart: the save names it and keeps the rest,
// silent or not; the file names it where it was, so that it is there again once the
// picture is back, and a load without it drops its print with the loader's message.
TEST_F(CartFile, APictureDeletedBeforeTheSaveIsNamedAndTheOtherItemsAreSaved) {
    const std::string first = MakeJpeg("Erste.jpg", 40), gone = MakeJpeg("Strand & Meer.jpg", 80),
                      third = MakeJpeg("Dritte.jpg", 120), designed = MakeJpeg("Tasse.jpg", 160);
    AddPrint(*cart, first, {{"prints.9x13", 1}});
    AddPrint(*cart, gone, {{"prints.9x13", 2}});
    AddPrint(*cart, third, {{"prints.9x13", 3}});
    AddDesign(*cart, "products.poster.a3", 1, designed);
    const std::string kept = testsupport::ReadFile(gone);
    fs::remove(gone);
    const std::string file = CartPath("Drei.psc");
    cart->FileName = file;

    ASSERT_EQ(cart->Save(false, cfWriteFile), 0);
    ASSERT_EQ(ui.Messages.size(), 1u);
    EXPECT_EQ(ui.Messages[0],
              "Der Warenkorb wurde gespeichert. Diese Bilder wurden nicht gefunden und konnten nicht mitgespeichert "
              "werden:<br/>" + (fs::path(gone).parent_path() / "Strand &amp; Meer.jpg").string() +
                  "<br/><br/>Bitte legen Sie die Bilder wieder an ihren Platz oder entfernen Sie "
              "die zugehörigen Einträge aus dem Warenkorb.");
    EXPECT_EQ(cart->MissingPictures, std::vector<std::string>{gone});
    EXPECT_EQ(cart->GetCount(), 4) << "the save takes nothing out of the cart";
    const fs::path files = GetDocFilesFolder(file);
    EXPECT_TRUE(fs::exists(files / "Erste.jpg"));
    EXPECT_TRUE(fs::exists(files / "Dritte.jpg"));
    EXPECT_TRUE(fs::exists(files / "Tasse.jpg"));

    std::string message;
    auto loaded = Reload(file, false, &message);
    EXPECT_NE(message.find("1 Bild(er) für Abzüge nicht gefunden"), std::string::npos) << message;
    ASSERT_EQ(loaded->GetCount(), 3);
    std::multiset<int32_t> quantities;
    for (const auto& item : *loaded) quantities.insert(item->Lines[0].Quantity);
    EXPECT_EQ(quantities, (std::multiset<int32_t>{1, 1, 3})) << "the first and third prints and the design";

    // The picture back where it was: the print is in the cart again.
    testsupport::WriteFile(gone, kept);
    ASSERT_EQ(Reload(file)->GetCount(), 4);

    // Silent, the save says nothing and still keeps what it can.
    fs::remove(gone);
    ui.Messages.clear();
    EXPECT_EQ(cart->Save(true, cfWriteFile), 0);
    EXPECT_TRUE(ui.Messages.empty());
    EXPECT_EQ(cart->MissingPictures, std::vector<std::string>{gone});
    EXPECT_EQ(Reload(file, false)->GetCount(), 3);
}

// A save that fails names the cause the customer can act on: a drive that takes no more
// (here a file-size limit) or a folder without write access.
TEST_F(CartFile, AFailedSaveNamesItsCause) {
    const std::string large = MakeJpeg("gross.jpg", 200);
    {
        std::ofstream out(large, std::ios::binary | std::ios::app);
        out << std::string(400 * 1024, 'x');
    }
    const fs::path protectedFolder = folder / "Geschützt";
    fs::create_directories(protectedFolder);
    const std::string protectedFile = (protectedFolder / "W.psc").string();
    const std::string noRoom = "Das Laufwerk " + folder.string() +
                               " hat nicht genug freien Speicher, um den Warenkorb zu speichern. Bitte wählen Sie ein "
                               "anderes Medium aus.";
    const std::string noAccess = "Auf diesen Pfad (" + protectedFolder.string() +
                                 ") kann nicht geschrieben werden. Bitte wählen Sie ein anderes Ziel aus.";
    struct TCase {
        const char* name;
        std::string file;
        bool savedBefore;         // the file and its pictures were saved before the access went
        bool filesFolderTaken;    // the picture folder loses its write access, not the cart's
        bool sizeLimit;
        std::string cause;
    } cases[] = {
        {"a file-size limit while the picture is copied", CartPath("Limit.psc"), false, false, true, noRoom},
        {"a new cart in a folder without write access", protectedFile, false, false, false, noAccess},
        {"the cart file in a folder without write access", protectedFile, true, false, false, noAccess},
        {"a picture folder without write access", protectedFile, true, true, false, noAccess},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        cart = NewCart();
        AddPrint(*cart, MakeJpeg("klein.jpg", 30), {{"prints.9x13", 1}});
        cart->FileName = c.file;
        if (c.savedBefore) { ASSERT_EQ(cart->Save(true, cfWriteFile), 0); }
        AddPrint(*cart, c.sizeLimit ? large : MakeJpeg("neu.jpg", 90), {{"prints.9x13", 2}});
        ui.Messages.clear();
        int64_t result = 0;
        if (c.sizeLimit) {
            struct rlimit saved {};
            ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
            auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limited = saved;
            limited.rlim_cur = 128 * 1024;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
            result = cart->Save(false, cfWriteFile);
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, previousHandler);
        } else {
            testsupport::TWriteAccessTaken taken(c.filesFolderTaken ? fs::path(GetDocFilesFolder(c.file))
                                                                    : protectedFolder);
            if (!taken.Taken()) GTEST_SKIP() << "no folder can be kept from being written here";
            result = cart->Save(false, cfWriteFile);
        }
        EXPECT_EQ(result, -1);
        ASSERT_EQ(ui.Messages.size(), 1u);
        EXPECT_EQ(ui.Messages[0], "Das Speichern der Datei " + c.file + " ist fehlgeschlagen.<br/><br/>" + c.cause);
        if (c.savedBefore) { EXPECT_EQ(Reload(c.file)->GetCount(), 1) << "the cart saved before stays readable"; }
    }
}

TEST_F(CartFile, LargeCartsShowTheirProgress) {
    const std::string picture = MakeJpeg("e.jpg");
    for (int i = 0; i < 6; ++i) AddPrint(*cart, picture, {{"prints.9x13", i + 1}});
    cart->FileName = CartPath("E.psc");
    ASSERT_EQ(cart->Save(false, cfWriteFile), 0);
    EXPECT_EQ(ui.Notifications, (std::vector<int>{8, 1}));
    ui.Notifications.clear();
    std::string message;
    auto loaded = NewCart();
    EXPECT_TRUE(loaded->Load(cart->FileName, catalogue.get(), message, false));
    EXPECT_EQ(loaded->GetCount(), 6);
    ASSERT_GE(ui.Notifications.size(), 2u);
    EXPECT_EQ(ui.Notifications.front(), 8);
    EXPECT_EQ(ui.Notifications.back(), 1);
}

// ---- loading

TEST_F(CartFile, LoadReportsMissingPicturesIncompleteAndUnknownItems) {
    struct Case {
        const char* name;
        std::function<void(CartFile&, const std::string& file)> prepare;
        std::map<std::string, std::string> settings;
        bool result;
        int count;
        std::string message;
    };
    const std::string incompleteText =
        "Im gespeicherten Warenkorb wurden unvollständige Produkte gefunden. Bitte überprüfen Sie Ihre Produkte.";
    const std::vector<Case> cases = {
        {"a deleted print picture drops its item",
         [](CartFile& t, const std::string& file) {
             fs::remove(fs::path(GetDocFilesFolder(file)) / "keep.jpg");
         },
         {{"notify_incomplete_item_load", "0"}}, false, 2,
         "Beim Laden des Warenkorbs wurde(n) 1 Bild(er) für Abzüge nicht gefunden. Die zugehörigen Einträge wurden "
         "entfernt.<br/>" + (testsupport::TempFolder() / "keep.jpg").string()},
        {"an incomplete product is reported", [](CartFile&, const std::string&) {}, {}, false, 3, incompleteText},
        {"no report of incomplete products when switched off", [](CartFile&, const std::string&) {},
         {{"notify_incomplete_item_load", "0"}}, true, 3, ""},
        {"an unknown group is skipped",
         [](CartFile&, const std::string& file) { Replace(file, "id=\"products.mug\"", "id=\"gone.mug\""); },
         {{"notify_incomplete_item_load", "0"}}, false, 2,
         "Beim Laden des Warenkorbs wurde(n) 1 Eintrag/Einträge mit unbekannten Produkten entfernt."},
        {"a print line of an unknown product is skipped",
         [](CartFile&, const std::string& file) { Replace(file, "prints.13x18.matt", "prints.11x17.matt"); },
         {{"notify_incomplete_item_load", "0"}}, false, 3,
         "Beim Laden des Warenkorbs wurde(n) 1 Eintrag/Einträge mit unbekannten Produkten entfernt."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = NewCart();
        AddPrint(*source, MakeJpeg("keep.jpg"), {{"prints.10x15", 1}, {"prints.13x18.matt", 2}});
        AddPrint(*source, MakeJpeg("other.jpg"), {{"prints.9x13", 4}});
        AddDesign(*source, "products.mug", 1, "");  // no picture: incomplete
        const std::string file = CartPath(std::string("Load") + std::to_string(&c - cases.data()) + ".psc");
        source->FileName = file;
        ASSERT_EQ(source->Save(true, cfWriteFile), 0);
        c.prepare(*this, file);
        ui.Settings = c.settings;
        std::string message;
        auto loaded = Reload(file, c.result, &message);
        EXPECT_EQ(loaded->GetCount(), c.count);
        EXPECT_EQ(message, c.message);
        for (const auto& item : *loaded)
            for (const TCartItemLine& line : item->Lines) EXPECT_NE(line.Product, nullptr);
    }
}

TEST_F(CartFile, BothMessagesAreJoined) {
    AddPrint(*cart, MakeJpeg("gone.jpg"), {{"prints.9x13", 1}});
    AddDesign(*cart, "products.mug", 1, "");
    const std::string file = CartPath("Both.psc");
    cart->FileName = file;
    ASSERT_EQ(cart->Save(true, cfWriteFile), 0);
    fs::remove(fs::path(GetDocFilesFolder(file)) / "gone.jpg");
    std::string message;
    Reload(file, false, &message);
    EXPECT_NE(message.find("Produkte.<br/><br/>Beim Laden"), std::string::npos) << message;
}

TEST_F(CartFile, AVanishedVariantLoadsAsItsAncestorsDefaultWithItsPictures) {
    const std::string picture = MakeJpeg("poster.jpg");
    AddDesign(*cart, "products.poster.a2", 1, picture);
    const std::string file = CartPath("Poster.psc");
    cart->FileName = file;
    ASSERT_EQ(cart->Save(true, cfWriteFile), 0);
    Replace(file, "productid=\"products.poster.a2\"", "productid=\"products.poster.a1\"");
    auto loaded = Reload(file);
    ASSERT_EQ(loaded->GetCount(), 1);
    auto* design = dynamic_cast<TProductCartItemData*>(loaded->GetItem(0));
    ASSERT_NE(design, nullptr);
    EXPECT_EQ(design->Lines[0].Product, Product("products.poster.a3"));
    const TProductPageDef* page = design->GetPageDef();
    EXPECT_DOUBLE_EQ(page->ClientHSize, 297) << "the design of A3";
    EXPECT_EQ(page->Prints[0]->Pictures[0]->Photo->FileName,
              (fs::path(GetDocFilesFolder(file)) / "poster.jpg").string());
}

TEST_F(CartFile, ABrokenFileRaisesAndKeepsWhatWasRead) {
    AddPrint(*cart, MakeJpeg("f.jpg"), {{"prints.9x13", 1}});
    AddPrint(*cart, MakeJpeg("g.jpg"), {{"prints.9x13", 2}});
    const std::string file = CartPath("Broken.psc");
    cart->FileName = file;
    ASSERT_EQ(cart->Save(true, cfWriteFile), 0);
    Replace(file, "quantity=\"2\"", "quantity=\"zwei\"");
    auto loaded = NewCart();
    std::string message;
    EXPECT_ANY_THROW(loaded->Load(file, catalogue.get(), message, true));
    EXPECT_EQ(loaded->GetCount(), 1);
    EXPECT_TRUE(loaded->IsModified());
    EXPECT_ANY_THROW(loaded->Load(CartPath("none.psc"), catalogue.get(), message, true));
}

// ---- mode 0 and the default file

TEST_F(CartFile, ModeZeroKeepsOneDefaultFileWhateverNameIsPassed) {
    auto zero = NewCart(0);
    EXPECT_FALSE(zero->HasCartFile());
    AddPrint(*zero, MakeJpeg("h.jpg"), {{"prints.9x13", 5}});
    ASSERT_EQ(zero->Save(true, cfWriteFile), 0);
    const std::string expected = GetSpecialFolderPath(CSIDL_PERSONAL) +
                                 platform::process::ProgramNameWithoutExtension() + "/Warenkorb.psc";
    EXPECT_EQ(TCart::GetDefaultFile(), expected);
    EXPECT_EQ(zero->FileName, expected);
    EXPECT_TRUE(fs::exists(expected));

    auto again = NewCart(0);
    EXPECT_TRUE(again->HasCartFile());
    std::string message;
    EXPECT_TRUE(again->Load(CartPath("anything.psc"), catalogue.get(), message, true));
    EXPECT_EQ(again->FileName, expected);
    ASSERT_EQ(again->GetCount(), 1);
    EXPECT_EQ(again->GetItem(0)->Lines[0].Quantity, 5);
    EXPECT_TRUE(NewCart(1)->HasCartFile()) << "mode 1 always asks";
}

// ---- the picture folder

TEST_F(CartFile, ASaveRemovesOnlyItsOwnStaleCopies) {
    TPrintCartItemData* print = AddPrint(*cart, MakeJpeg("first.jpg"), {{"prints.9x13", 1}});
    const std::string file = CartPath("X.psc");
    cart->FileName = file;
    ASSERT_EQ(cart->Save(true, cfWriteFile), 0);
    const fs::path files = GetDocFilesFolder(file);
    ASSERT_TRUE(fs::exists(files / "first.jpg"));
    testsupport::WriteFile(files / "notes.txt", "the user's");
    testsupport::WriteFile(files / "sub" / "inner.jpg", "the user's");

    const std::string second = MakeJpeg("second.jpg", 10);
    print->GetPictureDef()->Photo->SetPhoto({second, second, false, "", paOutsideDefault});
    ASSERT_EQ(cart->Save(true, cfWriteFile), 0);
    EXPECT_FALSE(fs::exists(files / "first.jpg")) << "the earlier save's copy no longer used";
    EXPECT_TRUE(fs::exists(files / "second.jpg"));
    EXPECT_EQ(testsupport::ReadFile(files / "notes.txt"), "the user's");
    EXPECT_TRUE(fs::exists(files / "sub" / "inner.jpg"));
}

TEST_F(CartFile, ASaveCutByAFileSizeLimitLeavesThePreviousCartReadable) {
    TPrintCartItemData* print = AddPrint(*cart, MakeJpeg("small.jpg"), {{"prints.9x13", 1}});
    const std::string file = CartPath("Limit.psc");
    cart->FileName = file;
    ASSERT_EQ(cart->Save(true, cfWriteFile), 0);
    const std::string before = testsupport::ReadFile(file);

    // A picture larger than the limit: its copy cannot be written.
    const std::string large = MakeJpeg("large.jpg", 200);
    {
        std::ofstream out(large, std::ios::binary | std::ios::app);
        out << std::string(400 * 1024, 'x');
    }
    print->GetPictureDef()->Photo->SetPhoto({large, large, false, "", paOutsideDefault});
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = 128 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int64_t result = cart->Save(true, cfWriteFile);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(result, -1);
    EXPECT_EQ(testsupport::ReadFile(file), before);
    auto loaded = Reload(file);
    ASSERT_EQ(loaded->GetCount(), 1);
    EXPECT_TRUE(fs::exists(dynamic_cast<TPrintCartItemData*>(loaded->GetItem(0))->GetPictureDef()->Photo->FileName));
}

TEST_F(CartFile, ClearAndDeleteFileRemovesTheFileAndItsCopiesOnly) {
    AddPrint(*cart, MakeJpeg("i.jpg"), {{"prints.9x13", 1}});
    const std::string file = CartPath("Del.psc");
    cart->FileName = file;
    ASSERT_EQ(cart->Save(true, cfWriteFile), 0);
    const fs::path files = GetDocFilesFolder(file);
    cart->ClearAndDeleteFile();
    EXPECT_TRUE(cart->IsEmpty());
    EXPECT_TRUE(cart->FileName.empty());
    EXPECT_TRUE(cart->IsModified());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(files)) << "nothing else was in it";

    AddPrint(*cart, MakeJpeg("j.jpg"), {{"prints.9x13", 1}});
    cart->FileName = file;
    ASSERT_EQ(cart->Save(true, cfWriteFile), 0);
    testsupport::WriteFile(files / "sub" / "mine.txt", "keep");
    cart->ClearAndDeleteFile();
    EXPECT_FALSE(fs::exists(files / "j.jpg"));
    EXPECT_TRUE(fs::exists(files / "sub" / "mine.txt"));
}

// ---- the product change that keeps the pictures

TEST_F(CartFile, ApplyProductKeepPicturesPutsThePicturesIntoTheSameFields) {
    const std::string picture = MakeJpeg("k.jpg");
    TProductCartItemData* design = AddDesign(*cart, "products.poster.a3", 1, picture);
    ApplyProductKeepPictures(*design, Product("products.poster.a2"));
    EXPECT_EQ(design->Lines[0].Product, Product("products.poster.a2"));
    EXPECT_DOUBLE_EQ(design->GetPageDef()->ClientHSize, 420);
    EXPECT_EQ(design->GetPageDef()->Prints[0]->Pictures[0]->Photo->FileName, picture);
}

// ---- the dialogs

TEST_F(CartFile, SaveDialogLoopsOnNotWritableAndNoSpaceUntilCancelled) {
    TPrintCartItemData* print = AddPrint(*cart, MakeJpeg("l.jpg"), {{"prints.9x13", 1}});
    // More than the disk holds.
    print->GetPictureDef()->Photo->FileSize = GetDiskFree(folder.string()) + (int64_t(1) << 30);
    const std::string notWritable = (folder / "missing" / "A.psc").string();
    const std::string full = CartPath("B.psc");
    ui.Answers = {notWritable, full, ""};
    EXPECT_FALSE(SaveCartWithDialog(*cart, ui));
    ASSERT_EQ(ui.Dialogs.size(), 3u);
    const TCartFileDialog& dialog = ui.Dialogs[0];
    EXPECT_TRUE(dialog.Save);
    EXPECT_EQ(dialog.FileName, "Warenkorb");
    EXPECT_EQ(dialog.Filter, "Vantogo Warenkorb (*.psc)|*.psc");
    EXPECT_EQ(dialog.DefaultExt, "psc");
    EXPECT_EQ(dialog.InitialFolder, GetSpecialFolderPath(CSIDL_PERSONAL));
    ASSERT_EQ(ui.Messages.size(), 2u);
    EXPECT_EQ(ui.Messages[0], "Auf diesen Pfad (" + (folder / "missing").string() +
                                  ") kann nicht geschrieben werden. Bitte wählen Sie ein anderes Ziel aus.");
    EXPECT_EQ(ui.Messages[1], "Das Laufwerk " + folder.string() +
                                  " hat nicht genug freien Speicher, um den Warenkorb zu speichern. Bitte wählen Sie "
                                  "ein anderes Medium aus.");
    EXPECT_FALSE(fs::exists(full));
    EXPECT_TRUE(cart->FileName.empty());
}

TEST_F(CartFile, SaveDialogAsksBeforeReplacingAFile) {
    AddPrint(*cart, MakeJpeg("m.jpg"), {{"prints.9x13", 1}});
    const std::string existing = CartPath("Old.psc");
    testsupport::WriteFile(existing, "the old cart");
    ui.Answers = {existing};
    ui.Yes = false;
    EXPECT_FALSE(SaveCartWithDialog(*cart, ui));
    ASSERT_EQ(ui.Questions.size(), 1u);
    EXPECT_EQ(ui.Questions[0], existing + " existiert bereits. Möchten Sie sie ersetzen?");
    EXPECT_EQ(testsupport::ReadFile(existing), "the old cart");
    EXPECT_TRUE(cart->FileName.empty());
}

TEST_F(CartFile, ReplacingAnotherCartFileRemovesItsCopiesButNotTheUsersFiles) {
    auto other = NewCart();
    AddPrint(*other, MakeJpeg("theirs.jpg"), {{"prints.9x13", 1}});
    const std::string target = CartPath("Target.psc");
    other->FileName = target;
    ASSERT_EQ(other->Save(true, cfWriteFile), 0);
    const fs::path files = GetDocFilesFolder(target);
    testsupport::WriteFile(files / "letter.txt", "the user's");

    AddPrint(*cart, MakeJpeg("ours.jpg"), {{"prints.13x18", 2}});
    ui.Answers = {target};
    ui.Yes = true;
    EXPECT_TRUE(SaveCartWithDialog(*cart, ui));
    EXPECT_EQ(cart->FileName, target);
    EXPECT_FALSE(fs::exists(files / "theirs.jpg"));
    EXPECT_TRUE(fs::exists(files / "ours.jpg"));
    EXPECT_EQ(testsupport::ReadFile(files / "letter.txt"), "the user's");
    auto loaded = Reload(target);
    ASSERT_EQ(loaded->GetCount(), 1);
    EXPECT_EQ(loaded->GetItem(0)->Lines[0].Product, Product("prints.13x18"));
}

TEST_F(CartFile, SaveDialogOfModeZeroSavesTheDefaultFile) {
    auto zero = NewCart(0);
    AddPrint(*zero, MakeJpeg("n.jpg"), {{"prints.9x13", 1}});
    EXPECT_TRUE(SaveCartWithDialog(*zero, ui));
    EXPECT_TRUE(ui.Dialogs.empty());
    EXPECT_EQ(zero->FileName, TCart::GetDefaultFile());
}

// A cart file that cannot be read is told in German: damaged or not to be read. The
// parser's or converter's own words go to the report log, never into the box.
TEST_F(CartFile, ADamagedCartIsToldInGermanAndItsDetailGoesToTheReportLog) {
    auto source = NewCart();
    AddPrint(*source, MakeJpeg("d.jpg"), {{"prints.9x13", 3}});
    const std::string good = CartPath("Whole.psc");
    source->FileName = good;
    ASSERT_EQ(source->Save(true, cfWriteFile), 0);
    const std::string whole = testsupport::ReadFile(good);
    struct Case {
        std::string file;
        std::string content;
        const char* told;
        const char* logged;  // what the box must not say, but the log does
    };
    std::string badNumber = whole;
    badNumber.replace(badNumber.find("quantity=\"3\""), 12, "quantity=\"drei\"");
    const std::vector<Case> cases = {
        {CartPath("Cut.psc"), "<cart><item name=\"a", "Die Datei ist beschädigt", "EDOMParseError"},
        {good, badNumber, "Die Datei ist beschädigt", "drei"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string& file = c.file;
        testsupport::WriteFile(file, c.content);
        ui.Messages.clear();
        ui.Answers = {file};
        TCartOpenOptions options;
        EXPECT_FALSE(OpenCartWithDialog(cart, options, ui));
        ASSERT_EQ(ui.Messages.size(), 1u);
        const std::string& box = ui.Messages[0];
        EXPECT_EQ(box.rfind("Der Warenkorb " + file + " konnte nicht geöffnet werden.", 0), 0u) << box;
        EXPECT_NE(box.find(c.told), std::string::npos) << box;
        EXPECT_EQ(box.find(c.logged), std::string::npos) << box;
        EXPECT_NE(testsupport::ReadFile(GetLogFolder() / "Reports.log").find(c.logged), std::string::npos);
    }
}

TEST_F(CartFile, OpenDialogReplacesTheCartOnlyWhenTheFileWasRead) {
    auto source = NewCart();
    AddPrint(*source, MakeJpeg("o.jpg"), {{"prints.9x13", 7}});
    const std::string good = CartPath("Good.psc");
    source->FileName = good;
    ASSERT_EQ(source->Save(true, cfWriteFile), 0);
    const std::string broken = CartPath("Broken.psc");
    testsupport::WriteFile(broken, "<cart><item");

    AddPrint(*cart, MakeJpeg("p.jpg"), {{"prints.13x18", 1}});
    TCart* old = cart.get();
    TCartOpenOptions options;
    ui.Answers = {broken};
    EXPECT_FALSE(OpenCartWithDialog(cart, options, ui));
    EXPECT_EQ(cart.get(), old) << "the old cart stays";
    EXPECT_EQ(cart->GetCount(), 1);
    ASSERT_EQ(ui.Messages.size(), 1u);
    EXPECT_EQ(ui.Messages[0].rfind("Der Warenkorb " + broken + " konnte nicht geöffnet werden.", 0), 0u);
    EXPECT_EQ(ui.Dialogs[0].Filter, "Vantogo Warenkorb (*.psc)|*.psc");
    EXPECT_FALSE(ui.Dialogs[0].Save);

    ui.Answers = {good};
    options.HandlingMode = 1;
    EXPECT_TRUE(OpenCartWithDialog(cart, options, ui));
    EXPECT_NE(cart.get(), old);
    EXPECT_TRUE(cart->Loaded);
    EXPECT_EQ(cart->FileName, good);
    ASSERT_EQ(cart->GetCount(), 1);
    EXPECT_EQ(cart->GetItem(0)->Lines[0].Quantity, 7);

    // A file one of whose pictures is gone opens with the rest, told, and as a loaded cart,
    // so that the screens list what it holds.
    auto partial = NewCart();
    AddPrint(*partial, MakeJpeg("bleibt.jpg"), {{"prints.13x18", 2}});
    const std::string gone = MakeJpeg("weg.jpg");
    AddPrint(*partial, gone, {{"prints.13x18", 3}});
    partial->FileName = CartPath("Teil.psc");
    fs::remove(gone);
    ASSERT_EQ(partial->Save(true, cfWriteFile), 0);
    ui.Messages.clear();
    ui.Answers = {partial->FileName};
    EXPECT_TRUE(OpenCartWithDialog(cart, options, ui));
    ASSERT_EQ(cart->GetCount(), 1);
    EXPECT_EQ(cart->GetItem(0)->Lines[0].Quantity, 2);
    EXPECT_TRUE(cart->Loaded);
    ASSERT_EQ(ui.Messages.size(), 1u);
    EXPECT_NE(ui.Messages[0].find("1 Bild(er) für Abzüge nicht gefunden"), std::string::npos) << ui.Messages[0];

    ui.Answers = {""};
    EXPECT_FALSE(OpenCartWithDialog(cart, options, ui)) << "cancelled";
}

TEST_F(CartFile, OpenDialogOffersAndHandsOnLegacyFiles) {
    std::vector<std::string> imported;
    TCartOpenOptions options;
    options.LegacyExt = "qmv";
    options.LegacyImport = [&](const std::string& file) {
        imported.push_back(file);
        return true;
    };
    const std::string legacy = CartPath("Alt.QMV");
    testsupport::WriteFile(legacy, "[General]\n");
    ui.Answers = {legacy};
    TCart* old = cart.get();
    EXPECT_TRUE(OpenCartWithDialog(cart, options, ui));
    EXPECT_EQ(ui.Dialogs[0].Filter, "Vantogo Warenkorb (*.psc)|*.psc;*.qmv");
    EXPECT_EQ(imported, (std::vector<std::string>{legacy}));
    EXPECT_EQ(cart.get(), old) << "the import goes into the cart as it is";
}

// ---- what comes with a cart from elsewhere

namespace {

// What a cart holds, as text: kinds, products, quantities, pictures, books.
std::string Contents(const TCart& cart) {
    std::string text = "index print [" + cart.IndexPrint + "]\n";
    for (const auto& item : cart) {
        if (auto* print = dynamic_cast<const TPrintCartItemData*>(item.get())) {
            const TPhotoDef& photo = *print->GetPictureDef()->Photo;
            text += "print album=" + std::to_string(print->SaveInAlbum) + " picture=" + photo.OriginalFileName +
                    " present=" + std::to_string(photo.HasPicture());
        } else if (auto* design = dynamic_cast<const TProductCartItemData*>(item.get())) {
            text += "product";
            for (const auto& print : design->GetPageDef()->Prints)
                for (const auto& picture : print->Pictures)
                    text += " picture=" + picture->Photo->OriginalFileName +
                            " present=" + std::to_string(picture->Photo->HasPicture());
        } else if (auto* book = dynamic_cast<const TPhotoBookRefCartItemData*>(item.get())) {
            text += "book file=" + book->BookFile + " pages=" + std::to_string(book->PageCount);
        }
        for (const TCartItemLine& line : item->Lines)
            text += " line=" + (line.Product ? line.Product->GetFullId() : std::string("-")) + "x" +
                    std::to_string(line.Quantity);
        text += "\n";
    }
    return text;
}

// A folder of the user's, with two files the cart names, and the cart's picture
// folder turned into a link to it.
struct LinkedFolder {
    fs::path Target;
    std::map<std::string, std::string> Files;  // name -> content
    void Check() const {
        for (const auto& [name, content] : Files) {
            ASSERT_TRUE(fs::exists(Target / name)) << name << " was deleted";
            EXPECT_EQ(testsupport::ReadFile(Target / name), content);
            EXPECT_NE(fs::status(Target / name).permissions() & fs::perms::owner_write, fs::perms::none);
        }
        size_t count = 0;
        for (const auto& entry : fs::directory_iterator(Target)) count += !entry.is_directory();
        EXPECT_EQ(count, Files.size()) << "a file was written there";
    }
};

}  // namespace

TEST_F(CartFile, ALinkedPictureFolderLosesNothingOfItsTarget) {
    struct Case {
        const char* name;
        std::function<void(TCart&)> act;
    };
    const std::vector<Case> cases = {
        {"deleting the cart", [](TCart& c) { c.ClearAndDeleteFile(); }},
        {"saving the cart after removing an item",
         [this](TCart& c) {
             c.DeleteItem(c.GetItem(0));
             AddPrint(c, MakeJpeg("linked/c.jpg", 40), {{"prints.9x13", 1}});
             EXPECT_EQ(c.Save(false, cfWriteFile), -1);
             ASSERT_FALSE(ui.Messages.empty());
             EXPECT_NE(ui.Messages.back().find("Verweis auf einen anderen Ordner"), std::string::npos)
                 << ui.Messages.back();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = NewCart();
        AddPrint(*source, MakeJpeg("linked/a.jpg", 10), {{"prints.9x13", 1}});
        AddPrint(*source, MakeJpeg("linked/b.jpg", 20), {{"prints.9x13", 2}});
        const std::string file = CartPath(std::string("Linked") + std::to_string(&c - cases.data()) + ".psc");
        source->FileName = file;
        ASSERT_EQ(source->Save(true, cfWriteFile), 0);
        const fs::path files = GetDocFilesFolder(file);
        LinkedFolder target{folder / ("target" + std::to_string(&c - cases.data())), {}};
        fs::create_directories(target.Target);
        for (const char* name : {"a.jpg", "b.jpg"}) {
            target.Files[name] = std::string("the user's own ") + name;
            testsupport::WriteFile(target.Target / name, target.Files[name]);
        }
        fs::remove_all(files);
        fs::create_directory_symlink(target.Target, files);

        c.act(*source);
        target.Check();
    }
    // Read, such a cart takes no picture from the link's target.
    const std::string file = CartPath("Linked1.psc");
    std::string message;
    auto loaded = Reload(file, false, &message);
    EXPECT_TRUE(loaded->IsEmpty());
    EXPECT_NE(message.find("2 Bild(er)"), std::string::npos) << message;
}

TEST_F(CartFile, APictureNameOutsideThePictureFolderIsRefused) {
    const std::string key = (folder / "id_rsa").string();
    testsupport::WriteFile(key, "-----BEGIN OPENSSH PRIVATE KEY-----\nsecret\n");
    const std::string elsewhere = MakeJpeg("elsewhere/real.jpg", 70);
    AddPrint(*cart, MakeJpeg("k1.jpg"), {{"prints.9x13", 1}});
    AddPrint(*cart, MakeJpeg("k2.jpg"), {{"prints.9x13", 2}});
    AddDesign(*cart, "products.mug", 1, MakeJpeg("k3.jpg"));
    const std::string file = CartPath("Outside.psc");
    cart->FileName = file;
    ASSERT_EQ(cart->Save(true, cfWriteFile), 0);
    Replace(file, "filename=\"k1.jpg\"", "filename=\"" + key + "\"");
    Replace(file, "filename=\"k2.jpg\"", "filename=\"" + elsewhere + "\"");
    Replace(file, "filename=\"k3.jpg\"", "filename=\"../id_rsa\"");
    ui.Settings = {{"notify_incomplete_item_load", "0"}};

    std::string message;
    auto loaded = Reload(file, false, &message);
    EXPECT_NE(message.find("1 Bild(er)"), std::string::npos) << message;
    ASSERT_EQ(loaded->GetCount(), 2);
    auto* print = dynamic_cast<TPrintCartItemData*>(loaded->GetItem(0));
    ASSERT_NE(print, nullptr);
    EXPECT_EQ(print->GetPictureDef()->Photo->FileName, elsewhere) << "a picture the customer chose";
    EXPECT_TRUE(dynamic_cast<TProductCartItemData*>(loaded->GetItem(1))->IsIncomplete());

    ASSERT_EQ(loaded->Save(true, cfWriteFile), 0);
    for (const auto& entry : fs::directory_iterator(GetDocFilesFolder(file)))
        EXPECT_EQ(testsupport::ReadFile(entry.path()).find("PRIVATE KEY"), std::string::npos)
            << entry.path() << " is a copy of the key";
    const std::string copied = dynamic_cast<TPrintCartItemData*>(loaded->GetItem(0))->GetPictureDef()->Photo->FileName;
    EXPECT_EQ(fs::path(copied).parent_path(), fs::path(GetDocFilesFolder(file)));
    EXPECT_EQ(testsupport::ReadFile(copied), testsupport::ReadFile(elsewhere));
}

TEST_F(CartFile, AnItemOfAnotherKindIsRefusedAndTheRestKept) {
    struct Case {
        const char* name;
        std::string from, to;
    };
    const std::vector<Case> cases = {
        {"a products item naming a book", "productid=\"products.mug\"", "productid=\"books.a4.softcover.s24\""},
        {"a products item naming a print", "productid=\"products.mug\"", "productid=\"prints.9x13.glossy\""},
        {"a prints item naming a product", "productid=\"prints.10x15\"", "productid=\"products.mug\""},
        {"a prints item naming a book", "productid=\"prints.10x15\"", "productid=\"books.a4.hardcover.s24\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = NewCart();
        AddPrint(*source, MakeJpeg("kind.jpg"), {{"prints.9x13", 1}, {"prints.10x15", 2}});
        AddDesign(*source, "products.mug", 1, MakeJpeg("kindmug.jpg"));
        AddBook(*source, "books.a4.softcover.s24", "/books/Kind.pbf", 1);
        const std::string file = CartPath(std::string("Kind") + std::to_string(&c - cases.data()) + ".psc");
        source->FileName = file;
        ASSERT_EQ(source->Save(true, cfWriteFile), 0);
        Replace(file, c.from, c.to);
        std::string message;
        auto loaded = Reload(file, false, &message);
        EXPECT_EQ(loaded->GetCount(), 2) << "the other items stay";
        EXPECT_NE(message.find("ungültige"), std::string::npos) << message;
        // What is left saves and reads back whole.
        const std::string again = CartPath(std::string("KindAgain") + std::to_string(&c - cases.data()) + ".psc");
        loaded->FileName = again;
        ASSERT_EQ(loaded->Save(true, cfWriteFile), 0);
        EXPECT_EQ(Contents(*Reload(again)), Contents(*loaded));
    }
}

TEST_F(CartFile, EveryCartItWritesReadsBackTheSame) {
    struct Case {
        const char* name;
        std::function<void(TCart&)> fill;
    };
    auto oddJpeg = [](const std::string& name, int shade) {
        // Qt would write the name as UTF-8: made first, then renamed.
        const fs::path file = testsupport::TempFolder() / "odd" / name;
        fs::create_directories(file.parent_path());
        fs::rename(MakeJpeg("odd/plain.jpg", shade), file);
        return file.string();
    };
    const std::vector<Case> cases = {
        {"an empty cart", [](TCart&) {}},
        {"prints of several formats, kept in the album",
         [this](TCart& c) {
             AddPrint(c, MakeJpeg("rt/p.jpg"), {{"prints.9x13.matt", 2}, {"prints.20x30.glossy", 1}}, true);
         }},
        {"two pictures of one name from two folders",
         [this](TCart& c) {
             AddPrint(c, MakeJpeg("rt/a/same.jpg", 10), {{"prints.9x13", 1}});
             AddPrint(c, MakeJpeg("rt/b/same.jpg", 20), {{"prints.9x13", 1}});
         }},
        {"a picture whose name holds the XML's own characters",
         [this](TCart& c) {
             AddPrint(c, MakeJpeg("rt/a&b <\"c\"> 'd'.jpg"), {{"prints.10x15", 1}});
         }},
        {"pictures whose names are not UTF-8",
         [this, oddJpeg](TCart& c) {
             AddPrint(c, oddJpeg("Br\xfc" "cke.jpg", 30), {{"prints.10x15", 1}});
             AddDesign(c, "products.mug", 1, oddJpeg("Ta\xdf" "se\x01\xef\x9c\x80.jpg", 40));
         }},
        {"a design without its picture", [this](TCart& c) { AddDesign(c, "products.mug", 3, ""); }},
        {"a variant of a product",
         [this](TCart& c) { AddDesign(c, "products.poster.a2", 1, MakeJpeg("rt/poster.jpg")); }},
        {"a book whose file name holds a tab, a line break and a byte that is not UTF-8",
         [this](TCart& c) { AddBook(c, "books.a4.hardcover.s24", "/books/Ur\tlaub\n\xe9t\xe9.pbf", 2); }},
        {"the largest quantities",
         [this](TCart& c) {
             AddPrint(c, MakeJpeg("rt/q.jpg"), {{"prints.9x13", kMaxPrintLineQuantity}, {"prints.10x15", 1}});
             AddDesign(c, "products.mug", kMaxLineQuantity, MakeJpeg("rt/qm.jpg"));
             AddBook(c, "books.a4.softcover.s24", "/books/Q.pbf", kMaxLineQuantity);
         }},
        {"an index print text with markup and a line break",
         [this](TCart& c) {
             c.IndexPrint = "<b>&amp;</b>\nzwei";
             AddPrint(c, MakeJpeg("rt/i.jpg"), {{"prints.9x13", 1}});
         }},
    };
    ui.Settings = {{"notify_incomplete_item_load", "0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = NewCart();
        c.fill(*source);
        const std::string expected = Contents(*source);
        const std::string file = CartPath(std::string("Trip") + std::to_string(&c - cases.data()) + ".psc");
        source->FileName = file;
        ASSERT_EQ(source->Save(true, cfWriteFile), 0);
        EXPECT_EQ(Contents(*source), expected);
        auto loaded = Reload(file);
        EXPECT_EQ(Contents(*loaded), expected);
        // Saved again under another name, from the copies.
        const std::string again = CartPath(std::string("TripAgain") + std::to_string(&c - cases.data()) + ".psc");
        loaded->FileName = again;
        ASSERT_EQ(loaded->Save(true, cfWriteFile), 0);
        EXPECT_EQ(Contents(*Reload(again)), expected);
    }
}

TEST_F(CartFile, QuantitiesReadAreBroughtIntoTheirBounds) {
    AddPrint(*cart, MakeJpeg("q1.jpg"), {{"prints.9x13", 11}, {"prints.10x15", 12}});
    AddDesign(*cart, "products.mug", 13, MakeJpeg("q2.jpg"));
    AddDesign(*cart, "products.mug", 14, MakeJpeg("q3.jpg"));
    AddBook(*cart, "books.a4.softcover.s24", "/books/Q.pbf", 15);
    const std::string file = CartPath("Quantities.psc");
    cart->FileName = file;
    ASSERT_EQ(cart->Save(true, cfWriteFile), 0);
    Replace(file, "quantity=\"11\"", "quantity=\"-5\"");
    Replace(file, "quantity=\"12\"", "quantity=\"2147483647\"");
    Replace(file, "quantity=\"13\"", "quantity=\"-5\"");
    Replace(file, "quantity=\"14\"", "quantity=\"2147483647\"");
    Replace(file, "quantity=\"15\"", "quantity=\"2147483647\"");
    auto loaded = Reload(file);
    ASSERT_EQ(loaded->GetCount(), 4);
    EXPECT_EQ(loaded->GetItem(0)->Lines[0].Quantity, 1) << "a print is ordered once at the least";
    EXPECT_EQ(loaded->GetItem(0)->Lines[1].Quantity, kMaxPrintLineQuantity) << "what the prints screen takes";
    EXPECT_EQ(loaded->GetItem(1)->Lines[0].Quantity, 1) << "a product is ordered once at the least";
    EXPECT_EQ(loaded->GetItem(2)->Lines[0].Quantity, kMaxLineQuantity) << "what the order page takes";
    EXPECT_EQ(loaded->GetItem(3)->Lines[0].Quantity, kMaxLineQuantity);
    for (const auto& item : *loaded)
        for (TCartItemLine& line : item->Lines) line.UnitPrice = 0.5f;
    const int32_t total = 1 + kMaxPrintLineQuantity + 1 + 2 * kMaxLineQuantity;
    EXPECT_EQ(loaded->GetTotalQuantity(), total);
    EXPECT_FLOAT_EQ(loaded->GetTotalPrice(), 0.5f * total);

    // Sums of lines set in the program itself do not overflow either.
    for (const auto& item : *loaded)
        for (TCartItemLine& line : item->Lines) line.Quantity = INT32_MAX;
    EXPECT_EQ(loaded->GetTotalQuantity(), INT32_MAX);
    loaded->UpdateProductTotals();
    EXPECT_EQ(Product("products")->CartQuantity, INT32_MAX);
}

namespace {

// The program saving the cart in its file again with other pictures (args: the file, a new
// picture for each print), killed before the save's third copy: when it lets pending
// messages run the third time.
ALBARO_CHILD_ROLE(SaveTheCartKilledBeforeItsThirdCopy) {
    TDebugSwitches switches;
    switches.DisableEncrypting = true;
    SetDebugSwitches(switches);
    carttest::FixedMeasurer measurer;
    carttest::InstalledUI installed;
    std::unique_ptr<TProductItemList> catalogue = carttest::LoadSampleCatalogue();
    TCart cart([&] { return catalogue.get(); }, 1);
    std::string message;
    if (!cart.Load(args.at(0), catalogue.get(), message, true) || cart.GetCount() + 1 != static_cast<int>(args.size()))
        return 2;
    for (int i = 0; i < cart.GetCount(); ++i) {
        auto* print = dynamic_cast<TPrintCartItemData*>(cart.GetItem(i));
        if (!print)
            return 2;
        const std::string& next = args.at(static_cast<size_t>(i) + 1);
        print->GetPictureDef()->Photo->SetPhoto({next, next, false, "", paOutsideDefault});
    }
    cart.FileName = args.at(0);
    int calls = 0;
    installed.UI.OnProcessMessages = [&] {
        if (++calls == 3) ::kill(::getpid(), SIGKILL);
    };
    cart.Save(true, cfWriteFile);
    return 1;
}

}  // namespace

TEST_F(CartFile, AKilledSaveLeavesNoStrayCopyOnceTheNextSaveIsDone) {
    std::vector<TPrintCartItemData*> prints;
    for (int i = 0; i < 3; ++i)
        prints.push_back(AddPrint(*cart, MakeJpeg("kill/old" + std::to_string(i) + ".jpg", 10 * i), {{"prints.9x13", 1}}));
    const std::string file = CartPath("Killed.psc");
    cart->FileName = file;
    ASSERT_EQ(cart->Save(true, cfWriteFile), 0);
    std::vector<std::string> killedSave{file};
    for (int i = 0; i < 3; ++i) {
        const std::string next = MakeJpeg("kill/new" + std::to_string(i) + ".jpg", 100 + 10 * i);
        prints[static_cast<size_t>(i)]->GetPictureDef()->Photo->SetPhoto({next, next, false, "", paOutsideDefault});
        killedSave.push_back(next);
    }
    const fs::path files = GetDocFilesFolder(file);
    auto names = [&] {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(files)) found.insert(entry.path().filename().string());
        return found;
    };
    // The same save, of the cart as its file has it, in a program killed before its third copy.
    testsupport::TChild child = testsupport::StartChild("SaveTheCartKilledBeforeItsThirdCopy", killedSave);
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !child.Running(); }))
        << testsupport::Awaited("the killed save to end");
    ASSERT_TRUE(child.EndedBy(SIGKILL)) << "the save ended with " << child.ExitCode() << " instead of its kill";
    EXPECT_GT(names().size(), 3u) << "the killed save made copies";

    ASSERT_EQ(cart->Save(true, cfWriteFile), 0);
    std::set<std::string> used;
    for (TPrintCartItemData* print : prints)
        used.insert(fs::path(print->GetPictureDef()->Photo->FileName).filename().string());
    EXPECT_EQ(used.size(), 3u);
    EXPECT_EQ(names(), used) << "neither the old copies nor the killed save's, nor its notes";
    cart->ClearAndDeleteFile();
    EXPECT_FALSE(fs::exists(files));
}

// The program's own copy of a cart: the pictures named where they lie, only an edited
// picture that lives in a temporary file copied (once, while it is unchanged); the cart,
// its items and its file as they were; the copy reads back whole and names the
// customer's file; copies the cart no longer holds go.
TEST_F(CartFile, TheCopyByReferenceNamesTheOriginalsAndCopiesOnlyEditedPictures) {
    const std::string original = MakeJpeg("ref/Strand.jpg", 40);
    const std::string originalBytes = testsupport::ReadFile(original);
    const std::string edited = MakeJpeg("ref/tmp_edit_0001.jpg", 90);
    const std::string designed = MakeJpeg("ref/Tasse.jpg", 160);
    AddPrint(*cart, original, {{"prints.9x13", 2}});
    TPrintCartItemData* editedPrint = AddPrint(*cart, original, {{"prints.10x15", 3}});
    editedPrint->GetPictureDef()->Photo->SetPhoto({edited, original, true, "", paOutsideDefault});
    AddDesign(*cart, "products.mug", 1, designed);
    const std::string own = CartPath("Familie.psc");
    cart->FileName = own;
    const std::string copy = (testsupport::SandboxFolder() / "auto" / "AutoSave.psc").string();
    fs::create_directories(fs::path(copy).parent_path());

    ASSERT_EQ(cart->SaveByReference(copy, own), 0);
    EXPECT_EQ(cart->FileName, own) << "the cart's own file stays";
    EXPECT_FALSE(fs::exists(own)) << "and is not written";
    const TPhotoDef& photo = *editedPrint->GetPictureDef()->Photo;
    EXPECT_EQ(photo.FileName, edited) << "the item keeps its temporary picture";
    EXPECT_TRUE(photo.IsTemp);
    const fs::path pictures = GetDocFilesFolder(copy);
    auto names = [&] {
        std::set<std::string> found;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(pictures, ec)) found.insert(entry.path().filename().string());
        return found;
    };
    EXPECT_EQ(names(), std::set<std::string>{"Strand.jpg"}) << "only the edited picture is copied, by its original's name";
    EXPECT_EQ(testsupport::ReadFile(pictures / "Strand.jpg"), testsupport::ReadFile(edited));

    auto loaded = Reload(copy);
    EXPECT_EQ(loaded->CopiedFrom, own);
    ASSERT_EQ(loaded->GetCount(), 3);
    const auto* first = dynamic_cast<TPrintCartItemData*>(loaded->GetItem(0));
    const auto* second = dynamic_cast<TPrintCartItemData*>(loaded->GetItem(1));
    const auto* mug = dynamic_cast<TProductCartItemData*>(loaded->GetItem(2));
    ASSERT_TRUE(first && second && mug);
    EXPECT_EQ(first->GetPictureDef()->Photo->FileName, original) << "named where it lies";
    EXPECT_EQ(first->Lines[0].Quantity, 2);
    EXPECT_EQ(second->GetPictureDef()->Photo->FileName, (pictures / "Strand.jpg").string());
    EXPECT_EQ(second->Lines[0].Quantity, 3);
    EXPECT_EQ(mug->GetPageDef()->Prints[0]->Pictures[0]->Photo->FileName, designed);

    // Unchanged: nothing is copied or written again.
    const auto written = fs::last_write_time(copy);
    ASSERT_EQ(cart->SaveByReference(copy, own), 0);
    EXPECT_EQ(fs::last_write_time(copy), written);
    EXPECT_EQ(names(), std::set<std::string>{"Strand.jpg"});
    // A quantity changed: written again, the edited picture's copy kept as it is.
    cart->GetItem(0)->Lines[0].Quantity = 7;
    ASSERT_EQ(cart->SaveByReference(copy, own), 0);
    EXPECT_EQ(dynamic_cast<TPrintCartItemData*>(Reload(copy)->GetItem(0))->Lines[0].Quantity, 7);
    EXPECT_EQ(names(), std::set<std::string>{"Strand.jpg"}) << "no second copy";
    // The edited print removed: its copy goes.
    cart->DeleteItem(editedPrint);
    ASSERT_EQ(cart->SaveByReference(copy, ""), 0);
    EXPECT_TRUE(names().empty());
    EXPECT_TRUE(Reload(copy)->CopiedFrom.empty());
    EXPECT_EQ(testsupport::ReadFile(original), originalBytes) << "the original is as it was";
}

// The cart fuzzer reads its seeds and its dictionary's products with the catalogue
// as shipped: a product the catalogue no longer has turns every input built on it
// into a refused one, and the fuzzer explores refusals only.
TEST_F(CartFile, TheFuzzSeedsAndDictionaryNameProductsOfTheShippedCatalogue) {
    catalogue = ReadProductsXML((testsupport::SourceFolder() / "data" / "Products.dat").string());
    ASSERT_TRUE(catalogue);
    const fs::path fuzz = testsupport::SourceFolder() / "tests" / "fuzz";
    int seeds = 0;
    for (const auto& entry : fs::directory_iterator(fuzz / "corpus" / "cart")) {
        SCOPED_TRACE(entry.path().filename().string());
        ++seeds;
        const std::string file = CartPath(entry.path().filename().string());
        fs::copy_file(entry.path(), file, fs::copy_options::overwrite_existing);
        // The pictures the fuzzer puts beside it.
        for (const char* name : {"a.jpg", "b.jpg"}) {
            fs::create_directories(GetDocFilesFolder(file));
            fs::copy_file(MakeJpeg(name), fs::path(GetDocFilesFolder(file)) / name, fs::copy_options::overwrite_existing);
        }
        const std::string text = testsupport::ReadFile(file);
        int items = 0;
        for (size_t at = text.find("<item "); at != std::string::npos; at = text.find("<item ", at + 1)) ++items;
        std::string message;
        auto loaded = Reload(file, true, &message);
        EXPECT_EQ(message, "");
        EXPECT_EQ(loaded->GetCount(), items) << "every item of the seed is read";
        for (const auto& item : *loaded)
            for (const TCartItemLine& line : item->Lines) EXPECT_NE(line.Product, nullptr);
    }
    EXPECT_GT(seeds, 0);
    // Every product the dictionary names, as an item's or a line's.
    std::ifstream dictionary(fuzz / "cart.dict");
    int named = 0;
    for (std::string line; std::getline(dictionary, line);) {
        const size_t at = line.find("id=\\\"");
        if (at == std::string::npos) continue;
        const size_t start = at + 5, end = line.find("\\\"", start);
        const std::string id = line.substr(start, end - start);
        TProductItem* product = nullptr;
        EXPECT_TRUE(catalogue->FindById(id, product) && product) << id;
        ++named;
    }
    EXPECT_GT(named, 0);
}
