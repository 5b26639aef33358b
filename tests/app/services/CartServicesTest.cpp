// The application object's cart files on the sample data folder: the cart
// commands with their questions, the silent save, the legacy import through the
// open dialog, the crash recovery from the auto-saved cart and the cart's end at exit.
#include "app/Application.h"

#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "ordering/cart/CartFile.h"
#include "ordering/cart/OrderGlobals.h"
#include "photobook/PhotoBookFiles.h"
#include "tests/app/OrderData.h"
#include "tests/app/services/SampleProgram.h"
#include "tests/common/TestSupport.h"
#include "tests/ordering/CartFileTestSupport.h"
#include "tests/ordering/CartTestSupport.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <map>

namespace fs = std::filesystem;

namespace {

// One message box the application asked for. The callback in SetUp keeps these four values and
// drops the rest, so a test can check only the text, kind, buttons and height.
struct TAsked {
    std::string Text;
    uint8_t Kind = 0;
    std::vector<TAppMsgDlgBtn> Buttons;
    int32_t Height = 0;
};

// Shared ground for the cart file tests. SetUp prepares args before an application exists; each
// test then builds its own TUVOApp from them, queues replies in answers and reads the questions
// from asked. The fixture outlives those local applications, which matters because the callbacks
// capture this and the main form reference points at the form member.
class AppCartFiles : public ::testing::Test {
protected:
    void SetUp() override {
        programFolder = testsupport::SandboxFolder() / "program";
        args = servicestest::SampleProgramArgs(programFolder);
        // The application is looked up when the import is called, not here, because args are
        // filled before any TUVOApp exists. Without an application the import answers false.
        args.LegacyCartImport = [](const std::string& file) { return GetApp() && GetApp()->ImportLegacyCart(file); };
        args.MainFormClass = [this] {
            // The callback is installed from the main form hook because the recovery question
            // comes while TUVOApp is still being constructed. Setting it after the constructor
            // would be too late for the recovery tests, which read asked right after the start.
            GetApp()->MessageBoxCallback = [this](const std::string&, const std::string& text, uint8_t, uint8_t kind,
                                                  const std::vector<TAppMsgDlgBtn>& buttons, int32_t, int32_t height,
                                                  int32_t, bool) {
                asked.push_back({text, kind, buttons, height});
                // Replies are taken from the front, one per question. With nothing queued the
                // result is 0, which is none of the codes the tests queue (2, 6, 7, 100, 101), so
                // a question whose reply matters needs its answer queued beforehand.
                const int result = answers.empty() ? 0 : answers.front();
                if (!answers.empty()) answers.erase(answers.begin());
                return result;
            };
            return TMainFormRef{&form, 0};
        };
        folder = testsupport::SandboxFolder() / "carts";
        fs::create_directories(folder);
    }
    void TearDown() override {
        // Switches and placeholders are not members of the fixture, so its destruction would not
        // reset them for the next test.
        SetDebugSwitches({});
        ClearPathPlaceholders();
    }
    // The scripted dialogs in place of Qt's.
    carttest::ScriptedUI& Script(TUVOApp& app) {
        app.LocalPricing = true;  // as the main window sets it
        auto ui = std::make_unique<carttest::ScriptedUI>();
        // The address is taken before the move, since ui is empty afterwards. The application owns
        // the object from then on, so the returned reference must not be used after the
        // application is gone or has been given another UI.
        auto* raw = ui.get();
        app.SetCartFileUI(std::move(ui));
        return *raw;
    }
    // What a run that ends without its teardown leaves: the auto-save file and its pictures.
    void KeepAfterExit(const std::string& file) {
        // Call this while the application is still alive: its destructor deletes the auto-save
        // file, and there would be nothing left to copy.
        keptFile = file;
        kept = testsupport::SandboxFolder() / "kept";
        // A kept folder from an earlier call has to go first, because the plain copies below fail
        // on a target that exists.
        fs::remove_all(kept);
        fs::create_directories(kept);
        fs::copy(file, kept / "cart");
        // A save by reference copies no pictures, so the folder beside the cart file may be
        // absent.
        if (fs::exists(GetDocFilesFolder(file)))
            fs::copy(GetDocFilesFolder(file), kept / "pictures", fs::copy_options::recursive);
    }
    // Puts the kept files back where they were, undoing the clean-up of the normal exit. It relies
    // on KeepAfterExit having set kept and keptFile, and belongs between the end of the first
    // application and the start of the second.
    void Crashed() {
        fs::copy(kept / "cart", keptFile, fs::copy_options::overwrite_existing);
        if (fs::exists(kept / "pictures"))
            fs::copy(kept / "pictures", GetDocFilesFolder(keptFile),
                     fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    // Puts one print straight into the cart without any command or dialog. CartModified is set by
    // hand here, because the tests depend on the cart counting as changed. The ASSERT leaves only
    // this helper, so the calling test would go on with the cart as it was.
    void AddPrint(TUVOApp& app, const std::string& picture, int quantity) {
        TProductItem* product = nullptr;
        ASSERT_TRUE(app.Products->FindById("prints.10x15", product));
        auto item = std::make_unique<TPrintCartItemData>();
        item->SetProductItem(product);
        item->Lines[0].Quantity = quantity;
        item->GetPictureDef()->Photo->SetPhoto({picture, picture, false, "", paOutsideDefault});
        app.Cart->AddItem(std::move(item));
        app.CartModified = true;
    }

    fs::path programFolder;
    fs::path folder;
    fs::path kept;
    std::string keptFile;
    // Both runs of a recovery test are built from these same args, so the second start looks in
    // the same program folder as the first.
    TUVOAppArgs args;
    // A bare widget in place of the main window. The application gets only its address.
    QWidget form;
    // Collects across all applications of one test. Tests that start a second application clear it
    // first, so that index 0 is the recovery question.
    std::vector<TAsked> asked;
    std::vector<int> answers;
};

}  // namespace

// Walks one cart through its whole life by command number: 3 saves, 1 starts a new cart, 2 opens
// and 4 deletes. The quantity 4 and the index print text set before the save are what the reopened
// cart is checked against.
TEST_F(AppCartFiles, SaveOpenAndDeleteThroughTheCartCommands) {
    TUVOApp app(args);
    ASSERT_FALSE(app.Terminated);
    carttest::ScriptedUI& ui = Script(app);
    AddPrint(app, carttest::MakeJpeg("a.jpg"), 4);
    app.SetIndexPrintText("1");
    const std::string file = (folder / "Mein.psc").string();
    ui.Answers = {file};
    EXPECT_TRUE(app.CartHandling(3)) << "saving answers whether it worked";
    EXPECT_FALSE(app.CartModified);
    EXPECT_TRUE(fs::exists(file));

    // A new cart: no question for an unchanged cart.
    EXPECT_TRUE(app.CartHandling(1));
    EXPECT_TRUE(app.Cart->IsEmpty());
    EXPECT_TRUE(app.Cart->FileName.empty());
    EXPECT_TRUE(asked.empty());

    ui.Answers = {file};
    // Kept only to compare addresses: opening puts a new TCart in place instead of refilling the
    // old one. The old cart may be gone after the command, so this pointer must not be
    // dereferenced.
    TCart* before = app.Cart.get();
    ASSERT_TRUE(app.CartHandling(2));
    EXPECT_NE(app.Cart.get(), before);
    // Stops the test before GetItem(0) is called on a cart without items.
    ASSERT_EQ(app.Cart->GetCount(), 1);
    EXPECT_EQ(app.Cart->GetItem(0)->Lines[0].Quantity, 4);
    EXPECT_TRUE(app.Cart->Loaded);
    EXPECT_EQ(app.IndexPrintText, "1");
    EXPECT_FALSE(app.CartModified);

    answers = {7};  // No: the cart and its file stay
    EXPECT_FALSE(app.CartHandling(4));
    EXPECT_TRUE(fs::exists(file));
    // 6 is Yes, so this time the deletion goes through.
    answers = {6};
    EXPECT_TRUE(app.CartHandling(4));
    // Saving, the new cart and the opening asked nothing, so both entries come from the two delete
    // commands and asked[1] is the confirmed one.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].Text,
              "Sind Sie sicher, dass Sie diesen Warenkorb mit der zugehörigen Warenkorb-Datei löschen wollen?");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(GetDocFilesFolder(file)));
    EXPECT_TRUE(app.Cart->IsEmpty());
}

// Two ways of losing a changed cart with two sets of buttons. The new-cart command offers Yes, No
// and Cancel; the exit query offers Save, NotSave and Cancel, answered with 100, 101 and 2. The
// exit query returns true when the program may close.
TEST_F(AppCartFiles, UnsavedChangesAreAskedForBeforeANewCartAndAtExit) {
    TUVOApp app(args);
    carttest::ScriptedUI& ui = Script(app);
    AddPrint(app, carttest::MakeJpeg("b.jpg"), 1);
    answers = {2};
    EXPECT_FALSE(app.CartHandling(1)) << "cancelled";
    EXPECT_EQ(app.Cart->GetCount(), 1);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Buttons,
              (std::vector<TAppMsgDlgBtn>{TAppMsgDlgBtn::bYes, TAppMsgDlgBtn::bNo, TAppMsgDlgBtn::bCancel}));

    answers = {2};
    EXPECT_FALSE(app.QuerySaveCartOnClose());
    EXPECT_EQ(asked.back().Buttons,
              (std::vector<TAppMsgDlgBtn>{TAppMsgDlgBtn::bSave, TAppMsgDlgBtn::bNotSave, TAppMsgDlgBtn::bCancel}));
    // 101 is the NotSave button: closing is allowed although nothing was written, and no file name
    // is scripted because no save dialog is expected.
    answers = {101};
    EXPECT_TRUE(app.QuerySaveCartOnClose());
    // 100 chooses Save, but the empty file name stands for a cancelled dialog. The cart is then
    // still unsaved, so closing has to be refused.
    answers = {100};
    ui.Answers = {""};
    EXPECT_FALSE(app.QuerySaveCartOnClose()) << "the save dialog was cancelled";
    answers = {100};
    ui.Answers = {(folder / "Exit.psc").string()};
    EXPECT_TRUE(app.QuerySaveCartOnClose());
    EXPECT_TRUE(fs::exists(folder / "Exit.psc"));

    // Reset by hand, so that the last check does not depend on what the save before it did with
    // the flag.
    app.CartModified = false;
    const size_t count = asked.size();
    EXPECT_TRUE(app.QuerySaveCartOnClose());
    EXPECT_EQ(asked.size(), count) << "nothing to ask";
}

// The screens' open command ("Laden" on the prints and the gifts page) asks about an unsaved
// cart before another one takes its place, and a cancelled open leaves the cart changed.
TEST_F(AppCartFiles, TheOpenCommandAsksBeforeAnotherCartReplacesAnUnsavedOne) {
    TUVOApp app(args);
    carttest::ScriptedUI& ui = Script(app);
    AddPrint(app, carttest::MakeJpeg("saved.jpg"), 4);
    const std::string file = (folder / "Gespeichert.psc").string();
    ui.Answers = {file};
    ASSERT_TRUE(app.CartHandling(3));
    ASSERT_TRUE(app.CartHandling(1));
    AddPrint(app, carttest::MakeJpeg("unsaved.jpg"), 2);
    // Tells the carts apart by quantity: 4 is the saved one, 2 the unsaved one. Any count other
    // than one item gives -1, so GetItem(0) is not reached on an empty cart.
    const auto quantity = [&app] { return app.Cart->GetCount() == 1 ? app.Cart->GetItem(0)->Lines[0].Quantity : -1; };

    asked.clear();
    answers = {2};  // Cancel
    // The file is scripted although Cancel should keep the dialog from opening. If the command
    // went on regardless, the saved cart would load and the quantity would be 4 instead of 2.
    ui.Answers = {file};
    app.OpenCart();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Buttons,
              (std::vector<TAppMsgDlgBtn>{TAppMsgDlgBtn::bYes, TAppMsgDlgBtn::bNo, TAppMsgDlgBtn::bCancel}));
    EXPECT_EQ(quantity(), 2) << "the unsaved cart stays";
    EXPECT_TRUE(app.CartModified);

    // No only gives up saving; it does not yet discard the cart. CartModified may therefore not be
    // cleared before another cart has really been opened.
    answers = {7};  // No, and then the open dialog is cancelled
    ui.Answers = {""};
    app.OpenCart();
    EXPECT_EQ(quantity(), 2);
    EXPECT_TRUE(app.CartModified) << "nothing was opened: the cart is as changed as before";

    answers = {7};
    ui.Answers = {file};
    app.OpenCart();
    EXPECT_EQ(quantity(), 4);
    EXPECT_FALSE(app.CartModified);
    // One question for each of the three OpenCart calls, including the one whose dialog was
    // cancelled.
    EXPECT_EQ(asked.size(), 3u);
}

// A save the customer did not ask for writes only the program's own copy, by reference:
// an unnamed cart stays unnamed, a cart with a file of the customer's leaves that file as
// it was and is named in the copy; a normal end lets the copy go.
TEST_F(AppCartFiles, TheSilentSaveWritesOnlyTheAutoSaveCopyByReferenceUntilANormalExit) {
    std::string autoSave;
    const std::string own = (folder / "Eigen.psc").string();
    std::string ownBytes;
    {
        TUVOApp app(args);
        carttest::ScriptedUI& ui = Script(app);
        // Copied out of the application because the checks after the inner block run when it no
        // longer exists.
        autoSave = app.AutoSaveCartFile;
        const std::string picture = carttest::MakeJpeg("c.jpg");
        AddPrint(app, picture, 2);
        EXPECT_EQ(app.SaveCartSilently(), 0);
        EXPECT_TRUE(app.Cart->FileName.empty()) << "the cart is not named after the copy";
        EXPECT_TRUE(fs::exists(autoSave));
        EXPECT_FALSE(fs::exists(fs::path(GetDocFilesFolder(autoSave)) / "c.jpg")) << "the picture is named, not copied";
        // A cart with a file of the customer's: that file stays as the customer saved it.
        app.Cart->FileName = own;
        // Saves through the cart itself, without a dialog. The bytes read next are the reference
        // for every later check that the file is untouched.
        ASSERT_EQ(app.Cart->Save(true, cfWriteFile), 0);
        ownBytes = testsupport::ReadFile(own);
        // From here on the two files must differ: the customer's file holds one print, while the
        // cart and its next auto-save copy hold two.
        AddPrint(app, carttest::MakeJpeg("c2.jpg", 30), 5);
        EXPECT_EQ(app.SaveCartSilently(), 0);
        EXPECT_EQ(testsupport::ReadFile(own), ownBytes) << "the customer's file is not written";
        EXPECT_EQ(app.Cart->FileName, own);
        // The copy is read into a separate cart, so that loading it does not disturb the
        // application's cart or its file name.
        TCart copy([&] { return app.Products.get(); }, 1);
        std::string message;
        ASSERT_TRUE(copy.Load(autoSave, app.Products.get(), message, true)) << message;
        EXPECT_EQ(copy.GetCount(), 2);
        // The copy records the customer's file in CopiedFrom. The recovery needs this, as the copy
        // itself lies under the auto-save name.
        EXPECT_EQ(copy.CopiedFrom, own);
        // A cart whose file cannot be written: its copy is written all the same.
        app.Cart->FileName = (folder / "missing" / "X.psc").string();
        EXPECT_EQ(app.SaveCartSilently(), 0);
        // The folder of the cart's own file name was not created either, so the silent save did
        // not prepare a write there.
        EXPECT_FALSE(fs::exists(folder / "missing"));
        EXPECT_TRUE(ui.Messages.empty()) << "silent";
    }
    // The inner block has ended, so these checks see what the application's destructor left
    // behind.
    EXPECT_FALSE(fs::exists(autoSave)) << "a normal exit needs no recovery";
    EXPECT_FALSE(fs::exists(GetDocFilesFolder(autoSave)));
    EXPECT_EQ(testsupport::ReadFile(own), ownBytes);
}

// An empty cart has nothing for a crash to restore: its silent save writes no auto-save
// file, and the copy of what the cart held before goes.
TEST_F(AppCartFiles, TheSilentSaveOfAnEmptyCartLeavesNoAutoSaveFile) {
    TUVOApp app(args);
    Script(app);
    // Having nothing to write counts as success: the result is 0 although no file appears.
    EXPECT_EQ(app.SaveCartSilently(), 0);
    EXPECT_FALSE(fs::exists(app.AutoSaveCartFile));
    AddPrint(app, carttest::MakeJpeg("h.jpg"), 2);
    ASSERT_EQ(app.SaveCartSilently(), 0);
    // The file must exist at this point, or the checks after clearing the cart would pass without
    // anything having been removed.
    ASSERT_TRUE(fs::exists(app.AutoSaveCartFile));
    app.ClearCart(nullptr);
    EXPECT_EQ(app.SaveCartSilently(), 0);
    EXPECT_FALSE(fs::exists(app.AutoSaveCartFile));
    EXPECT_FALSE(fs::exists(GetDocFilesFolder(app.AutoSaveCartFile)));
}

// An import in two halves: a legacy cart that is taken over and then removed, and one with an
// unknown product that must leave both the cart and the legacy file alone.
TEST_F(AppCartFiles, TheOpenDialogImportsLegacyCarts) {
    TUVOApp app(args);
    carttest::ScriptedUI& ui = Script(app);
    const std::string picture = carttest::MakeJpeg("d.jpg");
    const fs::path copy = folder / "copy_d.jpg";
    // The import deletes the file named under Filename, so it gets a copy of its own and the
    // original picture stays available under OrigFilename.
    fs::copy_file(picture, copy);
    // The sample exchange data give 10x15 prints the lab's format 102.
    const fs::path legacy = folder / "Alt.qmv";
    // One item with one picture. Quantity=3 is what Lines[0].Quantity must show after the import.
    testsupport::WriteFile(legacy, "[General]\nAccount=0\nItems=1\n[0]\nQuantity=3\nProduct=102\nItems=1\nFilename=" +
                                       copy.string() + "\nOrigFilename=" + picture + "\n");
    ui.Answers = {legacy.string()};
    ASSERT_TRUE(app.CartHandling(2)) << (ui.Messages.empty() ? "" : ui.Messages[0]);
    // A single filter entry covers both kinds of file, so legacy carts are listed beside the
    // current ones.
    EXPECT_EQ(ui.Dialogs[0].Filter, "Vantogo Warenkorb (*.psc)|*.psc;*.qmv");
    ASSERT_EQ(app.Cart->GetCount(), 1);
    EXPECT_EQ(app.Cart->GetItem(0)->Lines[0].Quantity, 3);
    // The imported cart takes the legacy file's folder and base name with the new extension:
    // Alt.qmv becomes Alt.psc.
    EXPECT_EQ(app.Cart->FileName, (folder / "Alt.psc").string());
    EXPECT_FALSE(fs::exists(legacy));
    EXPECT_FALSE(fs::exists(copy));

    // An unknown format is shown and changes nothing.
    testsupport::WriteFile(legacy, "[General]\nItems=1\n[0]\nQuantity=1\nProduct=4711\nItems=1\n");
    ui.Answers = {legacy.string()};
    EXPECT_FALSE(app.CartHandling(2));
    // The one item is still that of the first import; the failed one neither emptied the cart nor
    // added to it.
    EXPECT_EQ(app.Cart->GetCount(), 1);
    ASSERT_FALSE(ui.Messages.empty());
    // The message has to name the product number that was not found.
    EXPECT_NE(ui.Messages.back().find("4711"), std::string::npos) << ui.Messages.back();
    EXPECT_TRUE(fs::exists(legacy));
}

// A legacy cart beside a cart of the same name: the customer's cart and the copies of its
// pictures stay as they were, and the import is saved under a name of its own.
TEST_F(AppCartFiles, ALegacyImportBesideACartOfTheSameNameLeavesThatCartWhole) {
    TUVOApp app(args);
    carttest::ScriptedUI& ui = Script(app);
    // The quantities 2 and 5 identify the two prints when the cart is opened again at the end.
    AddPrint(app, carttest::MakeJpeg("own1.jpg", 40), 2);
    AddPrint(app, carttest::MakeJpeg("own2.jpg", 160), 5);
    const fs::path cartFile = folder / "Alt.psc";
    ui.Answers = {cartFile.string()};
    app.CartHandling(3);
    ASSERT_TRUE(fs::exists(cartFile));
    const fs::path pictures = GetDocFilesFolder(cartFile.string());
    // Picture contents by file name. Comparing the whole map later catches a picture that was
    // added, removed, renamed or changed.
    std::map<std::string, std::string> copies;
    for (const auto& entry : fs::directory_iterator(pictures))
        copies[entry.path().filename().string()] = testsupport::ReadFile(entry.path());
    // Guards the later comparison, which would prove nothing if two empty maps were compared.
    ASSERT_EQ(copies.size(), 2u);
    const std::string saved = testsupport::ReadFile(cartFile);
    ASSERT_TRUE(app.CartHandling(1));

    const std::string picture = carttest::MakeJpeg("old.jpg");
    const fs::path copy = folder / "copy_old.jpg";
    fs::copy_file(picture, copy);
    const fs::path legacy = folder / "Alt.qmv";
    testsupport::WriteFile(legacy, "[General]\nAccount=0\nItems=1\n[0]\nQuantity=3\nProduct=102\nItems=1\nFilename=" +
                                       copy.string() + "\nOrigFilename=" + picture + "\n");
    ui.Answers = {legacy.string()};
    ASSERT_TRUE(app.CartHandling(2)) << (ui.Messages.empty() ? "" : ui.Messages[0]);
    ASSERT_EQ(app.Cart->GetCount(), 1);
    // Alt.psc is taken, so the import moves on to a numbered name instead of overwriting it.
    const fs::path imported = folder / "Alt (2).psc";
    EXPECT_EQ(app.Cart->FileName, imported.string());
    EXPECT_TRUE(fs::exists(imported));
    EXPECT_FALSE(fs::exists(legacy));

    EXPECT_EQ(testsupport::ReadFile(cartFile), saved) << "the cart there is not replaced";
    std::map<std::string, std::string> after;
    for (const auto& entry : fs::directory_iterator(pictures))
        after[entry.path().filename().string()] = testsupport::ReadFile(entry.path());
    EXPECT_EQ(after, copies) << "its pictures stay";
    // Unchanged bytes are not the whole proof: the first cart must also still open, with both
    // prints and with picture files that exist.
    ui.Answers = {cartFile.string()};
    ASSERT_TRUE(app.CartHandling(2));
    ASSERT_EQ(app.Cart->GetCount(), 2);
    EXPECT_EQ(app.Cart->GetItem(0)->Lines[0].Quantity, 2);
    EXPECT_EQ(app.Cart->GetItem(1)->Lines[0].Quantity, 5);
    for (const auto& item : *app.Cart)
        EXPECT_TRUE(fs::is_regular_file(dynamic_cast<TPrintCartItemData*>(item.get())->GetPictureDef()->Photo->FileName));
}

TEST_F(AppCartFiles, TheAutoSavedCartIsRestoredAtStartAndDeletedAtANormalExit) {
    std::string autoSave, autoBook;
    {
        TUVOApp app(args);
        autoSave = app.AutoSaveCartFile;
        autoBook = app.AutoSaveBookFile;
        AddPrint(app, carttest::MakeJpeg("e.jpg"), 6);
        ASSERT_EQ(app.SaveCartSilently(), 0);
        // Inside the block on purpose, while the auto-save file is still there.
        KeepAfterExit(autoSave);
    }
    Crashed();
    ASSERT_TRUE(fs::exists(autoSave));
    asked.clear();
    {
        TUVOApp app(args);
        // The question was asked during construction, before the test could call anything on the
        // application.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].Text, "Die Anwendung wurde nicht korrekt beendet. Der Warenkorb wird wieder hergestellt.");
        EXPECT_EQ(asked[0].Kind, 2);
        EXPECT_EQ(asked[0].Height, 260);
        ASSERT_EQ(app.Cart->GetCount(), 1);
        EXPECT_EQ(app.Cart->GetItem(0)->Lines[0].Quantity, 6);
        // The restored content lies in no file of the customer's, so the cart has to count as
        // changed; an exit query would otherwise let it go without asking.
        EXPECT_TRUE(app.CartModified);
        EXPECT_TRUE(app.Cart->FileName.empty()) << "a cart of no file of the customer's";
    }
    EXPECT_FALSE(fs::exists(autoSave)) << "taken up, it goes at a normal exit";
    EXPECT_FALSE(fs::exists(GetDocFilesFolder(autoSave)));
}

// A cart of the customer's file restored after a crash still knows that file: their next
// "Speichern" goes there, and until then the file stays as they saved it.
TEST_F(AppCartFiles, ARestoredCartKnowsTheCustomersFileAndItsNextSaveGoesThere) {
    std::string autoSave;
    const std::string own = (folder / "Familie.psc").string();
    std::string ownBytes;
    {
        TUVOApp app(args);
        Script(app);
        autoSave = app.AutoSaveCartFile;
        AddPrint(app, carttest::MakeJpeg("fam1.jpg", 20), 1);
        app.Cart->FileName = own;
        ASSERT_EQ(app.Cart->Save(true, cfWriteFile), 0);
        ownBytes = testsupport::ReadFile(own);
        // Added after the save, so this print is only in the auto-save copy. One print in the
        // customer's file against two after the restart shows which file was restored.
        AddPrint(app, carttest::MakeJpeg("fam2.jpg", 60), 4);
        ASSERT_EQ(app.SaveCartSilently(), 0);
        KeepAfterExit(autoSave);
    }
    Crashed();
    asked.clear();
    {
        TUVOApp app(args);
        carttest::ScriptedUI& ui = Script(app);
        ASSERT_EQ(asked.size(), 1u);
        ASSERT_EQ(app.Cart->GetCount(), 2);
        // The name comes from the customer's file recorded in the copy, not from the auto-save
        // file that was loaded.
        EXPECT_EQ(app.Cart->FileName, own);
        EXPECT_TRUE(app.CartModified);
        EXPECT_EQ(testsupport::ReadFile(own), ownBytes);
        ui.Answers = {own};
        ui.Yes = true;  // the file is there: replaced, as the customer says
        ASSERT_TRUE(app.CartHandling(3));
        ASSERT_FALSE(ui.Dialogs.empty());
        // The dialog gets the name in two parts: Familie.psc is offered as "Familie", with its
        // folder passed separately.
        EXPECT_EQ(ui.Dialogs.back().FileName, "Familie") << "the save dialog offers the customer's file";
        EXPECT_EQ(ui.Dialogs.back().InitialFolder, folder.string());
        // Reading the file back shows that the print added before the crash has now reached the
        // customer's file as well.
        TCart saved([&] { return app.Products.get(); }, 1);
        std::string message;
        ASSERT_TRUE(saved.Load(own, app.Products.get(), message, true)) << message;
        EXPECT_EQ(saved.GetCount(), 2);
    }
}

TEST_F(AppCartFiles, AnAutoSavedBookIsNamedInTheRecoveryAndHandedToTheEditor) {
    std::string autoSave, autoBook;
    {
        TUVOApp app(args);
        autoSave = app.AutoSaveCartFile;
        autoBook = app.AutoSaveBookFile;
        AddPrint(app, carttest::MakeJpeg("g.jpg"), 1);
        ASSERT_EQ(app.SaveCartSilently(), 0);
        KeepAfterExit(autoSave);
    }
    Crashed();
    // Written between the two runs, after the first application's clean-up and before the second
    // start looks for it.
    testsupport::WriteFile(autoBook, "<photobook_def/>");
    asked.clear();
    {
        TUVOApp app(args);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].Text, "Die Anwendung wurde nicht korrekt beendet. Der Warenkorb wird wieder hergestellt. "
                                 "Das zuletzt bearbeitete Fotobuch wird geöffnet.");
        // The text has one sentence more than in the recovery without a book, and the box is 290
        // high instead of 260.
        EXPECT_EQ(asked[0].Height, 290);
        // The start only hands the book over: the editor's data point at the auto-saved file.
        EXPECT_EQ(PhotoBookData().BookFile, autoBook);
        EXPECT_TRUE(PhotoBookData().NewBook);
    }
    // The book data are reached without the application object and so do not end with it; they are
    // cleared to keep this book out of later tests.
    ClearOrderGlobals();
}

// The counterpart to the auto-save copy: a cart file under the customer's own name, and the
// pictures copied beside it, must survive the application's end.
TEST_F(AppCartFiles, ACartSavedUnderItsOwnNameKeepsItsFileAtExit) {
    const std::string file = (folder / "Bleibt.psc").string();
    {
        TUVOApp app(args);
        AddPrint(app, carttest::MakeJpeg("f.jpg"), 1);
        app.Cart->FileName = file;
        ASSERT_EQ(app.Cart->Save(true, cfWriteFile), 0);
    }
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(fs::exists(fs::path(GetDocFilesFolder(file)) / "f.jpg"));
}
