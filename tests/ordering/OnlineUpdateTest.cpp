#include "ordering/update/OnlineUpdate.h"

#include "core/SysUtils.h"
#include "core/UVOErrors.h"
#include "ordering/HttpClient.h"
#include "platform/crypto/Crypto.h"
#include "platform/xml/Xml.h"
#include "tests/ordering/LabFixture.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <unistd.h>

#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;
using platform::xml::Document;
using platform::xml::Node;

const std::string EmptyMd5 = "d41d8cd98f00b204e9800998ecf8427e";

std::string Md5Hex(const std::string& data) { return platform::crypto::ToHex(platform::crypto::Md5(data)); }

TUpdateSettings Settings(const std::string& updateUrl) {
    TUpdateSettings s;
    s.UpdateUrl = updateUrl;
    s.Operator = "LAB1";
    s.Software = "albaro";
    s.Version = "1.0.0";
    s.Locale = "de";
    return s;
}

// The inventory as lines: "dir root|name" and "  file name|md5", in document order.
std::vector<std::string> InventoryLines(const std::string& text) {
    const Document doc = Document::Parse(text);
    std::vector<std::string> lines;
    for (const auto& dir : doc.DocumentElement().ChildElements()) {
        if (dir.Name() != "dir") continue;
        lines.push_back("dir " + dir.Attribute("root").value_or("") + "|" + dir.Attribute("name").value_or("-"));
        for (const auto& file : dir.ChildElements()) {
            lines.push_back("  " + file.Name() + " " + file.Attribute("name").value_or("") + "|" +
                            file.Attribute("md5").value_or(""));
        }
    }
    return lines;
}

// Runs with another working folder, which holds decoys under the inventory's root names.
class CurrentFolder {
public:
    explicit CurrentFolder(const fs::path& folder) : old_(fs::current_path()) { fs::current_path(folder); }
    ~CurrentFolder() { fs::current_path(old_); }

private:
    fs::path old_;
};

TEST(OnlineUpdate, TheUpdateRequestListsEveryFolderWithItsDigests) {
    const fs::path base = testsupport::TempFolder();
    const fs::path app = base / "prog";
    const fs::path data = base / "prog" / "Data";
    const fs::path language = base / "prog" / "Data.de";
    fs::create_directories(data / "Images" / "Backgrounds");
    fs::create_directories(data / "Empty");
    fs::create_directories(language);
    fs::create_directories(base / "elsewhere" / "inside");
    testsupport::WriteFile(app / "albaro", "abc");
    testsupport::WriteFile(app / "Debug.cfg", "");
    testsupport::WriteFile(data / "AppIni.dat", "<ini/>");
    testsupport::WriteFile(data / "Images" / "Backgrounds" / "blue.png", "png");
    testsupport::WriteFile(data / "Images" / "c.txt", "c");
    testsupport::WriteFile(language / "Texts.dat", "texts");
    testsupport::WriteFile(base / "elsewhere" / "inside" / "secret.txt", "not ours");
    fs::create_directory_symlink(base / "elsewhere", data / "Linked");
    // Decoys where a walk relative to the working folder would look.
    fs::create_directories(base / "cwd" / "data");
    testsupport::WriteFile(base / "cwd" / "data" / "AppIni.dat", "decoy");

    TUpdateApplication updater(Settings("http://127.0.0.1:1/update"), app.string() + "/", language.string() + "/",
                               data.string() + "/");
    EXPECT_EQ(updater.LanguageKey, "Data.de");
    std::string text;
    {
        CurrentFolder cwd(base / "cwd");
        ASSERT_TRUE(updater.BuildRequest(false, text));
    }
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                         "<!DOCTYPE update_request SYSTEM \"http://127.0.0.1:1/update/update_request.dtd\">\n"
                         "<update_request version=\"1.0\" locale=\"de\">",
                         0),
              0u)
        << text;
    const Document doc = Document::Parse(text);
    const Node root = doc.DocumentElement();
    EXPECT_EQ(root.ChildElement("operator").Text(), "LAB1");
    EXPECT_EQ(root.ChildElement("software").Text(), "albaro");
    EXPECT_EQ(root.ChildElement("version").Text(), "1.0.0");
    EXPECT_EQ(root.ChildElements()[0].Name(), "operator");

    const std::vector<std::string> expected = {
        "dir Data.de|-",
        "  file Texts.dat|" + Md5Hex("texts"),
        "dir data|-",
        "  file AppIni.dat|" + Md5Hex("<ini/>"),
        "  file Linked|" + EmptyMd5,  // a linked folder is listed as a file, never walked
        "dir data|Images\\Backgrounds",  // walked before its parent's first file
        "  file blue.png|" + Md5Hex("png"),
        "dir data|Images",
        "  file c.txt|" + Md5Hex("c"),
        "dir app|-",
        "  file albaro|900150983cd24fb0d6963f7d28e17f72",
        "  file Debug.cfg|" + EmptyMd5,
    };
    EXPECT_EQ(InventoryLines(text), expected);
}

TEST(OnlineUpdate, ANonAsciiFileNameArrivesAtTheServerAsWritten) {
    const fs::path data = testsupport::TempFolder() / "Data";
    fs::create_directories(data);
    testsupport::WriteFile(data / "Grüße €.txt", "x");
    std::string received;
    auto server = labtest::StartServerWith(false, [&](httplib::Server& s) {
        s.Post("/own-update/", [&](const httplib::Request& req, httplib::Response& res) {
            received = req.body;
            res.set_content("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><update_response><result code=\"0\"/>"
                            "<direct><file root=\"data\" name=\"pkg/Gr\xFC\xDF" "e.zip\" size=\"12\" "
                            "md5=\"0123456789abcdef0123456789abcdef\" type=\"zip\"/></direct></update_response>",
                            "text/xml");
        });
    });
    TUpdateApplication updater(Settings(server->BaseUrl() + "/own-update"), "", "", data.string());
    TINA ina;
    updater.Client = &ina;
    std::string text;
    ASSERT_TRUE(updater.BuildRequest(false, text));
    const auto answer = updater.SendRequest(text);
    ASSERT_TRUE(answer.has_value());

    EXPECT_NE(received.find("name=\"Gr\xFC\xDF" "e &#8364;.txt\""), std::string::npos) << received;
    const Document doc = Document::Parse(received);
    EXPECT_EQ(doc.DocumentElement().ChildElement("dir").ChildElement("file").Attribute("name"), "Grüße €.txt");

    TUpdateFiles files;
    updater.ParseResponse(answer, files);
    ASSERT_EQ(files.Direct.size(), 1u);
    EXPECT_EQ(files.Direct[0].Name, "pkg/Grüße.zip");
    EXPECT_EQ(files.Direct[0].Root, "data");
    EXPECT_EQ(files.Direct[0].Size, 12);
    EXPECT_EQ(files.Direct[0].Md5, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(files.Direct[0].Type, "zip");
    EXPECT_TRUE(files.Indirect.empty());
    EXPECT_TRUE(files.Optional.empty());
}

TEST(OnlineUpdate, AnswersWithoutSuccessInstallNothing) {
    TUpdateApplication updater(Settings("http://127.0.0.1:1/u/"), "", "", "");
    const std::string lists = "<indirect><file root=\"app\" name=\"a.zip\" size=\"1\" md5=\"m\" type=\"zip\"/></indirect>";
    const struct {
        std::optional<std::string> answer;
        std::string text;
    } cases[] = {
        {"<update_response><result code=\"1002\"/>" + lists + "</update_response>", "XML not correct."},
        {"<update_response><result code=\"1\"/>" + lists + "</update_response>", "Operator unknown."},
        {"<update_response><result code=\"1000\"/></update_response>", "Internal server error."},
        {"<update_response><result code=\"7\"/></update_response>", "General Error"},
        {"<update_response>" + lists + "</update_response>", "False server response."},
        {std::string(), ""},
        {std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TUpdateFiles files;
        files.Direct.push_back({});
        updater.ParseResponse(c.answer, files);
        EXPECT_TRUE(files.Indirect.empty() && files.Direct.empty() && files.Optional.empty());
        EXPECT_EQ(updater.LastAnswerText, c.text);
    }
}

TEST(OnlineUpdate, AnAnswerThatCannotBeReadIsReported) {
    TUpdateApplication updater(Settings("http://127.0.0.1:1/u/"), "", "", "");
    for (const std::string& answer : {
             std::string("not xml"),
             std::string("<r><result code=\"zero\"/></r>"),
             std::string("<r><result code=\"0\"/><direct><file root=\"data\" name=\"a\" size=\"1\" type=\"zip\"/></direct></r>"),
             std::string("<r><result code=\"0\"/><direct><file root=\"data\" name=\"a\" size=\"big\" md5=\"m\" type=\"zip\"/></direct></r>"),
         }) {
        SCOPED_TRACE(answer);
        TUpdateFiles files;
        try {
            updater.ParseResponse(answer, files);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Could not parse Update-Repsonse!");
        }
    }
}

TEST(OnlineUpdate, ASendFailureIsCode46WithItsShortText) {
    auto server = labtest::StartServer(false);
    TUpdateApplication updater(Settings(server->BaseUrl() + "/status/500"), "", "", "");
    TINA ina;
    updater.Client = &ina;
    EXPECT_FALSE(updater.SendRequest("").has_value());
    try {
        updater.SendRequest("<update_request/>");
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), ErrorCodeToText(46));
    }
    const TUVOError last = GetLastErrorRecord();
    EXPECT_EQ(last.Code, 46);
    EXPECT_EQ(last.Location, "OnlineUpdate.TUpdateApplication.SendRequest");
}

TEST(OnlineUpdate, TheVerificationServerDecidesAndRedirectsOnlyToHttps) {
    std::string answer;
    std::vector<std::string> bodies;
    auto server = labtest::StartServerWith(false, [&](httplib::Server& s) {
        s.Post("/verify", [&](const httplib::Request& req, httplib::Response& res) {
            bodies.push_back(req.body);
            res.set_content(answer, "text/xml");
        });
    });
    TINA ina;
    const struct {
        std::string result;
        uint8_t state;
        std::string updateUrl;
    } cases[] = {
        {"<result code=\"1\"/>", TUpdateApplication::VerifyNotAllowed, "http://127.0.0.1:1/u/"},
        {"<result code=\"2\"/>", TUpdateApplication::VerifyNotNow, "http://127.0.0.1:1/u/"},
        {"<result code=\"3\" text=\"https://127.0.0.1:2/other\"/>", TUpdateApplication::VerifyRedirected,
         "https://127.0.0.1:2/other"},
        {"<result code=\"3\" text=\"http://127.0.0.1:2/other\"/>", TUpdateApplication::VerifyProceed,
         "http://127.0.0.1:1/u/"},
        {"<result code=\"0\"/>", TUpdateApplication::VerifyProceed, "http://127.0.0.1:1/u/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        auto settings = Settings("http://127.0.0.1:1/u");
        settings.VerificationUrl = server->BaseUrl() + "/verify";
        settings.VerifyDtd = "http://127.0.0.1:1/verify.dtd";
        TUpdateApplication updater(settings, "", "", "");
        updater.Client = &ina;
        answer = "<verify_response>" + c.result + "</verify_response>";
        updater.VerifyUpdate();
        EXPECT_EQ(updater.VerificationState, c.state);
        EXPECT_EQ(updater.UpdateURL, c.updateUrl);
    }
    ASSERT_EQ(bodies.size(), 5u);
    EXPECT_EQ(bodies[0].rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                              "<!DOCTYPE verify_request SYSTEM \"http://127.0.0.1:1/verify.dtd\">\n<verify_request",
                              0),
              0u);
    EXPECT_EQ(bodies[0].find("<dir"), std::string::npos);

    // A second pass after a redirect goes ahead without asking again; a start date
    // in the future asks nothing.
    auto settings = Settings("http://127.0.0.1:1/u");
    settings.VerificationUrl = server->BaseUrl() + "/verify";
    TUpdateApplication second(settings, "", "", "");
    second.Client = &ina;
    second.VerificationState = TUpdateApplication::VerifyRedirected;
    second.VerifyUpdate();
    EXPECT_EQ(second.VerificationState, TUpdateApplication::VerifyProceed);
    settings.VerificationStartDate = "01.01.2999";
    TUpdateApplication later(settings, "", "", "");
    later.Client = &ina;
    later.VerifyUpdate();
    EXPECT_EQ(bodies.size(), 5u);
}

TEST(OnlineUpdate, OnlyAReadableStartDateInTheFuturePostponesTheVerification) {
    int asked = 0;
    auto server = labtest::StartServerWith(false, [&](httplib::Server& s) {
        s.Post("/verify", [&](const httplib::Request&, httplib::Response& res) {
            ++asked;
            res.set_content("<verify_response><result code=\"1\"/></verify_response>", "text/xml");
        });
    });
    TINA ina;
    const struct {
        std::string date;
        bool postponed;
    } cases[] = {
        {"01.01.2999", true},
        {"1.1.2999", true},
        {" 29.02.2996 ", true},
        {"2999-12-31", true},
        {"01.01.2000", false},
        {"", false},
        // Unreadable: the verification runs.
        {"01.01.99999", false},
        {"01.01.2999 and later", false},
        {"31.02.2999", false},
        {"29.02.2999", false},
        {"01/01/2999", false},
        {"1.1.2999.1", false},
        {"01.13.2999", false},
        {"01.01.29999999999999999999", false},
        {"morgen", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        auto settings = Settings("http://127.0.0.1:1/u");
        settings.VerificationUrl = server->BaseUrl() + "/verify";
        settings.VerificationStartDate = c.date;
        TUpdateApplication updater(settings, "", "", "");
        updater.Client = &ina;
        const int before = asked;
        updater.VerifyUpdate();
        EXPECT_EQ(asked - before, c.postponed ? 0 : 1);
        EXPECT_EQ(updater.VerificationState,
                  c.postponed ? TUpdateApplication::VerifyProceed : TUpdateApplication::VerifyNotAllowed);
    }
}

TEST(OnlineUpdate, InformationPagesAreShownOnlyWhenTheyChanged) {
    auto server = labtest::StartServer(false);
    testsupport::WriteFile(labtest::FilesFolder() / "info.html", "<html>news</html>");
    std::map<std::string, std::string> config;
    TUpdateApplication updater(Settings("http://127.0.0.1:1/u"), "", "", "");
    TINA ina;
    updater.Client = &ina;
    updater.ReadConfigValue = [&](const std::string& name) { return config[name]; };
    updater.WriteConfigValue = [&](const std::string& name, const std::string& value) { config[name] = value; };
    const std::string url = server->BaseUrl() + "/files/info.html";
    EXPECT_EQ(updater.FetchInfoText(url, "MD5Info"), "<html>news</html>");
    EXPECT_EQ(config["MD5Info"], Md5Hex("<html>news</html>"));
    EXPECT_EQ(updater.FetchInfoText(url, "MD5Info"), "");
    EXPECT_EQ(updater.FetchInfoText(server->BaseUrl() + "/status/404", "MD5Info"), "");
}

TEST(OnlineUpdate, SettingsAndNames) {
    std::map<std::string, std::string> values = {{"updateurl", "https://127.0.0.1/up"}, {"operator", "OP"},
                                                 {"updatesoftware", "SW"}, {"software", "ignored"}};
    const auto s = ReadUpdateSettings([&](const std::string& n) { return values[n]; }, "2.3.4", "fr");
    EXPECT_EQ(s.Operator, "OP");
    EXPECT_EQ(s.Software, "SW");
    EXPECT_EQ(s.Version, "2.3.4");
    EXPECT_EQ(s.Locale, "fr");
    EXPECT_EQ(TUpdateApplication(s, "", "", "").UpdateURL, "https://127.0.0.1/up/");
    EXPECT_EQ(TUpdateApplication::LanguageKeyOf("/opt/albaro/Data.de/"), "Data.de");
    EXPECT_EQ(TUpdateApplication::LanguageKeyOf("/opt/albaro/Sprache/"), "/opt/albaro/Sprache");

    TUpdateApplication cancelled(s, "", "", "");
    cancelled.IsCancelled = [] { return true; };
    std::string text = "old";
    EXPECT_FALSE(cancelled.BuildRequest(false, text));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(cancelled.SendRequest("<x/>").has_value());
}

}  // namespace
