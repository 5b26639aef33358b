// A cart is never lost, as a customer meets it: three prints of a folder in the cart
// through the prints screen, one of the pictures deleted in the file manager, then
// "Speichern" or nothing, the end of the desktop session (a TERM, as a log-out sends it)
// and the next start. The prints whose pictures are still there come back, and the
// picture that is gone is named.
#include "app/Application.h"
#include "app/LaunchMarker.h"
#include "core/DebugUtils.h"
#include "ordering/cart/CartItems.h"
#include "ordering/screens/prints/FrameItemPrints.h"
#include "ordering/screens/prints/FrameSetupPrints.h"
#include "pictures/views/XVImageView.h"
#include "platform/messages/EndSignals.h"
#include "platform/process/Process.h"
#include "photobook/PhotoBookFiles.h"
#include "tests/common/Waits.h"
#include "tests/ordering_screens/ProgramRoad.h"
#include "ui/XVButton.h"

#include <QPainter>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

class CartFileRoad : public programroad::ProgramRoad {
protected:
    void TearDown() override {
        ProgramRoad::TearDown();
        // The signals stay caught: a later test's TERM is handled, never the end of the test program.
        platform::messages::StopWatchingEndSignals();
    }

    // Three pictures of their own colours in a folder of the customer's pictures folder.
    fs::path ThreePictures() {
        const fs::path folder = fs::path(GetMyPicturesFolder()) / "Ausflug";
        fs::create_directories(folder);
        for (int i = 0; i < 3; ++i) {
            QImage image(1500, 1000, QImage::Format_RGB888);
            image.fill(QColor::fromHsv(i * 120, 160, 200));
            QPainter painter(&image);
            painter.fillRect(300 + 100 * i, 200, 400, 300, QColor(250, 240, 200));
            painter.end();
            const fs::path file = folder / ("Bild " + std::to_string(i + 1) + ".jpg");
            EXPECT_TRUE(image.save(QString::fromStdString(file.string()), "JPG", 90));
        }
        return folder;
    }

    // A button of the current screen by its caption.
    TXVButton* ButtonOfScreen(const std::string& caption) {
        TFrame* screen = AppNavigation().CurrentFrame.data();
        if (!screen)
            return nullptr;
        for (QWidget* widget : screen->findChildren<QWidget*>())
            if (auto* button = dynamic_cast<TXVButton*>(widget))
                if (button->Caption() == caption && button->isVisible())
                    return button;
        return nullptr;
    }

    // The prints screen from the start page's "Abzüge bestellen", its tree on the folder of
    // so many pictures.
    TFrameSetupPrints* PrintsScreenOn(const fs::path& folder, int pictures) {
        form->OverviewButton->Click();
        RunUntil([&] { return ButtonOfScreen("Abzüge bestellen") != nullptr; }, 10000);
        TXVButton* orderPrints = ButtonOfScreen("Abzüge bestellen");
        if (!orderPrints)
            return nullptr;
        orderPrints->Click();
        auto* prints = WaitFor<TFrameSetupPrints>();
        if (!prints)
            return nullptr;
        prints->TreeView->SetPath(folder.string());
        RunUntil([&] { return prints->ThumbImageView->Count() == pictures; }, 60000);
        return prints;
    }

    // The folder's three pictures into the cart with "Ordner in Warenkorb".
    TFrameSetupPrints* ThreePrintsInTheCart(const fs::path& folder) {
        TFrameSetupPrints* prints = PrintsScreenOn(folder, 3);
        if (!prints)
            return nullptr;
        prints->AddDirButton->Click();
        RunUntil([&] { return prints->Rows().size() == 3; }, 10000);
        return prints;
    }

    // The original pictures of the cart's prints, by file name.
    std::set<std::string> PicturesInTheCart() {
        std::set<std::string> pictures;
        for (const auto& item : *app->Cart)
            if (auto* print = dynamic_cast<TPrintCartItemData*>(item.get())) {
                const TPhotoDef& photo = *print->GetPictureDef()->Photo;
                pictures.insert(fs::path(photo.OriginalFileName.empty() ? photo.FileName : photo.OriginalFileName)
                                    .filename()
                                    .string());
            }
        return pictures;
    }

    // The desktop session ends: a TERM, as a log-out sends it, while the program's main loop
    // runs as its entry runs it; the TERM ends that loop.
    void LogOut() {
        WatchSessionEnd();
        QTimer::singleShot(0, [] { ::kill(::getpid(), SIGTERM); });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        guard.start(int(testsupport::WaitBound().count()));
        EXPECT_EQ(QCoreApplication::exec(), 0) << "the TERM ended the main loop";
        guard.stop();
        EXPECT_TRUE(form->EndingSession());
        StopProgram();
    }

    bool BoxSaid(const std::string& words) const {
        return std::any_of(boxes.begin(), boxes.end(),
                           [&](const std::string& box) { return box.find(words) != std::string::npos; });
    }
};

TEST_F(CartFileRoad, ACartSavedWithADeletedPictureNamesItAndOpensWithTheOtherPrintsAfterALogOut) {
    const fs::path folder = ThreePictures();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    TFrameSetupPrints* prints = ThreePrintsInTheCart(folder);
    ASSERT_NE(prints, nullptr) << Situation();
    ASSERT_EQ(PicturesInTheCart(), (std::set<std::string>{"Bild 1.jpg", "Bild 2.jpg", "Bild 3.jpg"})) << Situation();

    // Deleted in the file manager; "Speichern" into a file of the customer's.
    const fs::path gone = folder / "Bild 2.jpg";
    fs::remove(gone);
    const fs::path file = testsupport::SandboxFolder() / "Ausflug.psc";
    fileToChoose = file.string();
    boxes.clear();
    prints->SaveCartButton->Click();
    RunUntil([&] { return !boxes.empty(); }, 10000);
    ASSERT_TRUE(fs::exists(file)) << Situation();
    EXPECT_FALSE(BoxSaid("fehlgeschlagen")) << Situation();
    EXPECT_TRUE(BoxSaid(gone.string())) << "the box names the picture that is gone\n" << Situation();
    EXPECT_TRUE(fs::exists(fs::path(GetDocFilesFolder(file.string())) / "Bild 1.jpg"));
    EXPECT_TRUE(fs::exists(fs::path(GetDocFilesFolder(file.string())) / "Bild 3.jpg"));

    ASSERT_NO_FATAL_FAILURE(LogOut());

    // The next start: "Laden" on the prints screen opens the file with the two prints, and
    // the loader says that one was left out.
    boxes.clear();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    prints = PrintsScreenOn(folder, 2);
    ASSERT_NE(prints, nullptr) << Situation();
    fileToChoose = file.string();
    prints->LoadCartButton->Click();
    RunUntil([&] { return prints->Rows().size() == 2; }, 10000);
    EXPECT_EQ(PicturesInTheCart(), (std::set<std::string>{"Bild 1.jpg", "Bild 3.jpg"})) << Situation();
    EXPECT_EQ(prints->Rows().size(), 2u) << Situation();
    EXPECT_TRUE(BoxSaid("1 Bild(er) für Abzüge nicht gefunden")) << Situation();
    EXPECT_TRUE(BoxSaid((folder / "Bild 2.jpg").string())) << "the load names the picture not found\n" << Situation();
}

// "Laden" of a damaged cart file: the box says in German that the file is damaged; the
// parser's own words are in the report log, not in the box.
TEST_F(CartFileRoad, ADamagedCartFileIsToldAsDamagedInGerman) {
    const fs::path folder = ThreePictures();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    TFrameSetupPrints* prints = PrintsScreenOn(folder, 3);
    ASSERT_NE(prints, nullptr) << Situation();
    const fs::path file = testsupport::SandboxFolder() / "Kaputt.psc";
    testsupport::WriteFile(file, "<?xml version=\"1.0\"?>\n<cart><item name=\"a\" quantity=");
    fileToChoose = file.string();
    boxes.clear();
    prints->LoadCartButton->Click();
    RunUntil([&] { return !boxes.empty(); }, 10000);
    ASSERT_FALSE(boxes.empty()) << Situation();
    const std::string box = boxes.front();
    EXPECT_NE(box.find("konnte nicht geöffnet werden"), std::string::npos) << box;
    EXPECT_NE(box.find("Die Datei ist beschädigt"), std::string::npos) << box;
    for (const char* english : {"Error", "EDOMParseError", "parsing", "byte"})
        EXPECT_EQ(box.find(english), std::string::npos) << english << " in " << box;
    EXPECT_NE(testsupport::ReadFile(GetLogFolder() / "Reports.log").find("EDOMParseError"), std::string::npos);
    EXPECT_TRUE(prints->Rows().empty());
}

TEST_F(CartFileRoad, AnUnsavedCartWithADeletedPictureComesBackWithTheOtherPrintsAfterALogOut) {
    const fs::path folder = ThreePictures();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NE(ThreePrintsInTheCart(folder), nullptr) << Situation();
    ASSERT_EQ(PicturesInTheCart().size(), 3u) << Situation();
    fs::remove(folder / "Bild 2.jpg");

    ASSERT_NO_FATAL_FAILURE(LogOut());

    boxes.clear();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    RunUntil([&] { return !app->Cart->IsEmpty(); }, 10000);
    EXPECT_EQ(PicturesInTheCart(), (std::set<std::string>{"Bild 1.jpg", "Bild 3.jpg"})) << Situation();
    EXPECT_FALSE(BoxSaid("nicht korrekt beendet")) << "a log-out is no incorrect end\n" << Situation();
    EXPECT_TRUE(BoxSaid("1 Bild(er) für Abzüge nicht gefunden")) << Situation();
    EXPECT_TRUE(BoxSaid((folder / "Bild 2.jpg").string())) << "the load names the picture not found\n" << Situation();
    TFrameSetupPrints* prints = PrintsScreenOn(folder, 2);
    ASSERT_NE(prints, nullptr) << Situation();
    RunUntil([&] { return prints->Rows().size() == 2; }, 10000);
    EXPECT_EQ(prints->Rows().size(), 2u) << Situation();
}

// At a log-out the display goes with the TERM: the windowing layer then ends the program
// with exit() at the next events it takes, before the TERM is read or while its save runs.
// The program runs as a person starts it, as a process of its own on a display of its own
// (an Xvfb the test starts); its cart gets three prints from a list ("-PRINTS -F"). The display is
// taken away and the program TERMed, in either order. The unsaved cart is kept either way,
// and the next start has it back without the message of an incorrect end.
class OwnDisplay {
public:
    OwnDisplay() = default;
    OwnDisplay(const OwnDisplay&) = delete;
    OwnDisplay& operator=(const OwnDisplay&) = delete;
    ~OwnDisplay() { TakeAway(); }

    // Xvfb on a free display number, which it names on a pipe once it takes clients.
    // An empty answer when it runs; else why not.
    std::string Start(const fs::path& log) {
        int named[2];
        if (::pipe(named) != 0)
            return "no pipe";
        const std::string fd = std::to_string(named[1]);
        std::vector<std::string> store{"Xvfb", "-displayfd", fd, "-nolisten", "tcp", "-screen", "0", "1280x1024x24"};
        std::vector<char*> argv;
        for (std::string& a : store)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, named[0]);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int rc = ::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(named[1]);
        if (rc != 0) {
            ::close(named[0]);
            pid_ = -1;
            return "Xvfb cannot be started";
        }
        std::string number;
        char c = 0;
        pollfd wait{named[0], POLLIN, 0};
        const auto end = std::chrono::steady_clock::now() + testsupport::WaitBound();
        while (std::chrono::steady_clock::now() < end) {
            if (::poll(&wait, 1, 100) <= 0)
                continue;
            if (::read(named[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        ::close(named[0]);
        if (number.empty())
            return "Xvfb named no display: " + testsupport::ReadFile(log);
        name_ = ":" + number;
        return {};
    }
    const std::string& Name() const { return name_; }

    // The display goes, as at the end of a desktop session.
    void TakeAway() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string name_;
};

class DisplayGoneAtLogOut : public CartFileRoad, public testing::WithParamInterface<bool> {
protected:
    void TearDown() override {
        if (program > 0) {
            ::kill(program, SIGKILL);
            ::waitpid(program, nullptr, 0);
        }
        CartFileRoad::TearDown();
    }

    // The program binary in the program folder, as it is installed (linked, not copied, where it can be).
    fs::path InstallProgram() {
        const fs::path built = platform::process::ProgramFolder().parent_path() / "bin" / "albaro";
        const fs::path installed = programFolder / "albaro";
        std::error_code ec;
        fs::create_hard_link(built, installed, ec);
        if (ec)
            fs::copy_file(built, installed, fs::copy_options::overwrite_existing);
        return installed;
    }

    // Started by its loader's marker, on the display, with the home and the folders of this test.
    void StartProgramProcess(const fs::path& binary, const std::vector<std::string>& arguments,
                             const std::string& display) {
        std::vector<std::string> store{binary.string(), LaunchMarker};
        store.insert(store.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : store)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
                entry.rfind("WAYLAND_DISPLAY=", 0) != 0)
                environment.push_back(entry);
        }
        environment.push_back("DISPLAY=" + display);
        environment.push_back("QT_QPA_PLATFORM=xcb");
        std::vector<char*> envp;
        for (std::string& e : environment)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        output = testsupport::SandboxFolder() / "albaro-output.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int rc = ::posix_spawn(&program, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(rc, 0) << "the program could not be started: " << std::strerror(rc);
    }

    // The program's report log (in its temporary folder, which is this test's).
    std::string Reports() const {
        std::string text;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(testsupport::TempFolder(), ec), end; !ec && it != end;
             it.increment(ec))
            if (it->path().filename() == "Reports.log")
                text += testsupport::ReadFile(it->path());
        return text;
    }

    bool ProgramEnded(int& status) {
        if (program <= 0)
            return true;
        if (::waitpid(program, &status, WNOHANG) != program)
            return false;
        program = -1;
        return true;
    }

    std::string WhatTheProgramSaid() const {
        return "\nits output:\n" + testsupport::ReadFile(output) + "\nits reports:\n" + Reports();
    }

    pid_t program = -1;
    fs::path output;
};

TEST_P(DisplayGoneAtLogOut, AnUnsavedCartComesBack) {
    const bool termFirst = GetParam();
    const fs::path folder = ThreePictures();
    const fs::path list = testsupport::SandboxFolder() / "Ausflug.txt";
    testsupport::WriteFile(list, (folder / "Bild 1.jpg").string() + "\n" + (folder / "Bild 2.jpg").string() + "\n" +
                                     (folder / "Bild 3.jpg").string() + "\n");
    OwnDisplay display;
    if (const std::string why = display.Start(testsupport::SandboxFolder() / "Xvfb.txt"); !why.empty())
        GTEST_SKIP() << "no display of the test's own: " << why;
    // The customer has turned the tour off: nobody is there to close it.
    const fs::path settings = programFolder / "Data" / "AppIni.dat";
    testsupport::WriteFile(settings, programroad::Replace(testsupport::ReadFile(settings), "<show_tour>1</show_tour>",
                                                          "<show_tour>0</show_tour>"));
    const fs::path binary = InstallProgram();
    ASSERT_NO_FATAL_FAILURE(StartProgramProcess(binary, {"-PRINTS", "-F", list.string()}, display.Name()));

    int status = 0;
    const std::string filled = "command line: 3 pictures of " + list.string() + " went into the cart as prints";
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Reports().find(filled) != std::string::npos || ProgramEnded(status); }))
        << testsupport::Awaited("the program's cart to take the list's three prints") << WhatTheProgramSaid();
    ASSERT_GT(program, 0) << "the program ended before its display went" << WhatTheProgramSaid();

    // The log-out: the TERM and the display's going, in the order of the case.
    if (termFirst) {
        ::kill(program, SIGTERM);
        display.TakeAway();
    } else {
        display.TakeAway();
        ::kill(program, SIGTERM);
    }
    ASSERT_TRUE(testsupport::WaitUntil([&] { return ProgramEnded(status); }))
        << testsupport::Awaited("the program to end after the log-out") << WhatTheProgramSaid();
    EXPECT_TRUE(WIFEXITED(status)) << "the program ended by itself, not by the signal" << WhatTheProgramSaid();

    // The next start.
    boxes.clear();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    EXPECT_TRUE(RunUntil([&] { return !app->Cart->IsEmpty(); }))
        << testsupport::Awaited("the cart of the last run to come back") << Situation() << WhatTheProgramSaid();
    EXPECT_EQ(PicturesInTheCart(), (std::set<std::string>{"Bild 1.jpg", "Bild 2.jpg", "Bild 3.jpg"})) << Situation();
    EXPECT_FALSE(BoxSaid("nicht korrekt beendet")) << "the end of a session is no incorrect end\n" << Situation();
}

INSTANTIATE_TEST_SUITE_P(CartFileRoad, DisplayGoneAtLogOut, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("AfterTheTerm") : std::string("BeforeTheTerm");
                         });

}  // namespace
