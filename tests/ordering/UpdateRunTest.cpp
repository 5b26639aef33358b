// Update runs against the lab's update server on 127.0.0.1: packages checked,
// installed, staged and patched; the verification; the offer page; cancel; the
// hostile packages; the cart around a data update.
#include "ordering/update/UpdateRun.h"

#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "core/UserCopies.h"
#include "ordering/HttpClient.h"
#include "platform/crypto/Crypto.h"
#include "platform/zip/Zip.h"
#include "tests/common/Waits.h"
#include "tests/common/ZipStreams.h"
#include "tests/ordering/BDiffEncoder.h"
#include "tests/ordering/LabFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using labserver::UpdatePackage;

// The update uses MD5 as its measure of a file: the inventory, a package's contents and the names
// of patches carry it in this lower-case hex form.
std::string DigestHex(const std::string& data) { return platform::crypto::ToHex(platform::crypto::Md5(data)); }

// Turns a digest into the same value in other letters, to show that the run compares digests
// letter by letter. The cast to unsigned char is needed because toupper is undefined for negative
// char values.
std::string Upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// One recorded message box. MessageBox fills it by position, so the order of the fields is part of
// the contract: Height stands before Width, and swapping them would compile and silently exchange
// the two sizes.
struct TBox {
    std::string Text;
    bool YesNo = false;
    int32_t Height = 0, Width = 0;
    uint8_t Kind = 0, TextMode = 0;
};

// One recorded window message. A target window's number is part of Where, as in "send 12" or "post
// 4711", so one comparison checks the way of delivery, the window and the message together.
struct TPosted {
    std::string Where;  // "main", "screen", "send", "post"
    uint32_t Message = 0;
    uintptr_t WParam = 0;
    // Lets the tests search Posted with std::find and compare whole lists.
    bool operator==(const TPosted&) const = default;
};

// The program as a run sees it, recorded.
class TFakeHost : public TOnlineUpdateHost {
public:
    std::map<std::string, std::string> Settings;
    std::map<std::string, std::string> Config;
    std::vector<TBox> Boxes;
    // Used up from the front, one for each box, whether or not that box is a question. A test with
    // several runs assigns the list anew before each run that needs an answer.
    std::vector<int> Answers;  // of the boxes in turn; 0 when used up
    // One common list for calls of many kinds, so that a test can check their order and not only
    // that they happened. Window messages go into Posted instead, and the order between the two
    // lists is not recorded.
    std::vector<std::string> Calls;
    std::vector<TPosted> Posted;
    std::string App, Data;
    // Not owned; it points to the fixture's client.
    TINA* Client = nullptr;
    bool Connected = true;
    bool OrderInterface = true;
    // Asked while a long step runs aside; true once: the run is cancelled then.
    std::function<bool()> CancelWhen;
    // Taken by PostToWindow while it appends. The tests read Posted without it, after the run has
    // returned.
    std::mutex Lock;

    // Looks before it reads, so asking for an unset name gives an empty string and does not add
    // the name to the map.
    std::string Setting(const std::string& name) override { return Settings.count(name) ? Settings[name] : ""; }
    bool CheckInternetConnection() override { return Connected; }
    // Records the box and answers at once, so a run never waits for a person. With no answer left
    // it gives 0.
    int MessageBox(const TUpdateMessage& m) override {
        Boxes.push_back({m.Text, m.YesNo, m.Height, m.Width, m.Kind, m.TextMode});
        if (Answers.empty()) return 0;
        const int answer = Answers.front();
        Answers.erase(Answers.begin());
        return answer;
    }
    void ShowError(const TUVOError& error) override { Calls.push_back("error " + std::to_string(error.Code)); }
    // Only the code is recorded; the function handed over is neither kept nor called.
    void Notify(uint8_t code, const std::function<void()>&) override { Calls.push_back("notify " + std::to_string(code)); }
    std::string ConfigValue(const std::string& name) override { return Config[name]; }
    void WriteConfigValue(const std::string& name, const std::string& value) override { Config[name] = value; }
    bool HasConfigValue(const std::string& name) override { return Config.count(name) > 0; }
    std::string ProgramFolder() override { return App; }
    std::string DataFolder() override { return Data; }
    std::string LanguageFolder() override { return {}; }
    std::string Locale() override { return "de"; }
    std::string ProgramVersion() override { return "1.0.0"; }
    TINA* Http() override { return Client; }
    // Without CancelWhen the work runs on the caller's thread, which keeps the tests simple and
    // their order fixed. With it the work goes to a second thread, while the caller's thread asks
    // CancelWhen about every 5 ms and can cancel in the middle of a step.
    void RunAside(const std::function<void()>& work) override {
        if (!CancelWhen) {
            work();
            return;
        }
        std::atomic<bool> done{false};
        // An exception that leaves a thread's function ends the whole process. It is therefore
        // caught in the worker, carried over here and thrown again on the caller's thread, as if
        // the work had run there.
        std::exception_ptr failure;
        std::thread worker([&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            // Set after the exception is stored and also when the work failed; otherwise the loop
            // below would never end.
            done = true;
        });
        while (!done) {
            // The first half of the condition matters after a cancel: CancelWhen is empty then,
            // and calling an empty std::function throws.
            if (CancelWhen && CancelWhen()) {
                // Emptied before the cancel, so that the run is cancelled once. Later steps of the
                // same run then take the direct path above, without a thread.
                CancelWhen = {};
                CancelUpdate();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Joined before anything is thrown, because destroying a thread that is still joinable
        // ends the process. The join also makes sure that failure is completely written before it
        // is read.
        worker.join();
        if (failure) std::rethrow_exception(failure);
    }
    void SaveCartForUpdate() override { Calls.push_back("save cart"); }
    void ReloadAfterUpdate(bool reloadCart, bool keepPrices) override {
        Calls.push_back(std::string("reload") + (reloadCart ? " cart" : "") + (keepPrices ? " keep" : ""));
    }
    // Ends the run from inside its own request. What the end of a run reports, such as "notify 1"
    // and "prices", therefore stands after "product update" in Calls. A host that leaves out the
    // call to FinishOnlineUpdate keeps the run open.
    void RequestProductUpdate(bool thenLogin) override {
        Calls.push_back(thenLogin ? "product update then login" : "product update");
        // The product update ends at once here, as its completion would.
        FinishOnlineUpdate();
        // Added after the run has been finished, so "login" comes behind "prices" in the expected
        // lists.
        if (thenLogin) Calls.push_back("login");
    }
    void RequestUserLogin() override { Calls.push_back("login"); }
    bool HasOrderInterface() override { return OrderInterface; }
    void CancelOrderInterface() override { Calls.push_back("cancel orders"); }
    void UpdateCartPrices() override { Calls.push_back("prices"); }
    void PostToMainWindow(uint32_t message, uintptr_t wParam) override { Posted.push_back({"main", message, wParam}); }
    void PostToCurrentScreen(uint32_t message, uintptr_t wParam) override {
        Posted.push_back({"screen", message, wParam});
    }
    // Sending and posting to a window are recorded under different words, because the tests tell
    // the two apart: a cancel is posted, the end of a price run is sent.
    void SendToWindow(platform::WindowHandle window, uint32_t message, uintptr_t wParam) override {
        Posted.push_back({"send " + std::to_string(window), message, wParam});
    }
    void PostToWindow(platform::WindowHandle window, uint32_t message, uintptr_t wParam) override {
        std::lock_guard<std::mutex> lock(Lock);
        Posted.push_back({"post " + std::to_string(window), message, wParam});
    }
    void OpenUrl(const std::string& url) override { Calls.push_back("open " + url); }
};

// Each test gets its own lab server, client, program folder and recording host. The order is:
// SetUp registers the host, the test adds packages and settings and starts a run, then it reads
// the host's records, LastUpdateRun and the files on disk.
class UpdateRun : public ::testing::Test {
protected:
    void SetUp() override {
        server = labtest::StartServer(true);
        // The run refuses an address that is not https, so the client needs the lab's trust file
        // before the first request.
        ina.SetTrustFile(labtest::TrustFile());
        app = testsupport::SandboxFolder() / "program";
        data = app / "Data";
        // Creates the program folder as well, since it is the parent of Data.
        fs::create_directories(data);
        // The two files are the installed state that the inventory reports, as "app|albaro" and
        // "data|Products.dat". Several tests take the digest of this text as the starting point of
        // an update.
        testsupport::WriteFile(app / "albaro", "the installed program");
        testsupport::WriteFile(data / "Products.dat", "<productsdef/>");
        // Both folders are handed over with a final "/", and the message about a failed extraction
        // shows the data folder in just this form.
        host.App = app.string() + "/";
        host.Data = data.string() + "/";
        host.Client = &ina;
        // Without the final "/": the run adds it.
        host.Settings["updateurl"] = server->BaseUrl() + "/update";
        // The host is registered by address and belongs to the fixture, so TearDown has to take it
        // out again before the fixture is destroyed.
        SetOnlineUpdateHost(&host);
    }
    void TearDown() override {
        // A run a failing test left open must not block the next one.
        FinishOnlineUpdate();
        SetOnlineUpdateHost(nullptr);
        // Registered user copies outlive a test's objects; left in place they would send the next
        // test's data files to another folder.
        ClearUserCopies();
    }

    // Builds a package whose archive really holds the given files and whose Brings list tells the
    // server what they are. Status and Md5 keep their defaults; a test that wants a faulty package
    // changes them afterwards.
    UpdatePackage Package(const std::string& list, const std::string& root, const std::string& name,
                          const std::vector<std::pair<std::string, std::string>>& files) {
        UpdatePackage p;
        p.List = list;
        p.Root = root;
        p.Name = name;
        p.Bytes = platform::zip::BuildArchive(files);
        for (const auto& [path, content] : files) {
            std::string listed = path;
            // The archive keeps "/" while the list uses "\", the separator of the inventory:
            // "News/Today.html" is listed as "News\Today.html" and so matches the key
            // "data|News\Today.html" of a later request.
            std::replace(listed.begin(), listed.end(), '/', '\\');
            p.Brings.emplace_back(listed, DigestHex(content));
        }
        return p;
    }
    // Cuts each text to 60 bytes to keep lists and failure messages short. "Es liegen keine
    // Updates vor." has 28 and stays whole, but the question about program updates has 67 and is
    // cut; to compare such a text in full, use host.Boxes.
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& b : host.Boxes) texts.push_back(b.Text.substr(0, 60));
        return texts;
    }
    std::string Reports() { return testsupport::ReadFile(GetLogFolder() / "Reports.log"); }

    std::unique_ptr<labserver::LabServer> server;
    TINA ina;
    fs::path app, data;
    // Declared last and so destroyed first, before the client that it points to.
    TFakeHost host;
};

TEST_F(UpdateRun, DirectPackagesInstallAndEveryBadPackageIsAFailure) {
    // Four packages in one run: one good, one with a digest in the wrong letters, one answered
    // with 404 and one for an unknown folder. The good one has to be installed although others
    // fail.
    server->Updates().AddPackage(Package("direct", "data", "packages/good.zip", {{"News/Today.html", "<p>new</p>"}}));
    UpdatePackage upper = Package("direct", "data", "packages/upper.zip", {{"upper.txt", "u"}});
    // The digest covers the whole archive, not the files in it. The value is right and only its
    // letters differ, yet the run has to refuse it with the message "MD5 does not fit".
    upper.Md5 = Upper(DigestHex(upper.Bytes));
    server->Updates().AddPackage(upper);
    UpdatePackage missing = Package("direct", "data", "packages/missing.zip", {{"missing.txt", "m"}});
    missing.Status = 404;
    server->Updates().AddPackage(missing);
    // A folder the program does not have: skipped, no failure.
    server->Updates().AddPackage(Package("direct", "Data.xx", "packages/other.zip", {{"x.txt", "x"}}));

    ASSERT_TRUE(RunOnlineUpdate(0, false, true, true));

    // The request reached "/update/" in the form the server checks.
    const auto requests = server->Updates().Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].Valid) << requests[0].Why;
    // An inventory key is the root and the path with "|" between them; the value is the digest of
    // the file's contents.
    EXPECT_EQ(requests[0].Inventory.at("app|albaro"), DigestHex("the installed program"));
    EXPECT_EQ(testsupport::ReadFile(data / "News" / "Today.html"), "<p>new</p>");
    EXPECT_FALSE(fs::exists(data / "upper.txt"));
    EXPECT_FALSE(fs::exists(data / "missing.txt"));
    // The unknown folder is sorted out before the download, not when the archive is unpacked.
    EXPECT_EQ(server->Updates().Downloads("packages/other.zip"), 0);
    EXPECT_NE(Reports().find("OnlineUpdate-> MD5 does not fit for "), std::string::npos);

    const auto& run = LastUpdateRun();
    EXPECT_TRUE(run.DirectInstalled);
    // Two of the four packages count as failures, in the order in which they were added.
    ASSERT_EQ(run.Failures.size(), 2u);
    EXPECT_NE(run.Failures[0].find("packages/upper.zip"), std::string::npos);
    EXPECT_NE(run.Failures[1].find("packages/missing.zip"), std::string::npos);
    // Never "no updates" after a failure: the failures are shown.
    ASSERT_EQ(host.Boxes.size(), 1u);
    // rfind with position 0 tests whether the text begins with these words; the rest of the box is
    // left open here and in the similar checks below.
    EXPECT_EQ(host.Boxes[0].Text.rfind("Das Update konnte nicht vollständig ausgeführt werden.", 0), 0u);
    EXPECT_EQ(host.Boxes[0].Kind, 1);
    // A product update is requested in spite of the two failures. The last two entries come from
    // the end of the run, which the fake host calls inside that request.
    EXPECT_EQ(host.Calls, (std::vector<std::string>{"notify 3", "product update", "notify 1", "prices"}));
    EXPECT_FALSE(IsOnlineUpdateOpen());

    // The next run finds everything in place: nothing is offered, nothing new.
    host.Boxes.clear();
    // The faulty packages have to go, or they would fail again and the run would show its failures
    // instead of "no updates".
    server->Updates().ClearPackages();
    server->Updates().AddPackage(Package("direct", "data", "packages/good.zip", {{"News/Today.html", "<p>new</p>"}}));
    ASSERT_TRUE(RunOnlineUpdate(0, false, true, true));
    // The count still holds the download of the first run, so 1 means that the second run fetched
    // nothing.
    EXPECT_EQ(server->Updates().Downloads("packages/good.zip"), 1);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Es liegen keine Updates vor."}));
    EXPECT_EQ(host.Boxes[0].Height, 270);
    EXPECT_EQ(host.Boxes[0].Width, 310);
}

// A program folder installed read-only: the data packages go into the user's copy of the
// data folder, which the next inventory reports, and the data folder stays as installed.
TEST_F(UpdateRun, DataPackagesGoIntoTheUsersCopyOfTheDataFolderAndTheNextInventoryHasThem) {
    const fs::path copy = testsupport::SandboxFolder() / "user" / "Data";
    RegisterUserCopy(data.string(), copy.string());
    // A file that no package touches. It exists only in the installed folder and shows that
    // reading falls back to that folder file by file, not for the folder as a whole.
    testsupport::WriteFile(data / "News" / "Old.html", "<p>old</p>");
    const std::string productsBefore = testsupport::ReadFile(data / "Products.dat");
    server->Updates().AddPackage(Package("direct", "data", "packages/news.zip",
                                         {{"News/Today.html", "<p>new</p>"}, {"Products.dat", "<productsdef new=\"1\"/>"}}));
    ASSERT_TRUE(RunOnlineUpdate(0, false, true, true));
    EXPECT_TRUE(LastUpdateRun().DirectInstalled);
    EXPECT_TRUE(LastUpdateRun().Failures.empty());
    EXPECT_EQ(testsupport::ReadFile(copy / "News" / "Today.html"), "<p>new</p>");
    EXPECT_EQ(testsupport::ReadFile(copy / "Products.dat"), "<productsdef new=\"1\"/>");
    EXPECT_FALSE(fs::exists(data / "News" / "Today.html"));
    EXPECT_EQ(testsupport::ReadFile(data / "Products.dat"), productsBefore);
    // What is read is the user's copy.
    EXPECT_EQ(ReadablePath((data / "Products.dat").string()), (copy / "Products.dat").string());
    EXPECT_EQ(ReadablePath((data / "News" / "Old.html").string()), (data / "News" / "Old.html").string());

    // The next inventory names the files the program reads: nothing is offered again.
    host.Boxes.clear();
    ASSERT_TRUE(RunOnlineUpdate(0, false, true, true));
    const auto requests = server->Updates().Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The inventory merges both places: Today.html exists only in the copy, Products.dat is in
    // both and the copy wins, Old.html exists only in the installed folder.
    EXPECT_EQ(requests[1].Inventory.at("data|News\\Today.html"), DigestHex("<p>new</p>"));
    EXPECT_EQ(requests[1].Inventory.at("data|Products.dat"), DigestHex("<productsdef new=\"1\"/>"));
    EXPECT_EQ(requests[1].Inventory.at("data|News\\Old.html"), DigestHex("<p>old</p>"));
    EXPECT_EQ(server->Updates().Downloads("packages/news.zip"), 1);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Es liegen keine Updates vor."}));
}

TEST_F(UpdateRun, AServerCodeOtherThanZeroIsAFailureAndOneRunAtATime) {
    server->Updates().SetAnswerCode(1000);
    // Switched on to show that even this setting brings up no box in a silent run.
    host.Settings["show_price_update_done_message"] = "true";
    ASSERT_TRUE(RunOnlineUpdate(2, true, true, false));
    EXPECT_EQ(LastUpdateRun().Failures, (std::vector<std::string>{"the update server answers: Internal server error."}));
    // Mode 2 goes on to the login; silent before a login, nothing is shown.
    EXPECT_EQ(host.Calls, (std::vector<std::string>{"notify 3", "prices", "login"}));
    EXPECT_TRUE(host.Boxes.empty());

    // Without a connection nothing happens; an address that is not https is never used.
    host.Connected = false;
    // The result says whether a run took place, not whether it succeeded: it is false here and
    // when another run is open, but true for the runs around this one that end with a failure.
    EXPECT_FALSE(RunOnlineUpdate(0, false, true, true));
    host.Connected = true;
    host.Settings["updateurl"] = "http://127.0.0.1:1/update/";
    host.Calls.clear();
    ASSERT_TRUE(RunOnlineUpdate(2, true, true, false));
    ASSERT_EQ(LastUpdateRun().Failures.size(), 1u);
    EXPECT_NE(LastUpdateRun().Failures[0].find("not https"), std::string::npos);
    EXPECT_EQ(host.Calls, (std::vector<std::string>{"notify 3", "prices", "login"}));

    // While a run is open (its product update still going), no second one starts.
    host.Settings["updateurl"] = server->BaseUrl() + "/update/";
    // A product update that has not ended keeps the run open.
    struct TOpen : TFakeHost {
        // Records the request but does not call FinishOnlineUpdate, so the run is still open after
        // RunOnlineUpdate has returned.
        void RequestProductUpdate(bool) override { Calls.push_back("product update"); }
    } open;
    open.App = host.App;
    open.Data = host.Data;
    open.Client = &ina;
    open.Settings = host.Settings;
    SetOnlineUpdateHost(&open);
    ASSERT_TRUE(RunOnlineUpdate(0, false, true, true));
    EXPECT_TRUE(IsOnlineUpdateOpen());
    // Both ways to start a run are refused while one is open, the full update and the price list
    // alike.
    EXPECT_FALSE(RunOnlineUpdate(0, false, true, true));
    EXPECT_FALSE(RunPriceListUpdate(7));
    FinishOnlineUpdate();
    EXPECT_FALSE(IsOnlineUpdateOpen());
    // Only the first run and the one left open reached the server. The run without a connection,
    // the one with the http address and the two refused starts sent nothing.
    EXPECT_EQ(server->Updates().Requests().size(), 2u);
}

TEST_F(UpdateRun, ProgramFilesAreStagedAndPatchedAfterConsentAndTheOfferPageShowsOnce) {
    // A patch builds the new file from pieces of the installed one. Copy(0, 4) takes "the " from
    // "the installed program", and the literal "new program, a little longer" completes it to
    // newProgram. Both digests go in as well, so that source and result can be checked.
    const std::string installed = testsupport::ReadFile(app / "albaro");
    const std::string newProgram = "the new program, a little longer";
    const auto patch = bdifftest::Patch()
                           .SourceDigest(installed)
                           .Copy(0, 4)
                           .Literal("new program, a little longer")
                           .ResultDigest(newProgram);
    // The name carries the program file, the digest of the file it applies to and the digest of
    // the result, joined by "-". The next test gives names that break this form or do not match.
    const std::string patchName = "albaro-" + DigestHex(installed) + "-" + DigestHex(newProgram) + ".diff";
    UpdatePackage program = Package("indirect", "app", "packages/program.zip",
                                    {{patchName, patch.Bytes}, {"lib/helper.so", "helper"}});
    // Replaces the list that Package made from the archive. What counts is the patched program,
    // not the patch file, which never stays in the program folder.
    program.Brings = {{"albaro", DigestHex(newProgram)}};
    server->Updates().AddPackage(program);
    server->Updates().AddPackage(Package("direct", "data", "packages/data.zip", {{"Prices.txt", "prices"}}));
    server->Updates().SetPage("offer.html", "<!-- InfoWndWidth=520 InfoWndHeight=400 --><p>Neue Version</p>");
    host.Settings["stdpdatetxturl"] = server->BaseUrl() + "/update/pages/offer.html";

    // First run: the offer page, refused. The data are installed all the same.
    host.Answers = {UpdateAnswerNo};
    ASSERT_TRUE(RunOnlineUpdate(0, false, true, true));
    ASSERT_GE(host.Boxes.size(), 1u);
    EXPECT_EQ(host.Boxes[0].Text, "<!-- InfoWndWidth=520 InfoWndHeight=400 --><p>Neue Version</p>");
    EXPECT_TRUE(host.Boxes[0].YesNo);
    // The size of the box comes from the comment at the head of the page: InfoWndWidth=520 and
    // InfoWndHeight=400.
    EXPECT_EQ(host.Boxes[0].Width, 520);
    EXPECT_EQ(host.Boxes[0].Height, 400);
    EXPECT_EQ(host.Boxes[0].TextMode, 3);
    EXPECT_EQ(testsupport::ReadFile(data / "Prices.txt"), "prices");
    // Refusing the program update leaves no staging folder behind, while the direct data package
    // has been installed without a question.
    EXPECT_FALSE(fs::exists(app / "new"));
    EXPECT_TRUE(LastUpdateRun().DirectInstalled);
    EXPECT_FALSE(LastUpdateRun().IndirectInstalled);
    // The digest of the page shown is kept in the configuration, even after a "no". The next run
    // meets the same digest and asks the standard question instead of showing the page again.
    EXPECT_EQ(host.Config["MD5Update"], DigestHex("<!-- InfoWndWidth=520 InfoWndHeight=400 --><p>Neue Version</p>"));

    // Second run: the same page again, so the standard question; agreed.
    host.Boxes.clear();
    host.Answers = {UpdateAnswerYes};
    ASSERT_TRUE(RunOnlineUpdate(0, false, true, true));
    // The question and the closing message. The page does not come a second time.
    ASSERT_EQ(host.Boxes.size(), 2u);
    EXPECT_EQ(host.Boxes[0].Text, "Es liegen Programm-Updates vor. Wollen Sie diese nun herunterladen?");
    EXPECT_EQ(host.Boxes[0].Height, 260);
    EXPECT_EQ(host.Boxes[0].Width, 310);
    EXPECT_EQ(host.Boxes[1].Text.rfind("Vorgang abgeschlossen.", 0), 0u);
    EXPECT_EQ(host.Boxes[1].Height, 300);
    EXPECT_EQ(host.Boxes[1].Width, 400);
    // Staged and patched: the installed program is untouched, the patch is gone.
    EXPECT_EQ(testsupport::ReadFile(app / "albaro"), installed);
    EXPECT_EQ(testsupport::ReadFile(app / "new" / "albaro"), newProgram);
    EXPECT_EQ(testsupport::ReadFile(app / "new" / "lib" / "helper.so"), "helper");
    EXPECT_FALSE(fs::exists(app / "new" / patchName));
    EXPECT_TRUE(LastUpdateRun().IndirectInstalled);
}

// The sample update of the demo run: after "Nein" to its new version, the box that follows
// says what happened, not that the program is up to date.
TEST_F(UpdateRun, TheSamplePagesAfterARefusedNewVersionSayItWasNotDownloaded) {
    server->Updates().LoadFolder(testsupport::SourceFolder() / "labserver" / "data" / "update");
    host.Settings["stdpdatetxturl"] = server->BaseUrl() + "/update/pages/offer.html";
    host.Settings["updateinfourl"] = server->BaseUrl() + "/update/pages/info.html";
    host.Answers = {UpdateAnswerNo};
    ASSERT_TRUE(RunOnlineUpdate(0, false, true, true));
    ASSERT_EQ(host.Boxes.size(), 2u) << testing::PrintToString(BoxTexts());
    // The escape stands for the "ü" in "verfügbar".
    EXPECT_NE(host.Boxes[0].Text.find("Eine neue Programmversion ist verf\u00fcgbar"), std::string::npos);
    EXPECT_TRUE(host.Boxes[0].YesNo);
    const std::string after = host.Boxes[1].Text;
    EXPECT_FALSE(host.Boxes[1].YesNo);
    EXPECT_EQ(after.find("neuesten Stand"), std::string::npos) << after;
    EXPECT_NE(after.find("nicht heruntergeladen"), std::string::npos) << after;
    EXPECT_FALSE(fs::exists(app / "new"));
}

TEST_F(UpdateRun, APatchThatDoesNotFitEndsTheInstallWithError51) {
    const std::string installed = testsupport::ReadFile(app / "albaro");
    // Each case breaks another link of the chain: the source digest in the name is not that of the
    // installed program, the patch yields "other" where the name promises the digest of "wanted",
    // or the name has no digests at all.
    const struct {
        const char* what;
        std::string name;
        std::string patch;
    } cases[] = {
        {"wrong source", "albaro-" + DigestHex("another program") + "-" + DigestHex("x") + ".diff",
         bdifftest::Patch().Literal("x").ResultDigest("x").Bytes},
        {"result digest differs", "albaro-" + DigestHex(installed) + "-" + DigestHex("wanted") + ".diff",
         bdifftest::Patch().Literal("other").ResultDigest("other").Bytes},
        {"name without digests", "albaro-1234.diff", bdifftest::Patch().Literal("x").ResultDigest("x").Bytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a program folder without staged files, or leftovers of the case before
        // could decide the checks below.
        fs::remove_all(app / "new");
        host.Calls.clear();
        host.Boxes.clear();
        server->Updates().ClearPackages();
        server->Updates().AddPackage(Package("indirect", "app", "packages/p.zip", {{c.name, c.patch}}));
        host.Answers = {UpdateAnswerYes};
        ASSERT_TRUE(RunOnlineUpdate(0, false, true, true));
        EXPECT_NE(std::find(host.Calls.begin(), host.Calls.end(), "error 51"), host.Calls.end());
        // After a failed patch neither the patch, nor a result, nor its temporary file may stay in
        // the staging folder, where it could pass for a finished update.
        EXPECT_FALSE(fs::exists(app / "new" / c.name));
        EXPECT_FALSE(fs::exists(app / "new" / "albaro"));
        EXPECT_FALSE(fs::exists(app / "new" / "albaro.tmp"));
        EXPECT_EQ(testsupport::ReadFile(app / "albaro"), installed);
        EXPECT_FALSE(LastUpdateRun().Failures.empty());
    }
}

TEST_F(UpdateRun, TheVerificationServerForbidsPostponesOrRedirects) {
    host.Settings["update_verification_url"] = server->BaseUrl() + "/update/verify";
    // Code 1 forbids the update, 2 reports that there is none, 3 sends the run to the second
    // server instance and 0 lets it go on. Only the last two lead to the question.
    const struct {
        int code;
        bool asked;  // the offer question came
        const char* box;  // the first box
        int secondInstanceRequests;
    } cases[] = {
        {1, false, "Update nicht erlaubt", 0},
        {2, false, "Es liegen keine Updates vor.", 0},
        {3, true, "Es liegen Programm-Updates vor. Wollen Sie diese nun herunterladen?", 1},
        {0, true, "Es liegen Programm-Updates vor. Wollen Sie diese nun herunterladen?", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        fs::remove_all(app / "new");
        // Both instances offer the same package, so that after code 3 the question appears no
        // differently than after code 0; only the request count tells the two apart.
        for (auto* updates : {&server->Updates(), &server->SecondUpdates()}) {
            updates->ClearPackages();
            updates->AddPackage(Package("indirect", "app", "packages/tool.zip", {{"tool", "v2"}}));
        }
        server->Updates().SetVerifyCode(c.code);
        // The list of requests grows over the whole test, so each case compares with its length
        // before the run.
        const size_t before = server->SecondUpdates().Requests().size();
        host.Boxes.clear();
        host.Answers = {UpdateAnswerNo};
        ASSERT_TRUE(RunOnlineUpdate(0, false, true, true));
        ASSERT_FALSE(host.Boxes.empty());
        EXPECT_EQ(host.Boxes[0].Text, c.box);
        EXPECT_EQ(host.Boxes[0].YesNo, c.asked);
        EXPECT_EQ(server->SecondUpdates().Requests().size() - before, size_t(c.secondInstanceRequests));
        EXPECT_FALSE(fs::exists(app / "new" / "tool"));
    }
    // One verification for each of the four runs, the redirected one included.
    EXPECT_EQ(server->Updates().VerifyRequests(), 4);
}

TEST_F(UpdateRun, ACancelDuringADownloadStopsBeforeTheNextStage) {
    UpdatePackage slow = Package("direct", "data", "packages/slow.zip", {{"slow.txt", std::string(5000, 's')}});
    // Twice the shared bound: a run that waits for this download instead of cancelling it is plain
    // even on a busy machine, where a cancel that works may still take some seconds.
    slow.DelayMs = int(2 * testsupport::WaitBound().count());
    server->Updates().AddPackage(slow);
    server->Updates().AddPackage(Package("direct", "data", "packages/next.zip", {{"next.txt", "n"}}));
    // True as soon as the server has counted the download, which its delay then holds open. Steps
    // before that are not cancelled.
    host.CancelWhen = [&] { return server->Updates().Downloads("packages/slow.zip") > 0; };
    const auto started = std::chrono::steady_clock::now();
    // The number is the window that is told about the run; the host only writes it into its
    // records.
    ASSERT_TRUE(RunPriceListUpdate(4711));
    EXPECT_LT(std::chrono::steady_clock::now() - started, testsupport::WaitBound())
        << "the run waited for the download";
    EXPECT_TRUE(UpdateCancelled());
    EXPECT_FALSE(fs::exists(data / "slow.txt"));
    // The second package was already on the list when the cancel came, and it must not be started
    // any more.
    EXPECT_EQ(server->Updates().Downloads("packages/next.zip"), 0);
    // The price window hears of the cancel at once and of the end once more.
    const TPosted cancelPost{"post 4711", 0x465, 0};
    const TPosted endSend{"send 4711", 0x465, 0};
    EXPECT_NE(std::find(host.Posted.begin(), host.Posted.end(), cancelPost), host.Posted.end());
    EXPECT_NE(std::find(host.Posted.begin(), host.Posted.end(), endSend), host.Posted.end());
    // Saved before, reloaded after; no product update after a cancel, nothing shown.
    EXPECT_EQ(host.Calls,
              (std::vector<std::string>{"save cart", "notify 3", "cancel orders", "reload cart", "notify 1", "prices"}));
    EXPECT_TRUE(host.Boxes.empty());
    EXPECT_FALSE(IsOnlineUpdateOpen());
}

TEST_F(UpdateRun, ThePriceUpdateSavesTheCartBeforeAndReloadsItAfter) {
    // An ordinary direct data package; what differs from a full update is the cart handling and
    // the messages to the price window.
    server->Updates().AddPackage(Package("direct", "data", "packages/prices.zip", {{"al1.dat", "prices"}}));
    host.Settings["show_price_update_done_message"] = "true";
    ASSERT_TRUE(RunPriceListUpdate(12));
    // The cart is saved before anything else happens and reloaded only after the product update,
    // because the reload belongs to the end of the run.
    EXPECT_EQ(host.Calls, (std::vector<std::string>{"save cart", "notify 3", "product update", "reload cart", "notify 1",
                                                   "prices"}));
    EXPECT_EQ(testsupport::ReadFile(data / "al1.dat"), "prices");
    ASSERT_EQ(host.Boxes.size(), 1u);
    // The box comes from "show_price_update_done_message", set above.
    EXPECT_EQ(host.Boxes[0].Text, "Das Aktualisieren der Preisliste wurde erfolgreich abgeschlossen.");
    EXPECT_EQ(host.Boxes[0].TextMode, 3);
    // Compared as a whole list, so the order counts too: main window, current screen, and last the
    // price window that started the run.
    const std::vector<TPosted> posted = {{"main", 0x498, 0}, {"screen", 0x465, 3}, {"send 12", 0x465, 0}};
    EXPECT_EQ(host.Posted, posted);

    // "reloadcartatupdate" 0: the cart stays as it is.
    host.Calls.clear();
    host.Settings["reloadcartatupdate"] = "0";
    ASSERT_TRUE(RunPriceListUpdate(12));
    // Neither saved nor reloaded with the cart; the program data are still reloaded. The package
    // is already in place, yet the product update is requested again.
    EXPECT_EQ(host.Calls, (std::vector<std::string>{"notify 3", "product update", "reload", "notify 1", "prices"}));
}

TEST_F(UpdateRun, HostilePackagesAreRefusedAndChangeNothingOutside) {
    const fs::path outside = testsupport::SandboxFolder() / "outside";
    fs::create_directories(outside);
    using platform::zip::BuildEntries;
    // Each archive also holds a harmless "ok.txt", placed first. If it is missing from the data
    // folder afterwards, the archive was refused as a whole and not unpacked up to the bad entry.
    // In the link entry 0120777 is the Unix mode of a symbolic link; the bomb states 300 << 20 =
    // 314572800 bytes, or 300 MiB, for an entry with empty content.
    const struct {
        const char* what;
        std::string name;
        std::string bytes;
    } cases[] = {
        {"parent entry", "packages/evil1.zip", testsupport::MakeZip({{"ok.txt", "x"}, {"../evil", "x"}}, false)},
        {"absolute entry", "packages/evil2.zip",
         testsupport::MakeZip({{"ok.txt", "x"}, {outside.string() + "/evil", "x"}}, false)},
        {"link entry", "packages/evil3.zip", BuildEntries({{"ok.txt", "x"}, {"link", outside.string(), 0120777}})},
        {"zip bomb", "packages/evil4.zip",
         testsupport::MakeZip({{"ok.txt", "x"}, {"bomb.dat", "", uint64_t(300) << 20}}, false)},
        {"name with ..", "packages/../evil5.zip", platform::zip::BuildArchive({{"ok.txt", "x"}})},
    };
    for (const auto& c : cases) {
        // Filled by hand because Package makes its archive from a plain list of files, while these
        // bytes are prepared above.
        UpdatePackage p;
        p.List = "direct";
        p.Root = "data";
        p.Name = c.name;
        p.Bytes = c.bytes;
        server->Updates().AddPackage(p);
    }
    ASSERT_TRUE(RunOnlineUpdate(0, false, true, true));
    EXPECT_FALSE(fs::exists(data / "ok.txt"));
    EXPECT_FALSE(fs::exists(data / "link"));
    // Where "../evil" would land when unpacked from the data folder.
    EXPECT_FALSE(fs::exists(app / "evil"));
    EXPECT_TRUE(fs::is_empty(outside));
    // Five cases, five failures, but only four extraction messages: the package with ".." in its
    // name is refused before it is downloaded, as the last check shows.
    EXPECT_EQ(LastUpdateRun().Failures.size(), std::size(cases));
    EXPECT_FALSE(LastUpdateRun().DirectInstalled);
    // Four extraction messages, then the failures.
    ASSERT_EQ(host.Boxes.size(), 5u);
    EXPECT_EQ(host.Boxes[0].Text, "Das Schreiben ins Verzeichnis \"" + data.string() +
                                      "/\" ist fehlgeschlagen. Bitte stellen Sie sicher, dass Sie dort Schreibrechte "
                                      "besitzen oder kontaktieren Sie Ihren Systemadministrator.");
    EXPECT_EQ(host.Boxes[0].Height, 320);
    EXPECT_EQ(host.Boxes[0].Width, 420);
    EXPECT_EQ(host.Boxes[4].Text.rfind("Das Update konnte nicht", 0), 0u);
    EXPECT_EQ(server->Updates().Downloads("packages/../evil5.zip"), 0);
}

TEST_F(UpdateRun, BeforeALoginTheRunIsSilentAndLogsInAfterTheProductUpdate) {
    server->Updates().AddPackage(Package("direct", "data", "packages/d.zip", {{"d.txt", "d"}}));
    ASSERT_TRUE(RunOnlineUpdate(2, true, true, false));
    // With a package installed, the login is left to the product update. When the server answered
    // with an error, in the test above, the run asked for the login itself.
    EXPECT_EQ(host.Calls, (std::vector<std::string>{"notify 3", "product update then login", "prices", "login"}));
    EXPECT_TRUE(host.Boxes.empty());
}

}  // namespace

// A program installed where its user may not write: the new version agreed to is refused
// with the word about the rights, and nothing after it says there were no updates.
TEST_F(UpdateRun, ANewVersionTheUserMayNotInstallIsToldOnceAndNeverAsNoUpdates) {
    UpdatePackage program = Package("indirect", "app", "packages/program.zip", {{"lib/helper.so", "helper"}});
    server->Updates().AddPackage(program);
    // The folder is never created, and it replaces the one from SetUp for this test only.
    host.App = (app / "not-writable").string();  // no folder the program can write into
    host.Answers = {UpdateAnswerYes};
    ASSERT_TRUE(RunOnlineUpdate(0, false, true, true));
    const std::vector<std::string> texts = BoxTexts();
    // The question comes first, then the message about the rights. Further boxes are allowed, as
    // long as none of them speaks of missing updates.
    ASSERT_GE(texts.size(), 2u) << testing::PrintToString(texts);
    EXPECT_EQ(host.Boxes[0].Text, "Es liegen Programm-Updates vor. Wollen Sie diese nun herunterladen?");
    EXPECT_EQ(texts[1].rfind("Sie haben nicht die nötigen Rechte", 0), 0u) << texts[1];
    // The cut to 60 bytes cannot hide the sentence looked for, which has 28 and would stand at the
    // start of its box.
    for (const std::string& text : texts)
        EXPECT_EQ(text.find("keine Updates"), std::string::npos) << testing::PrintToString(texts);
    EXPECT_FALSE(LastUpdateRun().IndirectInstalled);
}
