// The small photo-book wizard's controller without its form: controls made
// one by one, the editor on a recording host. The fill display and the price
// steps, the full book, the folder checks, the page table and its moves, the
// layout table with the text check, the chosen entries of the thumbnail views
// and their keys, "Erstellen", the turn-off notice and the wizard's entry.
#include "photobook/wizard/SmallPhotobookWizard.h"
#include "ui/XVLayout.h"

#include "photobook/XVPhotobookGauge.h"
#include "photobook/render/LayoutView.h"
#include "tests/photobook/editor/BookEditorSupport.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVImage.h"

#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPointer>

#include <filesystem>

using namespace booktest;
namespace fs = std::filesystem;

namespace {

// Registered during static initialisation, before main. Services and form factory are global, and
// the lambdas set below refer to members or locals of a single test.
const bool resetServices = testsupport::AddStateReset([] {
    SetWizardServices({});
    RegisterPhotobookWizardForm({});
});

// The folder the tree would show is the test's to choose.
class TTestWizard : public TWizardBase {
public:
    using TWizardBase::TWizardBase;
    // The controller asks this method for the current folder, so the tests need no tree. The file
    // list is a separate field, and a test that changes the folder has to set the list to match.
    std::string SelectedFolder() const override { return Folder; }
    std::string Folder = "/pictures/a";
};

// The variant decides where a layout goes in the controller's table: 1 is a layout without text, 2
// one with text, and 0 stays outside the table and is offered only under "Alle".
std::unique_ptr<TPrintDef> SmallWizardLayout(int fields, uint8_t variant) {
    auto print = MakePrint(nullptr, 100, 200, tagLeftSide | tagRightSide, fields);
    print->LayoutVariant = variant;
    return print;
}

// Builds price steps from pairs of smallest and largest page count. The price counts
// ten-thousandths, so 299500 is 29.95; a price of -1 stands for an unknown one. Note that the
// step's constructor takes the price between the two page counts.
std::unique_ptr<TPhotobookSizeList> Steps(std::initializer_list<std::pair<int, int>> ranges, TCurrency price = 299500) {
    auto steps = std::make_unique<TPhotobookSizeList>();
    for (auto [minPages, maxPages] : ranges) steps->Add(std::make_unique<TPhotobookSize>(minPages, price, maxPages));
    return steps;
}

// The cover takes a title, as the sample books' covers do.
void AddCoverTitleField(TPhotoBookDef& book) {
    TPrintDef& cover = *book.Pages[0]->Prints[0];
    auto title = std::make_unique<TLabelDef>(&cover);
    // The cover needs a text field for the title page to ask for a title; clearing the labels
    // again is how a test makes a cover without one.
    SetRect(*title, 200, 180, 150, 20);
    cover.AddLabel(std::move(title), -1);
}

// The names are invented and no such files exist, which is enough where only their number counts.
// A test that builds the book needs real files instead.
std::vector<std::string> Files(int count) {
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) files.push_back("/pictures/p" + std::to_string(i) + ".jpg");
    return files;
}

// The controls the form would hand over, owned by one parent.
struct TControls {
    // Every control is a child of Root and is freed with it; the struct itself holds plain
    // pointers. Root is never shown, so the tests ask isHidden, which tells the control's own
    // state, and not isVisible.
    TControls() {
        auto page = [&] { return new TXVPanel(&Root); };
        auto button = [&] { return new TXVButton(&Root); };
        c.ContentPanel = new TXVPanel(&Root);
        // The loops run over the addresses of the pointers in the struct, so a page or button
        // added to the controls has to be added here too.
        for (TXVPanel** p : {&c.IntroPage, &c.CoverColorPage, &c.CoverPicturePage, &c.BackgroundSelectPage,
                             &c.LayoutPage, &c.PictureSelectPage, &c.FinishPage})
            *p = page();
        for (TXVButton** b : {&c.YesButton, &c.NoButton, &c.NextButton, &c.BackButton, &c.CancelButton, &c.CreateButton,
                              &c.ReadyButton, &c.AddFolderButton, &c.RemoveFolderButton, &c.HeaderButton})
            *b = button();
        c.TurnWizardOffCheckbox = new TXVCheckBox(&Root);
        c.PicsPerPageCombo = new TXVComboBox(&Root);
        c.LayoutWithLabelsCheckbox = new TXVCheckBox(&Root);
        // Hidden at the start, as on the form. The controller takes this into account: while the
        // box is hidden it offers the layouts of every variant.
        c.LayoutWithLabelsCheckbox->hide();
        c.LayoutView = new TAreaThumbView(&Root);
        c.CoverBkgndView = new TAreaThumbView(&Root);
        c.CoverTextEdit = new TXVEdit(&Root);
        c.CoverTextLabel = new TXVLabel(&Root);
        c.CoverPictureText = new TXVLabel(&Root);
        c.SortChronologicallyRB = new TXVRadioButton(&Root);
        c.SortAlphabeticallyRB = new TXVRadioButton(&Root);
        c.SortChronologicallyRB->setChecked(true);
        c.PriceLabel = new TXVLabel(&Root);
        c.FilledPagesLabel = new TXVLabel(&Root);
        c.GaugePlaceholder = new TXVPanel(&Root);
    }
    // Members are built in order, so Root exists before the constructor's body gives it children.
    QWidget Root;
    TWizardControls c;
};

// Runs the controller on bare controls with no design loaded. What the form would do, such as
// calling a handler on a selection, the helpers do by hand.
class SmallWizardTest : public ::testing::Test {
protected:
    void SetUp() override {
        PhotoBookData() = TPhotoBookData();
        PhotoBookData().Product = family.product;
        editor = std::make_unique<TPhotoBookBase>(host);
        editor->PriceModel = 1;
        editor->PriceListFunction = family.Prices();
        editor->Book = MakeBook(24);
        AddCoverTitleField(*editor->Book);
        // One layout with one picture and two with four, as variants 1 and 2. So only four
        // pictures a page have a layout with text, which the test of the text check builds on.
        editor->Layouts.push_back(SmallWizardLayout(1, 1));
        editor->Layouts.push_back(SmallWizardLayout(4, 1));
        editor->Layouts.push_back(SmallWizardLayout(4, 2));
        TWizardServices services;
        // A fixed format free of any locale: 29.95 becomes "EUR 2995".
        services.FormatPrice = [](double price) { return "EUR " + std::to_string(static_cast<int>(price * 100)); };
        services.WriteRegistryBool = [this](const std::string& name, bool value) { written[name] = value; };
        SetWizardServices(services);
    }
    // A controller on the controls with the given steps, its input and Init run.
    std::unique_ptr<TTestWizard> Start(std::unique_ptr<TPhotobookSizeList> steps = nullptr) {
        auto wizard = std::make_unique<TTestWizard>(*editor);
        // Steps have to be in place before Init, which builds the gauge from them. Without any,
        // the controller keeps what it has itself.
        if (steps) wizard->PriceSteps = std::move(steps);
        // The struct is copied, so a pointer set in the fixture later, such as the form, would not
        // reach this controller.
        wizard->Controls = controls.c;
        wizard->UserInput = &input;
        wizard->Init();
        return wizard;
    }
    // Picks the entry of the pictures-per-page combo with that value.
    void SelectPicsPerPage(TWizardBase& wizard, int value) {
        TXVComboBox* combo = controls.c.PicsPerPageCombo;
        // The entry is found by its value and not by its text or position. Changing the index by
        // code stands for the user's choice, and the handler is called by hand after it.
        combo->setCurrentIndex(combo->findData(value));
        wizard.PicsPerPageSelect();
    }
    void AddFolder(TTestWizard& wizard, const std::string& folder, int pictures) {
        // Folder and files are set together, as a selection in the tree would do it, before the
        // controller is asked to add them.
        wizard.Folder = folder;
        wizard.CurrentFolderFiles = Files(pictures);
        wizard.AddFolder();
    }
    std::string Filled() const { return controls.c.FilledPagesLabel->Caption(); }

    BookFamily family;
    RecordingHost host;
    // Declared after the host and the family it refers to, so it is destroyed before them. A
    // test's controller is a local and goes earlier still.
    std::unique_ptr<TPhotoBookBase> editor;
    TControls controls;
    TUserInput input;
    std::map<std::string, bool> written;
};

}  // namespace

// The number of filled pages picks the price step, and the step gives the second number of the
// label and the price.
TEST_F(SmallWizardTest, FilledPagesAndPriceFollowTheStepOfThePictures) {
    struct Case {
        int pictures;
        const char* filled;
    };
    // At four a page, 103 and 104 pictures both fill 26 pages, the end of the first step. The
    // 105th opens page 27 and with it the step up to 50. Four pictures fill one page, less than
    // any step begins with, and count to the first.
    for (const Case& k : {Case{103, "26/26"}, Case{104, "26/26"}, Case{105, "27/50"}, Case{4, "1/26"}}) {
        SCOPED_TRACE(k.pictures);
        auto wizard = Start(Steps({{26, 26}, {27, 50}, {51, 74}}));
        SelectPicsPerPage(*wizard, 4);
        AddFolder(*wizard, "/pictures/a", k.pictures);
        EXPECT_EQ(Filled(), k.filled);
        EXPECT_EQ(controls.c.PriceLabel->Caption(), "EUR 2995");
        // stoi stops at the slash, so "27/50" gives the 27 filled pages.
        EXPECT_EQ(wizard->Gauge->Position1(), std::stoi(k.filled));
        // The folder on show is added already: the gauge shows no pages for it.
        EXPECT_EQ(wizard->Gauge->Position2(), wizard->Gauge->Position1());
        wizard->Folder = "/pictures/b";
        wizard->CurrentFolderFiles = Files(10);
        // Only the selection has changed, and no tree reports it, so the update is called by hand.
        wizard->UpdateFill();
        // The second position previews the folder on show. Its pictures are pooled with the added
        // ones before rounding: 105 + 10 = 115 make 29 pages, while rounding each folder by itself
        // would give 27 + 3 = 30.
        EXPECT_EQ(wizard->Gauge->Position2(), (k.pictures + 10 - 1) / 4 + 1);
    }
    // A step without a price.
    auto wizard = Start(Steps({{26, 26}}, -1));
    SelectPicsPerPage(*wizard, 4);
    AddFolder(*wizard, "/pictures/a", 3);
    EXPECT_EQ(controls.c.PriceLabel->Caption(), "???");
}

TEST_F(SmallWizardTest, TheGaugeSpansThePageRangeWithRoomBeyondTheLargest) {
    auto wizard = Start(Steps({{26, 26}, {27, 50}, {51, 74}}));
    ASSERT_NE(wizard->Gauge, nullptr);
    EXPECT_EQ(wizard->Gauge->parentWidget(), controls.c.GaugePlaceholder);
    EXPECT_EQ(wizard->Gauge->MinValue(), 0);
    // The scale runs 20 pages past the largest step, 74 + 20 = 94, so a book that is too full can
    // still be seen on it.
    EXPECT_EQ(wizard->Gauge->MaxValue(), 94);
    EXPECT_EQ(wizard->Gauge->MinPosition(), 26);
    EXPECT_EQ(wizard->Gauge->MaxPosition(), 74);
    EXPECT_FALSE(wizard->Gauge->ShowLegendText());
    ASSERT_EQ(wizard->Gauge->PriceMarks().size(), 3u);
    // A mark sits at the upper end of its step, here 50 for 27 to 50, and carries the price as a
    // plain number: 299500 / 10000 = 29.95.
    EXPECT_EQ(wizard->Gauge->PriceMarks()[1].Position, 50);
    EXPECT_DOUBLE_EQ(wizard->Gauge->PriceMarks()[1].Price, 29.95);
    // Steps without a known price get no mark.
    auto unpriced = Start(Steps({{26, 26}, {27, 50}}, -1));
    EXPECT_TRUE(unpriced->Gauge->PriceMarks().empty());
}

// Takes the book to its largest size once exactly and once by a single picture too many; in both
// cases a further folder is refused.
TEST_F(SmallWizardTest, AFullBookRefusesFoldersAndAnOverflowIsReported) {
    const std::string full = "Die maximale Größe des Fotobuchs ist erreicht. Der Ordner kann nicht hinzugefügt werden.";
    const std::string overflow =
        "Die maximale Größe des Fotobuchs ist erreicht. Einige Bilder des Ordners passen nicht mehr in das Fotobuch.";
    struct Case {
        int first, second;
        bool overflowBox;
    };
    // 290 pictures at four a page fill 73 of 74 pages. Six more make 296 and exactly 74 pages,
    // full but not over. Seven more make 297 and would need page 75, which brings the message.
    for (const Case& k : {Case{290, 6, false}, Case{290, 7, true}}) {
        SCOPED_TRACE(k.second);
        host.messages.clear();
        auto wizard = Start(Steps({{26, 26}, {27, 50}, {51, 74}}));
        SelectPicsPerPage(*wizard, 4);
        AddFolder(*wizard, "/pictures/a", k.first);
        EXPECT_FALSE(wizard->IsBookFull(false));
        AddFolder(*wizard, "/pictures/b", k.second);
        // An overflowing folder is still taken whole: the total counts the pictures that do not
        // fit, while the label stays at 74/74.
        EXPECT_EQ(wizard->TotalPictures, k.first + k.second);
        EXPECT_EQ(host.messages, k.overflowBox ? std::vector<std::string>{overflow} : std::vector<std::string>{});
        EXPECT_TRUE(wizard->IsBookFull(false));
        EXPECT_EQ(Filled(), "74/74");
        host.messages.clear();
        wizard->Folder = "/pictures/c";
        // With true the check stays silent, with false it tells the user why. The message list
        // proves it: after AddFolder it holds one entry and not two.
        EXPECT_FALSE(wizard->CanAddFolder(true));
        EXPECT_EQ(controls.c.AddFolderButton->StyleName(), "FooterDeemphasized");
        AddFolder(*wizard, "/pictures/c", 1);
        EXPECT_EQ(host.messages, std::vector<std::string>{full});
        EXPECT_EQ(wizard->AddedFolders.Count(), 2);
    }
}

// Covers the refusals in turn, an empty folder and one already added, and then the removal down to
// nothing.
TEST_F(SmallWizardTest, FolderChecksAndRemovingTheLastFolder) {
    const fs::path base = testsupport::TempFolder() / "wizard-folders";
    fs::create_directories(base / "a");
    fs::create_directories(base / "b");
    auto wizard = Start(Steps({{26, 26}, {27, 50}, {51, 74}}));
    SelectPicsPerPage(*wizard, 4);
    wizard->Folder = (base / "a").string();
    // An empty file list is what the controller sees for a folder without pictures; the folder
    // itself has not been added yet, so no other refusal can come first.
    wizard->CurrentFolderFiles.clear();
    EXPECT_FALSE(wizard->CanAddFolder(false));
    EXPECT_EQ(host.messages.back(), "Der Ordner enthält keine Bilder, die dem Fotobuch hinzugefügt werden können.");

    AddFolder(*wizard, (base / "a").string(), 5);
    EXPECT_TRUE(controls.c.RemoveFolderButton->isEnabled());
    host.messages.clear();
    // The same folder, also when spelt otherwise, is refused; another is taken.
    for (const fs::path& again : {base / "a", base / "b" / ".." / "a"}) {
        AddFolder(*wizard, again.string(), 5);
        EXPECT_EQ(host.messages.back(), "Der Ordner wurde bereits hinzugefügt. Kein erneutes Hinzufügen möglich.");
    }
    EXPECT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(controls.c.AddFolderButton->StyleName(), "FooterDeemphasized");
    AddFolder(*wizard, (base / "b").string(), 3);
    ASSERT_EQ(wizard->AddedFolders.Count(), 2);
    // The refused attempts have added nothing: 5 from a and 3 from b. The image directories run
    // parallel to the added folders, one entry each.
    EXPECT_EQ(wizard->TotalPictures, 8);
    ASSERT_EQ(wizard->ImageDirectories.size(), 2u);
    EXPECT_EQ(wizard->ImageDirectories[1]->SortMode, TImageDirectory::smByDate);

    wizard->Folder = (base / "c").string();
    // Called by hand in place of the tree's event. The folder c has not been added, so the button
    // is emphasised again.
    wizard->TreeViewChange();
    EXPECT_EQ(controls.c.AddFolderButton->StyleName(), "FooterEmphasized");
    // Folders leave in reverse order: b with its 3 pictures goes first and 5 remain. The button
    // stays enabled until the last one is gone.
    wizard->RemoveLastFolder();
    EXPECT_EQ(wizard->TotalPictures, 5);
    EXPECT_TRUE(controls.c.RemoveFolderButton->isEnabled());
    wizard->RemoveLastFolder();
    EXPECT_EQ(wizard->TotalPictures, 0);
    EXPECT_EQ(wizard->ImageDirectories.size(), 0u);
    EXPECT_FALSE(controls.c.RemoveFolderButton->isEnabled());
    wizard->RemoveLastFolder();  // nothing left: nothing happens
    EXPECT_EQ(wizard->TotalPictures, 0);

    // Sorted by name.
    controls.c.SortAlphabeticallyRB->setChecked(true);
    AddFolder(*wizard, (base / "b").string(), 3);
    EXPECT_EQ(wizard->ImageDirectories.back()->SortMode, TImageDirectory::smByName);
}

// Checks each page's row of the table by showing it directly, then the moves between the pages by
// the handlers of the buttons.
TEST_F(SmallWizardTest, PagesShowTheirTitlesAndButtons) {
    const TWizardControls& c = controls.c;
    auto wizard = Start();
    EXPECT_EQ(wizard->CurrentPage(), c.IntroPage);
    struct Row {
        TXVPanel* page;
        const char* title;
        std::vector<TXVButton*> shown;
        int step;  // of the header's step indicator; the intro and the end page leave it
    };
    const std::vector<TXVButton*> footer = {c.YesButton,    c.NoButton,     c.NextButton, c.BackButton,
                                            c.CancelButton, c.CreateButton, c.ReadyButton};
    // The order of the rows matters for the step. The intro page leaves it at its starting 0, and
    // the finish page leaves it at the 4 that the picture page set just before.
    const std::vector<Row> rows = {
        {c.IntroPage, "Erste Schritte leicht gemacht", {c.YesButton, c.NoButton}, 0},
        {c.CoverColorPage, "Umschlagfarbe wählen", {c.NextButton, c.CancelButton}, 0},
        {c.CoverPicturePage, "Umschlag-Titel und Titelbild angeben", {c.NextButton, c.BackButton, c.CancelButton}, 1},
        {c.BackgroundSelectPage, "Seiten-Hintergrund wählen", {c.NextButton, c.BackButton, c.CancelButton}, 2},
        {c.LayoutPage, "Layout wählen", {c.NextButton, c.BackButton, c.CancelButton}, 3},
        {c.PictureSelectPage, "Bilder ins Fotobuch einfügen", {c.BackButton, c.CancelButton, c.CreateButton}, 4},
        {c.FinishPage, "Ihr Fotobuch wurde erstellt", {c.ReadyButton}, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        wizard->ShowPage(row.page);
        EXPECT_EQ(c.HeaderButton->Caption(), row.title);
        EXPECT_EQ(StepIndicatorStep(c.HeaderButton), row.step);
        EXPECT_EQ(c.HeaderButton->IndivImageID(), row.page == c.IntroPage ? "" : "PhotobookWizard_PageX");
        EXPECT_FALSE(row.page->isHidden());
        // Each of the seven buttons is checked on each page, so a button wrongly left over from
        // the page before is found as well as a missing one.
        for (TXVButton* button : footer) {
            const bool shown = std::find(row.shown.begin(), row.shown.end(), button) != row.shown.end();
            EXPECT_EQ(!button->isHidden(), shown);
        }
        // The turn-off box belongs to the intro page alone.
        EXPECT_EQ(!c.TurnWizardOffCheckbox->isHidden(), row.page == c.IntroPage);
    }
    // The walk: Ja, then Next to the picture page and Back to the cover colour.
    wizard->ShowPage(c.IntroPage);
    wizard->YesClick();
    EXPECT_EQ(wizard->CurrentPage(), c.CoverColorPage);
    // Handlers are called directly here, without a button, so this tests the order of the pages
    // and not the wiring.
    for (TXVPanel* next : {c.CoverPicturePage, c.BackgroundSelectPage, c.LayoutPage, c.PictureSelectPage}) {
        wizard->NextClick();
        EXPECT_EQ(wizard->CurrentPage(), next);
    }
    for (TXVPanel* back : {c.LayoutPage, c.BackgroundSelectPage, c.CoverPicturePage, c.CoverColorPage}) {
        wizard->BackClick();
        EXPECT_EQ(wizard->CurrentPage(), back);
    }
    // The cover colours are the editor's cover designs; the chosen one goes to the input.
    EXPECT_TRUE(wizard->CoverViewInitialised);
}

// The cover is looked at each time the page is shown. The same controller therefore changes title
// and controls when the text field disappears between two visits.
TEST_F(SmallWizardTest, ACoverWithoutTextFieldAsksForNoTitle) {
    const TWizardControls& c = controls.c;
    auto wizard = Start();
    wizard->ShowPage(c.CoverPicturePage);
    EXPECT_EQ(c.HeaderButton->Caption(), "Umschlag-Titel und Titelbild angeben");
    EXPECT_FALSE(c.CoverTextEdit->isHidden());
    EXPECT_FALSE(c.CoverTextLabel->isHidden());
    c.CoverTextEdit->setText("Sommer");
    wizard->CollectInput(c.CoverPicturePage);
    EXPECT_EQ(input.Title, "Sommer");

    editor->Book->Pages[0]->Prints[0]->Labels.Clear();
    wizard->ShowPage(c.CoverPicturePage);
    EXPECT_EQ(c.HeaderButton->Caption(), "Titelbild angeben");
    EXPECT_TRUE(c.CoverTextEdit->isHidden());
    EXPECT_TRUE(c.CoverTextLabel->isHidden());
    EXPECT_EQ(c.CoverPictureText->Caption(), "Bitte markieren Sie ein Titelbild für den Umschlag.");
    // The edit is hidden but still holds "Sommer". Collecting must empty the title and not keep
    // the old one or read the hidden edit.
    wizard->CollectInput(c.CoverPicturePage);
    EXPECT_EQ(input.Title, "") << "a title the cover has no place for is not taken";
}

// Without a picture field on the cover, Yes leads straight to the background page, which then
// counts as the first page: its Back button is hidden and the Back handler does nothing.
TEST_F(SmallWizardTest, ACoverWithoutPictureFieldSkipsBothCoverPages) {
    editor->Book->Pages[0]->Prints[0]->Pictures.Clear();
    auto wizard = Start();
    wizard->YesClick();
    EXPECT_EQ(wizard->CurrentPage(), controls.c.BackgroundSelectPage);
    EXPECT_TRUE(controls.c.BackButton->isHidden());
    wizard->BackClick();
    EXPECT_EQ(wizard->CurrentPage(), controls.c.BackgroundSelectPage);
    EXPECT_FALSE(controls.c.NextButton->isHidden());
}

// Follows the offered layouts through combo and text check, first with the check box hidden, then
// shown, and at last without any usable variant.
TEST_F(SmallWizardTest, LayoutTableComboAndTextCheck) {
    const TWizardControls& c = controls.c;
    auto combo = [&] {
        std::vector<std::string> texts;
        for (int i = 0; i < c.PicsPerPageCombo->count(); ++i)
            texts.push_back(c.PicsPerPageCombo->itemText(i).toStdString());
        return texts;
    };
    {
        auto wizard = Start();
        // The combo has one entry for each picture count in the table, not for each layout; the
        // two layouts with four pictures share the "4".
        EXPECT_EQ(combo(), (std::vector<std::string>{"Alle", "1", "4"}));
        // The table is indexed by pictures and then by variant, and points at the editor's own
        // layouts, so the layouts must outlive the controller.
        EXPECT_EQ(wizard->LayoutTable[4][2], editor->Layouts[2].get());
        // The text check box hidden: every variant is offered.
        EXPECT_EQ(wizard->OfferedLayouts.size(), 3u);
        SelectPicsPerPage(*wizard, 4);
        EXPECT_EQ(wizard->OfferedLayouts.size(), 2u);
        EXPECT_EQ(wizard->PicturesPerPage(), 4);

        // Shown, the box chooses the variant; without a text layout for 1 it
        // is turned off, and a click that asks for one is refused.
        c.LayoutWithLabelsCheckbox->show();
        c.LayoutWithLabelsCheckbox->setChecked(true);
        SelectPicsPerPage(*wizard, 4);
        ASSERT_EQ(wizard->OfferedLayouts.size(), 1u);
        EXPECT_EQ(wizard->OfferedLayouts[0]->LayoutVariant, 2);
        EXPECT_TRUE(c.LayoutWithLabelsCheckbox->isEnabled());
        // One picture a page exists only as variant 1. The box is unchecked and disabled, so the
        // choice cannot end in an empty list.
        SelectPicsPerPage(*wizard, 1);
        EXPECT_FALSE(c.LayoutWithLabelsCheckbox->isChecked());
        EXPECT_FALSE(c.LayoutWithLabelsCheckbox->isEnabled());
        // Code can check a disabled box, which stands for a click that asks for text all the same.
        // The handler reports it, unchecks the box and keeps the layout without text on offer.
        c.LayoutWithLabelsCheckbox->setChecked(true);
        wizard->LayoutWithLabelsClick();
        EXPECT_EQ(host.messages.back(),
                  "Für die aktuelle Anzahl an Bildern pro Seite ist kein Layout mit Text verfügbar.");
        EXPECT_FALSE(c.LayoutWithLabelsCheckbox->isChecked());
        ASSERT_EQ(wizard->OfferedLayouts.size(), 1u);
        EXPECT_EQ(wizard->OfferedLayouts[0]->Pictures.Count(), 1);
        // The controls are shared by the whole test, so the box is hidden again for the next
        // controller. The first one has ended with this block, before its layouts are changed
        // below.
        c.LayoutWithLabelsCheckbox->hide();
    }
    // No layout with a variant: "Alle" only, offering every layout.
    for (auto& layout : editor->Layouts) static_cast<TPrintDef&>(*layout).LayoutVariant = 0;
    auto wizard = Start();
    EXPECT_EQ(combo(), std::vector<std::string>{"Alle"});
    EXPECT_EQ(wizard->OfferedLayouts.size(), 3u);
    EXPECT_EQ(c.LayoutView->Count(), 3);
}

// With no layout there is nothing to choose: the button is disabled, and the handler called
// directly stays on the page too. The book does not count as full, although no number of pictures
// a page is known.
TEST_F(SmallWizardTest, WithoutALayoutTheLayoutPageHasNoWayOn) {
    editor->Layouts.clear();
    auto wizard = Start();
    wizard->ShowPage(controls.c.LayoutPage);
    EXPECT_FALSE(controls.c.NextButton->isEnabled());
    wizard->NextClick();
    EXPECT_EQ(wizard->CurrentPage(), controls.c.LayoutPage);
    EXPECT_FALSE(wizard->IsBookFull(true));
}

TEST_F(SmallWizardTest, TheChosenEntryOfAViewAndItsKeys) {
    // Three layouts of variant 0 bring the list to six entries with 1, 4, 4, 1, 2 and 3 pictures.
    // They appear because the combo stands at "Alle".
    for (int fields = 1; fields <= 3; ++fields) editor->Layouts.push_back(SmallWizardLayout(fields, 0));
    auto wizard = Start();
    TAreaThumbView& view = *controls.c.LayoutView;
    ASSERT_EQ(view.Count(), 6);
    // Init marks the first entry, so there is a choice before the user makes one.
    EXPECT_EQ(TWizardBase::ChosenIndex(view), 0);
    struct Case {
        int from, key, to;
        bool consumed;
    };
    // Page keys move by three entries, and only if that stays in the list: 1 goes to 4, while 4
    // stays, since 7 is beyond the last index 5. Other keys such as A are consumed without effect
    // and Escape is let through. With nothing chosen, Down marks the first entry but is not
    // consumed.
    for (const Case& k :
         {Case{0, Qt::Key_Down, 1, true}, Case{1, Qt::Key_Up, 0, true}, Case{0, Qt::Key_Up, 0, true},
          Case{1, Qt::Key_PageDown, 4, true}, Case{4, Qt::Key_PageDown, 4, true}, Case{4, Qt::Key_PageUp, 1, true},
          Case{2, Qt::Key_End, 5, true}, Case{5, Qt::Key_Home, 0, true}, Case{3, Qt::Key_A, 3, true},
          Case{3, Qt::Key_Escape, 3, false}, Case{-1, Qt::Key_Down, 0, false}}) {
        SCOPED_TRACE(k.key);
        // The mark is the overlay of an item. Setting every overlay to -1 is how a view without a
        // choice is made.
        if (k.from >= 0)
            TWizardBase::ChooseIndex(view, k.from);
        else
            for (int i = 0; i < view.Count(); ++i) view.Item(i)->OverlayIndex = -1;
        EXPECT_EQ(wizard->ViewKeyDown(view, k.key), k.consumed);
        EXPECT_EQ(TWizardBase::ChosenIndex(view), k.to);
    }
    // The keys reach the controller before the view's own handling, which would select the item.
    TWizardBase::ChooseIndex(view, 2);
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // sendEvent delivers the key at once through the view's own event path, which shows that the
    // controller is hooked in there. The empty selection afterwards shows that the view did not
    // handle the key as well.
    QCoreApplication::sendEvent(&view, &down);
    EXPECT_EQ(TWizardBase::ChosenIndex(view), 3);
    EXPECT_EQ(view.SelectedCount(), 0);
    // A click marks the item and takes its selection; the first entry's thumbnail marks it while none is chosen.
    view.SetItemSelected(view.Item(3), true);
    EXPECT_EQ(TWizardBase::ChosenIndex(view), 3);
    EXPECT_FALSE(view.Item(3)->Selected);
    EXPECT_EQ(view.Item(0)->OverlayIndex, -1);
    // Thumbnails are made one after another, and each reports here. An existing choice is kept,
    // and with none chosen only the thumbnail of entry 0 sets the mark; the one of entry 2 does
    // not.
    wizard->ViewThumbnailMade(view, 0);
    EXPECT_EQ(TWizardBase::ChosenIndex(view), 3);
    for (int i = 0; i < view.Count(); ++i) view.Item(i)->OverlayIndex = -1;
    wizard->ViewThumbnailMade(view, 2);
    EXPECT_EQ(TWizardBase::ChosenIndex(view), -1);
    wizard->ViewThumbnailMade(view, 0);
    EXPECT_EQ(TWizardBase::ChosenIndex(view), 0);
    // The chosen layout goes to the input when the page is left.
    TWizardBase::ChooseIndex(view, 4);
    // Entry 4 is the added layout with two fields, so the count below identifies it.
    wizard->CollectInput(controls.c.LayoutPage);
    ASSERT_NE(input.GetLayout(), nullptr);
    EXPECT_EQ(input.GetLayout()->Pictures.Count(), 2);
}

// Create is refused with a warning while no folder is added, and with one it builds the book and
// moves to the finish page.
TEST_F(SmallWizardTest, CreateWantsAFolderThenBuildsAndShowsTheFinishPage) {
    auto wizard = Start();
    SelectPicsPerPage(*wizard, 4);
    wizard->ShowPage(controls.c.PictureSelectPage);
    wizard->CreateClick();
    EXPECT_EQ(wizard->CurrentPage(), controls.c.PictureSelectPage);
    ASSERT_FALSE(host.messages.empty());
    EXPECT_EQ(host.messages.back(),
              "Sie haben noch keine Bilder zum Einfügen in das Fotobuch gewählt. Bitte wählen Sie einen Ordner und "
              "betätigen Sie den Schalter \"Ordner einfügen\".");
    EXPECT_EQ(host.headers.back(), TBookHeader::Warning);

    const fs::path folder = testsupport::TempFolder() / "wizard-create";
    fs::create_directories(folder);
    std::vector<std::string> files;
    for (int i = 0; i < 6; ++i) {
        const fs::path file = folder / ("p" + std::to_string(i) + ".jpg");
        // Copies of a real picture, because the book is built from them. Overwriting lets the test
        // run again in a folder that still holds the files, where copy_file would otherwise throw.
        fs::copy_file(PictureFile(), file, fs::copy_options::overwrite_existing);
        files.push_back(file.string());
    }
    // Set by hand instead of through the fixture's AddFolder, which would put invented file names
    // in the list.
    wizard->Folder = folder.string();
    wizard->CurrentFolderFiles = files;
    wizard->AddFolder();
    wizard->CreateClick();
    EXPECT_EQ(wizard->CurrentPage(), controls.c.FinishPage);
    EXPECT_EQ(input.ImageDirectories.size(), 1u);
    EXPECT_EQ(PlacedPictures(*editor->Book), 6);
}

// Leaves the intro page twice with the box checked and closes once: one notice in all, and the
// setting is written only on closing.
TEST_F(SmallWizardTest, TheTurnOffNoticeComesOnceAndTheCloseWritesTheSetting) {
    const std::string notice =
        "Der Fotobuch-Assistent wird beim nächsten Erstellen eines Fotobuchs nicht mehr angezeigt. In den "
        "Programm-Optionen können Sie den Fotobuch-Assistenten wieder aktivieren.";
    auto wizard = Start();
    // With the box unchecked, closing writes nothing, so an existing setting stays as it is.
    wizard->FormClosed();
    EXPECT_TRUE(written.empty());
    controls.c.TurnWizardOffCheckbox->setChecked(true);
    wizard->YesClick();
    wizard->ShowPage(controls.c.IntroPage);
    wizard->YesClick();
    wizard->FormClosed();
    EXPECT_EQ(host.messages, std::vector<std::string>{notice});
    // The setting says whether to show the wizard, so the checked turn-off box is stored as false.
    EXPECT_EQ(written, (std::map<std::string, bool>{{"ShowPhotobookWizard", false}}));
}

// Goes through the conditions of the entry one by one. The order of destruction is recorded
// through Qt's destroyed signals.
TEST_F(SmallWizardTest, TheEntryChecksSettingFormClassAndPriceModel) {
    int runs = 0;
    bool registry = true;
    std::vector<std::string> order;
    TWizardServices services;
    services.ReadRegistryBool = [&](const std::string& name, bool fallback) {
        return name == "ShowPhotobookWizard" ? registry : fallback;
    };
    // Takes the place of the modal loop and accepts at once. Controller and input must be
    // reachable at this moment, as the form asks for them by these functions.
    services.RunModal = [&](QDialog& form) {
        ++runs;
        EXPECT_NE(GetWizardBase(), nullptr);
        EXPECT_NE(GetWizardUserInput(), nullptr);
        QObject::connect(&form, &QObject::destroyed, [&] { order.push_back("form"); });
        QObject::connect(GetWizardBase(), &QObject::destroyed, [&] { order.push_back("controller"); });
        return static_cast<int>(QDialog::Accepted);
    };
    services.PushModalForm = [&](QWidget*) { order.push_back("push"); };
    services.PopModalForm = [&] { order.push_back("pop"); };
    SetWizardServices(services);

    EXPECT_FALSE(ShowPhotobookWizard(*editor, false));  // no form class
    RegisterPhotobookWizardForm([] { return new QDialog(); });
    EXPECT_TRUE(ShowPhotobookWizard(*editor, false));
    EXPECT_EQ(runs, 1);
    // The modal entry is popped before anything is freed. The controller goes before the form
    // because it unbinds its handlers from the form's controls, which must still exist then.
    EXPECT_EQ(order, (std::vector<std::string>{"push", "pop", "controller", "form"}));
    EXPECT_EQ(GetWizardBase(), nullptr);

    // The editor's first show runs it for an empty book; switched off, the editor goes on.
    InstallPhotobookWizard(*editor);
    editor->WizardSmallAvailable = true;
    for (bool on : {true, false}) {
        registry = on;
        runs = 0;
        // The first show clears this flag, so it has to be set again for each round. It is cleared
        // whether or not the wizard runs.
        editor->FirstShowPending = true;
        editor->FirstShow();
        EXPECT_EQ(runs, on ? 1 : 0);
        EXPECT_FALSE(editor->FirstShowPending);
    }
    registry = false;
    // With the setting off the answer is still true: it tells the editor to go on. The second
    // argument true runs the wizard in spite of the setting.
    EXPECT_TRUE(ShowPhotobookWizard(*editor, false));
    runs = 0;
    EXPECT_TRUE(ShowPhotobookWizard(*editor, true));
    EXPECT_EQ(runs, 1);

    // Another price model: no wizard, no box.
    editor->PriceModel = 2;
    host.messages.clear();
    EXPECT_FALSE(ShowPhotobookWizard(*editor, true));
    EXPECT_FALSE(ShowPhotobookWizard(*editor, true));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(host.messages.empty());
}

// Presses each closing button for its dialog result, then does so again after the controller is
// gone, when nothing may happen.
TEST_F(SmallWizardTest, FooterButtonsCloseTheFormAndFreeingUnbindsTheControls) {
    QDialog form;
    // Set before Start, which copies the controls. The dialog is declared outside the loop and
    // outlives each controller bound to it.
    controls.c.Form = &form;
    struct Case {
        TXVButton* button;
        int result;
    };
    for (const Case& k : {Case{controls.c.NoButton, QDialog::Rejected}, Case{controls.c.CancelButton, QDialog::Rejected},
                          Case{controls.c.ReadyButton, QDialog::Accepted}}) {
        auto wizard = Start();
        // The box is checked for the No button alone, so one round has to write the setting on
        // closing and the other two must not.
        controls.c.TurnWizardOffCheckbox->setChecked(k.button == controls.c.NoButton);
        written.clear();
        // -1 is neither Accepted nor Rejected, so a result left over from the round before cannot
        // pass for a new one.
        form.setResult(-1);
        k.button->Click();
        EXPECT_EQ(form.result(), k.result);
        // Closing runs the turn-off check.
        EXPECT_EQ(written.size(), k.button == controls.c.NoButton ? 1u : 0u);
    }
    // The controller gone, the controls are its no more.
    EXPECT_FALSE(controls.c.NextButton->OnClick);
    EXPECT_FALSE(controls.c.LayoutView->OnChange);
    EXPECT_EQ(controls.c.LayoutView->AreaDefs(), nullptr);
    form.setResult(-1);
    controls.c.ReadyButton->Click();
    EXPECT_EQ(form.result(), -1);
}
