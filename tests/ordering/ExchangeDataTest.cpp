// "XChg.dat": the exchange entries, the protocol configuration and where the file is found.
#include "ordering/ExchangeData.h"
#include "ordering/xtci/XTCIArticle.h"
#include "ordering/xtci/XTCIProtocolConfig.h"

#include "core/NameLists.h"
#include "core/StringUtils.h"
#include "core/DataFiles.h"
#include "tests/common/TestSupport.h"
#include "ui/XVResource.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using testsupport::WriteFile;

namespace {

// The sample exchange data names a master key account, which order texts then carry for the
// rest of the process: every test starts from a configuration that names none.
const bool resetMasterKeyAccount = testsupport::AddStateReset([] {
    // Constructing the configuration is the whole point: its constructor sets the process-wide
    // values that GetMasterKeyAccountId and GetXTCIClientId read later, and the object itself is
    // thrown away. `none` is declared first, so it outlives the configuration that was given its
    // address.
    const platform::xml::Document none = platform::xml::Document::Parse("<xchg/>");
    TXTCIProtocolConfig config(&none);
});

// The tests count on the odd entries here. Element names and types come in both cases, <something>
// is no exchange entry, and the "xtci" configuration stands between one of another type and a
// second "xtci" one that must lose. The group "prints" is listed by two key accounts, and KA3
// lists none. Adding an entry, server or account changes the counts checked below.
const char* const kExchange = R"(<?xml version="1.0" encoding="UTF-8"?>
<xchgdata>
  <protocol_config type="other" version="9"/>
  <xchg id="prints.10x15" type="xtci" formatid="12"/>
  <XCHG id="books" type="XTCI" formatid="40">
    <params><book_pages min="24" max="96"/><BOOK_PAGES max="120"/><other min="1"/></params>
  </XCHG>
  <something id="ignored" type="xtci"/>
  <xchg id="products.mug.blue" type="xtci"/>
  <protocol_config type="XTCI" version="2.1" client_id="77">
    <servers use_ssl="false">
      <server controller_url="127.0.0.1:8411/xtci/controller" dtd_url="http://127.0.0.1:8411/xtci/dtd"/>
      <server controller_url="backup.invalid/ctl" dtd_url="http://backup.invalid/dtd"/>
    </servers>
    <keyaccounts master_key_account_id="oops">
      <ka id="KA1" groupids="prints|posters" maxorderitems="500"/>
      <ka id="KA2" groupids="Prints|books|TeaserPrints" maxorderitems="20"/>
      <ka id="KA3" groupids="" maxorderitems="0"/>
    </keyaccounts>
  </protocol_config>
  <protocol_config type="xtci" version="3.0" client_id="1"/>
</xchgdata>
)";

// Returns the document by value. Tests that hand its address to TXTCIProtocolConfig keep it in a
// named variable, so it lives as long as the configuration.
platform::xml::Document Parse(const std::string& text) { return platform::xml::Document::Parse(text); }

// Set by RegisterKinds and never cleared, since a registration lasts for the process. The registry
// test reads it to learn whether an empty registry can still be seen.
bool anyKindRegistered = false;

// Runs many times in one process, before every XchgTest and from the sample data test, so
// RegisterXTCIArticleClass has to bear repeated calls although RegisterXchgClass raises on a name
// it already has.
void RegisterKinds() {
    RegisterXTCIArticleClass();
    anyKindRegistered = true;
}

// Registers the kinds before each test, so that a test works when it is run alone or in another
// order.
class XchgTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterKinds(); }
};

TEST_F(XchgTest, EntriesKnowTheirGroupFormatAndPageRange) {
    TXchgList list;
    LoadXchgList(Parse(kExchange), list);
    ASSERT_EQ(list.size(), 3u);

    struct Expected {
        std::string id, group;
        int32_t formatId, minPages, maxPages;
    };
    // The group is the id up to its first dot, or the whole id when it has none. For "books" the
    // two page elements merge: the first gives 24 to 96, the second names only a maximum, so 24
    // stays and 120 replaces 96. The <other> element does not count, and what is absent stays 0.
    const std::vector<Expected> table{{"prints.10x15", "prints", 12, 0, 0},
                                      {"books", "books", 40, 24, 120},
                                      {"products.mug.blue", "products", 0, 0, 0}};
    for (size_t i = 0; i < table.size(); ++i) {
        // The list holds the base class; the cast shows that the factory registered for "xtci"
        // made the entry, whatever the case of its type.
        auto* article = dynamic_cast<TXTCIArticle*>(list[i].get());
        ASSERT_TRUE(article) << i;
        EXPECT_EQ(article->Id, table[i].id);
        EXPECT_EQ(article->Group, table[i].group);
        EXPECT_EQ(article->FormatId, table[i].formatId);
        EXPECT_EQ(article->MinPageCount, table[i].minPages);
        EXPECT_EQ(article->MaxPageCount, table[i].maxPages);
    }
}

TEST_F(XchgTest, AnEntryWithoutTypeOrOfAnUnknownKindEndsTheReading) {
    for (const std::string bad : {R"(<xchg id="c.3"/>)", R"(<xchg id="c.3" type="velvet"/>)"}) {
        TXchgList list;
        list.push_back(std::make_unique<TXchg>());  // a reload replaces what was there
        LoadXchgList(Parse("<x><xchg id=\"a.1\" type=\"xtci\"/><xchg id=\"b.2\" type=\"xtci\"/>" + bad +
                           "<xchg id=\"d.4\" type=\"xtci\"/></x>"),
                     list);
        // Two means a.1 and b.2. Skipping the bad entry instead of stopping would add d.4, and
        // keeping the entry put in beforehand would also give three.
        ASSERT_EQ(list.size(), 2u) << bad;
        EXPECT_EQ(list[1]->Id, "b.2");
    }
    // Loading a single entry raises directly, while LoadXchgList keeps the exception to itself and
    // hands it back as its result.
    TXchg entry;
    try {
        entry.LoadFromXML(Parse(R"(<xchg id="x"/>)").DocumentElement());
        FAIL();
    } catch (const EAppException& e) {
        EXPECT_EQ(e.Message, "\"type\" not defined for xchg");
    }
}

TEST_F(XchgTest, TheReadingTellsWhatEndedIt) {
    struct Case {
        std::string bad;
        int32_t code, category;
        std::string message;
    };
    const Case cases[] = {
        {R"(<xchg id="c.3"/>)", 3, 3, "\"type\" not defined for xchg"},
        {R"(<xchg id="c.3" type="velvet"/>)", 1, 2, "velvet"},
    };
    for (const auto& c : cases) {
        TXchgList list;
        const auto stop = LoadXchgList(Parse("<x><xchg id=\"a.1\" type=\"xtci\"/>" + c.bad + "</x>"), list);
        EXPECT_EQ(list.size(), 1u) << c.bad;
        // The result is a std::exception_ptr, null when the reading reached the end. Rethrowing a
        // null one is undefined, so this has to be an ASSERT.
        ASSERT_TRUE(stop) << c.bad;
        try {
            std::rethrow_exception(stop);
        } catch (const EAppException& e) {
            EXPECT_EQ(e.Code, c.code) << c.bad;
            EXPECT_EQ(e.Category, c.category) << c.bad;
            EXPECT_EQ(e.Message, c.message) << c.bad;
        }
    }
    TXchgList list;
    EXPECT_FALSE(LoadXchgList(Parse(kExchange), list));
    EXPECT_EQ(list.size(), 3u);
}

// The look-up and the registration both ignore case, so "Xtci" collides with the "xtci" kind
// already there. Once a kind is registered, an unknown name raises.
TEST_F(XchgTest, KindsAreRegisteredOnceIgnoringCase) {
    EXPECT_TRUE(FindXchgClass("XTCI"));
    EXPECT_THROW(RegisterXchgClass("Xtci", [] { return std::make_unique<TXchg>(); }), EStringListError);
    EXPECT_THROW(FindXchgClass("velvet"), EAppException);
}

// A plain TEST, because the fixture would register a kind. An empty registry answers with an empty
// result, where a filled one raises for an unknown name.
TEST(XchgRegistry, IsEmptyBeforeAnyKindRegisters) {
    if (anyKindRegistered)
        GTEST_SKIP() << "a kind was registered earlier in this process";
    EXPECT_FALSE(FindXchgClass("xtci"));
}

TEST(ProtocolConfig, ReadsTheFirstXtciConfiguration) {
    const auto doc = Parse(kExchange);
    TXTCIProtocolConfig config(&doc);
    EXPECT_EQ(config.Version, "2.1");
    EXPECT_EQ(GetXTCIClientId(), 77);
    // "oops" is no number and counts as no master account, which reads as -1. A bad maxorderitems
    // is treated differently: it raises, as DefaultsAndFailures shows.
    EXPECT_EQ(GetMasterKeyAccountId(), -1);
    EXPECT_FALSE(config.UseSSL);
    ASSERT_EQ(config.Servers.size(), 2u);
    // The DTD address gets a closing slash, the controller address stays as written. No server is
    // chosen by the reading, whereas the first key account becomes the current one.
    EXPECT_EQ(config.Servers[0], (TXTCIServer{"127.0.0.1:8411/xtci/controller", "http://127.0.0.1:8411/xtci/dtd/"}));
    EXPECT_TRUE(config.CurrentServer.Url.empty());
    ASSERT_EQ(config.KeyAccounts.size(), 3u);
    EXPECT_EQ(config.KeyAccounts[1].GroupIds, (std::vector<std::string>{"Prints", "books", "TeaserPrints"}));
    EXPECT_EQ(config.KeyAccounts[1].MaxOrderItems, 20);
    // An empty groupids gives an empty list, not a list with one empty name; otherwise the group
    // "" would be found in KA3.
    EXPECT_TRUE(config.KeyAccounts[2].GroupIds.empty());
    EXPECT_EQ(config.CurrentKeyAccount.Id, "KA1");
    EXPECT_FALSE(IsTeaserKeyAccount(config.KeyAccounts[0]));
    EXPECT_TRUE(IsTeaserKeyAccount(config.KeyAccounts[1]));
}

TEST(ProtocolConfig, AGroupBelongsToTheFirstKeyAccountThatListsIt) {
    const auto doc = Parse(kExchange);
    TXTCIProtocolConfig config(&doc);
    const std::vector<std::pair<std::string, std::string>> table{
        {"prints", "KA1"}, {"PRINTS", "KA1"}, {"books", "KA2"}, {"posters", "KA1"}, {"mugs", ""}, {"", ""}};
    for (const auto& [group, id] : table)
        EXPECT_EQ(config.KeyAccountIdForGroup(group), id) << group;

    // A miss leaves the caller's account untouched, so a caller has to preset it to be able to
    // tell a miss from a hit.
    TXTCIKeyAccount account;
    account.Id = "unchanged";
    config.KeyAccountForGroup("mugs", account);
    EXPECT_EQ(account.Id, "unchanged");
    config.KeyAccountForGroup("Books", account);
    EXPECT_EQ(account.Id, "KA2");

    config.SetCurrentKeyAccount("ka2");  // ids are exact
    EXPECT_EQ(config.CurrentKeyAccount.Id, "KA1");
    config.SetCurrentKeyAccount("KA2");
    EXPECT_EQ(config.CurrentKeyAccount.Id, "KA2");
}

TEST(ProtocolConfig, DefaultsAndFailures) {
    TXTCIProtocolConfig none(nullptr);
    EXPECT_TRUE(none.UseSSL);
    EXPECT_TRUE(none.KeyAccounts.empty());

    const auto defaults = Parse(R"(<x><protocol_config type="xtci"><servers/><keyaccounts master_key_account_id="5"/></protocol_config></x>)");
    TXTCIProtocolConfig config(&defaults);
    EXPECT_TRUE(config.UseSSL);
    EXPECT_EQ(GetMasterKeyAccountId(), 5);

    const auto bad = Parse(R"(<x><protocol_config type="xtci"><keyaccounts><ka id="1" groupids="a" maxorderitems="ten"/></keyaccounts></protocol_config></x>)");
    // The braces matter: with parentheses the statement would declare a reference named `bad`
    // instead of building a configuration.
    EXPECT_THROW(TXTCIProtocolConfig{&bad}, EConvertError);
}

TEST(XChgFile, IsFoundInTheFirstResourceFolderThatHasIt) {
    const fs::path first = testsupport::DataFolder() / "Resources";
    const fs::path second = testsupport::DataFolder() / "Data";
    fs::create_directories(first);
    // The name differs in case from "XChg.dat", and the first folder exists without the file: the
    // reader must ignore case and go on to the second folder.
    WriteFile(second / "xchg.DAT", "<x><xchg id=\"second\" type=\"xtci\"/></x>");
    const auto reader = ResourceFolderReader({first, second});
    auto doc = ReadXChgDocument(reader);
    ASSERT_TRUE(doc);
    EXPECT_EQ(*doc->DocumentElement().ChildElement("xchg").Attribute("id"), "second");

    // A scrambled file in the first folder wins.
    platform::xml::Document scrambled = Parse("<x><xchg id=\"first\" type=\"xtci\"/></x>");
    SaveXMLDocument(scrambled, (first / "XChg.dat").string(), true, false);
    doc = ReadXChgDocument(reader);
    ASSERT_TRUE(doc);
    EXPECT_EQ(*doc->DocumentElement().ChildElement("xchg").Attribute("id"), "first");

    EXPECT_FALSE(ReadXChgDocument(ResourceFolderReader({testsupport::TempFolder()})));
    // The reader takes a bare file name. A path that climbs out of the folder or an absolute one
    // is refused, even where it leads to an existing file.
    EXPECT_FALSE(reader("../Data/XChg.dat"));
    EXPECT_FALSE(reader((second / "xchg.DAT").string()));

    WriteFile(first / "XChg.dat", "<x><unclosed></x>");
    // A broken file in the first folder ends in an error; the sound one in the second is not used
    // in its place.
    EXPECT_ANY_THROW(ReadXChgDocument(reader));
}

TEST(XChgFile, TheResourceManagerServesIt) {
    const fs::path program = testsupport::SandboxFolder() / "program";
    TXVResourceManager manager;
    manager.SetProgramFolder(program.string());
    manager.SetDataFolderResolver([&](const std::string&) { return (program / "Data").string(); });
    fs::create_directories(program / "Data");
    manager.UpdateFolders();
    const auto reader = ResourceManagerReader(manager);
    EXPECT_FALSE(ReadXChgDocument(reader));

    platform::xml::Document scrambled = Parse("<x><xchg id=\"data\" type=\"xtci\"/></x>");
    SaveXMLDocument(scrambled, (program / "Data" / "XChg.dat").string(), true, false);
    // The folders are read again after the file was written, before the reader is asked for it.
    manager.UpdateFolders();
    auto doc = ReadXChgDocument(reader);
    ASSERT_TRUE(doc);
    EXPECT_EQ(*doc->DocumentElement().ChildElement("xchg").Attribute("id"), "data");
}

TEST(XChgFile, TheSampleDataPointsAtTheLocalLabServerOverHttps) {
    const auto doc = ReadXChgDocument(ResourceFolderReader({testsupport::SourceFolder() / "data"}));
    ASSERT_TRUE(doc);
    TXTCIProtocolConfig config(&*doc);
    ASSERT_FALSE(config.Servers.empty());
    EXPECT_TRUE(config.UseSSL);
    for (const auto& server : config.Servers) {
        // rfind with position 0 can match at the start alone, so this is a prefix test.
        EXPECT_EQ(server.Url.rfind("127.0.0.1:", 0), 0u) << server.Url;
        EXPECT_EQ(server.DtdUrl.rfind("https://127.0.0.1:", 0), 0u) << server.DtdUrl;
    }
    EXPECT_FALSE(config.KeyAccounts.empty());
    // This test has no fixture to register the kinds, and LoadXchgList needs "xtci" to be known.
    RegisterKinds();
    TXchgList list;
    LoadXchgList(*doc, list);
    EXPECT_GE(list.size(), 3u);
}

}  // namespace
