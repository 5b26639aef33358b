// The photo-book screen: the book opened in its constructor, the tab arrangement
// between cover and inner pages, the quality icon, the text dialog's result, the
// messages it forwards, its auto-save trigger and the small wizard at a new
// book's first show.
#include "photobook/screens/FramePhotoBook.h"

#include "core/DebugUtils.h"
#include "core/UVOErrors.h"
#include "photobook/PhotoBookFiles.h"
#include "photobook/designer/ProductDesigner.h"
#include "photobook/editor/PageThumbView.h"
#include "photobook/screens/EditTextDialog.h"
#include "photobook/screens/PBPreview.h"
#include "photobook/wizard/PhotobookWizard.h"
#include "photobook/wizard/SmallPhotobookWizard.h"
#include "tests/common/TestSupport.h"
#include "tests/photobook_screens/ScreenSupport.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVImage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTimer>

namespace fs = std::filesystem;
using pbscreen::ScreenFixture;

namespace {

class FramePhotoBookTest : public ::testing::Test {
protected:
    std::unique_ptr<TFramePhotoBook> Open(const std::string& productId) {
        ScreenFixture::NewBook(productId);
        auto screen = std::make_unique<TFramePhotoBook>();
        screen->resize(1024, 660);
        return screen;
    }
    // The page definition shown by the strip and the editor.
    static void GoTo(TFramePhotoBook& screen, int page) {
        screen.Editor()->PageThumbView->SetSelectedIndex(page);
        screen.Editor()->PageThumbViewSelect(page);
    }
    static std::vector<std::string> TabCaptions(TFramePhotoBook& screen) {
        std::vector<std::string> captions;
        for (TXVButton* tab : screen.ArrangedTabs()) captions.push_back(tab->Caption());
        return captions;
    }
    ScreenFixture fixture;
};

TEST_F(FramePhotoBookTest, TheCoverShowsColoursLayoutsAndPicturesFromTheLeftWithOnePixelBetween) {
    auto screen = Open("books.a4");
    ASSERT_TRUE(screen->Editor()->Book);
    GoTo(*screen, 0);
    EXPECT_EQ(TabCaptions(*screen), (std::vector<std::string>{"Farben", "Layouts", "Bildwahl"}));
    EXPECT_EQ(screen->ArrangedTabs()[1], screen->CoverLayoutTabButton);
    int x = 5;
    for (TXVButton* tab : screen->ArrangedTabs()) {
        EXPECT_EQ(tab->x(), x) << tab->Caption();
        x += tab->width() + 1;
    }
    EXPECT_TRUE(screen->BackGndTabButton->isHidden());
    EXPECT_TRUE(screen->LayoutTabButton->isHidden());
    // The inner pages bring their own tabs.
    GoTo(*screen, 2);
    EXPECT_EQ(TabCaptions(*screen), (std::vector<std::string>{"Hintergründe", "Layouts", "Bildwahl"}));
    EXPECT_EQ(screen->ArrangedTabs()[1], screen->LayoutTabButton);
}

TEST_F(FramePhotoBookTest, TheFooterButtonsStandSideBySideInTheSmallestWindowAndInTheirSlotsInALargeOne) {
    auto screen = Open("books.a4");
    screen->show();
    const std::vector<TXVButton*> row{screen->EmptyPageOptimizationButton, screen->PreviewButton, screen->SaveButton,
                                      screen->CartButton};
    for (const int width : {1024, 1600, 1024}) {
        screen->resize(width, 660);
        QApplication::processEvents();
        SCOPED_TRACE("screen width " + std::to_string(width));
        const int footer = screen->FooterPanel->width();
        for (size_t i = 0; i < row.size(); ++i) {
            const QRect place = row[i]->geometry();
            EXPECT_LE(place.right(), footer - 1) << row[i]->Caption();
            const QFontMetrics metrics(row[i]->font());
            EXPECT_GE(place.width(), metrics.horizontalAdvance(QString::fromStdString(row[i]->Caption())))
                << row[i]->Caption();
            if (i > 0) EXPECT_GT(place.left(), row[i - 1]->geometry().right()) << row[i]->Caption();
        }
        if (width == 1600) {
            // With room, the designed slots from the right edge.
            EXPECT_EQ(screen->CartButton->x(), footer - 150);
            EXPECT_EQ(screen->SaveButton->x(), footer - 266);
            EXPECT_EQ(screen->PreviewButton->x(), footer - 382);
        }
    }
}

TEST_F(FramePhotoBookTest, TheSameKindOfTabStaysOpenBetweenCoverAndInnerPages) {
    struct Case {
        const char* product;
        bool clearCoverPrints;
        int tab;
        const char* coverTab;  // the tab open on the cover
    };
    const std::vector<Case> cases = {
        {"books.a4", false, 1, "CoverLayoutTabButton"},
        {"books.a4", false, 0, "CoverBkgndTabButton"},
        {"books.square", false, 1, "PicturesTabButton"},  // no cover layouts: the pictures
        {"books.square", true, 1, "LayoutTabButton"},     // no cover design at all: edited like an inner page
    };
    for (const Case& c : cases) {
        auto screen = Open(c.product);
        ASSERT_TRUE(screen->Editor()->Book) << c.product;
        if (c.clearCoverPrints) screen->Editor()->Book->Pages[0]->ClearPrints();
        GoTo(*screen, 2);
        screen->ShowTab(c.tab);
        EXPECT_EQ(screen->SelectedTab, c.tab);
        GoTo(*screen, 0);
        TXVButton* down = nullptr;
        for (TXVButton* tab : screen->ArrangedTabs())
            if (tab->Down()) down = tab;
        ASSERT_TRUE(down) << c.product;
        EXPECT_EQ(down->objectName().toStdString(), c.coverTab) << c.product << " tab " << c.tab;
        if (c.clearCoverPrints)
            EXPECT_EQ(TabCaptions(*screen), (std::vector<std::string>{"Hintergründe", "Layouts", "Bildwahl"}));
    }
}

TEST_F(FramePhotoBookTest, ATabButtonOpensItsPageAndBecomesTheSelectedTab) {
    auto screen = Open("books.a4");
    GoTo(*screen, 2);
    screen->BackGndTabButton->Click();
    EXPECT_EQ(screen->ContentBox->ActivePage(), screen->BackGndPage);
    EXPECT_EQ(screen->SelectedTab, 0);
    screen->PicturesTabButton->Click();
    EXPECT_EQ(screen->ContentBox->ActivePage(), screen->PicturePage);
    EXPECT_EQ(screen->SelectedTab, 3);
    EXPECT_TRUE(screen->PicturesTabButton->Down());
    EXPECT_FALSE(screen->BackGndTabButton->Down());
}

TEST_F(FramePhotoBookTest, BrokenTabSettingsFallBackToTheirDefaultsWithAReportLine) {
    fixture.App().Settings->SetValue("pb_tab_button_left", "links");
    fixture.App().Settings->SetValue("pb_tab_button_space", "12");
    auto screen = Open("books.a4");
    EXPECT_EQ(screen->TabButtonLeft, 5);
    EXPECT_EQ(screen->TabButtonSpace, 12);
    GoTo(*screen, 2);
    EXPECT_EQ(screen->ArrangedTabs()[0]->x(), 5);
    EXPECT_EQ(screen->ArrangedTabs()[1]->x(), 5 + screen->ArrangedTabs()[0]->width() + 12);
}

TEST_F(FramePhotoBookTest, AProductMissingFromTheCatalogueRaisesTheFormatMessage) {
    PhotoBookData() = {};
    const std::string file = (testsupport::SandboxFolder() / "fremd.pbf").string();
    {
        auto book = std::make_unique<TPhotoBookDef>();
        book->ProductId = "books.unknown";
        auto page = std::make_unique<TPageDef>(book.get());
        book->AddPage(std::move(page), -1);
        SavePhotoBookDef(book.get(), file, {}, -1, -1, false, false);
    }
    PhotoBookData().BookFile = file;
    try {
        TFramePhotoBook screen;
        FAIL() << "opened";
    } catch (const EInvalidPhotobookFormatException& e) {
        EXPECT_EQ(e.Message,
                  "Das Fotobuch kann nicht geöffnet werden, da es ein unbekanntes Format hat (books.unknown).");
    }
}

TEST_F(FramePhotoBookTest, TheQualityIconFollowsTheSelectedPicture) {
    auto screen = Open("books.a4");
    GoTo(*screen, 2);
    TPageDef* page = screen->Editor()->Book->Pages[2];
    TPictureDef* field = page->Prints[0]->Pictures[0];
    screen->ShowQuality(nullptr);
    EXPECT_EQ(screen->QualityResource(), "Quality/Disabled.png");
    // An empty field selected: disabled; a picture: its level.
    auto* area = dynamic_cast<TPictureArea*>(screen->ProductDesigner->FindArea(field));
    ASSERT_TRUE(area);
    area->Select(true);
    screen->ProductDesigner->OnSelect(screen->ProductDesigner);
    EXPECT_EQ(screen->QualityResource(), "Quality/Disabled.png");
    const std::string big = fixture.Picture("big.jpg", 4000, 3000);
    field->Photo->SetPhoto({big, big, false, "", paOutsideDefault});
    screen->ProductDesigner->OnSelect(screen->ProductDesigner);
    EXPECT_EQ(screen->QualityResource(), "Quality/4.png");
    const std::string tiny = fixture.Picture("tiny.jpg", 40, 30);
    field->Photo->SetPhoto({tiny, tiny, false, "", paOutsideDefault});
    screen->ProductDesigner->OnSelect(screen->ProductDesigner);
    EXPECT_EQ(screen->QualityResource(), "Quality/0.png");
}

TEST_F(FramePhotoBookTest, TheTextDialogChangesTheFieldOnlyAfterOk) {
    auto screen = Open("books.a4");
    TPrintDef* print = screen->Editor()->Book->Pages[2]->Prints[0];
    auto label = std::make_unique<TLabelDef>(print);
    TLabelDef* field = label.get();
    print->AddLabel(std::move(label), -1);
    field->Paragraphs.SetItems({"Sommer", "2026"});
    const std::string before = field->Paragraphs.Text();

    std::string shown;
    screen->RunTextDialog = [&](QDialog& dialog) {
        auto& text = dynamic_cast<TEditTextDialog&>(dialog);
        shown = text.Text();
        text.TextMemo->setPlainText("Winter");
        return int(QDialog::Rejected);
    };
    screen->EditText(field);
    EXPECT_EQ(shown, "Sommer\n2026");
    EXPECT_EQ(field->Paragraphs.Text(), before) << "a cancelled dialog leaves the field";

    screen->RunTextDialog = [&](QDialog& dialog) {
        auto& text = dynamic_cast<TEditTextDialog&>(dialog);
        text.TextMemo->setPlainText("Winter\nam See");
        text.CenterAlBtn->SetDown(true);
        text.BoldBtnClick();
        return int(QDialog::Accepted);
    };
    screen->EditText(field);
    EXPECT_EQ(field->Paragraphs.Items(), (std::vector<std::string>{"Winter", "am See"}));
    EXPECT_EQ(field->GetAlignment(), taCenter);
}

// "Text einfügen" says why it rests on a fixed page; with free placement it adds a
// text box, asks for its text at once and sizes the box to that text. The text
// dialog stands centred on the window it belongs to.
TEST_F(FramePhotoBookTest, TextInsertExplainsItselfAndTheNewBoxFitsItsText) {
    auto screen = Open("books.a4");
    screen->resize(760, 640);  // within the test screen, so that nothing moves the dialog off centre
    screen->show();
    screen->FrameEnter();
    GoTo(*screen, 2);
    // The actions' rules run when the event loop waits.
    auto idle = [] {
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    };
    idle();
    EXPECT_FALSE(screen->InsertTextBnt->isEnabled());
    EXPECT_FALSE(screen->InsertTextHint->isHidden()) << "the hint names free placement";
    EXPECT_EQ(screen->InsertTextHint->Caption(), "Nur bei freier Platzierung");
    GoTo(*screen, 0);
    idle();
    EXPECT_TRUE(screen->InsertTextHint->isHidden()) << "no hint on the cover";

    GoTo(*screen, 2);
    idle();
    screen->LockButton->Click();  // free placement
    idle();
    ASSERT_TRUE(screen->InsertTextBnt->isEnabled());
    EXPECT_TRUE(screen->InsertTextHint->isHidden());
    TPrintDef* print = screen->Editor()->Book->Pages[2]->Prints[0];
    const int labels = print->Labels.Count();
    const std::string text = "Ein Tag am See mit der ganzen Familie";
    QRect placed, owner;
    screen->RunTextDialog = [&](QDialog& dialog) {
        auto& edit = dynamic_cast<TEditTextDialog&>(dialog);
        placed = edit.frameGeometry();
        owner = screen->window()->frameGeometry();
        edit.TextMemo->setPlainText(QString::fromStdString(text));
        return int(QDialog::Accepted);
    };
    screen->InsertTextBnt->Click();
    ASSERT_EQ(print->Labels.Count(), labels + 1);
    const TLabelDef& box = *print->Labels[labels];
    EXPECT_EQ(box.Paragraphs.Items(), std::vector<std::string>{text});
    EXPECT_FALSE(box.Overflow) << "the box shows all of its text";
    EXPECT_GT(box.ClientHSize, 50) << "wider than a new box";
    EXPECT_LE(box.ClientHSize, print->GetClientWidth() - 10);
    EXPECT_GE(box.GetClientLeft(), 5 - 1e-6);
    EXPECT_LE(box.GetClientLeft() + box.ClientHSize, print->GetClientWidth() - 5 + 1e-6);
    EXPECT_EQ(box.Lines, std::vector<std::string>{text});
    EXPECT_LE(std::abs(placed.center().x() - owner.center().x()), 2) << "centred on its owner";
    EXPECT_LE(std::abs(placed.center().y() - owner.center().y()), 2);

    // A layout's own text field keeps the size the layout gives it.
    screen->LockButton->Click();
    idle();
    auto fixed = std::make_unique<TLabelDef>(print);
    fixed->ClientHCenter = 100;
    fixed->ClientVCenter = 100;
    fixed->ClientHSize = 30;
    fixed->ClientVSize = 10;
    TLabelDef* field = fixed.get();
    print->AddLabel(std::move(fixed), -1);
    screen->Editor()->OnEditText = [&](TLabelDef* label) { label->Paragraphs.SetItems({text}); };
    screen->Editor()->EditTextField(*field);
    EXPECT_DOUBLE_EQ(field->ClientHSize, 30);
    EXPECT_TRUE(field->Overflow);
}

TEST_F(FramePhotoBookTest, ThePictureEditorRunsWithTheScreenDisabled) {
    auto screen = Open("books.a4");
    TPhotoDef* photo = screen->Editor()->Book->Pages[2]->Prints[0]->Pictures[0]->Photo.get();
    bool disabledMeanwhile = false;
    screen->RunPictureEditor = [&](TPhotoDef*) {
        disabledMeanwhile = !screen->isEnabled();
        throw std::runtime_error("editor failed");
        return true;
    };
    EXPECT_THROW(screen->EditPicture(photo), std::runtime_error);
    EXPECT_TRUE(disabledMeanwhile);
    EXPECT_TRUE(screen->isEnabled()) << "enabled again after the failure";
}

TEST_F(FramePhotoBookTest, TheScreenForwardsTheEditorsMessages) {
    auto screen = Open("books.a4");
    // The cart button: handled by the editor (an empty book says so).
    EXPECT_EQ(screen->WndProc(WM_PBCartButton, 0, 0), 1);
    ASSERT_FALSE(fixture.Boxes.empty());
    EXPECT_NE(fixture.Boxes.back().find("kein Bild"), std::string::npos);
    // An unchanged book may be left; a changed one asks (No: it may).
    EXPECT_EQ(screen->WndProc(WM_PBCanLeave, 0, 0), 0);
    screen->Editor()->SetModified(true);
    fixture.Answers = {2};  // Cancel
    EXPECT_EQ(screen->WndProc(WM_PBCanLeave, 0, 0), 1);
    fixture.Answers = {7};  // No
    EXPECT_EQ(screen->WndProc(WM_PBCanLeave, 0, 0), 0);
    // Into the cart with the editor's own parameter only.
    screen->WndProc(WM_PBIncludeInCart, 1, 0);
    EXPECT_EQ(fixture.BooksIntoCart, 0);
    screen->WndProc(WM_PBIncludeInCart, kIncludeInCartParam, 0);
    EXPECT_EQ(fixture.BooksIntoCart, 1);
    EXPECT_EQ(fixture.Pages.back(), "12");
}

TEST_F(FramePhotoBookTest, TheFirstChangeArmsTheAutoSaveWhichWritesTheAutoSaveBook) {
    auto screen = Open("books.a4");
    screen->AutoSaveDelayMs = 50;
    ScreenFixture::Spin(400);
    EXPECT_FALSE(screen->AutoSaveArmed()) << "nothing changed";
    screen->Editor()->SetModified(true);
    ScreenFixture::Spin(1000);
    const std::string file = screen->Editor()->AutoSaveFile();
    EXPECT_TRUE(fs::exists(file));
    // Saved: no new auto-save until the next change.
    fs::remove(file);
    ScreenFixture::Spin(600);
    EXPECT_FALSE(fs::exists(file));
    screen->ProductDesigner->OnChange(screen->ProductDesigner);
    ScreenFixture::Spin(1000);
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(FramePhotoBookTest, ThePreviewShowsTheCurrentSpreadAndItsButtonGoesBack) {
    auto screen = Open("books.a4");
    screen->show();
    GoTo(*screen, 3);
    screen->PreviewButtonClick();
    TFramePBPreview* preview = screen->PreviewFrame();
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->geometry(), screen->rect());
    EXPECT_EQ(preview->Preview().Spread(), 3);
    EXPECT_TRUE(preview->Preview().Rendered());
    EXPECT_EQ(preview->Label1->Caption(), "Seiten 4 + 5");
    preview->BackButton->Click();
    EXPECT_FALSE(preview->isVisible());
    // The next preview reuses the frame.
    GoTo(*screen, 0);
    screen->PreviewButtonClick();
    EXPECT_EQ(screen->PreviewFrame(), preview);
    EXPECT_EQ(preview->Label1->Caption(), "Umschlag");
    EXPECT_FALSE(preview->PreviousButton->isEnabled());
}

TEST_F(FramePhotoBookTest, PageFiveFillsTheBookDataOfANewBookBeforeTheEditor) {
    PhotoBookData().BookFile = "/old.pbf";
    EXPECT_TRUE(AppNavigation().Navigate(pages::NewPhotobook, "books.a4"));
    EXPECT_EQ(PhotoBookData().ProductId, "books.a4");
    EXPECT_TRUE(PhotoBookData().NewBook);
    EXPECT_TRUE(PhotoBookData().BookFile.empty());
    ASSERT_FALSE(fixture.Pages.empty());
    EXPECT_EQ(fixture.Pages.back(), "7 books.a4");
    // The editor opens that book.
    TFramePhotoBook screen;
    ASSERT_TRUE(screen.Editor()->Book);
    EXPECT_EQ(screen.Editor()->Book->ProductId, "books.a4");
    // Without a product nothing happens.
    fixture.Pages.clear();
    EXPECT_FALSE(AppNavigation().Navigate(pages::NewPhotobook, ""));
    EXPECT_TRUE(fixture.Pages.empty());
}

TEST_F(FramePhotoBookTest, ANewBookStartsWithTheSmallWizardAndCancelLeavesItEmpty) {
    struct Restore {
        TWizardServices saved = WizardServices();
        ~Restore() {
            RegisterPhotobookWizardForm({});
            SetWizardServices(saved);
        }
    } restore;
    RegisterPhotobookWizardForm([] { return new TPhotobookWizard(); });
    int runs = 0;
    WizardServices().RunModal = [&](QDialog& form) {
        ++runs;
        EXPECT_NE(dynamic_cast<TPhotobookWizard*>(&form), nullptr);
        TWizardBase* wizard = GetWizardBase();
        EXPECT_NE(wizard, nullptr);
        if (wizard) {
            EXPECT_EQ(wizard->CurrentPage(), wizard->Controls.IntroPage);
            wizard->Controls.YesButton->Click();
            EXPECT_EQ(wizard->CurrentPage(), wizard->Controls.CoverColorPage);
            wizard->Controls.CancelButton->Click();
        }
        return form.result();
    };
    auto screen = Open("books.a4");
    ASSERT_TRUE(screen->Editor()->Book);
    EXPECT_EQ(screen->Editor()->PriceModel, 1);
    EXPECT_TRUE(screen->Editor()->WizardSmallAvailable);
    screen->FrameEnter();
    screen->FrameEnter();  // the first show only
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(GetWizardBase(), nullptr);
    EXPECT_FALSE(screen->Editor()->HasPicture());
}

}  // namespace
