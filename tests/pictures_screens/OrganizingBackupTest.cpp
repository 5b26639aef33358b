// The disc backup of the organising screen against a recorder that keeps what
// it is told: the three modes with their counts, the backup ledger that stands
// in for the archive flag, the disc paths, the burn states and leaving the page.
#include "tests/pictures_screens/OrganizingSupport.h"

#include "app/Navigation.h"
#include "ordering/disc/DiscRecorder.h"
#include "pictures/screens/FrameCDBackup.h"
#include "ui/XVButton.h"
#include "ui/XVImage.h"
#include "ui/XVTable.h"

#include <fstream>

namespace organizing_test {
namespace {

struct TRecorderLog {
    std::vector<std::pair<std::string, std::string>> Files;  // local file, disc path
    int Clears = 0, Imports = 0, Writes = 0, Erases = 0;
    bool Finalize = false, Eject = false;
    std::string Label, Selected;
    bool Medium = true, Erasable = true;
};

class TFakeRecorder : public TDiscRecorder {
public:
    explicit TFakeRecorder(TRecorderLog& log) : log_(log) {}
    int32_t GetDeviceCount() const override { return 1; }
    int32_t GetRecorderCount() const override { return 1; }
    std::string GetRecorderName(int32_t) const override { return "Brenner 1"; }
    void SelectRecorder(const std::string& name) override { log_.Selected = name; }
    bool CheckMedium(bool, std::string* verdict, bool& erasable, int64_t neededKB, int32_t) override {
        erasable = log_.Medium && log_.Erasable;
        if (verdict)
            *verdict = log_.Medium ? "Der eingelegte Rohling kann verwendet werden (700.0 MB frei)."
                                   : "Es ist kein Rohling eingelegt.";
        return log_.Medium;
    }
    void ClearFiles() override {
        ++log_.Clears;
        log_.Files.clear();
    }
    void AddFile(const std::string& local, const std::string& disc) override { log_.Files.emplace_back(local, disc); }
    void ImportLastSession() override { ++log_.Imports; }
    void WriteDisc(bool finalize, bool eject, const std::string& label) override {
        ++log_.Writes;
        log_.Finalize = finalize;
        log_.Eject = eject;
        log_.Label = label;
    }
    void EraseDisc() override { ++log_.Erases; }

private:
    TRecorderLog& log_;
};

class OrganizingBackup : public OrganizingTest {
protected:
    void SetUp() override {
        OrganizingTest::SetUp();
        SetDiscRecorderFactory([this] { return std::make_unique<TFakeRecorder>(log); });
        FreeDiscRecorder();
        Photo(folder / "A.jpg", QColor(60, 110, 180), {});
        Photo(folder / "B.jpg", QColor(40, 140, 60), {});
        Photo(folder / "C.jpg", QColor(170, 60, 50), {});
        Open(3);
        ctx->Hooks.Now = [] { return std::time_t(1797374400); };  // a fixed moment
        ctx->Hooks.CheckDiscRecorder = [](bool) { return true; };
        ctx->Hooks.Navigate = [this](int32_t page, const std::string&) { pages.push_back(page); };
    }
    void TearDown() override {
        backup.reset();
        FreeDiscRecorder();
        SetDiscRecorderFactory({});
        OrganizingTest::TearDown();
    }
    void OpenBackup() {
        backup.reset();
        backup = std::make_unique<TFrameCDBackup>();
    }
    std::string Caption(QRadioButton* radio) const { return radio->text().toStdString(); }
    std::string ExpectedFolder() const { return "\\" + ctx->BackupFolderName() + "\\"; }
    // Writes in the archive mode and lets the recorder report back.
    void WriteAndFinish(int32_t code, const std::string& text) {
        backup->CDBurnButton->Click();
        ASSERT_EQ(ctx->BurnState, 2);
        GetDiscRecorder()->OnWriteDone(text, code);
    }

    TRecorderLog log;
    std::unique_ptr<TFrameCDBackup> backup;
    std::vector<int32_t> pages;
};

TEST_F(OrganizingBackup, TheBackupButtonOpensPage49AndTheModesCountTheirFiles) {
    ASSERT_TRUE(frame->RecorderButton->isEnabled());
    frame->RecorderButton->Click();
    EXPECT_EQ(pages, (std::vector<int32_t>{49}));

    Select({"B.jpg"});
    OpenBackup();
    const int64_t total = int64_t(fs::file_size(folder / "A.jpg") + fs::file_size(folder / "B.jpg") +
                                  fs::file_size(folder / "C.jpg"));
    char all[64];
    std::snprintf(all, sizeof all, "3 Dateien - %.1f MB", double(total) / 1024 / 1024);
    EXPECT_EQ(Caption(backup->BackupArchiveRadioButton),
              "Alle Dateien in der Anzeige, die noch nicht gesichert wurden (" + std::string(all) + ")");
    EXPECT_EQ(Caption(backup->BackupAllRadioButton), "Alle Dateien in der Anzeige (" + std::string(all) + ")");
    EXPECT_EQ(ctx->BackupStats[2].FileCount, 1);
    EXPECT_EQ(ctx->BackupStats[2].Bytes, int64_t(fs::file_size(folder / "B.jpg")));
    EXPECT_EQ(backup->RecorderComboBox->currentText().toStdString(), "Brenner 1");
    EXPECT_EQ(log.Selected, "Brenner 1");
    EXPECT_EQ(backup->MediumInfoLabel->Caption(), "Der eingelegte Rohling kann verwendet werden (700.0 MB frei).");
    EXPECT_TRUE(backup->CDBurnButton->isEnabled());
    EXPECT_TRUE(backup->ErasewMediumButton->isEnabled());
    EXPECT_EQ(GetDiscRecorder()->MultisessionMode, 0);
    EXPECT_FALSE(GetDiscRecorder()->OfferIsoEntry);
    EXPECT_TRUE(GetDiscRecorder()->AllowDVD);

    // Without a selection the selected mode counts nothing.
    View().ClearSelection();
    OpenBackup();
    EXPECT_EQ(Caption(backup->BackupSelectedRadioButton), "Nur die markierten Dateien (0 Dateien - 0.0 MB)");
}

TEST_F(OrganizingBackup, TheArchiveModeWritesNewFilesUnderTheBackupFolderAndThenLeavesThemOut) {
    OpenBackup();
    ASSERT_EQ(ctx->BackupStats[0].FileCount, 3);
    WriteAndFinish(0, "Der Schreibvorgang wurde erfolgreich abgeschlossen.");
    EXPECT_EQ(log.Clears, 1);
    EXPECT_EQ(log.Imports, 1);
    EXPECT_EQ(log.Label, "Backup Bilder");
    EXPECT_TRUE(log.Eject);
    EXPECT_FALSE(log.Finalize);
    ASSERT_EQ(log.Files.size(), 3u);
    EXPECT_EQ(ExpectedFolder(), "\\Backup " +
                                    [] {
                                        std::time_t t = 1797374400;
                                        std::tm local{};
                                        localtime_r(&t, &local);
                                        char s[32];
                                        std::strftime(s, sizeof s, "%Y-%m-%d %H-%M", &local);
                                        return std::string(s);
                                    }() + "\\");
    std::vector<std::string> paths;
    for (const auto& [local, disc] : log.Files)
        paths.push_back(disc);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (Lines{ExpectedFolder() + "A.jpg", ExpectedFolder() + "B.jpg", ExpectedFolder() + "C.jpg"}));
    EXPECT_EQ(ctx->BurnState, 3);
    EXPECT_EQ(backup->CloseButton->Caption(), "Schließen");
    EXPECT_EQ(backup->BurnStatusLabel->Caption(), "Der Schreibvorgang wurde erfolgreich abgeschlossen.");

    // The next visit counts nothing new; a new and a changed file come back.
    OpenBackup();
    EXPECT_EQ(ctx->BackupStats[0].FileCount, 0);
    EXPECT_EQ(ctx->BackupStats[1].FileCount, 3);
    Photo(folder / "D.jpg", QColor(10, 10, 10), {});
    ASSERT_TRUE(PumpUntil([&] { return View().Count() == 4; }));
    { std::ofstream(folder / "A.jpg", std::ios::app) << "x"; }
    OpenBackup();
    EXPECT_EQ(ctx->BackupStats[0].FileCount, 2);

    // The ledger outlives the controller.
    backup.reset();
    frame.reset();
    FreeCtxOrganizing();
    Open(4);
    OpenBackup();
    EXPECT_EQ(ctx->BackupStats[0].FileCount, 2);
}

TEST_F(OrganizingBackup, AFileChangedDuringTheBurnIsNotCountedAsBackedUp) {
    OpenBackup();
    backup->CDBurnButton->Click();
    ASSERT_EQ(log.Files.size(), 3u);
    { std::ofstream(folder / "C.jpg", std::ios::app) << "changed while writing"; }
    GetDiscRecorder()->OnWriteDone("Der Schreibvorgang wurde erfolgreich abgeschlossen.", 0);
    OpenBackup();
    EXPECT_EQ(ctx->BackupStats[0].FileCount, 1);
}

TEST_F(OrganizingBackup, ThePageCannotBeLeftWhileWritingAndAFailureEndsIdle) {
    OpenBackup();
    backup->BackupAllRadioButton->setChecked(true);
    backup->CloseMediumCheckBox->setChecked(true);
    backup->CDBurnButton->Click();
    EXPECT_TRUE(log.Finalize);
    EXPECT_EQ(ctx->BurnState, 2);
    EXPECT_EQ(backup->WndProc(WM_FrameCanLeave, 1, 0), 1);
    EXPECT_FALSE(backup->CloseButton->isEnabled());
    EXPECT_FALSE(backup->RecorderComboBox->isEnabled());
    EXPECT_FALSE(backup->BackupArchiveRadioButton->isEnabled());
    backup->CloseClick();  // refused
    EXPECT_EQ(ctx->BurnState, 2);

    GetDiscRecorder()->OnProgress(40, "Schreiben der CD ...");
    EXPECT_EQ(backup->CDProgressBar->Progress(), 40);
    EXPECT_EQ(backup->BurnStatusLabel->Caption(), "Schreiben der CD ...");
    const std::string failure = "Beim Scheiben ist ein Fehler aufgetreten.\r\nMedium write error";
    GetDiscRecorder()->OnWriteDone(failure, -3);
    EXPECT_EQ(ctx->BurnState, 0);
    EXPECT_EQ(backup->BurnStatusLabel->Caption(), failure);
    EXPECT_EQ(backup->WndProc(WM_FrameCanLeave, 1, 0), 0);
    EXPECT_TRUE(backup->CloseButton->isEnabled());
    // Nothing was recorded: every file still needs its backup.
    OpenBackup();
    EXPECT_EQ(ctx->BackupStats[0].FileCount, 3);
}

TEST_F(OrganizingBackup, EraseAsksFirstAndNoMediumDisablesWriting) {
    OpenBackup();
    answer = 7;  // No
    backup->ErasewMediumButton->Click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Kind, 3);
    EXPECT_EQ(log.Erases, 0);
    answer = 6;  // Yes
    backup->ErasewMediumButton->Click();
    EXPECT_EQ(log.Erases, 1);
    EXPECT_EQ(ctx->BurnState, 1);
    EXPECT_EQ(backup->WndProc(WM_FrameCanLeave, 1, 0), 1);
    log.Medium = false;
    GetDiscRecorder()->OnEraseDone("Die CD wurde gelöscht.", 0);
    EXPECT_EQ(ctx->BurnState, 0);
    EXPECT_EQ(backup->BurnStatusLabel->Caption(), "Die CD wurde gelöscht.");
    EXPECT_EQ(backup->MediumInfoLabel->Caption(), "Es ist kein Rohling eingelegt.");
    EXPECT_FALSE(backup->CDBurnButton->isEnabled());
    EXPECT_FALSE(backup->ErasewMediumButton->isEnabled());
}

TEST(OrganizingBackupWithoutWriter, TheProgramsRecorderHasNoDriveAndNoMedium) {
    SetDiscRecorderFactory({});
    FreeDiscRecorder();
    TDiscRecorder* recorder = GetDiscRecorder();
    EXPECT_EQ(recorder->GetDeviceCount(), 0);
    EXPECT_EQ(recorder->GetRecorderCount(), 0);
    bool erasable = true;
    std::string verdict;
    EXPECT_FALSE(recorder->CheckMedium(false, &verdict, erasable, 0, 1));
    EXPECT_FALSE(erasable);
    EXPECT_EQ(verdict, "Es ist kein Rohling eingelegt.");
    FreeDiscRecorder();
}

}  // namespace
}  // namespace organizing_test
