// The legacy cart import: the INI reader, prints and photo-product accounts, the
// trial offer's lookup, the cart file saved beside the old one, and what is and
// is not deleted afterwards.
#include "ordering/cart/LegacyCart.h"

#include "core/DebugUtils.h"
#include "photobook/PhotoBookFiles.h"
#include "tests/ordering/CartFileTestSupport.h"
#include "tests/ordering/CartTestSupport.h"
#include "tests/ordering/PriceDataSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace fs = std::filesystem;
using carttest::MakeJpeg;

namespace {

const char* LegacyCatalogue = R"(<productsdef version="1.0">
  <group id="prints" dispname="Abzüge" edit="prints">
    <subgroup name="Abzüge" defchild="10x15"/>
    <product id="10x15" dispname="10x15"/>
    <product id="13x18" dispname="13x18"/>
  </group>
  <group id="products" dispname="Fotoprodukte" edit="products">
    <subgroup name="Produkt" defchild="mug"/>
    <product id="mug" dispname="Tasse">
      <conf client_h_center="100" client_v_center="47.5" client_h_size="200" client_v_size="95">
        <print_def client_h_center="100" client_v_center="47.5" client_h_size="200" client_v_size="95" tag="1">
          <picture_def client_h_center="100" client_v_center="47.5" client_h_size="190" client_v_size="85"/>
        </print_def>
      </conf>
    </product>
  </group>
</productsdef>)";

const char* LegacyExchange = R"(<xchgdata>
  <protocol_config type="xtci" version="2.0" client_id="7"><servers use_ssl="true"/>
    <keyaccounts><ka id="1" groupids="prints" maxorderitems="100"/><ka id="3" groupids="products" maxorderitems="10"/></keyaccounts>
  </protocol_config>
  <xchg id="prints.10x15" type="xtci" formatid="102"/>
  <xchg id="prints.13x18" type="xtci" formatid="103"/>
  <xchg id="products.mug" type="xtci" formatid="201"/>
</xchgdata>)";

class LegacyCart : public ::testing::Test {
protected:
    void SetUp() override {
        TDebugSwitches switches;
        switches.DisableEncrypting = true;
        SetDebugSwitches(switches);
        SetCartFileUI(&ui);  // the save reports through the installed interface
        pricetest::RegisterDataFolder();
        pricetest::WritePriceFiles("1", pricetest::PrintPrices());
        pricetest::TestPriceList mugs;
        mugs.Articles = {{201, {1299}, "Tasse"}};
        pricetest::WritePriceFiles("3", mugs);
        priced = std::make_unique<pricetest::PricedCatalogue>(LegacyExchange, LegacyCatalogue);
        cart = std::make_unique<TCart>([this] { return priced->Products.get(); }, 1);
        folder = testsupport::SandboxFolder() / "old";
        fs::create_directories(folder);
        lookup = [this](const std::string& formatId, bool teaserOnly) {
            asked.emplace_back(formatId, teaserOnly);
            return priced->Interface->FindProductByFormatId(formatId, *priced->Products, teaserOnly);
        };
    }
    void TearDown() override {
        cart.reset();
        priced.reset();
        SetDebugSwitches({});
        SetCartFileUI(nullptr);
        ClearPathPlaceholders();
    }
    // A picture the user chose and its copy beside the legacy file.
    std::pair<std::string, std::string> Picture(const std::string& name, int shade = 100) {
        const std::string original = MakeJpeg("chosen/" + name, shade);
        const fs::path copy = folder / ("copy_" + name);
        fs::copy_file(original, copy);
        return {copy.string(), original};
    }
    std::string WriteLegacy(const std::string& name, const std::string& text) {
        const fs::path file = folder / name;
        testsupport::WriteFile(file, text);
        return file.string();
    }

    carttest::FixedMeasurer measurer;
    carttest::ScriptedUI ui;
    std::unique_ptr<pricetest::PricedCatalogue> priced;
    std::unique_ptr<TCart> cart;
    fs::path folder;
    std::vector<std::pair<std::string, bool>> asked;
    TFormatIdLookup lookup;
};

}  // namespace

TEST(LegacyIniFile, NamesIgnoreCaseTheFirstWinsAndTextIsWindows1252) {
    const TLegacyIniFile ini(std::string("; comment\r\n[General]\r\nACCOUNT = 2\r\naccount=1\r\n"
                                         "Items=x\r\n[0]\r\nFilename=\"C:\\Bilder\\M\xfc" "ller.jpg\"\r\n"
                                         "[general]\r\nExtra=3\r\n"));
    EXPECT_EQ(ini.ReadInteger("general", "Account", 0), 2);
    EXPECT_EQ(ini.ReadInteger("General", "Items", 7), 7) << "no integer";
    EXPECT_EQ(ini.ReadInteger("General", "Missing", 5), 5);
    EXPECT_EQ(ini.ReadString("0", "FILENAME", ""), "C:\\Bilder\\Müller.jpg");
    EXPECT_EQ(ini.ReadInteger("GENERAL", "extra", 0), 3) << "a repeated section adds to the first";
    EXPECT_FALSE(ini.ValueExists("1", "Filename"));
}

TEST_F(LegacyCart, TwoPrintItemsOfTwoLinesBecomeACartFileBesideTheOldOne) {
    const auto [copyA, originalA] = Picture("a.jpg");
    const auto [copyB, originalB] = Picture("b.jpg", 50);
    const std::string file =
        WriteLegacy("Alt.qmv", "[General]\nAccount=0\nItems=2\n"
                               "[0]\nQuantity=2,3\nProduct=102,103\nItems=2\nFilename=" + copyA +
                                   "\nOrigFilename=" + originalA +
                                   "\n[1]\nQuantity=1,4\nProduct=103,102\nItems=2\nFilename=" + copyB +
                                   "\nOrigFilename=" + originalB + "\n");
    ASSERT_TRUE(LoadOldCart(file, *cart, lookup, ui));
    EXPECT_EQ(ui.WaitCursor, 0) << "the wait cursor is back";
    const std::string cartFile = (folder / "Alt.psc").string();
    EXPECT_EQ(cart->FileName, cartFile);
    ASSERT_EQ(cart->GetCount(), 2);
    auto* first = dynamic_cast<TPrintCartItemData*>(cart->GetItem(0));
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->GetLineCount(), 2);
    EXPECT_EQ(first->Lines[0].Product, priced->Product("prints.10x15"));
    EXPECT_EQ(first->Lines[0].Quantity, 2);
    EXPECT_EQ(first->Lines[1].Product, priced->Product("prints.13x18"));
    EXPECT_EQ(first->Lines[1].Quantity, 3);
    EXPECT_EQ(first->GroupId, "prints");
    EXPECT_EQ(first->GetPictureDef()->Photo->OriginalFileName, originalA);
    EXPECT_EQ(fs::path(first->GetPictureDef()->Photo->FileName).parent_path(), fs::path(GetDocFilesFolder(cartFile)));
    EXPECT_EQ(cart->GetItem(1)->Lines[1].Quantity, 4);
    for (const auto& [id, teaser] : asked) EXPECT_FALSE(teaser);

    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(copyA));
    EXPECT_FALSE(fs::exists(copyB));
    EXPECT_TRUE(fs::exists(originalA)) << "the user's own picture stays";

    auto reloaded = std::make_unique<TCart>([this] { return priced->Products.get(); }, 1);
    std::string message;
    EXPECT_TRUE(reloaded->Load(cartFile, priced->Products.get(), message, true)) << message;
    EXPECT_EQ(reloaded->GetCount(), 2);
}

TEST_F(LegacyCart, TheTrialOfferLooksUpTrialKeyAccountsOnly) {
    const auto [copy, original] = Picture("t.jpg");
    const std::string file = WriteLegacy("Probe.qmv", "[General]\nAccount=2\nItems=1\n[0]\nQuantity=5\n"
                                                      "Product=102\nItems=1\nFilename=" + copy +
                                                          "\nOrigFilename=" + original + "\n");
    EXPECT_ANY_THROW(LoadOldCart(file, *cart, lookup, ui)) << "no trial key account has the format";
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::make_pair(std::string("102"), true));
    EXPECT_TRUE(cart->IsEmpty());
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_FALSE(fs::exists(folder / "Probe.psc"));
    EXPECT_EQ(ui.WaitCursor, 0);
}

TEST_F(LegacyCart, APhotoProductCartReadsTheFirstLineOnly) {
    const auto [copy, original] = Picture("m.jpg");
    const std::string file = WriteLegacy("Tassen.qmv", "[General]\nAccount=1\nItems=1\n[0]\nQuantity=3,9\n"
                                                       "Product=201,999\nItems=2\nFilename=" + copy +
                                                           "\nOrigFilename=" + original + "\n");
    ASSERT_TRUE(LoadOldCart(file, *cart, lookup, ui));
    ASSERT_EQ(cart->GetCount(), 1);
    auto* design = dynamic_cast<TProductCartItemData*>(cart->GetItem(0));
    ASSERT_NE(design, nullptr);
    EXPECT_EQ(design->GetLineCount(), 1);
    EXPECT_EQ(design->Lines[0].Product, priced->Product("products.mug"));
    EXPECT_EQ(design->Lines[0].Quantity, 3);
    const TPhotoDef& photo = *design->GetPageDef()->Prints[0]->Pictures[0]->Photo;
    EXPECT_EQ(photo.OriginalFileName, original);
    EXPECT_TRUE(fs::exists(photo.FileName));
    EXPECT_EQ(asked.size(), 1u) << "the unknown second format is never asked for";
}

TEST_F(LegacyCart, NoItemsGiveAnEmptyCartFile) {
    const std::string file = WriteLegacy("Leer.qmv", "[General]\nAccount=0\nItems=0\n");
    ASSERT_TRUE(LoadOldCart(file, *cart, lookup, ui));
    EXPECT_TRUE(cart->IsEmpty());
    const std::string text = testsupport::ReadFile(folder / "Leer.psc");
    EXPECT_NE(text.find("<cart>"), std::string::npos) << text;
    EXPECT_EQ(text.find("<item"), std::string::npos);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(LegacyCart, OnlyCopiesInTheLegacyFolderThatWereCopiedAreDeleted) {
    const std::string outside = MakeJpeg("elsewhere/o.jpg");
    const auto [copy, original] = Picture("c.jpg");
    const std::string own = MakeJpeg("chosen/own.jpg");
    const fs::path ownBeside = folder / "own.jpg";
    fs::copy_file(own, ownBeside);
    const std::string file = WriteLegacy(
        "Mix.qmv", "[General]\nItems=3\n"
                   "[0]\nQuantity=1\nProduct=102\nItems=1\nFilename=" + outside + "\nOrigFilename=" + original +
                       "\n[1]\nQuantity=1\nProduct=102\nItems=1\nFilename=" + ownBeside.string() +
                       "\nOrigFilename=" + ownBeside.string() +
                       "\n[2]\nQuantity=1\nProduct=103\nItems=1\nFilename=copy_c.jpg\nOrigFilename=" + original + "\n");
    ASSERT_TRUE(LoadOldCart(file, *cart, lookup, ui));
    EXPECT_EQ(cart->GetCount(), 3);
    EXPECT_TRUE(fs::exists(outside)) << "outside the legacy folder";
    EXPECT_TRUE(fs::exists(ownBeside)) << "the user's own file, not a copy";
    EXPECT_FALSE(fs::exists(copy)) << "a relative name in the legacy folder";
}

TEST_F(LegacyCart, AnUnknownFormatLeavesCartAndFilesAsTheyWere) {
    auto item = std::make_unique<TPrintCartItemData>();
    item->SetProductItem(priced->Product("prints.13x18"));
    cart->AddItem(std::move(item));
    const auto [copy, original] = Picture("u.jpg");
    const std::string file = WriteLegacy("Unbekannt.qmv", "[General]\nItems=2\n[0]\nQuantity=1\nProduct=102\n"
                                                          "Items=1\nFilename=" + copy + "\nOrigFilename=" +
                                                              original + "\n[1]\nQuantity=1\nProduct=777\nItems=1\n"
                                                              "Filename=" + copy + "\n");
    EXPECT_ANY_THROW(LoadOldCart(file, *cart, lookup, ui));
    EXPECT_EQ(cart->GetCount(), 1);
    EXPECT_TRUE(cart->FileName.empty());
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_FALSE(fs::exists(folder / "Unbekannt.psc"));
}

TEST_F(LegacyCart, AFailedSaveDeletesNothing) {
    const auto [copy, original] = Picture("s.jpg");
    // A name as long as a file name may be with "-Dateien": where that place is taken, the
    // free name's files folder is a name too long, and the save cannot copy the picture.
    const std::string name(247, 'F');
    const std::string file = WriteLegacy(name + ".qmv", "[General]\nItems=1\n[0]\nQuantity=1\nProduct=102\nItems=1\n"
                                                        "Filename=" + copy + "\nOrigFilename=" + original + "\n");
    testsupport::WriteFile(folder / (name + "-Dateien"), "in the way");
    EXPECT_FALSE(LoadOldCart(file, *cart, lookup, ui));
    ASSERT_EQ(ui.Messages.size(), 1u);
    EXPECT_NE(ui.Messages[0].find("ist fehlgeschlagen"), std::string::npos);
    EXPECT_TRUE(cart->IsEmpty());
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(fs::exists(copy));
}

TEST_F(LegacyCart, AMissingFileDoesNothing) {
    EXPECT_FALSE(LoadOldCart((folder / "none.qmv").string(), *cart, lookup, ui));
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(ui.WaitCursor, 0);
}

TEST_F(LegacyCart, ItemsJoinACartThatHasItemsAndItsFileNameStays) {
    auto item = std::make_unique<TPrintCartItemData>();
    item->SetProductItem(priced->Product("prints.13x18"));
    cart->AddItem(std::move(item));
    cart->FileName = "/somewhere/Mine.psc";
    const auto [copy, original] = Picture("j.jpg");
    const std::string file = WriteLegacy("Dazu.qmv", "[General]\nItems=1\n[0]\nQuantity=2\nProduct=102\nItems=1\n"
                                                     "Filename=" + copy + "\nOrigFilename=" + original + "\n");
    ASSERT_TRUE(LoadOldCart(file, *cart, lookup, ui));
    EXPECT_EQ(cart->GetCount(), 2);
    EXPECT_EQ(cart->FileName, "/somewhere/Mine.psc");
    EXPECT_TRUE(fs::exists(folder / "Dazu.psc"));
}

TEST_F(LegacyCart, CountsBeyondWhatTheFileHoldsCostNothing) {
    // Each refused at once, with no room made for what the counts promise.
    struct Case {
        const char* name;
        std::string text;
        bool imported;
    };
    const auto [copy, original] = Picture("n.jpg");
    const std::string picture = "Filename=" + copy + "\nOrigFilename=" + original + "\n";
    const std::vector<Case> cases = {
        {"a section's line count of a hundred million",
         "[General]\nItems=1\n[0]\nQuantity=1\nProduct=102\nItems=100000000\n" + picture, false},
        {"a section's line count of a thousand million",
         "[General]\nItems=1\n[0]\nQuantity=1,2\nProduct=102,103\nItems=1111111111\n" + picture, false},
        {"an item count of two thousand million and no sections", "[General]\nAccount=0\nItems=2147483647\n", true},
        {"a photo product count of two thousand million",
         "[General]\nAccount=1\nItems=2147483647\n[0]\nQuantity=1\nProduct=201\nItems=1\n" + picture, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = WriteLegacy("Bombe" + std::to_string(&c - cases.data()) + ".qmv", c.text);
        auto fresh = std::make_unique<TCart>([this] { return priced->Products.get(); }, 1);
        if (c.imported) {
            EXPECT_TRUE(LoadOldCart(file, *fresh, lookup, ui));
        } else {
            EXPECT_THROW(LoadOldCart(file, *fresh, lookup, ui), EUVOException);
            EXPECT_TRUE(fs::exists(file));
        }
        EXPECT_TRUE(fresh->IsEmpty());
    }
}

TEST_F(LegacyCart, QuantitiesAndPicturesAreCheckedOnTheWayIn) {
    const auto [copy, original] = Picture("q.jpg");
    const fs::path key = folder / "id_rsa";
    testsupport::WriteFile(key, "-----BEGIN OPENSSH PRIVATE KEY-----\nsecret\n");
    const std::string file = WriteLegacy(
        "Mengen.qmv", "[General]\nItems=3\n"
                      "[0]\nQuantity=-5,2147483647\nProduct=102,103\nItems=2\nFilename=" + copy +
                          "\nOrigFilename=" + original +
                          "\n[2]\nQuantity=1\nProduct=102\nItems=1\nFilename=" + key.string() + "\n");
    ASSERT_TRUE(LoadOldCart(file, *cart, lookup, ui));
    ASSERT_EQ(cart->GetCount(), 2);
    EXPECT_EQ(cart->GetItem(0)->Lines[0].Quantity, 1) << "a print is ordered once at the least";
    EXPECT_EQ(cart->GetItem(0)->Lines[1].Quantity, kMaxPrintLineQuantity);
    // The key was taken for no picture: it has no copy in the new cart's folder.
    EXPECT_FALSE(dynamic_cast<TPrintCartItemData*>(cart->GetItem(1))->GetPictureDef()->Photo->HasPicture());
    for (const auto& entry : fs::directory_iterator(GetDocFilesFolder((folder / "Mengen.psc").string())))
        EXPECT_EQ(testsupport::ReadFile(entry.path()).find("PRIVATE KEY"), std::string::npos) << entry.path();
    EXPECT_TRUE(fs::exists(key));
}

TEST_F(LegacyCart, NamesWithAZeroByteStillGetCopiesOfTheirOwn) {
    // Two items whose original name holds a zero byte: the name ends there.
    const auto [copy, original] = Picture("z.jpg");
    std::string text = "[General]\nItems=2\n";
    for (int n = 0; n < 2; ++n)
        text += "[" + std::to_string(n) + "]\nQuantity=1\nProduct=102\nItems=1\nFilename=" + copy +
                "\nOrigFilename=" + original.substr(0, original.size() - 4) + std::string("\0tail", 5) + ".jpg\n";
    const std::string file = WriteLegacy("Null.qmv", text);
    ASSERT_TRUE(LoadOldCart(file, *cart, lookup, ui));
    ASSERT_EQ(cart->GetCount(), 2);
    std::set<std::string> names;
    for (const auto& item : *cart) {
        const std::string name = dynamic_cast<TPrintCartItemData*>(item.get())->GetPictureDef()->Photo->FileName;
        EXPECT_EQ(name.find('\0'), std::string::npos);
        EXPECT_TRUE(fs::is_regular_file(name)) << name;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 2u);
}
