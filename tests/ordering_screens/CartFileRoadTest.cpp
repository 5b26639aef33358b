// A cart is never lost, as a customer meets it: three prints of a folder in the cart
// through the prints screen, one of the pictures deleted in the file manager, then
// "Speichern" or nothing, the end of the desktop session (a TERM, as a log-out sends it)
// and the next start. The prints whose pictures are still there come back, and the
// picture that is gone is named.
#include "app/Application.h"
#include "core/DebugUtils.h"
#include "ordering/cart/CartItems.h"
#include "ordering/screens/prints/FrameItemPrints.h"
#include "ordering/screens/prints/FrameSetupPrints.h"
#include "pictures/views/XVImageView.h"
#include "platform/messages/EndSignals.h"
#include "photobook/PhotoBookFiles.h"
#include "tests/ordering_screens/ProgramRoad.h"
#include "ui/XVButton.h"

#include <QPainter>
#include <QTimer>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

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
        guard.start(20000);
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
// The unsaved cart is kept either way, and the next start has it back without the message
// of an incorrect end.
class DisplayGoneAtLogOut : public CartFileRoad, public testing::WithParamInterface<bool> {};

TEST_P(DisplayGoneAtLogOut, AnUnsavedCartComesBack) {
#if defined(__SANITIZE_ADDRESS__)
    // The fork copies the program with its worker threads' locks as they stand; in the
    // sanitizers' slower run a worker still decoding holds one, and the child's exit waits
    // on it for ever. The normal build runs the road.
    GTEST_SKIP() << "a forked copy of the running program is not dependable under the sanitizers";
#endif
    const bool termReadFirst = GetParam();
    const fs::path folder = ThreePictures();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NE(ThreePrintsInTheCart(folder), nullptr) << Situation();
    ASSERT_EQ(PicturesInTheCart().size(), 3u) << Situation();
    const fs::path autoSave = fs::path(app->AutoSaveCartFile).parent_path();

    // The program's main loop as its entry runs it, ended by the display's exit(1).
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        EndSessionAtExit(true);
        QTimer::singleShot(0, [termReadFirst] {
            // The display is gone: the next events taken end the program.
            QTimer::singleShot(0, [] { std::exit(1); });
            if (termReadFirst)
                GetApp()->EndSession();
        });
        QCoreApplication::exec();
        ::_exit(3);
    }
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            FAIL() << "the program did not end";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(fs::is_regular_file(app->AutoSaveCartFile)) << "the cart was kept";

    // What that process left is all the next start finds; this process's own end takes nothing of it.
    const fs::path left = testsupport::SandboxFolder() / "left";
    fs::copy(autoSave, left, fs::copy_options::recursive);
    StopProgram();
    fs::remove_all(autoSave);
    fs::rename(left, autoSave);

    boxes.clear();
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    RunUntil([&] { return !app->Cart->IsEmpty(); }, 10000);
    EXPECT_EQ(PicturesInTheCart(), (std::set<std::string>{"Bild 1.jpg", "Bild 2.jpg", "Bild 3.jpg"})) << Situation();
    EXPECT_FALSE(BoxSaid("nicht korrekt beendet")) << "the end of a session is no incorrect end\n" << Situation();
}

INSTANTIATE_TEST_SUITE_P(CartFileRoad, DisplayGoneAtLogOut, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("WhileTheTermsSaveRuns") : std::string("BeforeTheTerm");
                         });

}  // namespace
