// The disc backup of the organising screen against the program's recorder on a
// burner the test drives: the three modes with their counts, the backup ledger
// that stands in for the archive flag, the disc paths, the burn states and
// leaving the page.
#include "tests/disc/FakeBurner.h"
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

// An empty, erasable CD-RW with 700 MB free.
platform::disc::TMedium BlankDisc() {
    platform::disc::TMedium medium;
    medium.Status = 0;
    medium.Erasable = true;
    // Counted in blocks of 2048 bytes: 700 MB gives 358400 blocks, which the page turns back into
    // "700.0 MB frei".
    medium.FreeBlocks = 700 * 1024 * 1024 / 2048;
    medium.Type = "CD-RW";
    return medium;
}

// Fixture that puts a fake burner behind the program's recorder. A test changes what the burner
// reports in one of two ways: through medium and prepareBlocks before a recorder is made, or
// through burner afterwards.
class OrganizingBackup : public OrganizingTest {
protected:
    void SetUp() override {
        OrganizingTest::SetUp();
        // Runs each time a recorder needs a burner and copies medium and prepareBlocks at that
        // moment. A test that changes them later must call FreeDiscRecorder() before OpenBackup(),
        // or the old burner keeps its old values.
        SetDiscBurnerFactory([this] {
            auto made = std::make_unique<disctest::FakeBurner>();
            made->Drives = {{"Brenner 1", platform::disc::CapWriteCDRW}};
            made->MediumNow = medium;
            made->PrepareBlocks = prepareBlocks;
            // Taken before the move below, which hands the ownership over and leaves made empty.
            burner = made.get();
            return std::unique_ptr<platform::disc::TBurner>(std::move(made));
        });
        // A recorder that already exists would keep its own burner, so it is dropped once the
        // factory is in place.
        FreeDiscRecorder();
        Photo(folder / "A.jpg", QColor(60, 110, 180), {});
        Photo(folder / "B.jpg", QColor(40, 140, 60), {});
        Photo(folder / "C.jpg", QColor(170, 60, 50), {});
        Open(3);
        // The backup folder's name carries date and minute. With a running clock, the name
        // computed for the comparison could differ from the one written to the disc.
        ctx->Hooks.Now = [] { return std::time_t(1797374400); };  // a fixed moment
        ctx->Hooks.CheckDiscRecorder = [](bool) { return true; };
        // Only notes the page number. No page opens through it, so the tests build the backup page
        // themselves in OpenBackup().
        ctx->Hooks.Navigate = [this](int32_t page, const std::string&) { pages.push_back(page); };
    }
    void TearDown() override {
        // The page goes before the recorder it works with. The factory is cleared as well because
        // its lambda holds this fixture's address.
        backup.reset();
        FreeDiscRecorder();
        SetDiscBurnerFactory({});
        OrganizingTest::TearDown();
    }
    void OpenBackup() {
        // Destroys the old page first; the assignment alone would build the new one while the old
        // one still exists.
        backup.reset();
        backup = std::make_unique<TFrameCDBackup>();
        ASSERT_NE(burner, nullptr);
    }
    std::string Caption(QRadioButton* radio) const { return radio->text().toStdString(); }
    std::string ExpectedFolder() const { return "/" + ctx->BackupFolderName() + "/"; }
    std::vector<std::string> DiscPaths() const {
        std::vector<std::string> paths;
        for (const auto& file : burner->LastJob.Files)
            paths.push_back(file.DiscPath);
        // Sorted so that the comparison does not depend on the order of the files in the job.
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    // Writes in the chosen mode and lets the burner end the write.
    void WriteAndFinish(const std::string& error) {
        backup->CDBurnButton->Click();
        // BurnState as these tests see it: 0 idle, 1 erasing, 2 writing, 3 written successfully.
        ASSERT_EQ(ctx->BurnState, 2);
        // Started counts over the burner's life, so this helper fits only the first write of a
        // recorder.
        ASSERT_EQ(burner->Started, 1);
        // An empty text ends the write as a success, any other text as a failure.
        burner->FinishWrite(error);
    }

    // What the next recorder's burner starts with.
    platform::disc::TMedium medium = BlankDisc();
    // The size of the prepared job in blocks. It is the base of the progress and is held against
    // the medium's free blocks before writing starts.
    int64_t prepareBlocks = 100;
    // Not owned: it dies with the recorder and is set again when the factory makes the next
    // burner.
    disctest::FakeBurner* burner = nullptr;  // the current recorder's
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
    // BackupStats is indexed by mode: 0 the files not yet backed up, 1 all files shown, 2 the
    // selected ones.
    EXPECT_EQ(ctx->BackupStats[2].FileCount, 1);
    EXPECT_EQ(ctx->BackupStats[2].Bytes, int64_t(fs::file_size(folder / "B.jpg")));
    EXPECT_EQ(backup->RecorderComboBox->currentText().toStdString(), "Brenner 1");
    EXPECT_EQ(burner->Selected, "Brenner 1");
    EXPECT_EQ(backup->MediumInfoLabel->Caption(), "Der eingelegte Rohling kann verwendet werden (700.0 MB frei).");
    EXPECT_TRUE(backup->CDBurnButton->isEnabled());
    EXPECT_TRUE(backup->ErasewMediumButton->isEnabled());
    EXPECT_EQ(GetDiscRecorder()->MultisessionMode, 0);
    EXPECT_FALSE(GetDiscRecorder()->OfferISOEntry);
    EXPECT_TRUE(GetDiscRecorder()->DVDAllowed);

    // Without a selection the selected mode counts nothing.
    View().ClearSelection();
    OpenBackup();
    EXPECT_EQ(Caption(backup->BackupSelectedRadioButton), "Nur die markierten Dateien (0 Dateien - 0.0 MB)");
}

TEST_F(OrganizingBackup, TheArchiveModeWritesNewFilesUnderTheBackupFolderAndThenLeavesThemOut) {
    OpenBackup();
    ASSERT_EQ(ctx->BackupStats[0].FileCount, 3);
    // No radio button is touched, so this also shows that a fresh page starts in the archive mode.
    WriteAndFinish("");
    EXPECT_TRUE(burner->LastJob.ImportLastSession);
    EXPECT_EQ(burner->LastJob.VolumeId, "Backup Bilder");
    EXPECT_EQ(burner->Ejected, 1);
    EXPECT_FALSE(burner->LastJob.Finalize);
    EXPECT_EQ(ExpectedFolder(), "/Backup " +
                                    [] {
                                        // Must be the same moment as in the Now hook. Formatting
                                        // it as local time keeps the expectation valid in any time
                                        // zone.
                                        std::time_t t = 1797374400;
                                        std::tm local{};
                                        localtime_r(&t, &local);
                                        char s[32];
                                        std::strftime(s, sizeof s, "%Y-%m-%d %H-%M", &local);
                                        return std::string(s);
                                    }() + "/");
    EXPECT_EQ(DiscPaths(), (Lines{ExpectedFolder() + "A.jpg", ExpectedFolder() + "B.jpg", ExpectedFolder() + "C.jpg"}));
    EXPECT_EQ(ctx->BurnState, 3);
    EXPECT_EQ(backup->CloseButton->Caption(), "Schließen");
    EXPECT_EQ(backup->BurnStatusLabel->Caption(), "Der Schreibvorgang wurde erfolgreich abgeschlossen.");

    // The next visit counts nothing new; a new and a changed file come back.
    OpenBackup();
    EXPECT_EQ(ctx->BackupStats[0].FileCount, 0);
    // The mode for all files ignores the ledger and still counts the three.
    EXPECT_EQ(ctx->BackupStats[1].FileCount, 3);
    Photo(folder / "D.jpg", QColor(10, 10, 10), {});
    // The new file counts only once the screen has listed it: three photos and D make 4.
    ASSERT_TRUE(PumpUntil([&] { return View().Count() == 4; }));
    { std::ofstream(folder / "A.jpg", std::ios::app) << "x"; }
    OpenBackup();
    // D is new and A has grown by one byte, while B and C stay backed up: 2.
    EXPECT_EQ(ctx->BackupStats[0].FileCount, 2);

    // The ledger outlives the controller.
    backup.reset();
    frame.reset();
    // Frees the controller after the page and the frame, so that Open(4) starts with a new one and
    // the count below can only come from stored data.
    FreeCtxOrganizing();
    Open(4);
    OpenBackup();
    EXPECT_EQ(ctx->BackupStats[0].FileCount, 2);
}

TEST_F(OrganizingBackup, AFileChangedDuringTheBurnIsNotCountedAsBackedUp) {
    OpenBackup();
    // Clicked directly instead of through WriteAndFinish(), because the file has to change between
    // the start and the end of the write.
    backup->CDBurnButton->Click();
    ASSERT_EQ(burner->LastJob.Files.size(), 3u);
    { std::ofstream(folder / "C.jpg", std::ios::app) << "changed while writing"; }
    burner->FinishWrite("");
    EXPECT_EQ(ctx->BurnState, 3);
    OpenBackup();
    // The burn as a whole succeeded, yet only A and B count as backed up; C remains.
    EXPECT_EQ(ctx->BackupStats[0].FileCount, 1);
}

TEST_F(OrganizingBackup, ThePageCannotBeLeftWhileWritingAndAFailureEndsIdle) {
    OpenBackup();
    backup->BackupAllRadioButton->setChecked(true);
    backup->CloseMediumCheckBox->setChecked(true);
    backup->CDBurnButton->Click();
    EXPECT_TRUE(burner->LastJob.Finalize);
    EXPECT_EQ(burner->LastJob.Files.size(), 3u);
    EXPECT_EQ(ctx->BurnState, 2);
    // The answer 1 refuses to leave the page, 0 allows it.
    EXPECT_EQ(backup->WndProc(WM_FrameCanLeave, 1, 0), 1);
    EXPECT_FALSE(backup->CloseButton->isEnabled());
    EXPECT_FALSE(backup->RecorderComboBox->isEnabled());
    EXPECT_FALSE(backup->BackupArchiveRadioButton->isEnabled());
    // Calls the handler itself, since the disabled button would not pass a click on.
    backup->CloseClick();  // refused
    EXPECT_EQ(ctx->BurnState, 2);

    burner->Bytes = 40 * 2048;  // 40 of the job's 100 blocks
    // The bar follows while events are processed: 40 * 2048 of 100 * 2048 bytes is 40 percent.
    ASSERT_TRUE(PumpUntil([&] { return backup->CDProgressBar->Progress() == 40; }));
    EXPECT_EQ(backup->BurnStatusLabel->Caption(), "Schreiben der CD ...");
    // The page's own sentence comes first, then the burner's text on a new line.
    const std::string failure = "Beim Schreiben ist ein Fehler aufgetreten.\r\nMedium write error";
    burner->FinishWrite("Medium write error");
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
    // Set before the click, because the question is answered while the click is still being
    // handled.
    answer = 7;  // No
    backup->ErasewMediumButton->Click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Kind, 3);
    EXPECT_EQ(burner->Erased, 0);
    answer = 6;  // Yes
    backup->ErasewMediumButton->Click();
    EXPECT_EQ(burner->Erased, 1);
    EXPECT_EQ(ctx->BurnState, 1);
    EXPECT_EQ(backup->WndProc(WM_FrameCanLeave, 1, 0), 1);
    // Swapped before the erase ends, which shows that the page looks at the medium again
    // afterwards instead of keeping the earlier state.
    burner->MediumNow = platform::disc::TMedium{};  // taken out while erasing
    // Here false stands for an erase without failure, as the status text below confirms.
    burner->OnEraseFinished(false);
    EXPECT_EQ(ctx->BurnState, 0);
    EXPECT_EQ(backup->BurnStatusLabel->Caption(), "Die CD wurde erfolgreich gelöscht.");
    EXPECT_EQ(backup->MediumInfoLabel->Caption(), "Es ist kein Rohling eingelegt.");
    EXPECT_FALSE(backup->CDBurnButton->isEnabled());
    EXPECT_FALSE(backup->ErasewMediumButton->isEnabled());
}

TEST_F(OrganizingBackup, AClosedDiscCannotBeWrittenAndAFullOneIsRefusedBeforeWriting) {
    medium.Status = 2;
    FreeDiscRecorder();
    OpenBackup();
    EXPECT_EQ(backup->MediumInfoLabel->Caption(),
              "Das aktuelle Medium ist abgeschlossen. Es kann daher nicht beschrieben werden.");
    EXPECT_FALSE(backup->CDBurnButton->isEnabled());

    medium = BlankDisc();
    // One block too many, 358401 against 358400. The button stays enabled because the excess shows
    // only when the job is prepared, so the click cancels the job and never starts the write.
    prepareBlocks = medium.FreeBlocks + 1;  // the real layout is larger than the estimate
    FreeDiscRecorder();
    OpenBackup();
    ASSERT_TRUE(backup->CDBurnButton->isEnabled());
    backup->CDBurnButton->Click();
    EXPECT_EQ(burner->Started, 0);
    EXPECT_EQ(burner->Cancelled, 1);
    EXPECT_EQ(ctx->BurnState, 0);
    EXPECT_EQ(backup->BurnStatusLabel->Caption(),
              "Auf dem eingelegten Medium ist nicht genügend Platz zum Speichern Ihrer Bilder vorhanden.");
    OpenBackup();
    // A refused write leaves no entry in the ledger, so all three files still count.
    EXPECT_EQ(ctx->BackupStats[0].FileCount, 3);
}

}  // namespace
}  // namespace organizing_test
