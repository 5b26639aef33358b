/*
 * Turns short price tables into the XML files that the local pricing reads and starts an order
 * interface on top of them. A test describes its prices as a TestPriceList, and WritePriceFiles
 * stores them as an article list and a transfer list for one key account. PricedCatalogue writes
 * the exchange data and the catalogue, creates the interface and runs its product update in the
 * constructor. All of them meet in the test's data folder, so a later file of the same name
 * replaces the earlier one.
 */
#pragma once
// Small price data for the tests of the local pricing: price-list files of key
// accounts in the test's data folder, a catalogue, and an order interface on the
// XTCI protocol whose start-up product update has linked the catalogue.
#include "core/FileUtils.h"
#include "ordering/OrderInterface.h"
#include "ordering/cart/Cart.h"
#include "ordering/xtci/XTCI.h"
#include "ordering/xtci/XTCIArticle.h"
#include "platform/messages/Messages.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pricetest {

// The initialiser runs at program start and registers the reset of the article models. Being
// inline, the variable exists once however many test files include this header, so the reset is
// registered once.
inline const bool resetModels = testsupport::AddStateReset([] { ResetArticleModels(); });

// Prices in hundredths, one per discount level from level 0; every price exists
// for input sources 0 and 1 and for delivery types 1 (post) and 0 (store).
struct TestArticle {
    int FormatId = 0;
    std::vector<int> Cents;
    std::string Name;
};

// One shipping price: delivery type, level (1: above the threshold), hundredths.
struct TestShipping {
    int DeliveryType = 1;
    int Level = 0;
    int Cents = 0;
};

struct TestPriceList {
    std::vector<TestArticle> Articles;
    int ThresholdCents = 0;
    std::vector<std::pair<int, int>> Levels = {{0, 9999}};  // level, minimum quantity
    // By default post costs 4.95 and pickup nothing, both at level 0 only. Assigning a new list
    // replaces both entries.
    std::vector<TestShipping> Shipping = {{1, 0, 495}, {0, 0, 0}};
};

// Writes each article's prices for every pairing of two input sources and two delivery types, so
// three discount levels make 12 price entries. The name goes in unescaped and must not contain
// markup characters.
inline std::string ArticleListText(const TestPriceList& list) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<articlelist_response><head><errorcode>0"
                       "</errorcode><errortext/></head><content>";
    for (const auto& article : list.Articles) {
        text += "<article visible_name=\"" + article.Name + "\" art_description=\"" + article.Name +
                "\" format_id=\"" + std::to_string(article.FormatId) +
                "\"><size width=\"102\" height=\"152\" dots_per_mm=\"12\"/><prices>";
        for (int source : {0, 1})
            for (int delivery : {1, 0})
                for (size_t level = 0; level < article.Cents.size(); ++level)
                    text += "<price input_source=\"" + std::to_string(source) + "\" delivery_type=\"" +
                            std::to_string(delivery) + "\" discount_level=\"" + std::to_string(level) +
                            "\" art_id=\"" + std::to_string(article.FormatId * 10 + delivery) + "\" price=\"" +
                            std::to_string(article.Cents[level]) + "\" art_no=\"" +
                            std::to_string(article.FormatId) + "\"/>";
        text += "</prices></article>";
    }
    return text + "</content></articlelist_response>\n";
}

inline std::string TransferListText(const TestPriceList& list) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<transferlist_response><head><errorcode>0"
                       "</errorcode><errortext/></head><content><threshold>" +
                       std::to_string(list.ThresholdCents) + "</threshold>";
    // The pairs are written as given. An empty list leaves out the homog_min elements altogether.
    for (const auto& [level, minimum] : list.Levels)
        text += "<homog_min level=\"" + std::to_string(level) + "\">" + std::to_string(minimum) + "</homog_min>";
    text += "<transfers>";
    for (int source : {0, 1})
        for (const auto& price : list.Shipping)
            text += "<transfer art_description=\"Versand\" input_source=\"" + std::to_string(source) +
                    "\" delivery_type=\"" + std::to_string(price.DeliveryType) + "\" discount_level=\"" +
                    std::to_string(price.Level) + "\" art_id=\"9" + std::to_string(price.DeliveryType) +
                    "\" price=\"" + std::to_string(price.Cents) + "\" art_no=\"9000\"/>";
    return text + "</transfers></content></transferlist_response>\n";
}

// "{Data}" is the test's data folder.
inline void RegisterDataFolder() {
    std::string folder;
    RegisterPathPlaceholder(folder, "{Data}", testsupport::DataFolder().string());
}

inline void WritePriceFiles(const std::string& keyAccount, const TestPriceList& list) {
    // Key account "1" gets al1.dat for the articles and tl1.dat for shipping, both built from the
    // same list.
    testsupport::WriteFile(testsupport::DataFolder() / ("al" + keyAccount + ".dat"), ArticleListText(list));
    testsupport::WriteFile(testsupport::DataFolder() / ("tl" + keyAccount + ".dat"), TransferListText(list));
}

// The catalogue of the pricing tests: prints in two formats (10x15 with two
// surfaces) and one book.
inline const char* Catalogue = R"(<productsdef version="1.0">
  <group id="prints" dispname="Abzüge" edit="prints">
    <subgroup name="Abzüge" defchild="10x15"/>
    <product id="10x15" dispname="10x15">
      <subgroup name="Oberfläche" select="radio" defchild="glossy"/>
      <item id="glossy" dispname="Glänzend"/>
      <item id="matt" dispname="Matt"/>
    </product>
    <product id="13x18" dispname="13x18"/>
  </group>
  <group id="books" dispname="Fotobücher" edit="books">
    <subgroup name="Fotobücher" defchild="a4"/>
    <product id="a4" dispname="A4"/>
  </group>
</productsdef>)";

// Ties the other test data together, so changes have to be made in step. The xchg ids are the
// group and product ids of the catalogue joined by a dot, and the format ids 102, 103 and 301 are
// those of PrintPrices and BookPrices. Key account 1 serves the prints and 2 the books, so their
// price files belong under these numbers.
inline const char* Exchange = R"(<xchgdata>
  <protocol_config type="xtci" version="2.0" client_id="7"><servers use_ssl="true"/>
    <keyaccounts><ka id="1" groupids="prints" maxorderitems="100"/><ka id="2" groupids="books" maxorderitems="10"/></keyaccounts>
  </protocol_config>
  <xchg id="prints.10x15" type="xtci" formatid="102"/>
  <xchg id="prints.13x18" type="xtci" formatid="103"/>
  <xchg id="books.a4" type="xtci" formatid="301"/>
</xchgdata>)";

// The prints: levels 30 -> 1 and 50 -> 2, free-shipping threshold 20.00 with
// 4.95 -> 2.95 by post and a free pickup.
inline TestPriceList PrintPrices() {
    TestPriceList list;
    // The position in the list is the discount level: a 10x15 print costs 0.25 at level 0, 0.19 at
    // level 1 and 0.15 at level 2. A further level needs a price here as well as a quantity below.
    list.Articles = {{102, {25, 19, 15}, "10x15"}, {103, {49, 39, 35}, "13x18"}};
    list.ThresholdCents = 2000;
    list.Levels = {{1, 30}, {2, 50}};
    list.Shipping = {{1, 0, 495}, {1, 1, 295}, {0, 0, 0}, {0, 1, 0}};
    return list;
}

// One book at 29.95 with a single price level. The shipping list replaces the default one, so
// there is a price for post and none for pickup. Threshold and levels keep their defaults.
inline TestPriceList BookPrices() {
    TestPriceList list;
    list.Articles = {{301, {2995}, "A4"}};
    list.Shipping = {{1, 0, 595}};
    return list;
}

// Takes the way through a real file, so the text is read by the same reader as a catalogue on
// disk. Each call overwrites Products.dat.
inline std::unique_ptr<TProductItemList> LoadCatalogue(const std::string& text = Catalogue) {
    const auto file = testsupport::DataFolder() / "Products.dat";
    testsupport::WriteFile(file, text);
    return ReadProductsXML(file.string());
}

// An order interface whose start-up update linked the catalogue.
struct PricedCatalogue {
    // The order matters: the protocol class must be registered and XChg.dat written by the time
    // the interface looks for them, and the products must be loaded before the update can link
    // them. Registering again for a second catalogue does no harm.
    explicit PricedCatalogue(const std::string& exchange = Exchange, const std::string& catalogue = Catalogue) {
        RegisterXTCIProtocol();
        RegisterDataFolder();
        testsupport::WriteFile(testsupport::DataFolder() / "XChg.dat", exchange);
        Products = LoadCatalogue(catalogue);
        Interface = std::make_unique<TUVOOrderInterface>(ProtocolTypeXTCI, "de", "de_DE", 0,
                                                         ResourceFolderReader({testsupport::DataFolder()}));
        Interface->UpdateProductsSync(*Products);
    }
    ~PricedCatalogue() {
        // The interface goes first, then the calls still queued are run while Products is alive,
        // since members are destroyed only after this body. Left in the queue, they could run in a
        // later test.
        Interface.reset();
        platform::messages::ProcessPendingCalls();
    }
    // The cast to a reference throws std::bad_cast if the interface runs on another protocol, so
    // no null check is needed.
    TXTCI& Protocol() { return dynamic_cast<TXTCI&>(Interface->Protocol()); }
    TProductItem* Product(const std::string& id) {
        TProductItem* item = nullptr;
        // An unknown id marks the test as failed but does not stop it, so the caller may still
        // receive null.
        EXPECT_TRUE(Products->FindById(id, item)) << id;
        return item;
    }

    std::unique_ptr<TProductItemList> Products;
    std::unique_ptr<TUVOOrderInterface> Interface;
};

}  // namespace pricetest
