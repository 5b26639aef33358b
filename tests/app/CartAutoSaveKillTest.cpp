// A cart of prints outlives a kill -9. The real program is started as a process of
// its own on a copy of the sample data, with prints chosen on its command line
// ("-PRINTS -F list"); once its auto-save copy holds them it is killed, and the next
// start (the program in this process, on the same home and data) restores the prints
// with "Der Warenkorb wird wieder hergestellt.". The copy names the pictures where
// they lie: nothing of them is copied. After such a crash the command line's prints
// screen shows the restored cart. With ALBARO_KILL_LOOP=<n> the kill comes n times at
// random moments of the prints road, and every start after it finds the cart whole.
#include "app/Application.h"
#include "app/LaunchMarker.h"
#include "app/MainWindow.h"
#include "app/Navigation.h"
#include "app/screens/ShellScreens.h"
#include "app/windows/MessageBox.h"
#include "tests/app/BoxAnswerer.h"
#include "core/DataFiles.h"
#include "core/FileUtils.h"
#include "ordering/HttpClient.h"
#include "ordering/cart/Cart.h"
#include "ordering/cart/CartItems.h"
#include "ordering/screens/OrderingScreens.h"
#include "ordering/screens/prints/FrameSetupPrints.h"
#include "ordering/xtci/XTCI.h"
#include "photobook/PhotoBookFiles.h"
#include "photobook/screens/PhotobookScreens.h"
#include "platform/process/Process.h"
#include "tests/app/ProgramRunner.h"
#include "tests/common/ProgramRun.h"
#include "tests/common/TestSupport.h"
#include "tests/ordering/LabFixture.h"
#include "ui/XVImage.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace {

class CartAutoSaveKill : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterXTCIProtocol();
        RegisterOrderingScreens();
        RegisterPhotobookScreens();
        RegisterShellScreens();
        server = labtest::StartOrderLab(testsupport::SandboxFolder() / "lab");
        programFolder = testsupport::SandboxFolder() / "program";
        testsupport::LayOutProgramFolder(programFolder, server->Port());
        // The program file itself in that folder: it finds its data beside it.
        std::error_code ec;
        fs::create_hard_link(apptest::BuiltProgramsFolder() / "albaro", programFolder / "albaro", ec);
        if (ec)
            fs::copy_file(apptest::BuiltProgramsFolder() / "albaro", programFolder / "albaro");
        setenv("ALBARO_TRUST_FILE", labtest::TrustFile().c_str(), 1);
        // The windows of this process's starts: boxes are read and closed, other modal
        // windows (the tour) closed.
        answerer = apptest::StartBoxAnswerer(boxes);
    }
    void TearDown() override {
        StopChild();
        End();
        answerer.reset();
        const char* argv[] = {"test"};
        platform::process::SetCommandLine(1, argv);
        unsetenv("ALBARO_TRUST_FILE");
        ClearPathPlaceholders();
        server->Stop();
    }

    // Pictures of the customer's in a folder of theirs, and the list that names them.
    fs::path Pictures(int count, const std::string& name = "Urlaub") {
        const fs::path folder = testsupport::SandboxFolder() / "Bilder" / name;
        fs::create_directories(folder);
        std::string list;
        for (int i = 1; i <= count; ++i) {
            QImage image(600, 400, QImage::Format_RGB888);
            image.fill(QColor::fromHsv((i * 37) % 360, 150, 200));
            const fs::path file = folder / ("Bild " + std::to_string(i) + ".jpg");
            EXPECT_TRUE(image.save(QString::fromStdString(file.string()), "JPG", 90));
            list += file.string() + "\n";
        }
        const fs::path listFile = folder.parent_path() / (name + ".txt");
        testsupport::WriteFile(listFile, list);
        return listFile;
    }
    static std::map<std::string, std::string> FilesIn(const fs::path& folder) {
        std::map<std::string, std::string> files;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file())
                files[it->path().string()] = testsupport::ReadFile(it->path());
        return files;
    }

    // The real program, a process of its own, started as the loader starts it.
    void StartChild(const std::vector<std::string>& arguments) {
        std::vector<std::string> store{(programFolder / "albaro").string(), LaunchMarker};
        store.insert(store.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : store)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const fs::path log = testsupport::SandboxFolder() / "albaro-output.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int rc = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(rc, 0) << "cannot start " << argv[0];
    }
    void KillChild() {
        if (child <= 0)
            return;
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        child = 0;
    }
    void StopChild() { KillChild(); }

    std::string AutoSaveCartFile() const {
        return (fs::path(GetSpecialFolderPath(CSIDL_LOCAL_APPDATA)) / "Vantogo" / "AutoSave" / "AutoSave.psc").string();
    }
    // The prints the auto-save copy holds; -1 while there is none that reads.
    int PrintsInTheCopy(const std::string& file) const {
        std::error_code ec;
        if (!fs::is_regular_file(file, ec))
            return -1;
        try {
            XMLDocument doc = ReadXMLDocument(file);
            int count = 0;
            for (const XMLNode& child : doc.DocumentElement().ChildElements())
                if (child.Name() == "item")
                    ++count;
            return count;
        } catch (const std::exception&) {
            return -1;
        }
    }

    void Start() {
        boxes.clear();
        app = testsupport::StartProgramIn(programFolder);
        GetINA().SetTrustFile(labtest::TrustFile());
        ASSERT_FALSE(app->Terminated);
        form = dynamic_cast<TMainForm*>(app->MainForm());
        ASSERT_NE(form, nullptr);
    }
    void End() {
        if (!app)
            return;
        delete app->MainForm();
        app.reset();
        form = nullptr;
    }
    bool RunUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
        return testsupport::RunEventsUntil(done, timeoutMs);
    }
    bool Announced() const {
        for (const std::string& box : boxes)
            if (box.find("Der Warenkorb wird wieder hergestellt.") != std::string::npos)
                return true;
        return false;
    }
    // The original pictures of the cart's prints.
    std::set<std::string> PicturesInTheCart() const {
        std::set<std::string> pictures;
        for (const auto& item : *app->Cart)
            if (auto* print = dynamic_cast<TPrintCartItemData*>(item.get()))
                pictures.insert(print->GetPictureDef()->Photo->FileName);
        return pictures;
    }
    static std::set<std::string> ListedPictures(const fs::path& listFile) {
        std::set<std::string> pictures;
        std::istringstream lines(testsupport::ReadFile(listFile));
        for (std::string line; std::getline(lines, line);)
            if (!line.empty())
                pictures.insert(line);
        return pictures;
    }

    std::unique_ptr<labserver::LabServer> server;
    fs::path programFolder;
    std::unique_ptr<TUVOApp> app;
    TMainForm* form = nullptr;
    std::unique_ptr<QTimer> answerer;
    std::vector<std::string> boxes;
    pid_t child = 0;
};

TEST_F(CartAutoSaveKill, PrintsChosenComeBackAfterAKillOfTheProgramByReference) {
    const fs::path list = Pictures(12);
    const auto originals = FilesIn(list.parent_path() / "Urlaub");
    const std::string copy = AutoSaveCartFile();
    ASSERT_NO_FATAL_FAILURE(StartChild({"-PRINTS", "-F", list.string()}));
    // The prints are in its cart once its auto-save copy names all of them.
    ASSERT_TRUE(RunUntil([&] { return PrintsInTheCopy(copy) == 12; }, 120000))
        << testsupport::ReadFile(testsupport::SandboxFolder() / "albaro-output.txt");
    KillChild();
    // By reference: the pictures stay where they lie, none is copied.
    const fs::path copies = GetDocFilesFolder(copy);
    EXPECT_TRUE(!fs::exists(copies) || fs::is_empty(copies)) << "the originals are named, not copied";

    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_TRUE(Announced()) << testing::PrintToString(boxes);
    EXPECT_EQ(PicturesInTheCart(), ListedPictures(list));
    EXPECT_TRUE(app->Cart->FileName.empty()) << "a cart of no file of the customer's stays so";
    EXPECT_TRUE(app->CartModified);
    End();
    EXPECT_FALSE(fs::exists(copy)) << "taken up, the copy goes at a normal end";
    EXPECT_EQ(FilesIn(list.parent_path() / "Urlaub"), originals);
}

TEST_F(CartAutoSaveKill, AnOriginalMovedAfterTheKillIsNamedAndTheOtherPrintsComeBack) {
    const fs::path list = Pictures(4);
    const std::string copy = AutoSaveCartFile();
    ASSERT_NO_FATAL_FAILURE(StartChild({"-PRINTS", "-F", list.string()}));
    ASSERT_TRUE(RunUntil([&] { return PrintsInTheCopy(copy) == 4; }, 120000));
    KillChild();
    const fs::path moved = list.parent_path() / "Urlaub" / "Bild 2.jpg";
    fs::rename(moved, list.parent_path() / "Bild 2.jpg");

    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_TRUE(Announced());
    std::set<std::string> expected = ListedPictures(list);
    expected.erase(moved.string());
    EXPECT_EQ(PicturesInTheCart(), expected);
    bool named = false;
    for (const std::string& box : boxes)
        named = named || (box.find("nicht gefunden") != std::string::npos && box.find(moved.string()) != std::string::npos);
    EXPECT_TRUE(named) << "the missing picture is named\n" << testing::PrintToString(boxes);
}

// After a crash the command line's prints screen shows the cart restored: the command line
// is applied after the restore.
TEST_F(CartAutoSaveKill, AfterACrashThePrintsSwitchShowsTheRestoredCart) {
    const fs::path list = Pictures(3);
    const std::string copy = AutoSaveCartFile();
    ASSERT_NO_FATAL_FAILURE(StartChild({"-PRINTS", "-F", list.string()}));
    ASSERT_TRUE(RunUntil([&] { return PrintsInTheCopy(copy) == 3; }, 120000));
    KillChild();

    const char* argv[] = {"albaro", "-PRINTS"};
    platform::process::SetCommandLine(2, argv);
    ASSERT_NO_FATAL_FAILURE(Start());
    TFrameSetupPrints* prints = nullptr;
    ASSERT_TRUE(RunUntil([&] {
        prints = dynamic_cast<TFrameSetupPrints*>(AppNavigation().CurrentFrame.data());
        return prints && Announced() && !QApplication::activeModalWidget();
    }));
    RunUntil([&] { return prints->Rows().size() == 3; }, 10000);
    EXPECT_EQ(prints->Rows().size(), 3u) << "the screen shows the restored prints";
    EXPECT_EQ(app->Cart->GetCount(), 3) << "nothing twice";
    const std::string label = prints->PriceLabel->Caption();
    EXPECT_NE(label.find(std::to_string(app->Cart->GetTotalQuantity()) + " Abz"), std::string::npos) << label;
    EXPECT_EQ(label.find(" 0 Abz"), std::string::npos) << label;
}

// The kill loop: ALBARO_KILL_LOOP kills at random moments of the prints road (while the
// program starts, while the prints go in, while the auto-save writes, after it). After
// each, the next start restores the whole cart or, killed before any copy was written,
// announces nothing; a cart whose prints went in more than five seconds before the kill
// is always back; the customer's pictures stay as they were.
TEST_F(CartAutoSaveKill, KillsAtRandomMomentsOfThePrintsRoadLoseNothingOlderThanFiveSeconds) {
    const char* loops = std::getenv("ALBARO_KILL_LOOP");
    if (!loops)
        GTEST_SKIP() << "set ALBARO_KILL_LOOP to the number of kills";
    const int count = std::atoi(loops);
    std::mt19937 random(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    const fs::path list = Pictures(40);
    const auto originals = FilesIn(list.parent_path() / "Urlaub");
    const std::string copy = AutoSaveCartFile();
    int restored = 0, empty = 0, oldEnough = 0;
    for (int k = 0; k < count; ++k) {
        SCOPED_TRACE("kill " + std::to_string(k + 1));
        ASSERT_NO_FATAL_FAILURE(StartChild({"-PRINTS", "-F", list.string()}));
        // The moment: up to 14 s after the start; the prints go in during the first seconds.
        const auto killAt = std::chrono::steady_clock::now() +
                            std::chrono::milliseconds(std::uniform_int_distribution<int>(200, 14000)(random));
        std::chrono::steady_clock::time_point firstSeen{};
        while (std::chrono::steady_clock::now() < killAt) {
            if (firstSeen == std::chrono::steady_clock::time_point{} && PrintsInTheCopy(copy) == 40)
                firstSeen = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        KillChild();
        const int inCopy = PrintsInTheCopy(copy);
        // A copy that is there always reads whole: all the prints, never a part.
        EXPECT_TRUE(inCopy == -1 || inCopy == 40) << inCopy;
        const bool seenLongAgo = firstSeen != std::chrono::steady_clock::time_point{} &&
                                 killAt - firstSeen > std::chrono::seconds(5);
        if (seenLongAgo)
            ++oldEnough;

        ASSERT_NO_FATAL_FAILURE(Start());
        RunUntil([&] { return !QApplication::activeModalWidget(); }, 10000);
        if (inCopy == 40) {
            ++restored;
            EXPECT_TRUE(Announced());
            EXPECT_EQ(PicturesInTheCart(), ListedPictures(list));
        } else {
            ++empty;
            EXPECT_FALSE(seenLongAgo) << "a cart older than five seconds was lost";
            EXPECT_FALSE(Announced()) << testing::PrintToString(boxes);
            EXPECT_TRUE(app->Cart->IsEmpty());
        }
        End();
        EXPECT_FALSE(fs::exists(copy));
        EXPECT_EQ(FilesIn(list.parent_path() / "Urlaub"), originals);
    }
    std::printf("kill loop: %d kills, %d carts restored whole (%d with their prints in more than 5 s "
                "before the kill), %d starts with nothing to restore\n",
                count, restored, oldEnough, empty);
}

}  // namespace
