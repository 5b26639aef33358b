// The small photo-book wizard's form, driven offscreen on the sample design:
// its size and the footer kept in place through the height change, its pages
// and texts, the title's length, the folder trees that refuse renaming and the
// sort labels that check their radio buttons; then with its controller on a
// book of the editor: the walk through the pages, "Erstellen" and the entry.
#include "photobook/wizard/PhotobookWizard.h"

#include "photobook/XVPhotobookGauge.h"
#include "photobook/wizard/SmallPhotobookWizard.h"
#include "tests/photobook/editor/BookEditorSupport.h"

#include "pictures/foldertree/UVOShellTreeView.h"
#include "pictures/views/XVImageView.h"
#include "tests/pictures/shelltree/ShellTestSupport.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVDesign.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"
#include "ui/XVResource.h"
#include "ui/XVStyles.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <cstdlib>

using namespace shelltest;

namespace {

// Loads the sample design into the program's one resource manager before each test and takes it
// out afterwards. A form is a local of the test body, built after SetUp and destroyed before
// TearDown, so the styles and pictures it looks up are there for its whole life.
class PhotobookWizardForm : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path data = testsupport::SourceFolder() / "data";
        auto& manager = ResourceManager();
        // The empty handler swallows the manager's warnings, so a style or picture that does not
        // load shows up only where a test expects it.
        manager.SetWarningHandler([](const std::string&) {});
        manager.SetProgramFolder(data.string());
        // Whatever folder name is asked for, the answer is the same data folder with a closing
        // slash. The lambda holds its own copy of the path because it stays in the manager after
        // SetUp has returned.
        manager.SetDataFolderResolver([data](const std::string&) { return data.string() + "/"; });
        manager.ResourceFile = "Resources";
        manager.DesignFile = "Design.dat";
        manager.SetLanguageExt("");
        manager.UpdateFolders();
        // Folders and file names are set above, so the design comes last, when the manager knows
        // where to look for it.
        manager.LoadDesign();
    }
    void TearDown() override {
        // Events still posted by the test's widgets are delivered while the design is loaded;
        // after the reset below they would meet a manager without styles.
        QApplication::processEvents();
        // Back to the start state: later tests look their styles up without a design.
        ResourceManager().Reset();
    }
};

// Looks a control up by its object name anywhere below the form. A miss is recorded as a failure,
// but the null is still returned, because gtest's ASSERT macros cannot be used in a function that
// returns a value. The loops below therefore skip a null and go on with the next name.
template <class T>
T* Find(QWidget* form, const char* name) {
    T* control = form->findChild<T*>(name);
    EXPECT_NE(control, nullptr) << name;
    return control;
}

// A caption edit is open: its line editor lives in the tree.
bool Editing(const QWidget* tree) { return tree->findChild<QLineEdit*>() != nullptr; }

}  // namespace

// Compares the finished form with fixed coordinates, first unshown and then shown, because a
// layout request may still be pending after the constructor and could move the footer when it
// runs.
TEST_F(PhotobookWizardForm, ShrinksToItsClientHeightWithTheFooterInPlace) {
    TPhotobookWizard form;
    EXPECT_EQ(form.windowTitle(), "Fotobuch-Assistent");
    EXPECT_EQ(FormClassName(&form), "TPhotobookWizard");
    EXPECT_EQ(form.size(), QSize(642, 461));
    // The background fills the form, so its coordinates are also the form's. The content panel
    // below leaves 10 pixels left and right (642 - 10 - 622) and 50 above and below (461 - 50 -
    // 361), which is the room for header and footer.
    EXPECT_EQ(form.BackgroundPanel->size(), QSize(642, 461));
    // The page panel follows all four sides; the footer keeps its design places.
    EXPECT_EQ(form.ContentPanel->geometry(), QRect(10, 50, 622, 361));
    // One footer control with the place and the anchors it must have once the form has its final
    // height.
    struct Footer {
        QWidget* control;
        QPoint place;
        TAnchors anchors;
    };
    // The four flags read left, top, right, bottom. A footer control is tied to the bottom and to
    // one side, and not to the top, so that it moves with the lower edge when the height changes.
    const TAnchors bottomRight{false, false, true, true}, bottomLeft{true, false, false, true};
    // Several buttons share a place on purpose: Next, Yes and Create lie at 406, Cancel, No and
    // Ready at 522. The controller shows at most one of each group on a page, so a new page must
    // not show two that share a place.
    const Footer footer[] = {
        {form.BackButton, {290, 424}, bottomRight},   {form.NextButton, {406, 424}, bottomRight},
        {form.YesButton, {406, 424}, bottomRight},    {form.CreateButton, {406, 424}, bottomRight},
        {form.CancelButton, {522, 424}, bottomRight}, {form.NoButton, {522, 424}, bottomRight},
        {form.ReadyButton, {522, 424}, bottomRight},  {form.TurnWizardOffCheckbox, {12, 430}, bottomLeft},
        {form.TurnWizardOffLabel, {32, 431}, bottomLeft},
    };
    for (const Footer& f : footer) {
        EXPECT_EQ(f.control->pos(), f.place) << f.control->objectName().toStdString();
        EXPECT_EQ(GetAnchors(f.control), f.anchors) << f.control->objectName().toStdString();
    }
    // Shown, the pending layout leaves them there too.
    form.show();
    // Runs the layout requests that showing the form has posted; without it the checks below would
    // only repeat the state before the show.
    QApplication::processEvents();
    EXPECT_EQ(form.CancelButton->pos(), QPoint(522, 424));
    EXPECT_EQ(form.TurnWizardOffLabel->pos(), QPoint(32, 431));
    EXPECT_EQ(form.ContentPanel->height(), 361);
    EXPECT_EQ(form.IntroPage->parentWidget(), form.ContentPanel);
}

// Checks the form as constructed, with no controller bound to it. The texts and hidden states here
// are what the controller starts from.
TEST_F(PhotobookWizardForm, PagesFooterAndTexts) {
    TPhotobookWizard form;
    const std::vector<QWidget*> pages = {form.IntroPage,   form.CoverColorPage,    form.CoverPicturePage,
                                         form.BackgroundSelectPage, form.LayoutPage, form.PictureSelectPage,
                                         form.FinishPage};
    // ASSERT guards the null, since the lines after it use the page; a missing page ends the test
    // here.
    for (QWidget* page : pages) {
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->parentWidget(), form.ContentPanel);
        EXPECT_EQ(GetControlStyle(page), "Content");
    }
    const std::pair<TXVButton*, const char*> buttons[] = {
        {form.CancelButton, "Abbrechen"}, {form.NextButton, "Weiter >"},  {form.BackButton, "< Zurück"},
        {form.YesButton, "Ja"},           {form.NoButton, "Nein"},        {form.CreateButton, "Erstellen"},
        {form.ReadyButton, "Zum Fotobuch"},
    };
    // The buttons are children of the background panel, not of a page, so they stay when the page
    // changes and have to be shown or hidden one by one.
    for (const auto& [button, caption] : buttons) {
        EXPECT_EQ(button->Caption(), caption);
        EXPECT_EQ(button->StyleName(), "FooterACPBWizard") << caption;
        EXPECT_EQ(button->parentWidget(), form.BackgroundPanel) << caption;
    }
    EXPECT_EQ(form.HeaderButton->StyleName(), "HeaderDesc");
    // This is the image the unbound form carries. With a controller the intro page has no such
    // image, as the page table in SmallPhotobookWizardTest.cpp expects.
    EXPECT_EQ(form.HeaderButton->IndivImageID(), "PhotobookWizard_PageX");
    // The header shows title and step but is a button by class; being disabled keeps it from
    // taking clicks.
    EXPECT_FALSE(form.HeaderButton->isEnabled());
    EXPECT_EQ(form.AddFolderButton->Caption(), "Ordner einfügen");
    EXPECT_EQ(form.RemoveFolderButton->Caption(), "Letzten Ordner entfernen");
    // isHidden is asked rather than isVisible: the form has not been shown, so isVisible would be
    // false for every child and prove nothing.
    EXPECT_TRUE(form.RemoveFolderButton->isHidden());
    EXPECT_FALSE(form.RemoveFolderButton->isEnabled());
    EXPECT_TRUE(form.LayoutWithLabelsCheckbox->isHidden());
    EXPECT_EQ(form.LayoutWithLabelsCheckbox->text(), "mit Platz für Text");
    EXPECT_TRUE(form.ExperimentalCheckBox->isHidden());
    // Price and fill are placeholders until a controller computes them; with one on a book, the
    // fill label reads for example "0/48".
    EXPECT_EQ(form.PriceLabel->Caption(), "(0,00)");
    EXPECT_EQ(form.FilledPagesLabel->Caption(), "0/??");
    // Sorting by date is the preset. The controller reads these radio buttons when a folder is
    // added, so this decides the order a user gets without touching them.
    EXPECT_TRUE(form.SortChronologicallyRB->isChecked());
    EXPECT_FALSE(form.SortAlphabeticallyRB->isChecked());
    EXPECT_EQ(form.PicImageView->parentWidget(), form.TreeView->parentWidget());

    // Labels by their texts, with the style the text asks for.
    const std::tuple<const char*, const char*, const char*> labels[] = {
        {"IntroTitleLabel", "Möchten Sie den Fotobuch-Assistenten benutzen?", "caption"},
        {"TurnWizardOffLabel", "Fotobuch-Assistent nicht mehr anzeigen (siehe Optionen).", "standard"},
        {"PicsPerPageLabel", "Bilder pro Seite", "bold"},
        {"NoCoverLabel", "Das aktuelle Buch bietet kein selbst definierbares Cover an.", "standard"},
        {"CoverTextLabel", "Fotobuch-Titel:", "standard"},
        {"PriceTitleLabel", "Aktueller Preis:", "bold"},
        {"FilledPagesTitleLabel", "Gefüllte Seiten:", "bold"},
        {"SortDateLabel", "Datum", "standard"},
        {"SortNameLabel", "Dateiname", "standard"},
        {"LegendLabel3", "Seiten für aktuellen Ordner", "small"},
        {"FinishHintTitle", "Wichtiger Hinweis:", "BubbleTitle"},
        {"FinishHint2", "Achten Sie ebenfalls darauf, dass Ihre Bilder richtig gedreht sind.", "BubbleRed"},
        {"FinishText6", "Viel Spaß mit Ihrem persönlichen Fotobuch!", "bold"},
    };
    // A name that is not found has failed in Find already; skipping it lets the other labels still
    // be checked.
    for (const auto& [name, caption, style] : labels) {
        auto* label = Find<TXVLabel>(&form, name);
        if (!label) continue;
        EXPECT_EQ(label->Caption(), caption) << name;
        EXPECT_EQ(label->Style(), style) << name;
    }
    // The pictures, each found in the sample data.
    const std::pair<const char*, const char*> pictures[] = {
        {"IntroImage", "Images\\PBWizardIntroPage.png"}, {"LayoutWizardImage", "PBWizard\\Wizard.png"},
        {"IntroBubbleImage", "PBWizard\\Bubble_intro.png"}, {"BackgroundBubbleImage", "PBWizard\\Bubble_background.png"},
        {"CoverColorBubbleImage", "PBWizard\\Bubble_layout.png"}, {"LegendImage", "PBWizard/Legend.png"},
        {"QualityImage", "PBWizard\\quality.png"},
    };
    // The id is compared as it was written, with its mix of backslashes and slashes, while the
    // non-null picture shows that the manager could turn that spelling into a loaded image.
    for (const auto& [name, id] : pictures) {
        auto* image = Find<TXVImage>(&form, name);
        if (!image) continue;
        EXPECT_EQ(image->ResourceID(), id);
        EXPECT_NE(image->Picture(), nullptr) << id;
    }
    for (const char* bubble : {"IntroBubble", "LayoutBubble", "PictureBubble", "BackgroundBubble", "FinishBubble"})
        if (auto* panel = Find<TXVPanel>(&form, bubble)) { EXPECT_EQ(panel->StyleName(), "Bubble") << bubble; }
    EXPECT_EQ(Find<TXVPanel>(&form, "LayoutViewPanel")->StyleName(), "ContentBoxWH");
    EXPECT_EQ(Find<TXVPanel>(&form, "FolderPanel")->StyleName(), "ContentBoxWH");
    EXPECT_EQ(form.BackgroundPanel->StyleName(), "ContentBox");
}

// The limit has to hold for typing and for text set by code, which reach the edit by different
// ways.
TEST_F(PhotobookWizardForm, TheTitleTakesFortyCharacters) {
    TPhotobookWizard form;
    form.show();
    form.CoverTextEdit->setFocus();
    // 39 letters and two more make 41 typed characters: the ß is the fortieth and stays, the x is
    // dropped. As ß takes two bytes in UTF-8, this also shows that characters are counted and not
    // bytes.
    QTest::keyClicks(form.CoverTextEdit, QString(39, QChar('a')) + "ßx");
    EXPECT_EQ(form.CoverTextEdit->text(), QString(39, QChar('a')) + "ß");
    // Text set by code is cut instead of refused: 45 characters go in and 40 remain.
    form.CoverTextEdit->setText(QString(45, QChar('b')));
    EXPECT_EQ(form.CoverTextEdit->text().size(), 40);
}

// A click on a label must act like a click on the button beside it, with the same signal and not
// just the same check mark.
TEST_F(PhotobookWizardForm, TheSortLabelsAndTheTurnOffLabelWorkTheirButtons) {
    TPhotobookWizard form;
    form.show();
    // Qt emits clicked for a real click or a call of click(), not for setChecked(). A count of one
    // therefore shows that the label went through the button's click, on which handlers depend.
    QSignalSpy byName(form.SortAlphabeticallyRB, &QAbstractButton::clicked);
    QSignalSpy byDate(form.SortChronologicallyRB, &QAbstractButton::clicked);
    QTest::mouseClick(form.SortNameLabel, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(form.SortAlphabeticallyRB->isChecked());
    EXPECT_FALSE(form.SortChronologicallyRB->isChecked());
    EXPECT_EQ(byName.count(), 1);
    // Going back to the date also leaves the date button checked for the right click below, which
    // would otherwise have nothing to change.
    QTest::mouseClick(form.SortDateLabel, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(form.SortChronologicallyRB->isChecked());
    EXPECT_EQ(byDate.count(), 1);
    // A right click does nothing.
    QTest::mouseClick(form.SortNameLabel, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_TRUE(form.SortChronologicallyRB->isChecked());

    EXPECT_FALSE(form.TurnWizardOffCheckbox->isChecked());
    QTest::mouseClick(form.TurnWizardOffLabel, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(form.TurnWizardOffCheckbox->isChecked());
}

// Tries every way into a caption edit on both trees and expects none to open, then takes the
// form's handler away to show that the tree could have done it.
TEST_F(PhotobookWizardForm, NeitherFolderTreeRenamesAFolder) {
    // Declared before the form, so the folders on disk outlive the trees that show them.
    TShellSandbox sandbox;
    TPhotobookWizard form;
    form.show();
    for (auto [page, tree] : {std::pair{form.PictureSelectPage, form.TreeView}, {form.CoverPicturePage, form.TreeView2}}) {
        // Each tree lies on its own page, and a tree on a hidden page is not visible; the page has
        // to be shown before keys and edits mean anything.
        page->show();
        ASSERT_TRUE(tree->isVisible());
        tree->SetPath((sandbox.Pictures / "Urlaub").string());
        // The tree reads folders in the background. Only when it is no longer busy does the
        // selection stand for the folder that was set.
        ASSERT_TRUE(WaitUntil([&] { return !tree->Busy(); }));
        ASSERT_NE(tree->Selected(), nullptr);
        const QModelIndex index = tree->IndexOf(tree->Selected());
        // The model itself allows editing this item. That makes the checks below meaningful: the
        // refusal comes from the form's handler and not from a read-only item.
        ASSERT_TRUE(tree->model()->flags(index) & Qt::ItemIsEditable);
        tree->setFocus();
        // By key, by the menu's command and by code.
        QTest::keyClick(tree, Qt::Key_F2);
        EXPECT_FALSE(Editing(tree));
        tree->RunCommand(tcRename);
        // The rename command opens its edit later, not within the call. Looking before the pending
        // edit is settled would find no editor in any case.
        ASSERT_TRUE(WaitUntil([&] { return !tree->CaptionEditPending(); }));
        EXPECT_FALSE(Editing(tree));
        tree->edit(index);
        EXPECT_FALSE(Editing(tree));
        EXPECT_TRUE(fs::exists(sandbox.Pictures / "Urlaub"));
    }
    // Without the form's refusal the same tree edits.
    form.PictureSelectPage->show();
    // Counter-check: with the handler gone the same call opens an editor, so the refusals above
    // were the handler's work and Editing can recognise an open edit. The picture page is shown
    // again first because the loop ended on the cover page.
    form.TreeView->OnEditing = nullptr;
    form.TreeView->edit(form.TreeView->IndexOf(form.TreeView->Selected()));
    EXPECT_TRUE(Editing(form.TreeView));
}

// Each page drawn with the sample design; with ALBARO_SCREENSHOT set to a folder
// the pictures are saved there.
TEST_F(PhotobookWizardForm, EveryPageDrawsWithTheSampleDesign) {
    TPhotobookWizard form;
    form.show();
    const char* folder = std::getenv("ALBARO_SCREENSHOT");
    for (TXVPage* page : {form.IntroPage, form.CoverColorPage, form.CoverPicturePage, form.BackgroundSelectPage,
                          form.LayoutPage, form.PictureSelectPage, form.FinishPage}) {
        // Showing a page is enough to make it the active one of the content panel; no controller
        // is needed for the change.
        page->show();
        QApplication::processEvents();
        EXPECT_EQ(form.ContentPanel->ActivePage(), page);
        const QImage shot = form.grab().toImage();
        // The speech bubble's cream inside, from its frame picture.
        // The panel class has no meta-object of its own, so findChild would hand back any widget.
        TXVPanel* bubble = nullptr;
        // Only direct children are looked at, and dynamic_cast tells the panels from the rest.
        // Pages without a bubble leave the pointer null and skip the colour check.
        for (QObject* child : page->children())
            if (auto* panel = dynamic_cast<TXVPanel*>(child); panel && panel->StyleName() == "Bubble") bubble = panel;
        if (bubble) {
            // The probe lies 14 pixels in from the bubble's lower right corner, clear of the
            // frame. It is mapped to the form because the shot covers the whole form and not just
            // the page.
            const QPoint inside = bubble->mapTo(&form, QPoint(bubble->width() - 14, bubble->height() - 14));
            EXPECT_EQ(shot.pixelColor(inside), QColor(0xFF, 0xFB, 0xEA)) << page->objectName().toStdString();
        }
        if (folder)
            shot.save(QString("%1/wizard-%2.png").arg(folder, page->objectName()));
    }
}

namespace {

// The value is of no interest; initialising it registers the reset before main runs. The reset
// empties the services and the form factory, which are global and would otherwise reach into other
// tests.
const bool resetWizard = testsupport::AddStateReset([] {
    SetWizardServices({});
    RegisterPhotobookWizardForm({});
});

// A layout for left and right pages with the given number of picture fields. The variant matters:
// the controller files layouts by picture count and variant, and 0 keeps a layout out of that
// table.
std::unique_ptr<TPrintDef> Layout(int fields, uint8_t variant) {
    auto print = booktest::MakePrint(nullptr, 100, 200, tagLeftSide | tagRightSide, fields);
    print->LayoutVariant = variant;
    return print;
}

// The form with its controller on a new 24-page book of the editor (the
// sample design drawn), and a folder of five real pictures.
class PhotobookWizardRun : public PhotobookWizardForm {
protected:
    // The design is loaded by the base first. Then the global book data gets its product, and only
    // after that is the editor built and given prices, book and layouts.
    void SetUp() override {
        PhotobookWizardForm::SetUp();
        PhotoBookData() = TPhotoBookData();
        PhotoBookData().Product = family.product;
        editor = std::make_unique<TPhotoBookBase>(host);
        editor->PriceModel = 1;
        editor->PriceListFunction = family.Prices();
        editor->Book = booktest::MakeBook(24);
        // The cover takes a title, as the sample books' covers do.
        TPrintDef& cover = *editor->Book->Pages[0]->Prints[0];
        auto title = std::make_unique<TLabelDef>(&cover);
        SetRect(*title, 200, 180, 150, 20);
        cover.AddLabel(std::move(title), -1);
        // The layout with two fields stands first and is the one chosen at the start, so the tests
        // below count two pictures to a page.
        editor->Layouts.push_back(Layout(2, 1));
        editor->Layouts.push_back(Layout(4, 1));
        folder = sandbox.Pictures / "Sommer";
        fs::create_directories(folder);
        // Real JPEG files, because the form's own tree has to list them and the book has to place
        // them. Each gets its own colour; for i = 4 the values are 160, 120 and 80, all within 0
        // to 255.
        for (int i = 0; i < 5; ++i) {
            QImage image(60, 40, QImage::Format_RGB888);
            image.fill(QColor(40 * i, 120, 200 - 30 * i));
            ASSERT_TRUE(image.save(QString::fromStdString((folder / ("Bild" + std::to_string(i) + ".jpg")).string())));
        }
        TWizardServices services;
        // The setting is recorded in the fixture's map, so a closing wizard leaves no trace in the
        // user's real settings.
        services.WriteRegistryBool = [this](const std::string& name, bool value) { written[name] = value; };
        SetWizardServices(services);
    }
    void TearDown() override {
        // The editor goes first, while the book data and the design it was built on still exist;
        // the base resets the design last.
        editor.reset();
        PhotoBookData() = TPhotoBookData();
        PhotobookWizardForm::TearDown();
    }
    // The folder chosen in the picture page's tree, its pictures listed.
    void ChooseFolder(TPhotobookWizard& form, TWizardBase& wizard) {
        // Setting the path only starts the listing. The controller's file list fills later, so the
        // wait ends when all five pictures are in it; adding the folder earlier would take too few
        // or none.
        form.TreeView->SetPath(folder.string());
        ASSERT_TRUE(WaitUntil([&] { return wizard.CurrentFolderFiles.size() == 5; }, 30000));
    }

    TShellSandbox sandbox;
    booktest::BookFamily family;
    booktest::RecordingHost host;
    std::unique_ptr<TPhotoBookBase> editor;
    fs::path folder;
    std::map<std::string, bool> written;
};

}  // namespace

// Walks forward to the picture page and back with real mouse clicks, checking controller and form
// against each other at each step.
TEST_F(PhotobookWizardRun, EveryPageWithNextAndBack) {
    TWizardBase wizard(*editor);
    TUserInput input;
    wizard.UserInput = &input;
    // Makes controller and input reachable for the form while the scope lives. It must stand
    // before the form, which hands its controls over during construction, and it is destroyed
    // after the form.
    TWizardScope scope(&wizard, &input);
    TPhotobookWizard form;
    // The form handed its controls over and the controller set itself up.
    EXPECT_EQ(wizard.Controls.Form, &form);
    EXPECT_EQ(wizard.Controls.GaugePlaceholder, form.GaugePlaceholder);
    EXPECT_EQ(wizard.CurrentPage(), form.IntroPage);
    EXPECT_NE(wizard.Gauge, nullptr);
    EXPECT_TRUE(form.IntroHtmlViewer->toPlainText().startsWith("Ich helfe Ihnen bei der Erstellung"));
    EXPECT_EQ(form.size(), QSize(642, 461));
    form.show();
    QApplication::processEvents();

    struct Step {
        TXVButton* button;
        TXVPage* page;
        const char* title;
    };
    // Each row starts on the page the row before it reached, so the order of the rows is part of
    // the test.
    const Step walk[] = {
        {form.YesButton, form.CoverColorPage, "Umschlagfarbe wählen"},
        {form.NextButton, form.CoverPicturePage, "Umschlag-Titel und Titelbild angeben"},
        {form.NextButton, form.BackgroundSelectPage, "Seiten-Hintergrund wählen"},
        {form.NextButton, form.LayoutPage, "Layout wählen"},
        {form.NextButton, form.PictureSelectPage, "Bilder ins Fotobuch einfügen"},
        {form.BackButton, form.LayoutPage, "Layout wählen"},
        {form.BackButton, form.BackgroundSelectPage, "Seiten-Hintergrund wählen"},
        {form.BackButton, form.CoverPicturePage, "Umschlag-Titel und Titelbild angeben"},
        {form.BackButton, form.CoverColorPage, "Umschlagfarbe wählen"},
    };
    for (const Step& step : walk) {
        SCOPED_TRACE(step.title);
        ASSERT_TRUE(step.button->isVisible());
        ASSERT_TRUE(step.button->isEnabled());
        // A mouse click reaches the handler as a posted event, so the events have to be processed
        // before the page is compared. Click(), used further down, acts at once.
        QTest::mouseClick(step.button, Qt::LeftButton, {}, step.button->rect().center());
        QApplication::processEvents();
        EXPECT_EQ(wizard.CurrentPage(), step.page);
        EXPECT_EQ(form.ContentPanel->ActivePage(), step.page);
        EXPECT_TRUE(step.page->isVisible());
        EXPECT_EQ(form.HeaderButton->Caption(), step.title);
        // The footer stays where it was designed.
        EXPECT_EQ(form.CancelButton->pos(), QPoint(522, 424));
    }
    EXPECT_FALSE(form.BackButton->isVisible());
    // The picture page: the gauge in its place, price and fill of the chosen layout (2 pictures).
    for (int i = 0; i < 4; ++i) form.NextButton->Click();
    // The walk ended on the cover colour page; four steps on lead over cover picture, background
    // and layout to this page.
    ASSERT_EQ(wizard.CurrentPage(), form.PictureSelectPage);
    EXPECT_EQ(wizard.PicturesPerPage(), 2);
    EXPECT_EQ(wizard.Gauge->parentWidget(), form.GaugePlaceholder);
    EXPECT_TRUE(wizard.Gauge->isVisible());
    // Both numbers count pages, not pictures: nothing is filled yet, and five pictures in the next
    // test make it "3/48".
    EXPECT_EQ(form.FilledPagesLabel->Caption(), "0/48");
    EXPECT_TRUE(form.AddFolderButton->isVisible());
    form.CancelButton->Click();
    EXPECT_EQ(form.result(), QDialog::Rejected);
}

TEST_F(PhotobookWizardRun, CreateWantsAFolderThenBuildsTheBookAndShowsTheFinishPage) {
    TWizardBase wizard(*editor);
    TUserInput input;
    wizard.UserInput = &input;
    TWizardScope scope(&wizard, &input);
    TPhotobookWizard form;
    form.show();
    form.YesButton->Click();
    // The title is set while its page is still ahead. It reaches the input when the walk leaves
    // that page, which is what the last check of this test relies on.
    form.CoverTextEdit->setText("Sommer am See");
    for (int i = 0; i < 4; ++i) form.NextButton->Click();
    ASSERT_EQ(wizard.CurrentPage(), form.PictureSelectPage);

    // With no folder added, Create gives exactly one message, keeps the page and leaves the book
    // empty.
    form.CreateButton->Click();
    EXPECT_EQ(host.messages, std::vector<std::string>{"Sie haben noch keine Bilder zum Einfügen in das Fotobuch gewählt. "
                                                      "Bitte wählen Sie einen Ordner und betätigen Sie den Schalter "
                                                      "\"Ordner einfügen\"."});
    EXPECT_EQ(wizard.CurrentPage(), form.PictureSelectPage);
    EXPECT_EQ(booktest::PlacedPictures(*editor->Book), 0);

    ChooseFolder(form, wizard);
    // The button is emphasised while the chosen folder can be added and loses the emphasis once it
    // is in, since the same folder cannot be added twice.
    EXPECT_EQ(form.AddFolderButton->StyleName(), "FooterEmphasized");
    form.AddFolderButton->Click();
    EXPECT_EQ(wizard.TotalPictures, 5);
    EXPECT_TRUE(form.RemoveFolderButton->isEnabled());
    EXPECT_EQ(form.AddFolderButton->StyleName(), "FooterDeemphasized");
    // Five pictures at two a page: (5 - 1) / 2 + 1 = 3 pages, the last one half full.
    EXPECT_EQ(form.FilledPagesLabel->Caption(), "3/48");
    if (const char* shots = std::getenv("ALBARO_SCREENSHOT")) {
        QApplication::processEvents();
        form.grab().save(QString("%1/wizard-run-pictures.png").arg(shots));
    }
    host.messages.clear();
    form.CreateButton->Click();
    EXPECT_EQ(wizard.CurrentPage(), form.FinishPage);
    EXPECT_TRUE(form.ReadyButton->isVisible());
    EXPECT_FALSE(form.CancelButton->isVisible());
    EXPECT_EQ(booktest::PlacedPictures(*editor->Book), 5);
    EXPECT_EQ(input.Title, "Sommer am See");
}

// The entry as the editor runs it: "Zum Fotobuch" closes with OK and the
// editor holds the built book.
TEST_F(PhotobookWizardRun, ToThePhotoBookClosesWithOKAndTheEditorHasTheBook) {
    // The entry builds the form through this factory, within its own scope, so the form finds the
    // controller just as in the editor.
    RegisterPhotobookWizardForm([] { return static_cast<QDialog*>(new TPhotobookWizard()); });
    bool ran = false;
    // Stands in for the modal loop: it drives the form to its end and returns the dialog's result,
    // which the entry turns into its answer. Only this one service is replaced; the recording of
    // settings from SetUp stays.
    WizardServices().RunModal = [&](QDialog& dialog) {
        auto& form = dynamic_cast<TPhotobookWizard&>(dialog);
        TWizardBase* wizard = GetWizardBase();
        EXPECT_NE(wizard, nullptr);
        // ASSERT cannot be used here because the lambda returns a value. The cast to int keeps
        // both returns of one type, as the deduced return type demands.
        if (!wizard) return int(QDialog::Rejected);
        form.show();
        form.YesButton->Click();
        for (int i = 0; i < 4; ++i) form.NextButton->Click();
        ChooseFolder(form, *wizard);
        form.AddFolderButton->Click();
        form.CreateButton->Click();
        EXPECT_EQ(wizard->CurrentPage(), form.FinishPage);
        EXPECT_TRUE(form.ReadyButton->isVisible());
        QTest::mouseClick(form.ReadyButton, Qt::LeftButton, {}, form.ReadyButton->rect().center());
        QApplication::processEvents();  // the button's click comes posted
        EXPECT_EQ(form.result(), QDialog::Accepted);
        EXPECT_FALSE(form.isVisible());
        ran = true;
        return form.result();
    };
    EXPECT_TRUE(ShowPhotobookWizard(*editor, false));
    EXPECT_TRUE(ran);
    EXPECT_EQ(GetWizardBase(), nullptr);
    EXPECT_EQ(booktest::PlacedPictures(*editor->Book), 5);
    // The first inner page holds the folder's pictures in date order.
    const TPageDef& first = *editor->Book->Pages[1];
    ASSERT_GT(first.Prints.Count(), 0);
    EXPECT_EQ(fs::path(first.Prints[0]->Pictures[0]->Photo->FileName).parent_path(), folder);
}
