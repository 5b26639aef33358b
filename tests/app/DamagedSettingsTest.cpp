// A settings file (the user's registry hive) with one byte changed, so that it no
// longer parses, through the real start with its message boxes on a copy of the
// sample data: the start says that the settings could not be read and were reset,
// the settings that could still be read stay, and an order that may have reached
// the lab is still asked about, also when the damaged line was the one naming it.
#include "app/Application.h"
#include "app/MainWindow.h"
#include "app/windows/MessageBox.h"
#include "tests/app/BoxAnswerer.h"
#include "core/RegConfiguration.h"
#include "ordering/OrderRecords.h"
#include "platform/registry/Registry.h"
#include "tests/common/EventWaits.h"
#include "tests/common/ProgramRun.h"
#include "tests/common/TestSupport.h"
#include "tests/ordering/LabFixture.h"

#include <QApplication>
#include <QDialog>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr const char* SettingsReset = "Ihre Einstellungen konnten nicht gelesen werden";

class DamagedSettings : public ::testing::Test {
protected:
    void SetUp() override {
        server = labtest::StartOrderLab(testsupport::SandboxFolder() / "lab");
        programFolder = testsupport::SandboxFolder() / "program";
        testsupport::LayOutProgramFolder(programFolder, server->Port());
        setenv("ALBARO_TRUST_FILE", labtest::TrustFile().c_str(), 1);
        // The boxes are read and closed as a person closes them; other modal windows (the tour) too.
        answerer = apptest::StartBoxAnswerer(boxes);
    }
    void TearDown() override {
        End();
        answerer.reset();
        unsetenv("ALBARO_TRUST_FILE");
        server->Stop();
    }
    void Start() {
        boxes.clear();
        app = testsupport::StartProgramIn(programFolder);
        ASSERT_FALSE(app->Terminated);
        testsupport::Settle();
    }
    void End() {
        if (!app)
            return;
        delete app->MainForm();
        app.reset();
    }
    // An order whose finish went out and whose answer never came: it may have reached the lab.
    std::string LeaveAnOrderThatMayHaveArrived() {
        const std::string folder = CreateOrderFolder(std::time(nullptr) - 7200);
        TUVOOrderResume resume;
        resume.OrderFolder = folder;
        resume.SessionId = "S-31";
        resume.NumberOfFiles = 3;
        resume.OrderDate = "02.12.2026";
        resume.OrderTotal = 31.5f;
        resume.ItemQuantity = 3;
        resume.FinishSent = true;
        resume.Save();
        app->KeepPendingOrder(folder);
        return folder;
    }
    size_t BoxesSaying(const std::string& text) const {
        return size_t(std::count_if(boxes.begin(), boxes.end(),
                                    [&](const std::string& box) { return box.find(text) != std::string::npos; }));
    }

    std::unique_ptr<labserver::LabServer> server;
    fs::path programFolder;
    std::unique_ptr<TUVOApp> app;
    std::unique_ptr<QTimer> answerer;
    std::vector<std::string> boxes;
};

TEST_F(DamagedSettings, TheStartTellsItKeepsWhatCanBeReadAndStillAsksAboutThePendingOrder) {
    const fs::path pictures = testsupport::SandboxFolder() / "Meine Fotos";
    fs::create_directories(pictures);
    ASSERT_NO_FATAL_FAILURE(Start());
    // The settings after the damaged line are kept as well as those before it.
    const std::string order = LeaveAnOrderThatMayHaveArrived();
    app->Configuration->WriteElement("ShowPhotobookWizard", false);
    app->Configuration->WriteElement("LoginName", std::string("anna@example.org"));
    app->Configuration->WriteElement("MyPicturesPath", pictures.string());
    ASSERT_EQ(app->PendingOrderFolders(), std::vector<std::string>{order});
    End();

    // One byte of the line that names the pending order.
    const fs::path hive = platform::registry::HiveFile(platform::registry::Hive::CurrentUser);
    std::string text = testsupport::ReadFile(hive);
    const size_t at = text.find("<value name=\"PendingOrderDirs\"");
    ASSERT_NE(at, std::string::npos) << text;
    text[at] = '?';
    testsupport::WriteFile(hive, text);

    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(testsupport::RunEventsUntil([&] { return BoxesSaying("02.12.2026") > 0; }, 30000))
        << (boxes.empty() ? "no box" : boxes.back());
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes[0].find(SettingsReset), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("zurückgesetzt"), std::string::npos) << boxes[0];
    EXPECT_EQ(BoxesSaying(SettingsReset), 1u);
    EXPECT_EQ(app->Configuration->Values("ShowPhotobookWizard"), "0");
    EXPECT_EQ(app->Configuration->Values("LoginName"), "anna@example.org");
    EXPECT_EQ(app->Configuration->Values("MyPicturesPath"), pictures.string());
    EXPECT_TRUE(fs::exists(order));
    EXPECT_EQ(testsupport::ReadFile(hive.string() + ".damaged"), text);
    End();

    // The settings file was set right: the next start says nothing of it, and the order
    // is still there to be asked about.
    ASSERT_NO_FATAL_FAILURE(Start());
    if (fs::exists(order)) {
        EXPECT_TRUE(testsupport::RunEventsUntil([&] { return BoxesSaying("02.12.2026") > 0; }, 30000));
    }
    EXPECT_EQ(BoxesSaying(SettingsReset), 0u);
    EXPECT_EQ(app->Configuration->Values("LoginName"), "anna@example.org");
}

}  // namespace
