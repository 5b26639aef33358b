// The disc recorder on a fake burner: which drives it lists, how it judges the
// medium, and how a write or an erase ends.
#include "ordering/disc/DiscRecorder.h"
#include "tests/common/Waits.h"

#include "core/StringUtils.h"
#include "tests/common/TestSupport.h"
#include "tests/disc/FakeBurner.h"
#include "ui/XVImage.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using disctest::FakeBurner;
using platform::disc::CapWriteCDR;
using platform::disc::CapWriteCDRW;
using platform::disc::CapWriteDVD;

// Caption of the list entry for writing an image file. SelectRecorder takes the same text, so the
// tests use it both to check the list and to switch to ISO mode.
const std::string kIso = "Als ISO-Image speichern...";

// What the recorder told its client, in order of arrival. The pairs keep the argument order of the
// callbacks, so a status is text then code, while a progress step is percent then text. Tests that
// loop over cases empty it themselves.
struct Recorded {
    std::vector<std::pair<std::string, int>> Status;
    std::vector<std::pair<int, std::string>> Progress;
    std::vector<std::string> EraseProgress;
    std::vector<std::pair<std::string, int>> EraseDone;
};

// Each call of Make replaces both the burner and the recorder. A reference returned by an earlier
// call is dead after the next one, and so is the old value of fake.
class DiscRecorderTest : public ::testing::Test {
protected:
    // A recorder on a fake burner with these drives.
    TDiscRecorder& Make(std::vector<FakeBurner::Device> drives) {
        auto burner = std::make_unique<FakeBurner>();
        burner->Drives = std::move(drives);
        // The raw pointer has to be taken before the move below, since burner is empty afterwards.
        // The object itself stays at the same address.
        fake = burner.get();
        recorder = std::make_unique<TDiscRecorder>(std::move(burner));
        recorder->OnStatus = [this](const std::string& text, int code) { seen.Status.push_back({text, code}); };
        recorder->OnProgress = [this](int percent, const std::string& text) {
            seen.Progress.push_back({percent, text});
        };
        recorder->OnEraseProgress = [this](const std::string& text) { seen.EraseProgress.push_back(text); };
        recorder->OnEraseDone = [this](const std::string& text, int code) { seen.EraseDone.push_back({text, code}); };
        return *recorder;
    }
    // The two handlers are installed through free functions and so outlive the fixture. The tests'
    // lambdas capture locals by reference, and leaving them installed would let a later test call
    // into a dead stack frame.
    void TearDown() override {
        SetISOSaveDialogHandler({});
        SetDiscMessageHandler({});
    }
    // Only the size matters to the layout, which counts in blocks of 2048 bytes; the content is
    // filler.
    std::string File(const std::string& name, size_t size) {
        const auto path = testsupport::TempFolder() / name;
        testsupport::WriteFile(path, std::string(size, 'x'));
        return path.string();
    }

    // Not owned: the burner belongs to the recorder, and this pointer serves to set its state and
    // read its counters.
    FakeBurner* fake = nullptr;
    std::unique_ptr<TDiscRecorder> recorder;
    Recorded seen;
};

TEST_F(DiscRecorderTest, OnlyWritersAreListedAndWithoutOneTheISOEntryStandsAlone) {
    // Capabilities of 0 mean that the drive cannot write, so it is left out. The single entry
    // counted by GetRecorderCount is the ISO entry, which GetDeviceCount does not include.
    TDiscRecorder& none = Make({{"ROM drive", 0}});
    EXPECT_EQ(none.GetRecorderCount(), 1);
    EXPECT_EQ(none.GetRecorderName(0), kIso);
    EXPECT_EQ(none.GetDeviceCount(), 0);
    EXPECT_TRUE(none.ISOMode());
    // Starts as true so that the check below proves CheckMedium sets it, rather than leaving it
    // alone.
    bool erasable = true;
    TXVLabel label;
    EXPECT_TRUE(none.CheckMedium(false, &label, 0, 0, erasable));
    EXPECT_EQ(label.Caption(), "Der Auftrag wird als ISO-Image gespeichert.");
    EXPECT_FALSE(erasable);

    // This destroys the first recorder, so none must not be used from here on.
    TDiscRecorder& some = Make({{"ROM drive", 0}, {"CD writer", CapWriteCDR}, {"DVD writer", CapWriteDVD}});
    EXPECT_EQ(some.GetDeviceCount(), 2);
    EXPECT_EQ(some.GetRecorderCount(), 2);
    EXPECT_EQ(some.GetRecorderName(0), "CD writer");
    EXPECT_EQ(some.GetRecorderName(1), "DVD writer");
    // With writers present the ISO entry appears only on request, and it goes behind the drives:
    // two writers take 0 and 1, the entry takes 2.
    some.OfferISOEntry = true;
    EXPECT_EQ(some.GetRecorderCount(), 3);
    EXPECT_EQ(some.GetRecorderName(2), kIso);
    some.SelectRecorder(kIso);
    EXPECT_TRUE(some.ISOMode());
    some.SelectRecorder("DVD writer");
    EXPECT_FALSE(some.ISOMode());
    // A drive is handed on to the burner under the name shown in the list.
    EXPECT_EQ(fake->Selected, "DVD writer");
}

TEST_F(DiscRecorderTest, TheMediumIsJudgedByTheFirstRuleThatApplies) {
    // The free space is shown with the user's decimal separator, so the expected text is built
    // with it instead of a fixed comma or point.
    const std::string sep(1, UserDecimalSeparator());
    struct Case {
        const char* Name;
        platform::disc::TMedium Medium;
        uint8_t Multisession;
        bool DVDAllowed;
        int Mode;
        int64_t NeededKB;
        bool Interactive;
        bool AnswerYes;
        bool Result;
        std::string Text;
        int Asked;  // message boxes shown
    };
    // The fourth value of a medium is its free space in blocks of 2048 bytes: 358400 blocks are
    // 716800 KB, shown as 700.0 MB. In mode 0 the layout itself is compared, so the 50 blocks of
    // the test file do not fit into 10. Existing data only brings a question when the check is
    // interactive; otherwise the warning text is set and the medium accepted. With multisession
    // mode 0 the same medium gets neither warning nor question.
    const std::vector<Case> cases = {
        {"no medium", {-1, 0, false, 0, ""}, 1, true, 0, 0, true, true, false, "Es ist kein Rohling eingelegt.", 1},
        {"closed", {2, 1, false, 0, "CD-R"}, 1, true, 0, 0, false, true, false,
         "Das aktuelle Medium ist abgeschlossen. Es kann daher nicht beschrieben werden.", 0},
        {"no room for the layout (mode 0)", {0, 0, false, 10, "CD-R"}, 1, true, 0, 0, false, true, false,
         "Auf dem eingelegten Medium ist nicht genügend Platz zum Speichern Ihrer Bilder vorhanden.", 0},
        {"no room for the needed kilobytes (mode 1)", {0, 0, false, 100, "CD-R"}, 1, true, 1, 150, false, true,
         false, "Auf dem eingelegten Medium ist nicht genügend Platz zum Speichern Ihrer Bilder vorhanden.", 0},
        {"data, append (mode 1)", {1, 1, true, 300000, "CD-RW"}, 1, true, 0, 0, false, false, true,
         "WARNUNG: Auf dem aktuellen Medium befinden sich bereits Daten. ", 0},
        {"data, overwrite (mode 2), not asked", {1, 2, true, 300000, "CD-RW"}, 2, true, 0, 0, false, false, true,
         "WARNUNG: Auf dem aktuellen Medium befinden sich bereits Daten. Beim Schreiben werden diese gelöscht.", 0},
        {"data, overwrite, answered No", {1, 2, true, 300000, "CD-RW"}, 2, true, 0, 0, true, false, false,
         "WARNUNG: Auf dem aktuellen Medium befinden sich bereits Daten. Beim Schreiben werden diese gelöscht.", 1},
        {"data, answered Yes", {1, 1, true, 300000, "CD-RW"}, 1, true, 0, 0, true, true, true,
         "WARNUNG: Auf dem aktuellen Medium befinden sich bereits Daten. ", 1},
        {"data without warning (backup mode 0)", {1, 1, true, 300000, "CD-RW"}, 0, true, 0, 0, true, false, true,
         "Der eingelegte Rohling kann verwendet werden.", 0},
        {"DVD not allowed", {0, 0, false, 2000000, "DVD+R"}, 1, false, 0, 0, false, true, false,
         "Das Brennen einer DVD wird nicht unterstützt.", 0},
        {"usable (mode 0)", {0, 0, false, 300000, "CD-R"}, 1, true, 0, 0, true, true, true,
         "Der eingelegte Rohling kann verwendet werden.", 0},
        {"usable with the free space (mode 1)", {0, 0, false, 358400, "CD-R"}, 1, true, 1, 1000, false, true, true,
         "Der eingelegte Rohling kann verwendet werden (700" + sep + "0 MB frei).", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TDiscRecorder& r = Make({{"CD writer", CapWriteCDRW}});
        // 102400 bytes make 50 blocks of data, which is too much only for the row with 10 free
        // blocks in mode 0.
        r.AddFile(File("a.jpg", 100 * 1024), "/a.jpg");
        r.MultisessionMode = c.Multisession;
        r.DVDAllowed = c.DVDAllowed;
        // The burner hands out this field when asked, so it must be set before CheckMedium but may
        // follow the making of the recorder.
        fake->MediumNow = c.Medium;
        int asked = 0;
        // Replaces the handler of the previous round, whose captured counter no longer exists. The
        // return value is the answer to the question; for a mere notice such as the missing medium
        // the box is just counted.
        SetDiscMessageHandler([&](const std::string&, bool) {
            ++asked;
            return c.AnswerYes;
        });
        TXVLabel label;
        bool erasable = false;
        EXPECT_EQ(r.CheckMedium(c.Interactive, &label, c.Mode, c.NeededKB, erasable), c.Result);
        EXPECT_EQ(label.Caption(), c.Text);
        EXPECT_EQ(asked, c.Asked);
        // The flag is filled in even when the medium is refused: the row answered with No returns
        // false and still reports an erasable disc.
        EXPECT_EQ(erasable, c.Medium.Erasable);
    }
}

TEST_F(DiscRecorderTest, ACancelledISODialogStartsNothing) {
    // Without any drive the recorder is in ISO mode, so WriteDisc has to ask for a file first.
    TDiscRecorder& r = Make({});
    TISOSaveDialog asked;
    SetISOSaveDialogHandler([&](const TISOSaveDialog& dialog) {
        asked = dialog;
        // An empty path is how the dialog reports that the user cancelled.
        return std::string();
    });
    r.AddFile(File("a.jpg", 10), "\\Order\\a.jpg");
    r.WriteDisc(false, true, "Photo Order");
    EXPECT_EQ(asked.Title, "Speicherpfad für ISO-Image-Datei");
    EXPECT_EQ(asked.Filter, "ISO-Datei (*.iso)|*.iso");
    EXPECT_EQ(asked.FileName, "Fotos");
    EXPECT_EQ(asked.DefaultExt, "iso");
    ASSERT_EQ(seen.Status.size(), 1u);
    EXPECT_EQ(seen.Status[0], std::make_pair(std::string("Der Vorgang wurde vom Benutzer abgebrochen."), -1));
    // The cancellation comes before the layout is prepared, so there is nothing to take back in
    // the burner.
    EXPECT_EQ(fake->Prepared, 0);
    EXPECT_FALSE(r.Writing());
}

TEST_F(DiscRecorderTest, AWriteEndsWithTheTextAndCodeOfItsOutcome) {
    struct Case {
        const char* Name;
        bool Iso;
        std::string Error;
        std::string Text;
        int Code;
    };
    // Known burner errors become a text and code of their own, and two of them share the code -5.
    // An unknown error keeps its raw text behind a general sentence and gets -3.
    const std::vector<Case> cases = {
        {"disc written", false, "", "Der Schreibvorgang wurde erfolgreich abgeschlossen.", 0},
        {"image written", true, "", "Das Schreiben der ISO-Datei wurde erfolgreich abgeschlossen.", 0},
        {"no medium", false, platform::disc::ErrorMediumNotPresent, "Es ist kein Rohling eingelegt.", -4},
        {"closed", false, platform::disc::ErrorCommandSequence,
         "Das aktuelle Medium ist abgeschlossen. Es kann daher nicht beschrieben werden.", -5},
        {"incompatible", false, platform::disc::ErrorIncompatibleMedium,
         "Das aktuelle Medium ist abgeschlossen. Es kann daher nicht beschrieben werden.", -5},
        {"anything else", false, "WRITER ERROR [BUFFER UNDERRUN]",
         "Beim Schreiben ist ein Fehler aufgetreten.\r\nWRITER ERROR [BUFFER UNDERRUN]", -3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The fixture lives through the whole loop, so results of the previous case would
        // otherwise be counted again below.
        seen = {};
        TDiscRecorder& r = c.Iso ? Make({}) : Make({{"CD writer", CapWriteCDR}});
        SetISOSaveDialogHandler([](const TISOSaveDialog&) { return std::string("/tmp/never.iso"); });
        fake->MediumNow = {0, 0, false, 1000, "CD-R"};
        r.AddFile(File("a.jpg", 2048 * 10), "/O/a.jpg");
        // A fixed size replaces the estimate: 100 blocks fit into the 1000 free ones, so each disc
        // case gets as far as the start.
        fake->PrepareBlocks = 100;
        r.WriteDisc(false, true, "Photo Order");
        ASSERT_EQ(fake->Started, 1);
        EXPECT_EQ(fake->LastJob.VolumeId, "Photo Order");
        EXPECT_EQ(fake->LastJob.ImageFile, c.Iso ? "/tmp/never.iso" : "");
        // Half of the 100 blocks are written at this point. The progress must nevertheless read
        // 100 from the lead-in and lead-out on, and not fall back to 50.
        fake->Bytes = 2048 * 50;
        // Drops what WriteDisc reported at the start, leaving just the two steps caused by the
        // next two calls.
        seen.Progress.clear();
        fake->OnLeadInOut();
        fake->FinishWrite(c.Error);
        ASSERT_EQ(seen.Status.size(), 1u);
        EXPECT_EQ(seen.Status[0].first, c.Text);
        EXPECT_EQ(seen.Status[0].second, c.Code);
        ASSERT_EQ(seen.Progress.size(), 2u);
        EXPECT_EQ(seen.Progress[0], std::make_pair(100, std::string("Lead In and Out Daten werden geschrieben")));
        EXPECT_EQ(seen.Progress[1], std::make_pair(100, std::string()));
        // The second argument of WriteDisc asks for the ejection. It is honoured after a failed
        // write too, but an image file has no disc to eject.
        EXPECT_EQ(fake->Ejected, c.Iso ? 0 : 1);
        EXPECT_FALSE(r.Writing());
    }
}

// An image file that cannot be written is told by its cause in the program's words, never
// in the writer's English.
TEST_F(DiscRecorderTest, AnISOFileThatCannotBeWrittenIsToldByItsCause) {
    // Only this folder is created. Its subfolder in the first case stays absent, which is the
    // cause that case expects.
    const fs::path folder = testsupport::TempFolder() / "Bestellungen";
    fs::create_directories(folder);
    struct Case {
        const char* Name;
        std::string Image;
        int64_t Blocks;
        std::string Cause;
    };
    // 2^40 blocks of 2048 bytes are 2^51 bytes, far more than a usual drive has free. The text for
    // that case stops before the size, as the rest of the message holds figures.
    const std::vector<Case> cases = {
        {"no folder", (folder / "fehlt" / "Fotos.iso").string(), 100,
         "Den Ordner \"" + (folder / "fehlt").string() + "\" gibt es nicht."},
        {"no room", (folder / "Fotos.iso").string(), int64_t(1) << 40,
         "Auf dem Laufwerk des Ordners \"" + folder.string() + "\" ist nicht genug Platz frei: die ISO-Datei braucht "},
        {"anything else", (folder / "Fotos.iso").string(), 100,
         "Die ISO-Datei \"" + (folder / "Fotos.iso").string() + "\" konnte nicht geschrieben werden."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        seen = {};
        TDiscRecorder& r = Make({});
        SetISOSaveDialogHandler([&](const TISOSaveDialog&) { return c.Image; });
        r.AddFile(File("a.jpg", 2048 * 10), "/O/a.jpg");
        fake->PrepareBlocks = c.Blocks;
        r.WriteDisc(false, true, "Photo Order");
        // Even the oversized image is started: the lack of room is not a reason to refuse here,
        // but is told once the write has failed.
        ASSERT_EQ(fake->Started, 1);
        // All three cases get the same kind of writer error. The differing causes can therefore
        // not come from its wording, but from the path and the size of the image.
        fake->FinishWrite("WRITER ERROR [CANNOT CREATE " + c.Image + ": No such file or directory]");
        ASSERT_EQ(seen.Status.size(), 1u);
        EXPECT_EQ(seen.Status[0].second, -3);
        const std::string& text = seen.Status[0].first;
        // rfind with position 0 matches at the very beginning or not at all, so this compares a
        // prefix and allows the figures that may follow.
        EXPECT_EQ(text.rfind("Beim Schreiben ist ein Fehler aufgetreten.\r\n" + c.Cause, 0), 0u) << text;
        EXPECT_EQ(text.find("WRITER ERROR"), std::string::npos) << text;
    }
}

TEST_F(DiscRecorderTest, ProgressCountsBlocksOfTheSession) {
    TDiscRecorder& r = Make({{"CD writer", CapWriteCDR}});
    fake->MediumNow = {0, 0, false, 1000, "CD-R"};
    // The size is given directly, so the job needs no files.
    fake->PrepareBlocks = 200;
    r.WriteDisc(true, false, "Photo Order");
    // The first step comes from WriteDisc itself, before any byte is written and before the event
    // loop runs.
    ASSERT_EQ(seen.Progress.size(), 1u);
    EXPECT_EQ(seen.Progress[0], std::make_pair(0, std::string("Schreiben der CD ...")));
    EXPECT_TRUE(fake->LastJob.Finalize);
    fake->Bytes = 2048 * 101;  // 50.5 % rounds to even
    // The fake never announces its bytes; the recorder has to ask for them while events are
    // processed. The time limit keeps a recorder that never asks from hanging the test.
    const auto until = std::chrono::steady_clock::now() + testsupport::WaitBound(std::chrono::seconds(5));
    while (seen.Progress.size() < 2 && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_GE(seen.Progress.size(), 2u);
    // 101 of 200 blocks are 50.5 %, which gives 50; rounding halves up would give 51.
    EXPECT_EQ(seen.Progress[1].first, 50);
    fake->FinishWrite("");
    EXPECT_EQ(fake->Ejected, 0);
}

TEST_F(DiscRecorderTest, FreeSpaceIsComparedExactlyInBlocks) {
    // 5000 blocks on 5000 free ones must be written, 5001 must not: a disc may be filled to its
    // last block.
    for (int64_t extra : {0, 1}) {
        SCOPED_TRACE(extra);
        seen = {};
        TDiscRecorder& r = Make({{"CD writer", CapWriteCDR}});
        fake->MediumNow = {0, 0, false, 5000, "CD-R"};
        fake->PrepareBlocks = 5000 + extra;
        r.WriteDisc(false, true, "Photo Order");
        if (extra == 0) {
            EXPECT_EQ(fake->Started, 1);
            EXPECT_TRUE(seen.Status.empty());
            // Ends the write so that the next Make does not replace a recorder that is still
            // writing.
            fake->FinishWrite("");
        } else {
            EXPECT_EQ(fake->Started, 0);
            // The size is known only after PrepareWrite, so a layout that turns out too large has
            // to be cancelled in the burner.
            EXPECT_EQ(fake->Cancelled, 1);
            ASSERT_EQ(seen.Status.size(), 1u);
            EXPECT_EQ(seen.Status[0].second, -2);
            EXPECT_EQ(seen.Status[0].first,
                      "Auf dem eingelegten Medium ist nicht genügend Platz zum Speichern Ihrer Bilder vorhanden.");
        }
    }
}

TEST_F(DiscRecorderTest, ALayoutThatCannotBeMadeEndsTheWriteAtOnce) {
    TDiscRecorder& r = Make({{"CD writer", CapWriteCDR}});
    fake->MediumNow = {0, 0, false, 5000, "CD-R"};
    // Makes PrepareWrite fail. The error goes through the same translation as one at the end of a
    // write, hence the code -4 here as well.
    fake->PrepareError = platform::disc::ErrorMediumNotPresent;
    r.WriteDisc(false, false, "Photo Order");
    EXPECT_EQ(fake->Started, 0);
    ASSERT_EQ(seen.Status.size(), 1u);
    EXPECT_EQ(seen.Status[0], std::make_pair(std::string("Es ist kein Rohling eingelegt."), -4));
}

TEST_F(DiscRecorderTest, TheLayoutKeepsDiscNamesAndImportsOnlyOutsideOverwriteMode) {
    TDiscRecorder& r = Make({{"CD writer", CapWriteCDR}});
    fake->MediumNow = {1, 1, false, 5000, "CD-R"};
    const std::string local = File("local.txt", 5);
    // Paths may come in with backslashes; the job must hold them with slashes, while the local
    // path stays untouched.
    r.AddFile(local, "\\Kunde_1\\00000000.txt");
    r.ImportLastSession();
    r.WriteDisc(false, false, "Photo Order");
    // Stops the test here if the list is empty, since the lines below index into it.
    ASSERT_EQ(fake->LastJob.Files.size(), 1u);
    EXPECT_EQ(fake->LastJob.Files[0].LocalFile, local);
    EXPECT_EQ(fake->LastJob.Files[0].DiscPath, "/Kunde_1/00000000.txt");
    EXPECT_TRUE(fake->LastJob.ImportLastSession);
    fake->FinishWrite("");

    TDiscRecorder& overwrite = Make({{"CD writer", CapWriteCDR}});
    fake->MediumNow = {1, 1, false, 5000, "CD-R"};
    // In mode 2 the old content is to be replaced, so the import is left out of the job although
    // it is requested next.
    overwrite.MultisessionMode = 2;
    overwrite.ImportLastSession();
    overwrite.WriteDisc(true, false, "Photo Order");
    EXPECT_FALSE(fake->LastJob.ImportLastSession);
    fake->FinishWrite("");
    overwrite.ImportLastSession();
    overwrite.ClearFiles();
    EXPECT_TRUE(overwrite.Layout().empty());
}

TEST_F(DiscRecorderTest, ErasingReportsItsProgressAndItsEnd) {
    TDiscRecorder& r = Make({{"CD writer", CapWriteCDRW}});
    r.EraseDisc();
    EXPECT_EQ(fake->Erased, 1);
    ASSERT_FALSE(seen.EraseProgress.empty());
    EXPECT_EQ(seen.EraseProgress[0], "Die CD wird gelöscht ...\r\nFortschritt: 0 %");
    // The new value is not announced either, so the loop below processes events until the recorder
    // has read it.
    fake->Percent = 42;
    const auto until = std::chrono::steady_clock::now() + testsupport::WaitBound(std::chrono::seconds(5));
    while (seen.EraseProgress.back().find("42") == std::string::npos && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(seen.EraseProgress.back(), "Die CD wird gelöscht ...\r\nFortschritt: 42 %");
    // The argument tells whether the erase failed: false gives code 0, true gives code 6.
    // StartErase of the fake only counts, so both endings can be sent after one erase.
    fake->OnEraseFinished(false);
    fake->OnEraseFinished(true);
    ASSERT_EQ(seen.EraseDone.size(), 2u);
    EXPECT_EQ(seen.EraseDone[0], std::make_pair(std::string("Die CD wurde erfolgreich gelöscht."), 0));
    EXPECT_EQ(seen.EraseDone[1], std::make_pair(std::string("Beim Löschen der CD ist ein Fehler aufgetreten."), 6));
}

TEST_F(DiscRecorderTest, AMediaEventReachesTheDeviceChangeClient) {
    TDiscRecorder& r = Make({{"CD writer", CapWriteCDR}});
    int changes = 0;
    // The client receives the recorder itself, checked by address, not a copy.
    r.OnDeviceChange = [&](TDiscRecorder& who) {
        EXPECT_EQ(&who, &r);
        ++changes;
    };
    r.DeviceChanged();
    EXPECT_EQ(changes, 1);
    r.OnDeviceChange = nullptr;
    r.DeviceChanged();  // no client: nothing
    EXPECT_EQ(changes, 1);
}

TEST(MediaMonitorTest, OpticalDrivesArrivingLeavingOrChangingMediaAreReported) {
    struct Case {
        const char* Action;
        const char* Name;
        bool MediaChange;
        bool Reported;
    };
    // Arrival and removal count without a media change, whereas a change event counts only with
    // one. Names such as sda or sdb1 are ignored whatever happens to them, and so is an action
    // like bind.
    const Case cases[] = {
        {"add", "sr0", false, true},     {"remove", "sr1", false, true}, {"change", "sr0", true, true},
        {"change", "sr0", false, false}, {"add", "sda", false, false},   {"change", "sdb1", true, false},
        {"bind", "sr0", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Action) + " " + c.Name);
        int calls = 0;
        // A monitor and a counter of its own for each case keep the events from adding up.
        platform::disc::TMediaMonitor monitor([&] { ++calls; });
        monitor.HandleEvent(c.Action, c.Name, c.MediaChange);
        EXPECT_EQ(calls, c.Reported ? 1 : 0);
    }
}

}  // namespace
