// The price lists of the key accounts against the lab server on 127.0.0.1: the
// downloads, the price models built from the stored files, the product update
// that ties the catalogue to the lab's articles, and the age of the price data.
#include "ordering/xtci/XTCI.h"
#include "tests/common/Waits.h"

#include "core/DataFiles.h"
#include "core/DebugUtils.h"
#include "core/UVOErrors.h"
#include "ordering/HttpClient.h"
#include "ordering/cart/CartItems.h"
#include "ordering/xtci/XTCIProtocolConfig.h"
#include "photobook/ProductItem.h"
#include "tests/ordering/LabFixture.h"
#include "tests/ordering/PriceDataSupport.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <utime.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using labserver::LabServer;

// Serves the calls queued for this thread until the condition holds, and returns false if it does
// not within the bound. Results of background work that are delivered through this queue arrive
// only while someone processes it, so a plain sleep would wait in vain.
bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 60s) {
    const auto end = std::chrono::steady_clock::now() + testsupport::WaitBound(timeout);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        platform::messages::ProcessPendingCalls();
        // The wait lasts 20 ms at most at a time, so the condition and the deadline are looked at
        // again even if no call comes in.
        platform::messages::WaitServingCalls(done, 20ms);
    }
    // Calls that were still queued when the condition became true are run here, so they do not
    // turn up in a later test.
    platform::messages::ProcessPendingCalls();
    return true;
}

fs::path LabPriceFolder() { return testsupport::SourceFolder() / "labserver" / "data"; }

// The exchange data of the sample data folder, pointed at a lab server.
std::string Exchange(const LabServer& server, const std::string& keyAccounts, const std::string& entries) {
    // The port is known only once the server runs, so a test must start its server before it can
    // make the exchange data.
    const std::string hostPort = "127.0.0.1:" + std::to_string(server.Port());
    // The controller address is host and port without a scheme, next to use_ssl="true", while the
    // DTD address starts with the server's full base URL. The key accounts and entries go in as
    // finished XML and are not escaped here.
    return R"(<xchgdata><protocol_config type="xtci" version="2.0" client_id="1001"><servers use_ssl="true">)"
           "<server controller_url=\"" + hostPort + "/xtci/controller\" dtd_url=\"" + server.BaseUrl() +
           "/xtci/dtd\"/></servers><keyaccounts master_key_account_id=\"1\">" + keyAccounts +
           "</keyaccounts></protocol_config>" + entries + "</xchgdata>";
}

// The bar separates group ids: key account 2 serves both products and books.
const char* TwoKeyAccounts =
    R"(<ka id="1" groupids="prints" maxorderitems="999"/><ka id="2" groupids="products|books" maxorderitems="50"/>)";

// Changes one debug switch for the length of a scope. The whole set is saved and put back, so the
// other switches keep their values and several of these may be nested.
struct Switches {
    explicit Switches(bool disableEncrypting) : saved(GetDebugSwitches()) {
        TDebugSwitches s = saved;
        s.DisableEncrypting = disableEncrypting;
        SetDebugSwitches(s);
    }
    ~Switches() { SetDebugSwitches(saved); }
    TDebugSwitches saved;
};

class XTCIPriceLists : public ::testing::Test {
protected:
    // No price files are written here. A test either downloads them from the lab server or writes
    // them itself, so it also decides which ones are absent.
    void SetUp() override {
        pricetest::RegisterDataFolder();
        // The server answers over HTTPS with a certificate from the tests' own keys, so the client
        // needs the matching trust file before its first request.
        ina.SetTrustFile(labtest::TrustFile());
    }
    void TearDown() override { ClearPathPlaceholders(); }

    // Each test gets a server of its own, and with it a request log that starts empty. The server
    // is handed to the caller, who must keep it for as long as requests are made.
    std::unique_ptr<LabServer> Start(const fs::path& prices = LabPriceFolder()) {
        labserver::LabServerOptions options;
        options.Https = true;
        options.Identity = labtest::Pki().Server;
        options.PriceFolder = prices;
        auto server = std::make_unique<LabServer>(options);
        server->Start();
        return server;
    }
    // The protocol gets a plain pointer to the fixture's client. That holds because the protocols
    // are locals of the test bodies and are gone before the fixture is.
    std::unique_ptr<TXTCI> Protocol(const std::string& exchange) {
        auto protocol = std::make_unique<TXTCI>();
        protocol->SetXChgDocument(platform::xml::Document::Parse(exchange));
        protocol->HTTPClient = &ina;
        return protocol;
    }
    // Turns the request log into short texts that can be compared as one list: the root element,
    // followed by the "ordertxt" attribute where there is one. An article list request with
    // ordertxt="yes" becomes "articlelist_request yes", a session request stays "session_request".
    static std::vector<std::string> Roots(LabServer& server) {
        std::vector<std::string> roots;
        for (const auto& request : server.Xtci().Requests())
            roots.push_back(request.Root + (request.Attribute("ordertxt").empty() ? "" : " " + request.Attribute("ordertxt")));
        return roots;
    }
    static fs::path File(const std::string& name) { return testsupport::DataFolder() / name; }

    TINA ina;
};

TEST_F(XTCIPriceLists, AFullReloadDownloadsBothListsOfEveryKeyAccountAndKeepsTheCurrentOne) {
    auto server = Start();
    auto protocol = Protocol(Exchange(*server, TwoKeyAccounts, ""));
    // Key account 2 is made current on purpose. The full reload has to visit key account 1 as
    // well, so the check after it shows that the earlier choice was restored.
    protocol->SetCurrentKeyAccount("2");
    protocol->DownloadKeyAccPriceLists(false);
    EXPECT_EQ(protocol->CurrentKeyAccountId(), "2");
    // The first request is made once for the whole reload. After it, each key account opens a
    // session and fetches its transfer list before its article list, which makes 1 + 2 * 3 = 7
    // requests.
    EXPECT_EQ(Roots(*server), (std::vector<std::string>{"xtci2_request", "session_request", "transferlist_request yes",
                                                        "articlelist_request yes", "session_request",
                                                        "transferlist_request yes", "articlelist_request yes"}));
    for (const char* name : {"al1.dat", "tl1.dat", "al2.dat", "tl2.dat"}) {
        ASSERT_TRUE(fs::exists(File(name))) << name;
        // The start of the stored file is compared as raw text, so lists kept as plain XML would
        // fail here even though they could still be loaded.
        EXPECT_EQ(testsupport::ReadFile(File(name)).substr(0, 4), "ZQCr") << "kept scrambled";
    }
    // The stored lists make the models.
    protocol->LoadPriceModels(false, "");
    const TXTCIArticleModel* prints = FindArticleModel("1");
    ASSERT_NE(prints, nullptr);
    EXPECT_EQ(prints->Articles().size(), 10u) << "the prints, the photo gifts and the Lumbrio wall pictures";
    EXPECT_FLOAT_EQ(prints->FreeShippingThreshold, 20.0f);
    EXPECT_EQ(prints->DiscountLevels.size(), 2u);
    EXPECT_EQ(prints->DeliveryTypes, (std::vector<std::string>{"1", "0"}));
    EXPECT_EQ(prints->MaxOrderItems, 999);
    // Articles are found by the same format id that the entries of the exchange data carry.
    const TXTCIArticle* tenByFifteen = prints->ArticleByFormatId("102");
    ASSERT_NE(tenByFifteen, nullptr);
    EXPECT_EQ(tenByFifteen->OrderTxtInfo.Head, "Fotoabzüge 10x15");
    EXPECT_FLOAT_EQ(tenByFifteen->DotsPerMM, 12);
    EXPECT_FALSE(FindArticleModel("2")->HasDiscountLevels());
    EXPECT_EQ(FindArticleModel("2")->Articles().size(), 31u) << "the books' 31 price steps";

    // Only the current key account's pair, when asked for that.
    server->Xtci().ClearRequests();
    // Key account 2 is still the current one and the protocol object is the same, so just its two
    // lists are requested, without another session request.
    protocol->DownloadKeyAccPriceLists(true);
    EXPECT_EQ(Roots(*server), (std::vector<std::string>{"transferlist_request yes", "articlelist_request yes"}));
}

TEST_F(XTCIPriceLists, AKeyAccountWhoseDownloadFailsKeepsItsOldPair) {
    // The lab has the transfer list of key account 2 but no article list.
    const fs::path prices = testsupport::TempFolder() / "prices";
    // The lab's data is edited as text: first the second key account is found, then the first
    // article list after it. Searching from the start of the file would cut the list out of key
    // account 1.
    std::string data = testsupport::ReadFile(LabPriceFolder() / labserver::XtciPriceListsFile);
    const size_t second = data.find("<keyaccount id=\"2\">");
    const size_t start = data.find("<articlelist>", second);
    // The length of the closing tag is added so that the whole element goes and the rest stays
    // well-formed.
    const size_t end = data.find("</articlelist>", start) + std::string("</articlelist>").size();
    data.erase(start, end - start);
    testsupport::WriteFile(prices / labserver::XtciPriceListsFile, data);
    auto server = Start(prices);

    // Key account 2 begins with an older pair, while key account 1 has no files at all. The test
    // can therefore tell a pair that was kept from one that was downloaded.
    pricetest::WritePriceFiles("2", pricetest::BookPrices());
    const std::string oldArticles = testsupport::ReadFile(File("al2.dat"));
    const std::string oldTransfers = testsupport::ReadFile(File("tl2.dat"));
    auto protocol = Protocol(Exchange(*server, TwoKeyAccounts, ""));
    try {
        protocol->DownloadKeyAccPriceLists(false);
        ADD_FAILURE() << "no failure";
    } catch (const EUVOException& e) {
        // The exception is caught by hand instead of with EXPECT_THROW, because its location, code
        // and detail are to be checked.
        EXPECT_EQ(e.Error.Location, "XTCI.TXTCI.DownloadKeyAccPriceLists");
        EXPECT_EQ(e.Error.Code, 118) << "a fault of the lab's own data";
        EXPECT_EQ(e.Error.Detail, labserver::XtciLabFaultCode);
    }
    // The test never chose a current key account, so this is the one the protocol began with,
    // although the download stopped in the middle of another.
    EXPECT_EQ(protocol->CurrentKeyAccountId(), "1") << "put back after the failure";
    // A failure at one key account does not undo the pair that another one has already received.
    EXPECT_TRUE(fs::exists(File("al1.dat")));
    EXPECT_EQ(testsupport::ReadFile(File("al2.dat")), oldArticles);
    // The two lists of a key account belong together. The new transfer list must not be stored
    // without its article list, or the models would be built from two different states.
    EXPECT_EQ(testsupport::ReadFile(File("tl2.dat")), oldTransfers) << "its transfer list came, but alone";
    // Both pairs still make models.
    protocol->LoadPriceModels(false, "");
    // The price comes from the older book prices written above, which shows that the kept pair is
    // really the one in use.
    EXPECT_FLOAT_EQ(FindArticleModel("2")->ArticleByFormatId("301")->PriceInfos.front().Price, 29.95f);
}

TEST_F(XTCIPriceLists, AKeyAccountIdThatIsNoPlainFileNameIsRefusedBeforeAnyRequest) {
    auto server = Start();
    // The id becomes part of a file name, so a step up, either kind of slash, an empty id and a
    // leading dot are all refused.
    for (const char* id : {"../1", "a/b", "", ".hidden", "x\\y"}) {
        SCOPED_TRACE(id);
        server->Xtci().ClearRequests();
        auto protocol =
            Protocol(Exchange(*server, std::string("<ka id=\"") + id + "\" groupids=\"prints\" maxorderitems=\"9\"/>", ""));
        try {
            protocol->DownloadKeyAccPriceLists(true);
            ADD_FAILURE() << "no failure";
        } catch (const EUVOException& e) {
            EXPECT_EQ(e.Error.Location, "XTCI.TXTCI.DownloadKeyAccPriceLists");
            EXPECT_NE(e.Error.Detail.find("cannot name a price-list file"), std::string::npos) << e.Error.Detail;
        }
        // The check comes before the first contact with the lab: the log is empty, without even
        // the opening request of a download.
        EXPECT_TRUE(server->Xtci().Requests().empty());
        // Loading stored lists builds the same file names, so it must refuse these ids as well.
        EXPECT_THROW(protocol->LoadPriceModels(false, ""), EUVOException);
    }
    // An ordinary id goes between the list's prefix and the extension: "al" and "12" give al12.dat
    // in the data folder.
    EXPECT_EQ(PriceListFileName("al", "12"), (testsupport::DataFolder() / "al12.dat").string());
}

TEST_F(XTCIPriceLists, AnUpdateKeepsOnlyTheEntriesTheLabOffersAndThePruningDropsTheirProducts) {
    auto server = Start();
    // The order interface below is made from a protocol type, so the protocol has to be registered
    // before it.
    RegisterXTCIProtocol();
    // Two of the four entries are meant to fail: 105 is an article the lab does not have for key
    // account 1, and 102 is one it has only for the prints, not for the books.
    const std::string entries =
        R"(<xchg id="prints.10x15" type="xtci" formatid="102"/><xchg id="prints.30x45" type="xtci" formatid="105"/>)"
        R"(<xchg id="books.a4" type="xtci" formatid="311"><params><book_pages min="24" max="96"/></params></xchg>)"
        R"(<xchg id="books.a5" type="xtci" formatid="102"/>)";
    // Here the exchange data has to be a file, because the interface reads its data through the
    // resource folder reader and not from a document handed to it.
    testsupport::WriteFile(File("XChg.dat"), Exchange(*server, TwoKeyAccounts, entries));
    auto products = pricetest::LoadCatalogue(R"(<productsdef version="1.0">
  <group id="prints" dispname="Abzüge" edit="prints"><subgroup name="Format" defchild="10x15"/>
    <product id="10x15" dispname="10x15"/><product id="30x45" dispname="30x45"/></group>
  <group id="books" dispname="Bücher" edit="books"><subgroup name="Format" defchild="a4"/>
    <product id="a4" dispname="A4"/><product id="a5" dispname="A5"/></group>
</productsdef>)");
    // The interface is given no client by this test, so the trust file goes to the shared client
    // and not to the fixture's own.
    GetINA().SetTrustFile(labtest::TrustFile());
    TUVOOrderInterface oi(ProtocolTypeXTCI, "de", "de_DE", 0, ResourceFolderReader({testsupport::DataFolder()}));
    // Nothing is linked before the update: the catalogue knows no sizes yet.
    TProductItem* prints = nullptr;
    ASSERT_TRUE(products->FindById("prints.10x15", prints));
    EXPECT_EQ(prints->GetFormatWidth(), 0);

    // Starts with the code -1, which the wait below takes as "not finished". The callback writes
    // to this local through a reference, so the test has to wait for it before leaving.
    TUVOError result = ErrorPending;
    oi.UpdateProducts(*products, true, [&](TUVOError& e) { result = e; }, "");
    ASSERT_TRUE(RunUntil([&] { return result.Code != -1; }));
    ASSERT_EQ(result.Code, 0) << result.Location << ": " << result.Detail;
    // The update removes entries from the exchange list; the products themselves remain in the
    // catalogue until the pruning further down.
    std::vector<std::string> ids;
    for (const auto& entry : oi.ExchangeList())
        ids.push_back(entry->Id);
    // 105 is no article of key account 1; 102 is one, but not of the books' key account.
    EXPECT_EQ(ids, (std::vector<std::string>{"prints.10x15", "books.a4"}));

    // Drops the products whose entries are gone. It has to follow the update: before it, 30x45 and
    // a5 still had entries.
    PruneUnofferedProducts(*products);
    TProductItem* item = nullptr;
    EXPECT_FALSE(products->FindById("prints.30x45", item));
    EXPECT_FALSE(products->FindById("books.a5", item));
    // Looked up again, so that the checks do not rest on a pointer from before the pruning. The
    // width that was 0 before the update now comes from the lab's article.
    ASSERT_TRUE(products->FindById("prints.10x15", prints));
    EXPECT_FLOAT_EQ(prints->GetFormatWidth(), 102);
    EXPECT_FLOAT_EQ(prints->GetFormatHeight(), 152);
    EXPECT_FLOAT_EQ(prints->GetDotsPerMM(), 12);
    ASSERT_TRUE(products->FindById("books.a4", item));
    // The page bounds come from the book_pages parameters of the entry, not from the price lists.
    EXPECT_EQ(item->GetMinBookPages(), 24);
    EXPECT_EQ(item->GetMaxBookPages(), 96);
    // The product holds its article through a base type, so the cast also shows that it was linked
    // to an article of this protocol.
    const auto* article = dynamic_cast<const TXTCIArticle*>(item->Article);
    ASSERT_NE(article, nullptr);
    EXPECT_EQ(article->KeyAccountId, "2");
    EXPECT_EQ(article->Group, "books");
    // The update downloaded every key account's lists.
    EXPECT_TRUE(fs::exists(File("al2.dat")));
}

TEST_F(XTCIPriceLists, KeyAccountsOfTheTrialOfferMakeTeaserModels) {
    // The four key accounts get the same prices, so only their group ids can make the models
    // differ.
    for (const char* id : {"1", "2", "3", "4"})
        pricetest::WritePriceFiles(id, pricetest::BookPrices());
    auto protocol = Protocol(R"(<xchgdata><protocol_config type="xtci"><keyaccounts>)"
                             R"(<ka id="1" groupids="Teaser|Prints"/><ka id="2" groupids="MyTeaserPrints"/>)"
                             R"(<ka id="3" groupids="prints"/><ka id="4" groupids="teaser"/>)"
                             R"(</keyaccounts></protocol_config></xchgdata>)");
    protocol->LoadPriceModels(false, "");
    // It is enough that the text "Teaser" occurs somewhere in the group ids: "MyTeaserPrints"
    // counts, while "teaser" does not because of its small letter.
    EXPECT_TRUE(FindArticleModel("1")->Teaser);
    EXPECT_TRUE(FindArticleModel("2")->Teaser);
    EXPECT_FALSE(FindArticleModel("3")->Teaser);
    EXPECT_FALSE(FindArticleModel("4")->Teaser) << "the text is compared as it stands";
}

TEST_F(XTCIPriceLists, ABrokenPriceFileFailsTheBuildAndLeavesTheModelsInPlace) {
    pricetest::WritePriceFiles("1", pricetest::PrintPrices());
    pricetest::WritePriceFiles("2", pricetest::BookPrices());
    auto protocol = Protocol(R"(<xchgdata><protocol_config type="xtci"><keyaccounts>)"
                             R"(<ka id="1" groupids="prints"/><ka id="2" groupids="books"/>)"
                             R"(</keyaccounts></protocol_config></xchgdata>)");
    protocol->LoadPriceModels(false, "");
    // The pointer is kept to compare identity. After a failed build, the same model object must
    // still be found, not an equal one built anew.
    const TXTCIArticleModel* before = FindArticleModel("1");
    // The XML breaks off in the middle and belongs to key account 2, while the files of key
    // account 1 are intact. Even so, the model of key account 1 must not be exchanged: the models
    // are replaced together or not at all.
    testsupport::WriteFile(File("al2.dat"), "<articlelist_response><head>");
    try {
        protocol->LoadPriceModels(false, "");
        ADD_FAILURE() << "no failure";
    } catch (const EUVOException& e) {
        EXPECT_EQ(e.Error.Location, "XTCI.TXTCI.LoadPriceModels");
    }
    EXPECT_EQ(FindArticleModel("1"), before);
    // A missing file has to fail the build just as a broken one does, again without touching the
    // models in place.
    fs::remove(File("tl1.dat"));
    EXPECT_THROW(protocol->LoadPriceModels(false, "prints"), EUVOException);
    EXPECT_EQ(FindArticleModel("1"), before);
}

TEST_F(XTCIPriceLists, PriceListsOlderThanTheCheckDaysRecordTheirError) {
    pricetest::WritePriceFiles("1", pricetest::PrintPrices());
    pricetest::WritePriceFiles("2", pricetest::BookPrices());
    auto protocol = Protocol(R"(<xchgdata><protocol_config type="xtci"><keyaccounts>)"
                             R"(<ka id="1" groupids="prints"/><ka id="2" groupids="books"/>)"
                             R"(</keyaccounts></protocol_config></xchgdata>)");
    const std::time_t now = std::time(nullptr);
    // Five days in seconds, 5 * 86400 = 432000, lie between the limits of 3 and 7 days used below.
    const std::time_t fiveDaysAgo = now - 5 * 86400;
    const utimbuf times{fiveDaysAgo, fiveDaysAgo};
    // Only one of the four files is made older, so the date reported has to be the minimum over
    // all lists and not that of the first file.
    ASSERT_EQ(::utime(File("tl2.dat").c_str(), &times), 0);
    EXPECT_EQ(protocol->PriceListDate(), fiveDaysAgo) << "the oldest file's";

    struct Case {
        int days;
        bool outdated;
    };
    // The files are five days old: 0 turns the check off, 7 days are not yet reached and 3 are
    // exceeded. The outdated case must stay last, because the location checked after the loop is
    // taken from the record it leaves.
    for (const Case& c : {Case{0, false}, Case{7, false}, Case{3, true}}) {
        SCOPED_TRACE(c.days);
        TUVOError none;
        // Resets the last error record, so an error from an earlier case or test is not taken for
        // the result of this one.
        SetError(0, "", "", "", none);
        protocol->PriceCheckDays = c.days;
        TXchgList list;
        // An empty list and no download are enough, since only the age of the stored files
        // matters. Old prices are recorded as an error, but the call does not throw.
        protocol->UpdateProducts(list, false, "");
        EXPECT_EQ(GetLastErrorRecord().Code == 214, c.outdated);
    }
    EXPECT_EQ(GetLastErrorRecord().Location, "XTCI.TXTCI.UpdateProducts");
}

TEST_F(XTCIPriceLists, TheSampleDataFolderHoldsWhatTheLabServerAnswers) {
    // Has to be set before the download, so that the answers are stored unencrypted and can be
    // copied out as sample files. The earlier settings return when the test ends.
    Switches plain(true);
    auto server = Start();
    auto protocol = Protocol(Exchange(*server, TwoKeyAccounts, ""));
    protocol->DownloadKeyAccPriceLists(false);
    for (const char* name : {"al1.dat", "tl1.dat", "al2.dat", "tl2.dat"}) {
        SCOPED_TRACE(name);
        // ALBARO_WRITE_SAMPLE_PRICES=folder keeps the answers, to make the sample files from.
        if (const char* folder = std::getenv("ALBARO_WRITE_SAMPLE_PRICES"))
            fs::copy_file(File(name), fs::path(folder) / name, fs::copy_options::overwrite_existing);
        // A missing sample is reported and passed over, so the remaining files are still compared
        // in the same run.
        if (!fs::exists(testsupport::SourceFolder() / "data" / name)) {
            ADD_FAILURE() << "the sample data folder has no " << name;
            continue;
        }
        // Both files go through the same reader and are written out as XML again, so the
        // comparison is between documents and not between the forms in which they are stored.
        const std::string sample = ReadXMLDocument((testsupport::SourceFolder() / "data" / name).string()).Xml();
        const std::string answered = ReadXMLDocument(File(name).string()).Xml();
        EXPECT_EQ(sample, answered);
    }
}

// The lab's order limits are the client's own bounds: an order of a key account carries
// at most its "maxorderitems" positions, and a position of an article at most what its
// product group lets the cart hold ("maxproducts"), or the row bound where it names none.
TEST(LabOrderLimits, AreTheBoundsOfTheClientsKeyAccountsAndProductGroups) {
    labserver::LabServerOptions options;
    options.PriceFolder = LabPriceFolder();
    // The server is never started here; its price lists are asked directly, without any request.
    labserver::LabServer lab(options);
    const fs::path data = testsupport::SourceFolder() / "data";
    const auto exchange = platform::xml::Document::Parse(testsupport::ReadFile(data / "XChg.dat"));
    // The configuration is made from a pointer to the document, which is therefore kept as a local
    // until the end of the test.
    const TXTCIProtocolConfig config(&exchange);
    ASSERT_FALSE(config.KeyAccounts.empty());
    const auto catalogue = ReadProductsXML((data / "Products.dat").string());
    ASSERT_NE(catalogue, nullptr);
    // The same file is read a second time as plain XML, because the loop below needs the raw
    // entries with their id and formatid attributes.
    pugi::xml_document entries;
    ASSERT_TRUE(entries.load_file((data / "XChg.dat").c_str()));
    for (const TXTCIKeyAccount& account : config.KeyAccounts) {
        SCOPED_TRACE("key account " + account.Id);
        const auto limits = lab.PriceLists().Limits(account.Id);
        ASSERT_TRUE(limits.has_value());
        EXPECT_EQ(limits->MaxPositions, account.MaxOrderItems);
        int articles = 0;
        for (pugi::xml_node entry : entries.child("xchgdata").children("xchg")) {
            const std::string id = entry.attribute("id").value();
            TProductItem* product = nullptr;
            // This holds for each entry, even one of another key account: an entry whose id leads
            // to no product fails the test.
            ASSERT_TRUE(catalogue->FindById(id, product) && product) << id;
            const TProductItem* group = product;
            // Climbs to the topmost item, the product group, since key accounts list groups and
            // not products. From prints.10x15 this ends at prints.
            while (group->Parent)
                group = group->Parent;
            // Group ids are compared whole here. Entries of groups that this key account does not
            // serve are left to the round of the key account that does.
            if (std::find(account.GroupIds.begin(), account.GroupIds.end(), group->Id) == account.GroupIds.end())
                continue;
            ++articles;
            // A line of prints holds up to 999 copies, any other line 99, and no line more than its
            // group lets a cart hold.
            const int32_t line = group->Id == "prints" ? kMaxPrintLineQuantity : kMaxLineQuantity;
            const int32_t max = product->GetMaxProducts();
            // A maximum of 0 or less means that none is given. With a line bound of 99, a maximum
            // of 20 gives 20 and one of 0 gives 99; in the prints group, 1500 would be cut to 999.
            EXPECT_EQ(limits->QuantityOf(entry.attribute("formatid").as_int()), max > 0 ? std::min(max, line) : line)
                << id;
        }
        // Without this, a key account whose groups match no entry would pass with nothing
        // compared.
        EXPECT_GT(articles, 0);
    }
}

}  // namespace
