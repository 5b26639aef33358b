// The end of a desktop session (a log-out or shut-down sends TERM, a closed
// terminal HUP) is no crash. In one process, with the program's main window and
// photo-book screen on a copy of the sample data: a changed book with a file of
// the customer's is saved there and the next start finds nothing to recover; a
// changed book of no file of the customer's is kept and comes back at the next
// start without the message of an incorrect end. A TERM during the start-up, at a
// window the start shows before the main window is taken up (the restore question
// after a crash, the question about an interrupted upload, a data error, the
// tour), ends the start there, and what the last run left stays for the next
// start, which asks its question again. After a crash with a book open, the next
// start restores the book, and the cart only when it holds something.
#include "app/Application.h"
#include "app/LaunchMarker.h"
#include "app/MainWindow.h"
#include "app/Navigation.h"
#include "app/screens/AppTour.h"
#include "app/screens/ShellScreens.h"
#include "app/windows/MessageBox.h"
#include "core/FileUtils.h"
#include "ordering/HttpClient.h"
#include "ordering/cart/Cart.h"
#include "ordering/cart/CartItems.h"
#include "ordering/OrderRecords.h"
#include "ordering/screens/OrderingScreens.h"
#include "ordering/xtci/XTCI.h"
#include "photobook/PhotoBookData.h"
#include "photobook/editor/PhotoBookBase.h"
#include "photobook/PhotoBookFiles.h"
#include "photobook/ProductDef.h"
#include "photobook/designer/ProductDesigner.h"
#include "photobook/editor/PageThumbView.h"
#include "photobook/render/LayoutView.h"
#include "photobook/screens/FramePhotoBook.h"
#include "photobook/screens/PhotobookScreens.h"
#include "platform/messages/EndSignals.h"
#include "platform/messages/Endpoints.h"
#include "platform/messages/Messages.h"
#include "platform/process/Process.h"
#include "tests/common/EventWaits.h"
#include "tests/app/ProgramRunner.h"
#include "tests/common/ProgramRun.h"
#include "tests/common/TestSupport.h"
#include "tests/ordering/LabFixture.h"
#include "ui/XVButton.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMouseEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace {

// What the test changes in a book: its page count.
std::string SpreadFields(const TPhotoBookDef& book) { return std::to_string(book.GetPageCount()); }

// Every file below the folders with its size and a hash of its content.
std::map<std::string, std::string> SessionEndFilesBelow(const std::vector<fs::path>& folders) {
    std::map<std::string, std::string> files;
    for (const fs::path& folder : folders) {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file()) {
                const std::string content = testsupport::ReadFile(it->path());
                files[it->path().string()] =
                    std::to_string(content.size()) + " bytes, " + std::to_string(std::hash<std::string>{}(content));
            }
    }
    return files;
}

class SessionEnd : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterXTCIProtocol();
        RegisterOrderingScreens();
        RegisterPhotobookScreens();
        RegisterShellScreens();
        server = labtest::StartOrderLab(testsupport::SandboxFolder() / "lab");
        programFolder = testsupport::SandboxFolder() / "program";
        testsupport::LayOutProgramFolder(programFolder, server->Port());
        setenv("ALBARO_TRUST_FILE", labtest::TrustFile().c_str(), 1);
        // A book of the customer's: the sample book copied into a folder of theirs.
        customerBook = testsupport::SandboxFolder() / "Bücher" / "Fotobuch.pbf";
        fs::create_directories(customerBook.parent_path());
        const fs::path samples = programFolder / "Data" / "Samples";
        fs::copy_file(samples / "Fotobuch.pbf", customerBook);
        fs::copy(samples / "Fotobuch-Dateien", customerBook.parent_path() / "Fotobuch-Dateien",
                 fs::copy_options::recursive);
        sampleBook = samples / "Fotobuch.pbf";
        // The windows that wait for a person: boxes are read and closed (OK), a file dialog
        // is noted and cancelled (or, when asked to, its proposal taken, also over a file that
        // is there), other modal windows (the tour) closed.
        answerer = new QTimer;
        QObject::connect(answerer, &QTimer::timeout, [this] {
            const auto now = std::chrono::steady_clock::now();
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (!widget->isVisible())
                    continue;
                // The desktop session ends at this window: a TERM as a log-out sends it, no answer.
                // Should the window stay up regardless, it is answered a while later, so that the
                // start goes on and the test tells what it did.
                if (endSessionAt && endSessionAt(widget)) {
                    endSessionAt = nullptr;
                    windowAtTerm = widget;
                    termSent = now;
                    if (auto* view = widget->findChild<QTextBrowser*>())
                        boxes.push_back(view->toPlainText().toStdString());
                    ::kill(::getpid(), SIGTERM);
                    return;
                }
                if (widget == windowAtTerm.data()) {
                    if (now - termSent < std::chrono::seconds(5))
                        continue;
                    windowAtTerm = nullptr;
                    stayedUpAfterTerm = true;
                }
                if (auto* box = dynamic_cast<TFormInfoBox*>(widget)) {
                    std::string text;
                    if (auto* view = box->findChild<QTextBrowser*>())
                        text = view->toPlainText().toStdString();
                    boxes.push_back(text);
                    box->done(answerFor ? answerFor(text) : 1);
                    return;
                }
                if (auto* dialog = dynamic_cast<QFileDialog*>(widget)) {
                    if (dialog == lastDialog.data())
                        continue;  // taken already, it closes from the event loop
                    lastDialog = dialog;
                    if (!fileToChoose.empty()) {
                        if (QWidget* focused = dialog->focusWidget())
                            focused->clearFocus();
                        dialog->selectFile(QString::fromStdString(std::exchange(fileToChoose, {})));
                        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
                        return;
                    }
                    proposals.push_back(fs::path(dialog->directory().absolutePath().toStdString()) /
                                        fs::path(dialog->selectedFiles().value(0).toStdString()).filename());
                    if (acceptDialogs)
                        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
                    else
                        dialog->reject();
                    return;
                }
                if (auto* question = dynamic_cast<QMessageBox*>(widget)) {
                    question->done(QMessageBox::Yes);
                    return;
                }
                if (auto* modal = dynamic_cast<QDialog*>(widget); modal && modal->isModal()) {
                    modal->reject();
                    return;
                }
            }
        });
        answerer->start(10);
    }
    void TearDown() override {
        End();
        // The signals stay caught: a later test's TERM is handled, never the end of the test program.
        platform::messages::StopWatchingEndSignals();
        delete answerer;
        unsetenv("ALBARO_TRUST_FILE");
        ClearPathPlaceholders();
        server->Stop();
    }

    void Start() {
        boxes.clear();
        app = testsupport::StartProgramIn(programFolder);
        GetINA().SetTrustFile(labtest::TrustFile());
        ASSERT_FALSE(app->Terminated);
        form = dynamic_cast<TMainForm*>(app->MainForm());
        ASSERT_NE(form, nullptr);
        testsupport::Settle();
    }
    // A start during which the desktop session ends at the first window that at picks.
    void StartAndEndTheSessionAt(std::function<bool(QWidget*)> at) {
        boxes.clear();
        endSessionAt = std::move(at);
        stayedUpAfterTerm = false;
        app = testsupport::StartProgramIn(programFolder);
        form = dynamic_cast<TMainForm*>(app->MainForm());
    }
    // What a run killed with a book changed leaves: the program's own auto-save of the
    // changed sample book (and of the cart), which no end of the program deleted; with an
    // interrupted upload, when asked, as well.
    // Before the auto-save, fillCart may put something into the cart.
    void LeaveABookAsACrashDoes(std::string* uploadFolder = nullptr, const std::function<void()>& fillCart = {}) {
        Start();
        ASSERT_NO_FATAL_FAILURE(OpenAndChangeALayout(sampleBook));
        if (fillCart)
            fillCart();
        platform::messages::PostMessage(BookScreen()->Handle(), WM_PBAutoSave);
        // An empty cart leaves no auto-save of its own.
        ASSERT_TRUE(RunUntil([&] {
            return Exists(app->AutoSaveBookFile) && (app->Cart->IsEmpty() || Exists(app->AutoSaveCartFile));
        }));
        if (uploadFolder)
            *uploadFolder = LeaveAnInterruptedUpload();
        EndAsAKillDoes();
    }
    // A kill now: the auto-save folder (the book's and the cart's) stays as it is, past the
    // program's own end.
    void EndAsAKillDoes() {
        const fs::path autoSave = fs::path(app->AutoSaveBookFile).parent_path();
        const fs::path kept = testsupport::SandboxFolder() / "crash";
        fs::copy(autoSave, kept, fs::copy_options::recursive);
        End();
        fs::remove_all(autoSave);
        fs::copy(kept, autoSave, fs::copy_options::recursive);
        fs::remove_all(kept);
    }
    // A print of one of the sample book's pictures put into the cart.
    void AddASamplePrint(int quantity) {
        std::string pictureFile;
        for (const auto& entry : fs::directory_iterator(programFolder / "Data" / "Samples" / "Fotobuch-Dateien"))
            if (entry.path().extension() == ".jpg")
                pictureFile = entry.path().string();
        ASSERT_FALSE(pictureFile.empty());
        TProductItem* product = nullptr;
        ASSERT_TRUE(app->Products->FindById("prints.10x15", product));
        auto item = std::make_unique<TPrintCartItemData>();
        item->SetProductItem(product);
        item->Lines[0].Quantity = quantity;
        item->GetPictureDef()->Photo->SetPhoto({pictureFile, pictureFile, false, "", paOutsideDefault});
        app->Cart->AddItem(std::move(item));
    }
    // What a run killed during an upload leaves: its order folder with the resume file, named
    // in the registry (of the program running).
    std::string LeaveAnInterruptedUpload() {
        const std::string folder = CreateOrderFolder(std::time(nullptr) - 3600);
        TUVOOrderResume resume;
        resume.OrderFolder = folder;
        resume.SessionId = "S-9";
        resume.NumberOfFiles = 3;
        resume.OrderDate = "01.12.2026";
        resume.OrderTotal = 12.5f;
        resume.ItemQuantity = 2;
        resume.Save();
        app->Configuration->WriteElement("LastTmpOrderDir", folder);
        return folder;
    }
    // The program's own end: the main window, then the application object's teardown.
    void End() {
        if (!app)
            return;
        delete app->MainForm();
        app.reset();
        form = nullptr;
    }
    bool RunUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
        return testsupport::RunEventsUntil(done, timeoutMs);
    }
    TFramePhotoBook* BookScreen() { return dynamic_cast<TFramePhotoBook*>(AppNavigation().CurrentFrame.data()); }
    bool BookShown() { return BookScreen() && BookScreen()->Editor() && BookScreen()->Editor()->Book; }

    // Opens the file as the open command's dialog gives it and, as a person does, adds
    // two pages with "Neue Seite".
    void OpenAndChangeALayout(const fs::path& file) {
        fileBefore = FieldsInFile(file);
        app->OpenPhotoBook([&] { return file.string(); });
        ASSERT_TRUE(RunUntil([&] { return BookShown() && !QApplication::activeModalWidget(); }));
        TFramePhotoBook& screen = *BookScreen();
        TPhotoBookBase& editor = *screen.Editor();
        screen.PageThumbView->SetSelectedIndex(2);
        editor.PageThumbViewSelect(2);
        ASSERT_TRUE(RunUntil([&] { return editor.CurrentPage == 2 && screen.NewPageButton->isEnabled(); }));
        fieldsBefore = SpreadFields(*editor.Book);
        screen.NewPageButton->Click();
        ASSERT_TRUE(RunUntil([&] { return SpreadFields(*editor.Book) != fieldsBefore; }));
        fieldsAfter = SpreadFields(*editor.Book);
        ASSERT_TRUE(editor.Modified);
    }
    static std::string FieldsInFile(const fs::path& file) { return SpreadFields(*LoadPhotoBookDef(file.string())); }
    bool Exists(const std::string& file) const { return fs::exists(file); }
    bool AskedAboutAnIncorrectEnd() const {
        for (const std::string& box : boxes)
            if (box.find("nicht korrekt beendet") != std::string::npos)
                return true;
        return false;
    }

    std::unique_ptr<labserver::LabServer> server;
    fs::path programFolder, customerBook, sampleBook;
    std::unique_ptr<TUVOApp> app;
    TMainForm* form = nullptr;
    QTimer* answerer = nullptr;
    std::vector<std::string> boxes;
    std::vector<fs::path> proposals;  // the file each save dialog proposed
    bool acceptDialogs = false;
    std::string fileToChoose;  // the next file dialog's answer
    QPointer<QFileDialog> lastDialog;
    std::function<bool(QWidget*)> endSessionAt;
    // The button a box is answered with (6 "Ja", 7 "Nein"); unset, the first.
    std::function<int(const std::string& text)> answerFor;
    QPointer<QWidget> windowAtTerm;
    std::chrono::steady_clock::time_point termSent;
    bool stayedUpAfterTerm = false;
    std::string fieldsBefore, fieldsAfter, fileBefore;  // the editor fits the page count to a step
};

TEST_F(SessionEnd, AChangedBookOfTheCustomersIsSavedThereAndTheNextStartFindsNothingToRecover) {
    Start();
    ASSERT_NO_FATAL_FAILURE(OpenAndChangeALayout(customerBook));
    const std::string autoBook = app->AutoSaveBookFile, autoCart = app->AutoSaveCartFile;
    const std::string marker = app->SessionEndMarker();
    form->EndSession();
    EXPECT_TRUE(form->EndingSession());
    EXPECT_TRUE(proposals.empty()) << "nobody is asked for a name";
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    End();
    EXPECT_EQ(FieldsInFile(customerBook), fieldsAfter);
    EXPECT_FALSE(Exists(autoBook));
    EXPECT_FALSE(Exists(autoCart));
    EXPECT_FALSE(Exists(marker));

    Start();
    EXPECT_FALSE(AskedAboutAnIncorrectEnd());
    EXPECT_FALSE(BookShown());
}

TEST_F(SessionEnd, ABookOfNoFileOfTheCustomersIsKeptAndComesBackWithoutTheIncorrectEndMessage) {
    Start();
    // The sample book lives in the program's data folder: it is never saved over.
    ASSERT_NO_FATAL_FAILURE(OpenAndChangeALayout(sampleBook));
    const std::string autoBook = app->AutoSaveBookFile;
    const std::string marker = app->SessionEndMarker();
    form->EndSession();
    EXPECT_TRUE(proposals.empty()) << "nobody is asked for a name";
    End();
    EXPECT_EQ(FieldsInFile(sampleBook), fileBefore);
    ASSERT_TRUE(Exists(autoBook));
    EXPECT_EQ(FieldsInFile(autoBook), fieldsAfter);
    EXPECT_TRUE(Exists(marker));

    Start();
    EXPECT_FALSE(AskedAboutAnIncorrectEnd()) << testing::PrintToString(boxes);
    ASSERT_TRUE(RunUntil([&] { return BookShown(); }));
    // The book comes back with the page added; it reopens in the price step that holds its pages,
    // which may give it the step's further empty pages.
    EXPECT_GE(BookScreen()->Editor()->Book->GetPageCount(), std::stoi(fieldsAfter));
    EXPECT_GT(BookScreen()->Editor()->Book->GetPageCount(), std::stoi(fileBefore));
    EXPECT_TRUE(PhotoBookData().NewBook);
    EXPECT_TRUE(BookScreen()->Editor()->Modified) << "leaving it asks before the copy goes";
    EXPECT_FALSE(Exists(marker));
    // Taken up, the copy goes at a normal end.
    End();
    EXPECT_FALSE(Exists(autoBook));
}

// A book the customer let go with "Nein", or saved (also on the way into the cart), is no
// unsaved work: neither a kill (or a log-out whose display goes first, which ends the
// program before any of its end runs) nor a TERM brings it back at the next start, and
// nobody is asked about it.
TEST_F(SessionEnd, ABookDeclinedOrSavedIsNotBroughtBackAfterAKillOrALogOut) {
    WatchSessionEnd();
    const std::string customerCopy = testsupport::ReadFile(customerBook);
    struct TCase {
        const char* name;
        int answer;   // to the question that leaves the book: 6 "Ja", 7 "Nein"
        bool viaCart; // left with "In den Warenkorb", else with the start page's button
        bool term;    // the end: a TERM, else a kill
    } cases[] = {
        {"Nein, then a kill", 7, false, false},
        {"Nein, then a TERM", 7, false, true},
        {"saved at leaving, then a kill", 6, false, false},
        {"saved at leaving, then a TERM", 6, false, true},
        {"saved into the cart, then a kill", 6, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::WriteFile(customerBook, customerCopy);
        ASSERT_NO_FATAL_FAILURE(Start());
        ASSERT_NO_FATAL_FAILURE(OpenAndChangeALayout(customerBook));
        const std::string autoBook = app->AutoSaveBookFile;
        platform::messages::PostMessage(BookScreen()->Handle(), WM_PBAutoSave);
        ASSERT_TRUE(RunUntil([&] { return Exists(autoBook); })) << "the change was auto-saved";
        const int answer = c.answer;
        answerFor = [answer](const std::string& text) {
            const bool leaving = text.find("Sollen Ihre Änderungen") != std::string::npos ||
                                 text.find("müssen Sie es jetzt speichern") != std::string::npos;
            return leaving ? answer : 1;
        };
        if (c.viaCart)
            BookScreen()->CartButton->Click();
        else
            form->OverviewButton->Click();
        ASSERT_TRUE(RunUntil([&] { return !BookShown() && !QApplication::activeModalWidget(); }))
            << testing::PrintToString(boxes);
        answerFor = nullptr;
        EXPECT_FALSE(Exists(autoBook)) << "no copy of the book is left for a crash to bring back";
        if (c.term) {
            // A TERM, as a log-out sends it, while the program's main loop runs as its entry runs it.
            QTimer::singleShot(0, [] { ::kill(::getpid(), SIGTERM); });
            QTimer guard;
            guard.setSingleShot(true);
            QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
            guard.start(int(testsupport::WaitBound().count()));
            EXPECT_EQ(QCoreApplication::exec(), 0) << "the TERM ended the main loop";
            guard.stop();
            EXPECT_TRUE(form->EndingSession());
            End();
        } else {
            EndAsAKillDoes();
        }
        EXPECT_EQ(FieldsInFile(customerBook), c.answer == 6 ? fieldsAfter : fileBefore);

        ASSERT_NO_FATAL_FAILURE(Start());
        for (const std::string& box : boxes)
            EXPECT_EQ(box.find("Das zuletzt bearbeitete Fotobuch wird geöffnet"), std::string::npos) << box;
        EXPECT_FALSE(BookShown()) << "a book nobody left unsaved was opened";
        End();
        fs::remove_all(fs::path(autoBook).parent_path());
    }
}

// After a crash with a book open, the start restores the book; the cart is restored and
// announced only when it holds something.
class CrashRecovery : public SessionEnd {};

// The auto-save names the book's pictures where they lie and copies none of them; after a
// kill the next start restores the book whole, every picture in its field.
TEST_F(CrashRecovery, ABookAutoSavedByReferenceComesBackWholeWithItsPictures) {
    Start();
    ASSERT_NO_FATAL_FAILURE(OpenAndChangeALayout(sampleBook));
    // Every picture the book's fields show, once per use (the reopened book may have more
    // empty pages of its price step).
    const auto picturesOf = [](const TPhotoBookDef& book) {
        std::multiset<std::string> pictures;
        for (const auto& page : book.Pages)
            for (const auto& print : page->Prints)
                for (const auto& picture : print->Pictures)
                    if (picture->Photo->HasPicture())
                        pictures.insert(fs::path(picture->Photo->FileName).filename().string());
        return pictures;
    };
    const auto before = picturesOf(*BookScreen()->Editor()->Book);
    ASSERT_FALSE(before.empty());
    platform::messages::PostMessage(BookScreen()->Handle(), WM_PBAutoSave);
    ASSERT_TRUE(RunUntil([&] { return Exists(app->AutoSaveBookFile); }));
    const fs::path autoFolder = GetDocFilesFolder(app->AutoSaveBookFile);
    std::vector<std::string> copied;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(autoFolder, ec))
        if (entry.is_regular_file() && entry.path().filename().string().front() != '.')
            copied.push_back(entry.path().filename().string());
    EXPECT_TRUE(copied.empty()) << "copies of originals: " << testing::PrintToString(copied);
    EndAsAKillDoes();

    Start();
    ASSERT_TRUE(RunUntil([&] { return BookShown() && !QApplication::activeModalWidget(); }));
    const TPhotoBookDef& restored = *BookScreen()->Editor()->Book;
    EXPECT_GE(restored.GetPageCount(), std::stoi(fieldsAfter)) << "the change came back";
    EXPECT_EQ(picturesOf(restored), before);
    for (const std::string& box : boxes)
        EXPECT_EQ(box.find("nicht gefunden"), std::string::npos) << box;
}

TEST_F(CrashRecovery, OnlyACartWithItemsIsRestoredAndAnnounced) {
    const std::string bookOnly =
        "Die Anwendung wurde nicht korrekt beendet. Das zuletzt bearbeitete Fotobuch wird geöffnet.";
    const std::string cartToo = "Die Anwendung wurde nicht korrekt beendet. Der Warenkorb wird wieder hergestellt. "
                                "Das zuletzt bearbeitete Fotobuch wird geöffnet.";
    Start();
    const std::string cartFile = app->AutoSaveCartFile;
    End();
    ASSERT_NO_FATAL_FAILURE(LeaveABookAsACrashDoes());
    EXPECT_FALSE(Exists(cartFile)) << "the book's auto-save wrote no cart";
    Start();
    ASSERT_TRUE(RunUntil([&] { return BookShown(); }));
    EXPECT_EQ(boxes, std::vector<std::string>{bookOnly});
    EXPECT_TRUE(app->Cart->IsEmpty());
    End();

    // An empty cart's auto-save as an earlier run left it has nothing to restore either.
    ASSERT_NO_FATAL_FAILURE(LeaveABookAsACrashDoes());
    {
        TCart empty([] { return nullptr; }, 1);
        empty.FileName = cartFile;
        ASSERT_EQ(empty.Save(true, cfWriteFile), 0);
    }
    Start();
    ASSERT_TRUE(RunUntil([&] { return BookShown(); }));
    EXPECT_EQ(boxes, std::vector<std::string>{bookOnly});
    EXPECT_FALSE(Exists(cartFile)) << "it goes";
    End();

    // A print in the cart: the cart comes back with the book, and the box says so.
    ASSERT_NO_FATAL_FAILURE(LeaveABookAsACrashDoes(nullptr, [&] { AddASamplePrint(4); }));
    Start();
    ASSERT_TRUE(RunUntil([&] { return BookShown(); }));
    EXPECT_EQ(boxes, std::vector<std::string>{cartToo});
    ASSERT_EQ(app->Cart->GetCount(), 1);
    EXPECT_EQ(app->Cart->GetItem(0)->Lines[0].Quantity, 4);
}

TEST_F(CrashRecovery, ARestoredCartThatIsEmptiedIsNotBroughtBackByTheNextCrash) {
    ASSERT_NO_FATAL_FAILURE(LeaveABookAsACrashDoes(nullptr, [&] { AddASamplePrint(3); }));
    Start();
    ASSERT_TRUE(RunUntil([&] { return BookShown(); }));
    ASSERT_EQ(app->Cart->GetCount(), 1);
    const std::string cartFile = app->AutoSaveCartFile;

    // The restored cart ordered: the order empties it.
    app->ClearCartAfterOrder();
    EXPECT_FALSE(Exists(cartFile)) << "the ordered cart's copy goes at once";
    // Killed now: what the auto-save folder holds is what the next start finds.
    EndAsAKillDoes();
    Start();
    RunUntil([&] { return BookShown(); }, 2000);
    for (const std::string& box : boxes)
        EXPECT_EQ(box.find("Der Warenkorb wird wieder hergestellt"), std::string::npos) << box;
    EXPECT_TRUE(app->Cart->IsEmpty()) << "the cart already ordered came back";
}

// A box of the program whose text holds the words.
std::function<bool(QWidget*)> SessionEndBoxSaying(const std::string& words) {
    return [words](QWidget* widget) {
        auto* box = dynamic_cast<TFormInfoBox*>(widget);
        auto* view = box ? box->findChild<QTextBrowser*>() : nullptr;
        return view && view->toPlainText().toStdString().find(words) != std::string::npos;
    };
}

TEST_F(SessionEnd, ATermAtAWindowOfTheStartEndsTheStartAndLeavesWhatTheLastRunLeftForTheNext) {
    WatchSessionEnd();
    const fs::path products = programFolder / "Data" / "Products.dat";
    const std::string catalogue = testsupport::ReadFile(products);
    struct TCase {
        const char* name;
        bool crashedBook;       // the last run was killed with a changed book
        bool interruptedOrder;  // the last run was killed during an upload
        bool damagedCatalogue;
        std::function<bool(QWidget*)> at;  // the window at which the session ends
        const char* askedAgain;            // what the next start asks; empty: nothing
    } cases[] = {
        {"the restore question", true, false, false, SessionEndBoxSaying("nicht korrekt beendet"),
         "nicht korrekt beendet"},
        {"the question about an interrupted upload", false, true, false,
         SessionEndBoxSaying("abgebrochener Auftrag"), "abgebrochener Auftrag"},
        {"a damaged catalogue", true, false, true, SessionEndBoxSaying("Produktdaten sind ungültig"),
         "nicht korrekt beendet"},
        {"the tour of a start with nothing left", false, false, false,
         [](QWidget* widget) { return dynamic_cast<TAppTourForm*>(widget) != nullptr; }, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.crashedBook) {
            ASSERT_NO_FATAL_FAILURE(LeaveABookAsACrashDoes());
        }
        std::string orderFolder;
        if (c.interruptedOrder) {
            Start();
            orderFolder = LeaveAnInterruptedUpload();
            End();
        }
        if (c.damagedCatalogue)
            testsupport::WriteFile(products, "<productsdef version=\"1.00\"/>");
        // The copies and the order folder a run leaves for the next start (the registry and the
        // logs beside them are the program's).
        const auto leftovers = [] {
            auto files = SessionEndFilesBelow({testsupport::HomeFolder(), fs::path(OrdersFolder())});
            std::erase_if(files, [](const auto& file) {
                return file.first.find("AutoSave") == std::string::npos &&
                       file.first.find("tmp_order_") == std::string::npos;
            });
            return files;
        };
        const auto before = leftovers();
        ASSERT_EQ(before.empty(), !c.crashedBook && !c.interruptedOrder);

        StartAndEndTheSessionAt(c.at);
        ASSERT_TRUE(app);
        EXPECT_FALSE(endSessionAt) << "the window came up";
        EXPECT_FALSE(stayedUpAfterTerm) << "the TERM closed it";
        EXPECT_TRUE(app->Terminated) << "the start stopped there";
        const std::string marker = app->SessionEndMarker();
        const std::string autoBook = app->AutoSaveBookFile;
        End();
        // Nothing the last run left is taken or changed, and no sign of a session end is added
        // to it: nobody answered, and the next start asks its question again.
        EXPECT_EQ(leftovers(), before);
        EXPECT_FALSE(Exists(marker)) << "the next start asks its question again";

        testsupport::WriteFile(products, catalogue);
        Start();
        const std::string askedAgain = c.askedAgain;
        if (askedAgain.empty()) {
            EXPECT_FALSE(AskedAboutAnIncorrectEnd()) << testing::PrintToString(boxes);
        } else {
            ASSERT_TRUE(RunUntil([&] {
                return std::any_of(boxes.begin(), boxes.end(),
                                   [&](const std::string& box) { return box.find(askedAgain) != std::string::npos; });
            })) << testing::PrintToString(boxes);
        }
        if (c.crashedBook) {
            ASSERT_TRUE(RunUntil([&] { return BookShown(); }));
            EXPECT_GE(BookScreen()->Editor()->Book->GetPageCount(), std::stoi(fieldsAfter)) << "the changed book";
        }
        End();
        if (!orderFolder.empty())
            fs::remove_all(orderFolder);
        fs::remove_all(fs::path(autoBook).parent_path());
    }
}

// Once the start has taken up the restored book, a TERM at a later window of the start ends
// the session as it does after the start: the book is kept, and the next start brings it back
// without the message of an incorrect end; the unanswered question comes again.
TEST_F(SessionEnd, ATermAtTheResumeQuestionAfterTheRestoreKeepsTheRestoredBookAsAnyEndOfASession) {
    WatchSessionEnd();
    std::string orderFolder;
    ASSERT_NO_FATAL_FAILURE(LeaveABookAsACrashDoes(&orderFolder));

    StartAndEndTheSessionAt(SessionEndBoxSaying("abgebrochener Auftrag"));
    EXPECT_TRUE(AskedAboutAnIncorrectEnd()) << "the restore question was answered first";
    EXPECT_FALSE(endSessionAt) << "the question came up";
    EXPECT_FALSE(stayedUpAfterTerm);
    EXPECT_TRUE(app->Terminated);
    const std::string autoBook = app->AutoSaveBookFile, marker = app->SessionEndMarker();
    End();
    EXPECT_TRUE(Exists(autoBook));
    EXPECT_TRUE(Exists(marker));
    EXPECT_TRUE(Exists(orderFolder + ResumeFileName));

    Start();
    EXPECT_FALSE(AskedAboutAnIncorrectEnd()) << testing::PrintToString(boxes);
    ASSERT_TRUE(RunUntil([&] { return BookShown(); }));
    EXPECT_GE(BookScreen()->Editor()->Book->GetPageCount(), std::stoi(fieldsAfter));
    ASSERT_TRUE(RunUntil([&] {
        return std::any_of(boxes.begin(), boxes.end(),
                           [](const std::string& box) { return box.find("abgebrochener Auftrag") != std::string::npos; });
    })) << testing::PrintToString(boxes);
}

// The book's warning about a cart of another kind: "Speichern" saves the cart into a file of
// the customer's and empties it. The book's auto-save then saves the cart silently: that
// writes only the program's own copy (and an empty cart leaves none), never the customer's
// file, which stays byte for byte as saved with its pictures.
TEST_F(SessionEnd, TheBookWarningsSavedCartStaysAsSavedThroughTheBooksAutoSave) {
    Start();
    AddASamplePrint(3);
    AddASamplePrint(2);
    app->CartChanged();
    const fs::path saved = testsupport::SandboxFolder() / "Körbe" / "Korb Ostsee Größe.psc";
    fs::create_directories(saved.parent_path());
    TProductItem* bookProduct = nullptr;
    ASSERT_TRUE(app->Products->FindById("books.a4.hardcover.s24", bookProduct));
    TPhotoBookRefCartItemData book;
    book.SetProductItem(bookProduct);
    book.BookFile = sampleBook.string();
    book.PageCount = 24;
    // "Speichern" in the warning, the customer's name in the save dialog.
    answerFor = [](const std::string&) { return 100; };
    fileToChoose = saved.string();
    EXPECT_TRUE(app->CheckCartMix(&book)) << testing::PrintToString(boxes);
    answerFor = nullptr;
    ASSERT_FALSE(boxes.empty()) << "the warning came";
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_TRUE(app->Cart->IsEmpty());
    EXPECT_TRUE(app->Cart->FileName.empty()) << "the emptied cart no longer has the file it came from";
    const auto asSaved = SessionEndFilesBelow({saved.parent_path()});
    ASSERT_GE(asSaved.size(), 2u) << "the file and the copies of its prints' picture";

    // The book, changed in the editor, auto-saves, and with it the cart.
    ASSERT_NO_FATAL_FAILURE(OpenAndChangeALayout(sampleBook));
    platform::messages::PostMessage(BookScreen()->Handle(), WM_PBAutoSave);
    ASSERT_TRUE(RunUntil([&] { return Exists(app->AutoSaveBookFile); }));
    testsupport::RunEventsFor(std::chrono::milliseconds(500));
    EXPECT_EQ(SessionEndFilesBelow({saved.parent_path()}), asSaved) << "the book's auto-save wrote the saved cart";
    EXPECT_FALSE(Exists(app->AutoSaveCartFile)) << "an empty cart leaves no copy";
    // A print put in now is auto-saved into the copy alone.
    AddASamplePrint(1);
    platform::messages::PostMessage(BookScreen()->Handle(), WM_PBAutoSave);
    ASSERT_TRUE(RunUntil([&] { return Exists(app->AutoSaveCartFile); }));
    EXPECT_EQ(SessionEndFilesBelow({saved.parent_path()}), asSaved);
    End();
    EXPECT_EQ(SessionEndFilesBelow({saved.parent_path()}), asSaved);
}

}  // namespace
