// What the user sees of file operations: the conflict question, the delete
// confirmations, the progress dialog during a longer copy, its cancel, and
// the report of failed items.
#include "app/windows/FileOperationUI.h"
#include "tests/common/EventWaits.h"
#include "app/windows/MessageBox.h"
#include "core/FileOperations.h"
#include "core/FileUtils.h"
#include "core/PIDLTools.h"
#include "pictures/ProgressDialog.h"
#include "platform/messages/Messages.h"
#include "platform/shell/Trash.h"
#include "ui/XVResource.h"
#include "ui/XVStdCtrls.h"

#include "tests/ui/UiWidgetSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <thread>

namespace fs = std::filesystem;
namespace shell = platform::shell;
using namespace std::chrono_literals;
using testsupport::ReadFile;
using testsupport::SandboxFolder;
using testsupport::WriteFile;

namespace {

// The application's observer, holding the work back at its first report until
// the main thread has seen the progress dialog, so a fast disk cannot finish
// before the dialog is looked at.
class TGatedUI : public TFileOperationUI {
public:
    using TFileOperationUI::TFileOperationUI;
    // The base class runs first, as it may create the dialog that the loop waits for. Without a
    // dialog there is no waiting. Seen stays true once set, so later reports pass straight
    // through, and the time limit keeps a dialog that is never noticed from hanging the test.
    void Progress(const shell::FileOperationProgress& progress) override {
        TFileOperationUI::Progress(progress);
        const auto end = std::chrono::steady_clock::now() + testsupport::WaitBound(10s);
        while (Dialog() && !Seen && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(2ms);
    }
    // Written by the main thread and read by the working one, hence atomic.
    std::atomic<bool> Seen{false};
};

// Does nothing unless the environment variable names a folder, which must already exist because it
// is not created here.
void Screenshot(QWidget* widget, const char* name) {
    if (const char* folder = std::getenv("ALBARO_SCREENSHOT_DIR"))
        widget->grab().save(QString::fromUtf8(folder) + "/" + name);
}

// Stands in for the user: while an operation runs, a timer answers message boxes and watches the
// progress window, and everything seen is kept as text for the test to compare. A test sets
// Answer, OnDialog or Gated before starting its operation, since the call returns only after the
// work is done.
class FileOperationUITest : public SkinnedWidgetTest {
protected:
    void SetUp() override {
        SkinnedWidgetTest::SetUp();
        const fs::path data = testsupport::SourceFolder() / "data";
        // The program folder is set before the design is loaded.
        UseProgramFolder(data, data);
        ResourceManager().LoadDesign();
        owner = std::make_unique<QWidget>();
        owner->resize(800, 600);
        owner->show();
        InstallFileOperationUI(owner.get());
        // The delay is static and some tests set it to 0, so the value is saved here and restored
        // in TearDown for the tests that follow.
        delay = TFileOperationUI::ShowDelay;
        // Every 10 ms: answer a box that is up, note what the progress dialog shows.
        QObject::connect(&watch, &QTimer::timeout, [this] { Look(); });
        watch.start(10);
    }
    void TearDown() override {
        // Stopped before the owner is deleted, because Look searches the owner's children.
        watch.stop();
        RemoveFileOperationUI();
        TFileOperationUI::ShowDelay = delay;
        owner.reset();
        SkinnedWidgetTest::TearDown();
    }

    void Look() {
        // The answering flag guards against a nested tick: if an answer lets events run, the timer
        // could fire again and answer the same box twice.
        if (auto* box = dynamic_cast<TFormInfoBox*>(QApplication::activeModalWidget()); box && !answering) {
            answering = true;
            // The text is copied before the answer, which closes the box. It is plain text, so
            // escaped characters appear as the user sees them.
            Questions.push_back(box->Browser->toPlainText().toStdString());
            if (Answer)
                Answer(*box);
            else
                box->done(1);
            answering = false;
        }
        // Of the owner's dialogs, the progress windows: the class has no meta-object of its own.
        for (QDialog* dialog : owner->findChildren<QDialog*>()) {
            auto* window = dynamic_cast<TProgressDialogWindow*>(dialog);
            if (!window || !window->isVisible())
                continue;
            Titles.push_back(window->windowTitle().toStdString());
            Lines.push_back(window->Lines[1]->FullText().toStdString());
            // Runs before Seen is set, so the working thread is still held while the test takes
            // its picture or presses cancel.
            if (OnDialog)
                OnDialog(*window);
            if (Gated)
                Gated->Seen = true;
        }
    }

    // Makes an answer that closes the box with the given result. The check box is looked up
    // because not every box has one.
    static std::function<void(TFormInfoBox&)> Choose(int result, bool forAll = false) {
        return [=](TFormInfoBox& box) {
            if (auto* check = box.findChild<TXVCheckBox*>("ForAllCheckBox"))
                check->setChecked(forAll);
            box.done(result);
        };
    }

    std::unique_ptr<QWidget> owner;
    QTimer watch;
    bool answering = false;
    std::chrono::milliseconds delay{};
    std::function<void(TFormInfoBox&)> Answer;
    std::function<void(TProgressDialogWindow&)> OnDialog;
    // Borrowed from the test body. It must be null again before that object goes out of scope, as
    // the timer keeps running.
    TGatedUI* Gated = nullptr;
    std::vector<std::string> Questions, Titles, Lines;
};

}  // namespace

// Each answer is judged by the return value and by what lies in the target folder. A skip still
// counts as success, while a cancel returns false; both leave the old file alone.
TEST_F(FileOperationUITest, TheConflictQuestionSettlesEachAnswer) {
    struct {
        // Also names the case's folder, so no case finds files left by another.
        const char* name;
        int button;
        bool ok;
        std::string kept;
        // Whether the copy was placed beside the old file as "a (2).jpg".
        bool numbered;
    } cases[] = {
        {"replace", 100, true, "new", false},
        {"keep both", 101, true, "old", true},
        {"skip", 102, true, "old", false},
        {"cancel", 2, false, "old", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Questions.clear();
        const fs::path root = SandboxFolder() / c.name;
        WriteFile(root / "src" / "a.jpg", "new");
        WriteFile(root / "dst" / "a.jpg", "old");
        Answer = Choose(c.button);
        EXPECT_EQ(ShellFileOperation(0, {(root / "src" / "a.jpg").string()}, {(root / "dst").string()}, 0, FO_COPY),
                  c.ok);
        // Exactly one question: a second would mean that the answer was not taken.
        ASSERT_EQ(Questions.size(), 1u);
        EXPECT_NE(Questions[0].find("bereits eine Datei namens \"a.jpg\""), std::string::npos) << Questions[0];
        EXPECT_NE(Questions[0].find("\"a (2).jpg\""), std::string::npos) << Questions[0];
        EXPECT_EQ(ReadFile(root / "dst" / "a.jpg"), c.kept);
        EXPECT_EQ(fs::exists(root / "dst" / "a (2).jpg"), c.numbered);
    }
}

TEST_F(FileOperationUITest, AnAnswerForAllIsAskedOnce) {
    const fs::path root = SandboxFolder();
    std::vector<std::string> sources;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        WriteFile(root / "src" / name, "new");
        WriteFile(root / "dst" / name, "old");
        sources.push_back((root / "src" / name).string());
    }
    bool shot = false;
    Answer = [&](TFormInfoBox& box) {
        if (!shot) {
            Screenshot(&box, "conflict-question.png");
            shot = true;
        }
        // Choose builds the answer and it is called at once: 101 keeps both files, and the ticked
        // box applies that to the remaining conflicts.
        Choose(101, true)(box);
    };
    EXPECT_TRUE(ShellFileOperation(0, sources, {(root / "dst").string()}, 0, FO_COPY));
    // Three files conflict, but the first answer covers the other two.
    EXPECT_EQ(Questions.size(), 1u);
    for (const char* name : {"a (2).jpg", "b (2).jpg", "c (2).jpg"})
        EXPECT_EQ(ReadFile(root / "dst" / name), "new");
}

TEST_F(FileOperationUITest, DeleteAsksFirstAndTrashesOnYes) {
    const fs::path folder = SandboxFolder() / "album";
    WriteFile(folder / "a.jpg", "a");
    // Result 7 declines and 6, used further down, agrees. Declining has its own return value, so a
    // caller can tell it from a deletion that was carried out.
    Answer = Choose(7);
    EXPECT_EQ(InvokeShellVerbOnFiles(folder.string(), {"a.jpg"}, "delete"), ShellVerbCancelled);
    EXPECT_TRUE(fs::exists(folder / "a.jpg"));
    ASSERT_EQ(Questions.size(), 1u);
    EXPECT_EQ(Questions[0], "Möchten Sie \"a.jpg\" in den Papierkorb verschieben?");

    Answer = Choose(6);
    EXPECT_EQ(InvokeShellVerbOnFiles(folder.string(), {"a.jpg"}, "delete"), 0);
    EXPECT_FALSE(fs::exists(folder / "a.jpg"));
    EXPECT_TRUE(fs::exists(fs::path(shell::HomeTrashFolder()) / "files" / "a.jpg"));
    EXPECT_EQ(DeleteQuestion({"/x/a.jpg", "/x/b.jpg"}, false), "Möchten Sie diese 2 Elemente in den Papierkorb verschieben?");
    // The second argument selects permanent deletion. Angle brackets in a name are escaped, since
    // the text would otherwise be read as markup.
    EXPECT_EQ(DeleteQuestion({"/x/a<b>.jpg"}, true), "Möchten Sie \"a&lt;b&gt;.jpg\" endgültig löschen?");
    EXPECT_NE(WithoutTrashQuestion({"/x/a.jpg"}).find("keinen Papierkorb"), std::string::npos);
}

TEST_F(FileOperationUITest, ALongerCopyShowsTheProgressDialogAndItGoesAfterwards) {
    // With no delay the dialog is due from the first report, however fast the disk is.
    TFileOperationUI::ShowDelay = 0ms;
    const fs::path root = SandboxFolder();
    std::vector<std::string> sources;
    for (int i = 0; i < 60; ++i) {
        const fs::path file = root / "Urlaub 2024" / ("IMG_" + std::to_string(1000 + i) + ".JPG");
        // 60 files of 2 MiB each, filled with a letter that depends on the number. File 59 gets
        // 'a' + 7, an 'h', which the last check of the test compares over the whole length.
        WriteFile(file, std::string(2 << 20, char('a' + i % 26)));
        sources.push_back(file.string());
    }
    fs::create_directories(root / "Abzüge");
    bool shot = false;
    OnDialog = [&](TProgressDialogWindow& window) {
        // Waits for a gauge above zero, so the screenshot shows some progress.
        if (!shot && window.Gauge->value() > 0) {
            Screenshot(&window, "progress-dialog.png");
            shot = true;
        }
    };
    shell::FileOperation op;
    TGatedUI ui(op, owner.get());
    Gated = &ui;
    // The gated observer is passed in for this one operation. The fixture's installed one carries
    // no gate.
    EXPECT_TRUE(ShellFileOperation(0, sources, {(root / "Abzüge").string()}, 0, FO_COPY, &ui));
    Gated = nullptr;
    ASSERT_FALSE(Titles.empty());
    EXPECT_EQ(Titles.front(), "Kopieren");
    bool fromTo = false;
    for (const std::string& line : Lines)
        fromTo = fromTo || line == "Von \"" + (root / "Urlaub 2024").string() + "\" nach \"" + (root / "Abzüge").string() + "\"";
    EXPECT_TRUE(fromTo);
    EXPECT_TRUE(testsupport::PumpUntil([&] {
        // Deferred deletions are not carried out by merely processing events outside the loop they
        // belong to, so they are delivered explicitly. Without this the closed dialog could stay
        // among the owner's children.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return owner->findChildren<TProgressDialogWindow*>().isEmpty();
    })) << testsupport::Awaited("the progress dialog to go");
    EXPECT_EQ(ReadFile(root / "Abzüge" / "IMG_1059.JPG"), std::string(2 << 20, char('a' + 59 % 26)));
}

TEST_F(FileOperationUITest, CancelInTheProgressDialogStopsTheCopyWithWholeFilesOnly) {
    TFileOperationUI::ShowDelay = 0ms;
    const fs::path root = SandboxFolder();
    std::vector<std::string> sources;
    for (int i = 0; i < 12; ++i) {
        const fs::path file = root / "src" / ("big" + std::to_string(i) + ".jpg");
        // 12 files of 24 MiB, large enough that much of the copy is still ahead when the cancel
        // comes.
        WriteFile(file, std::string(24 << 20, 'x'));
        sources.push_back(file.string());
    }
    OnDialog = [](TProgressDialogWindow& window) {
        // The timer comes by repeatedly while the dialog is up; a button that is already disabled
        // is not pressed again.
        if (window.CancelButton->isEnabled())
            window.CancelButton->click();
    };
    shell::FileOperation op;
    TGatedUI ui(op, owner.get());
    Gated = &ui;
    EXPECT_FALSE(ShellFileOperation(0, sources, {(root / "dst").string()}, 0, FO_COPY, &ui));
    Gated = nullptr;
    EXPECT_TRUE(Questions.empty());  // a cancel is no failure to report
    size_t whole = 0;
    for (const auto& entry : fs::directory_iterator(root / "dst")) {
        // The sources are all called "big" and a number, so another first letter would be a
        // leftover of the copying.
        EXPECT_EQ(entry.path().filename().string().front(), 'b');  // no half-written temporary file
        EXPECT_EQ(fs::file_size(entry.path()), 24u << 20);
        ++whole;
    }
    // Any number below 12 is right, even none: where the cancel lands depends on timing, but what
    // has arrived must be complete.
    EXPECT_LT(whole, sources.size());
}

TEST_F(FileOperationUITest, FailedItemsAreReported) {
    const fs::path root = SandboxFolder();
    WriteFile(root / "a.jpg", "a");
    // Two different failures in one move: a.jpg exists but cannot be created under /proc/self, and
    // b.jpg was never written. Both have to appear in a single report.
    EXPECT_FALSE(ShellFileOperation(0, {(root / "a.jpg").string(), (root / "b.jpg").string()}, {"/proc/self"}, 0,
                                    FO_MOVE));
    ASSERT_EQ(Questions.size(), 1u);
    EXPECT_NE(Questions[0].find("Der Vorgang konnte nicht vollständig ausgeführt werden:"), std::string::npos);
    EXPECT_NE(Questions[0].find("\"" + (root / "a.jpg").string() + "\" konnte nicht geschrieben werden ("),
              std::string::npos)
        << Questions[0];
    EXPECT_NE(Questions[0].find("\"" + (root / "b.jpg").string() + "\" gibt es nicht mehr."), std::string::npos);
    // A move that could not write its target must leave the source in place.
    EXPECT_EQ(ReadFile(root / "a.jpg"), "a");

    shell::FileOperationResult many;
    // The report names the first ten failures, numbers 0 to 9, and only counts the rest: 12 - 10
    // gives the "2 weitere".
    for (int i = 0; i < 12; ++i)
        many.Failures.push_back({"/x/" + std::to_string(i), "", shell::FailureReason::Verify, ""});
    const std::string report = FileOperationFailureReport(many);
    EXPECT_NE(report.find("Die Kopie von \"/x/9\" stimmt nicht mit dem Original überein."), std::string::npos);
    EXPECT_EQ(report.find("\"/x/10\""), std::string::npos);
    EXPECT_NE(report.find("... und 2 weitere."), std::string::npos);
}
