// The photo-book screen: the book opened in its constructor, the tab arrangement
// between cover and inner pages, the quality icon, the text dialog's result, the
// messages it forwards, its auto-save trigger and the small wizard at a new
// book's first show.
#include "photobook/screens/FramePhotoBook.h"

#include "app/Application.h"
#include "core/DebugUtils.h"
#include "core/RegConfiguration.h"
#include "core/UVOErrors.h"
#include "photobook/PhotoBookFiles.h"
#include "photobook/designer/ProductDesigner.h"
#include "photobook/editor/PageThumbView.h"
#include "photobook/screens/EditTextDialog.h"
#include "photobook/screens/PBPreview.h"
#include "photobook/wizard/PhotobookWizard.h"
#include "photobook/render/LayoutView.h"
#include "photobook/wizard/SmallPhotobookWizard.h"
#include "pictures/views/XVImageView.h"
#include "tests/common/EventWaits.h"
#include "tests/common/ProgramRun.h"
#include "tests/common/TestSupport.h"
#include "tests/photobook_screens/ScreenSupport.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVImage.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QPointer>
#include <QFileDialog>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <deque>
#include <optional>

namespace fs = std::filesystem;
using pbscreen::ScreenFixture;

namespace {

// A press and a release (and a double-click with twice), as a person clicks.
void Click(QWidget* widget, QPoint at, bool twice = false) {
    const QPointF local(at), global(widget->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
    if (twice) {
        QMouseEvent dbl(QEvent::MouseButtonDblClick, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &dbl);
        QMouseEvent again(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &again);
    }
}

// A picture or text area of the designer (a windowless control on its print area).
void ClickArea(TGraphicArea* area, bool twice = false) {
    ASSERT_NE(area, nullptr);
    Click(area->PrintArea(), area->BoundsRect().center(), twice);
}

void ClickItem(TCustomListViewEx& view, int index, bool twice = false) {
    ASSERT_GE(index, 0);
    ASSERT_LT(index, view.Count());
    Click(view.viewport(), view.ItemRect(view.Item(index)).center(), twice);
}

bool RunUntil(const std::function<bool()>& done, int timeoutMs = 15000) {
    return testsupport::RunEventsUntil(done, timeoutMs);
}

// The layout list's entry with that many picture and text fields.
int LayoutEntry(TAreaThumbView& layouts, int pictures, int texts) {
    for (int i = 0; i < layouts.Count(); ++i)
        if (auto* print = dynamic_cast<TPrintDef*>(layouts.ItemDef(layouts.Item(i))))
            if (print->Pictures.Count() == pictures && print->Labels.Count() == texts) return i;
    return -1;
}

QAction* PopupAction(QMenu* menu, const char* caption) {
    for (QAction* action : menu->actions())
        if (action->text() == QString::fromUtf8(caption)) return action;
    return nullptr;
}

int PictureCountOf(const TPrintDef& print) {
    int n = 0;
    for (const auto& field : print.Pictures) n += field->Photo->HasPicture();
    return n;
}

std::vector<std::string> Files(const TPrintDef& print) {
    std::vector<std::string> files;
    for (const auto& field : print.Pictures) files.push_back(field->Photo->FileName);
    return files;
}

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
    // The screen shown and entered, its picture list showing a folder of count pictures (landscape).
    std::unique_ptr<TFramePhotoBook> OpenShown(const std::string& productId, int count) {
        auto screen = Open(productId);
        screen->show();
        screen->FrameEnter();
        const fs::path folder = testsupport::SandboxFolder() / "Bilder";
        fs::create_directories(folder);
        for (int i = 0; i < count; ++i) fixture.Picture("Bilder/Bild" + std::to_string(100 + i) + ".jpg", 600, 400);
        screen->PicturesTabButton->Click();
        screen->ThumbImageView->SetFolder(folder.string());
        EXPECT_TRUE(RunUntil([&] { return screen->ThumbImageView->Items().Count() == count; }));
        return screen;
    }
    // Every picture of the list into the book, from the selected field on.
    static void AddAllPictures(TFramePhotoBook& screen) {
        screen.PicturesTabButton->Click();
        ASSERT_TRUE(Offered(screen, screen.SelectAllImagesButton));
        screen.SelectAllImagesButton->Click();
        ASSERT_TRUE(Offered(screen, screen.AddImagesButton));
        screen.AddImagesButton->Click();
    }
    // The page in the designer, laid out, as a person sees it.
    static void ShowPage(TFramePhotoBook& screen, int page) {
        GoTo(screen, page);
        TPageDef* def = screen.Editor()->Book->Pages[page];
        ASSERT_TRUE(RunUntil([&] {
            TPageArea* area = screen.ProductDesigner->PageArea();
            return area && area->GetPageDef() == def && area->width() > 0 && screen.Editor()->CurrentPage == page;
        }));
    }
    static TPrintArea* PrintArea(TFramePhotoBook& screen, int index) {
        return screen.ProductDesigner->PageArea()->PrintArea(index);
    }
    // "Rückgängig", as a person presses it once it is offered.
    static void Undo(TFramePhotoBook& screen) {
        ASSERT_TRUE(Offered(screen, screen.UndoButton)) << "nothing to take back";
        screen.UndoButton->Click();
    }
    // Whether a button is enabled once the editor's rules ran, as they do when the program is idle.
    static bool Offered(TFramePhotoBook& screen, QWidget* button) {
        return RunUntil([&] {
            screen.Editor()->ActionList1Update();
            return button->isEnabled();
        });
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
            if (i > 0) { EXPECT_GT(place.left(), row[i - 1]->geometry().right()) << row[i]->Caption(); }
        }
        if (width == 1600) {
            // With room, the designed slots from the right edge.
            EXPECT_EQ(screen->CartButton->x(), footer - 150);
            EXPECT_EQ(screen->SaveButton->x(), footer - 266);
            EXPECT_EQ(screen->PreviewButton->x(), footer - 382);
        }
    }
}

TEST_F(FramePhotoBookTest, ANewBookOfACoverKindIsOfThatKindWithItsProductsDesigns) {
    for (const std::string kind : {"books.a4.softcover", "books.square.softcover", "books.a4.hardcover"}) {
        SCOPED_TRACE(kind);
        auto screen = Open(kind);
        ASSERT_TRUE(screen->Editor()->Book) << screen->Editor()->OpenError;
        EXPECT_EQ(screen->Editor()->Book->ProductId, kind);
        ASSERT_TRUE(PhotoBookData().Product);
        EXPECT_EQ(PhotoBookData().Product->GetFullId(), kind);
        EXPECT_FALSE(screen->Editor()->Layouts.empty()) << "the product's layouts";
        // The cart and the order price the book as that kind.
        TProductItem* variant = GetBookVariantForPageCount(PhotoBookData().Product, screen->Editor()->Book->GetPageCount());
        ASSERT_TRUE(variant);
        EXPECT_EQ(variant->GetFullId().rfind(kind + ".", 0), 0u) << variant->GetFullId();
    }
    // The product itself stays the product's default kind.
    auto screen = Open("books.a4");
    ASSERT_TRUE(screen->Editor()->Book);
    EXPECT_EQ(screen->Editor()->Book->ProductId, "books.a4");
}

TEST_F(FramePhotoBookTest, OpeningABookWhosePicturesAreGoneNamesThem) {
    std::unique_ptr<TPhotoBookDef> sample =
        LoadPhotoBookDef((testsupport::SourceFolder() / "data" / "Samples" / "Fotobuch.pbf").string());
    ASSERT_TRUE(sample);
    const std::string bookFile = (testsupport::SandboxFolder() / "Reise.pbf").string();
    SavePhotoBookDef(sample.get(), bookFile);
    auto open = [&] {
        PhotoBookData() = {};
        PhotoBookData().BookFile = bookFile;
        fixture.Boxes.clear();
        auto screen = std::make_unique<TFramePhotoBook>();
        EXPECT_TRUE(screen->Editor()->Book);
        return screen;
    };
    open();
    EXPECT_TRUE(fixture.Boxes.empty()) << "every picture is there";

    std::unique_ptr<TPhotoBookDef> saved = LoadPhotoBookDef(bookFile);
    std::vector<std::string> names;
    for (const auto& page : saved->Pages)
        for (const auto& print : page->Prints)
            for (const auto& field : print->Pictures)
                if (field->Photo->HasPicture() && names.size() < 2) {
                    names.push_back(field->Photo->OriginalFileName.empty() ? field->Photo->FileName
                                                                             : field->Photo->OriginalFileName);
                    fs::remove(field->Photo->FileName);
                }
    ASSERT_EQ(names.size(), 2u);
    open();
    ASSERT_EQ(fixture.Boxes.size(), 1u);
    EXPECT_NE(fixture.Boxes[0].find("nicht gefunden"), std::string::npos) << fixture.Boxes[0];
    for (const std::string& name : names) EXPECT_NE(fixture.Boxes[0].find(name), std::string::npos) << name;
}

TEST_F(FramePhotoBookTest, ThePictureListTakesEveryPictureTypeWhenTheSettingSaysSo) {
    const fs::path folder = testsupport::SandboxFolder() / "Gemischt";
    fs::create_directories(folder);
    fixture.Picture("Gemischt/Strand.jpg", 600, 400);
    fs::copy_file(testsupport::SourceFolder() / "tests" / "fixtures" / "jpeg2000" / "rgb.jp2", folder / "Hafen.jp2");
    ASSERT_TRUE(GetApp() && GetApp()->Configuration);
    auto screen = Open("books.a4");
    screen->show();
    screen->FrameEnter();
    screen->PicturesTabButton->Click();
    screen->ThumbImageView->SetFolder(folder.string());
    EXPECT_TRUE(RunUntil([&] { return screen->ThumbImageView->Items().Count() == 1; })) << "JPEG alone";
    // The settings dialog switched more picture types on and activates the screen with 4.
    GetApp()->Configuration->WriteElement("ExtTypes", true);
    screen->WndProc(WM_PBActivate, 4, 0);
    EXPECT_TRUE(RunUntil([&] { return screen->ThumbImageView->Items().Count() == 2; }))
        << screen->ThumbImageView->Items().Count();
    // A screen made anew takes the setting at once.
    screen.reset();
    auto next = Open("books.a4");
    next->show();
    next->FrameEnter();
    next->WndProc(WM_PBActivate, 0, 0);
    next->PicturesTabButton->Click();
    next->ThumbImageView->SetFolder(folder.string());
    EXPECT_TRUE(RunUntil([&] { return next->ThumbImageView->Items().Count() == 2; }))
        << next->ThumbImageView->Items().Count();
    GetApp()->Configuration->WriteElement("ExtTypes", false);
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
        if (c.clearCoverPrints) {
            EXPECT_EQ(TabCaptions(*screen), (std::vector<std::string>{"Hintergründe", "Layouts", "Bildwahl"}));
        }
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
    auto idle = [] { ASSERT_TRUE(testsupport::RunUntilIdle()); };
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

// "Text einfügen" and the text a person then types into its dialog are one change:
// the clicks and keys in the dialog do not split it, so one "Rückgängig" takes back
// the box with its text, and the free placement before it stays.
TEST_F(FramePhotoBookTest, ANewTextBoxAndTheTextTypedIntoItAreTakenBackInOneStep) {
    auto screen = Open("books.a4");
    screen->show();
    screen->FrameEnter();
    ShowPage(*screen, 2);
    TPageDef& page = *screen->Editor()->Book->Pages[2];
    TPrintDef& print = *page.Prints[0];
    const int labels = print.Labels.Count();
    ClickArea(PrintArea(*screen, 0)->PictureAreas().front());
    screen->LockButton->Click();  // free placement, a change of its own
    ASSERT_TRUE(page.Collage);
    ASSERT_TRUE(Offered(*screen, screen->InsertTextBnt));
    screen->RunTextDialog = [](QDialog& dialog) {
        auto& edit = dynamic_cast<TEditTextDialog&>(dialog);
        edit.show();
        QTest::mouseClick(edit.TextMemo->viewport(), Qt::LeftButton);
        QTest::keyClicks(edit.TextMemo, "Am See");
        QTest::mouseClick(edit.OKButton, Qt::LeftButton);
        EXPECT_TRUE(RunUntil([&] { return edit.result() == QDialog::Accepted; })) << "OK closes the dialog";
        return edit.result();
    };
    screen->InsertTextBnt->Click();
    ASSERT_EQ(print.Labels.Count(), labels + 1);
    ASSERT_EQ(print.Labels[labels]->Paragraphs.Items(), std::vector<std::string>{"Am See"});

    Undo(*screen);
    EXPECT_EQ(print.Labels.Count(), labels) << "the box went with its text, no empty box is left";
    EXPECT_TRUE(page.Collage) << "the free placement stays";
    Undo(*screen);
    EXPECT_FALSE(page.Collage) << "the next step is the free placement";
}

// A tab typed between two words and a letter pasted with its accent as a second
// character stand on the page as the customer reads them: the words apart, the
// accent on its letter, in the laid-out line the page is drawn and ordered from,
// and again in the saved and reopened book.
TEST_F(FramePhotoBookTest, ATabPartsTwoWordsAndAPastedAccentStaysOnItsLetter) {
    auto screen = Open("books.a4");
    screen->show();
    screen->FrameEnter();
    ShowPage(*screen, 2);
    TPrintDef& print = *screen->Editor()->Book->Pages[2]->Prints[0];
    const int labels = print.Labels.Count();
    screen->LockButton->Click();  // free placement
    ASSERT_TRUE(Offered(*screen, screen->InsertTextBnt));
    screen->RunTextDialog = [](QDialog& dialog) {
        auto& edit = dynamic_cast<TEditTextDialog&>(dialog);
        edit.show();
        QTest::mouseClick(edit.TextMemo->viewport(), Qt::LeftButton);
        QTest::keyClicks(edit.TextMemo, "Tab");
        QTest::keyClick(edit.TextMemo, Qt::Key_Tab);
        QTest::keyClicks(edit.TextMemo, "da ");
        edit.TextMemo->insertPlainText(QString::fromUtf8("Cafe\u0301"));  // as pasted
        QTest::mouseClick(edit.OKButton, Qt::LeftButton);
        EXPECT_TRUE(RunUntil([&] { return edit.result() == QDialog::Accepted; })) << "OK closes the dialog";
        return edit.result();
    };
    screen->InsertTextBnt->Click();
    ASSERT_EQ(print.Labels.Count(), labels + 1);
    const TLabelDef& text = *print.Labels[labels];
    ASSERT_EQ(text.Paragraphs.Items(), std::vector<std::string>{"Tab\tda Cafe\u0301"}) << "as typed";
    EXPECT_EQ(text.Lines, std::vector<std::string>{"Tab da Caf\u00e9"}) << "on the page";
    EXPECT_FALSE(text.Overflow);

    const std::string bookFile = (testsupport::SandboxFolder() / "Texte.pbf").string();
    screen->ChooseSaveFile = [&](const std::string&) { return std::optional<std::string>(bookFile); };
    screen->SaveButton->Click();
    ASSERT_FALSE(screen->Editor()->Modified) << "saved";
    std::unique_ptr<TPhotoBookDef> reopened = LoadPhotoBookDef(bookFile);
    ASSERT_TRUE(reopened);
    const TPrintDef& read = *reopened->Pages[2]->Prints[0];
    ASSERT_EQ(read.Labels.Count(), labels + 1);
    EXPECT_EQ(read.Labels[labels]->Lines, std::vector<std::string>{"Tab da Caf\u00e9"}) << "in the reopened book";
}

// The page strip shows each double page across its box: in every book family the
// spread's thumbnail covers the box from its left to its right edge but for the
// product's narrow frame, where the spread once stood in the left half beside an
// empty right half.
TEST_F(FramePhotoBookTest, ASpreadsThumbnailFillsItsBoxInThePageStrip) {
    for (const char* family : {"books.a4", "books.classic", "books.square"}) {
        SCOPED_TRACE(family);
        auto screen = Open(family);
        screen->show();
        screen->FrameEnter();
        TPageThumbView& strip = *screen->PageThumbView;
        ASSERT_GE(strip.Count(), 3);
        const TListItem& spread = *strip.Item(2);
        const QImage box = strip.BackBmp().isNull() ? QImage() : strip.BackBmp().convertToFormat(QImage::Format_RGB888);
        auto image = [&] { return strip.LargeImages().Image(spread.ImageIndex).convertToFormat(QImage::Format_RGB888); };
        // The thumbnail has come once the box shows more than the product's frame.
        if (!box.isNull()) { ASSERT_TRUE(RunUntil([&] { return image() != box; })) << "the spread's thumbnail"; }
        ScreenFixture::Spin(100);
        const QImage shown = image();
        const int width = shown.width();
        ASSERT_GT(width, 0);
        int first = width, last = -1;
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < shown.height(); ++y)
                if (box.isNull() || shown.pixel(x, y) != box.pixel(x, y)) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        EXPECT_LE(first, width / 10) << "the spread starts at the box's left edge";
        EXPECT_GE(last + 1, width * 9 / 10) << "the spread reaches the box's right edge (box " << width << " wide)";
        EXPECT_LE(width, screen->Editor()->PageThumbWidth + 2 * screen->Editor()->ThumbOffsetX + 4)
            << "no empty part beside the thumbnail";
    }
}

// "Speichern" asks with the program's file dialog, as a person uses it: it offers
// "Fotobuch-Dateien (*.pbf)" and "Alle Dateien (*)"; a typed ".pbf" stays as typed in
// any letter case, another extension stays under "Alle Dateien" (also when that
// filter is chosen after the name is typed), and a name without the book's extension
// gets it. When that extension names a book already there, the program asks first.
TEST_F(FramePhotoBookTest, TheSaveDialogOffersBothFiltersAndKeepsATypedExtensionInAnyCase) {
    auto screen = Open("books.a4");
    screen->show();
    screen->FrameEnter();
    const fs::path folder = testsupport::SandboxFolder() / "Dokumente";
    fs::create_directories(folder);
    const QString books = "Fotobuch-Dateien (*.pbf)", all = "Alle Dateien (*)";

    // The dialog of the next save: the filter chosen before or after the name is typed, then "Speichern"
    // (or cancelled with an empty name).
    struct Step {
        std::string typed;
        QString filter;
        bool filterFirst = true;
    };
    std::deque<Step> steps;
    std::vector<std::string> offered;
    int dialogs = 0;
    QPointer<QFileDialog> handled;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog == handled.data() || !dialog->isVisible()) return;
        handled = dialog;
        ++dialogs;
        offered.clear();
        for (const QString& filter : dialog->nameFilters()) offered.push_back(filter.toStdString());
        if (steps.empty() || steps.front().typed.empty()) {
            if (!steps.empty()) steps.pop_front();
            dialog->reject();
            return;
        }
        const Step step = steps.front();
        steps.pop_front();
        // The name goes into the dialog's name field as typed, the filter chosen before or after it.
        if (QWidget* focused = dialog->focusWidget()) focused->clearFocus();
        if (step.filterFirst) dialog->selectNameFilter(step.filter);
        dialog->selectFile(QString::fromStdString((folder / step.typed).string()));
        if (!step.filterFirst) dialog->selectNameFilter(step.filter);
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    driver.start(20);
    auto save = [&](std::vector<Step> next) {
        steps.assign(next.begin(), next.end());
        handled = nullptr;
        screen->SaveButton->Click();
        EXPECT_TRUE(steps.empty()) << "every dialog was shown";
    };

    struct Case {
        const char* typed;
        bool allFiles;
        bool filterFirst;
        const char* saved;
    };
    const Case cases[] = {
        {"Sommer.Pbf", true, false, "Sommer.Pbf"},  // first, while no file of the book is selected in the dialog
        {"Ferien.PBF", false, true, "Ferien.PBF"},
        {"Reise", false, true, "Reise.pbf"},
        {"Urlaub 2.0", false, true, "Urlaub 2.0.pbf"},
        {"Tagebuch.buch", true, true, "Tagebuch.buch"},
        {"Winter", true, true, "Winter.pbf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.allFiles ? " under Alle Dateien" : " under Fotobuch-Dateien"));
        save({{c.typed, c.allFiles ? all : books, c.filterFirst}});
        EXPECT_EQ(offered, (std::vector<std::string>{books.toStdString(), all.toStdString()}));
        EXPECT_TRUE(fs::exists(folder / c.saved)) << c.saved;
        EXPECT_EQ(PhotoBookData().BookFile, (folder / c.saved).string());
        EXPECT_FALSE(PhotoBookData().NewBook);
        EXPECT_FALSE(screen->Editor()->Modified);
    }
    EXPECT_FALSE(fs::exists(folder / "Ferien.PBF.pbf"));
    EXPECT_FALSE(fs::exists(folder / "Tagebuch.buch.pbf"));
    EXPECT_TRUE(fs::is_directory(folder / "Reise-Dateien")) << "the picture folder of the book's name";

    // "Reise" again: that is the book "Reise.pbf", which is there. "Nein" shows the dialog
    // again, where the customer cancels: nothing is written, the book stays "Winter.pbf".
    const auto written = fs::last_write_time(folder / "Reise.pbf");
    fixture.Boxes.clear();
    fixture.Answers = {7};
    dialogs = 0;
    save({{"Reise", books}, {"", books}});
    EXPECT_EQ(dialogs, 2) << "the dialog again after Nein";
    ASSERT_EQ(fixture.Boxes.size(), 1u);
    EXPECT_EQ(fixture.Boxes[0], (folder / "Reise.pbf").string() + " existiert bereits. Möchten Sie sie ersetzen?");
    EXPECT_EQ(fs::last_write_time(folder / "Reise.pbf"), written);
    EXPECT_EQ(PhotoBookData().BookFile, (folder / "Winter.pbf").string());
    // "Ja" saves over it.
    fixture.Answers = {6};
    save({{"Reise", books}});
    EXPECT_EQ(PhotoBookData().BookFile, (folder / "Reise.pbf").string());
    EXPECT_FALSE(screen->Editor()->Modified);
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

// One "Rückgängig" takes back one change: a layout by double-click, a picture
// moved in its field, a layout from the popup, a text typed into the new text
// field; each is undone on its own, the latest first, and what a save between
// wrote is what the book shows.
TEST_F(FramePhotoBookTest, EachChangeIsTakenBackOnItsOwnInReverseOrderWithSavesBetween) {
    auto screen = OpenShown("books.a4", 2);
    TPhotoBookBase& editor = *screen->Editor();
    const std::string bookFile = (testsupport::SandboxFolder() / "Urlaub.pbf").string();
    screen->ChooseSaveFile = [&](const std::string&) { return std::optional<std::string>(bookFile); };
    auto save = [&] {
        screen->SaveButton->Click();
        ASSERT_FALSE(editor.Modified) << "saved";
    };
    ShowPage(*screen, 2);
    TPageDef& page = *editor.Book->Pages[2];
    ASSERT_EQ(page.Prints.Count(), 2);
    ClickArea(PrintArea(*screen, 0)->PictureAreas().front());
    AddAllPictures(*screen);
    ASSERT_EQ(Files(*page.Prints[0]).size(), 1u);
    const std::string left = page.Prints[0]->Pictures[0]->Photo->FileName;
    const std::string right = page.Prints[1]->Pictures[0]->Photo->FileName;
    ASSERT_FALSE(left.empty());
    ASSERT_FALSE(right.empty());

    // 1. The two-picture layout by double-click, on the left page (its picture selected).
    screen->LayoutTabButton->Click();
    TAreaThumbView& layouts = *screen->LayoutView;
    ASSERT_TRUE(RunUntil([&] { return layouts.Count() >= 5; }));
    ClickArea(PrintArea(*screen, 0)->PictureAreas().front());
    ClickItem(layouts, LayoutEntry(layouts, 2, 0), true);
    ASSERT_EQ(page.Prints[0]->Pictures.Count(), 2);
    // 2. The right page's picture moved in its field.
    ClickArea(PrintArea(*screen, 1)->PictureAreas().front());
    TPhotoDef& moved = *page.Prints[1]->Pictures[0]->Photo;
    const double unmoved = moved.ClientHCenter;
    ASSERT_TRUE(Offered(*screen, screen->RightButton)) << "the landscape picture can move";
    screen->RightButton->Click();
    const double shifted = page.Prints[1]->Pictures[0]->Photo->ClientHCenter;
    ASSERT_NE(shifted, unmoved);
    // 3. The layout with a picture and a text from the popup, on the right page.
    ClickArea(PrintArea(*screen, 1)->PictureAreas().front());
    ClickItem(layouts, LayoutEntry(layouts, 1, 1));
    QAction* transfer = PopupAction(screen->LayoutPopup, "Layout übernehmen");
    ASSERT_NE(transfer, nullptr);
    transfer->trigger();
    ASSERT_EQ(page.Prints[1]->Labels.Count(), 1);
    save();
    // 4. A text in its text field.
    screen->RunTextDialog = [](QDialog& dialog) {
        dynamic_cast<TEditTextDialog&>(dialog).TextMemo->setPlainText("Am See");
        return int(QDialog::Accepted);
    };
    ClickArea(PrintArea(*screen, 1)->LabelAreas().front(), true);
    ASSERT_EQ(page.Prints[1]->Labels[0]->Paragraphs.Items(), std::vector<std::string>{"Am See"});
    save();

    // Back, one change at a time.
    Undo(*screen);
    EXPECT_EQ(page.Prints[1]->Labels[0]->Paragraphs.Count(), 0) << "the text went";
    EXPECT_EQ(page.Prints[1]->Labels.Count(), 1) << "the popup's layout stays";
    EXPECT_EQ(fs::path(page.Prints[1]->Pictures[0]->Photo->OriginalFileName), fs::path(right));
    save();
    Undo(*screen);
    ASSERT_EQ(page.Prints[1]->Labels.Count(), 0) << "the popup's layout went";
    ASSERT_EQ(page.Prints[1]->Pictures.Count(), 1);
    EXPECT_EQ(page.Prints[1]->Pictures[0]->Photo->ClientHCenter, shifted) << "the picture as it was moved";
    EXPECT_EQ(page.Prints[0]->Pictures.Count(), 2) << "the double-clicked layout stays";
    Undo(*screen);
    EXPECT_EQ(page.Prints[1]->Pictures[0]->Photo->ClientHCenter, unmoved) << "the move went";
    EXPECT_EQ(page.Prints[0]->Pictures.Count(), 2);
    save();
    Undo(*screen);
    ASSERT_EQ(page.Prints[0]->Pictures.Count(), 1) << "the double-clicked layout went";
    EXPECT_EQ(Files(*page.Prints[0]).size(), 1u);
    EXPECT_FALSE(page.Prints[0]->Pictures[0]->Photo->FileName.empty());
    EXPECT_EQ(fs::path(page.Prints[1]->Pictures[0]->Photo->OriginalFileName), fs::path(right));
    save();

    // Reopened: the book as the editor shows it, its pictures in place.
    std::unique_ptr<TPhotoBookDef> reopened = LoadPhotoBookDef(bookFile);
    ASSERT_TRUE(reopened);
    const TPageDef& read = *reopened->Pages[2];
    ASSERT_EQ(read.Prints.Count(), 2);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(read.Prints[i]->Pictures.Count(), 1);
        EXPECT_TRUE(read.Prints[i]->Pictures[0]->Photo->HasFile) << "print " << i;
        EXPECT_TRUE(fs::exists(read.Prints[i]->Pictures[0]->Photo->FileName)) << "print " << i;
        EXPECT_EQ(read.Prints[i]->Labels.Count(), 0);
    }
    // And the picture placed first is the last thing taken back.
    Undo(*screen);
    EXPECT_EQ(Files(*page.Prints[0]), std::vector<std::string>{""});
    EXPECT_EQ(Files(*page.Prints[1]), std::vector<std::string>{""});
}

// A save keeps the copies in the book's picture folder that "Rückgängig" may
// bring back: a picture dropped by a layout with fewer fields and a save, then
// taken back, is in the next save and in the reopened book.
TEST_F(FramePhotoBookTest, AnUndoAfterASaveBringsBackWhatTheSaveKept) {
    auto screen = OpenShown("books.a4", 2);
    TPhotoBookBase& editor = *screen->Editor();
    const std::string bookFile = (testsupport::SandboxFolder() / "Urlaub.pbf").string();
    screen->ChooseSaveFile = [&](const std::string&) { return std::optional<std::string>(bookFile); };
    ShowPage(*screen, 2);
    TPageDef& page = *editor.Book->Pages[2];
    screen->LayoutTabButton->Click();
    TAreaThumbView& layouts = *screen->LayoutView;
    ASSERT_TRUE(RunUntil([&] { return layouts.Count() >= 5; }));
    ClickArea(PrintArea(*screen, 1)->PictureAreas().front());
    ClickItem(layouts, LayoutEntry(layouts, 2, 0), true);
    ASSERT_EQ(page.Prints[1]->Pictures.Count(), 2);
    ClickArea(PrintArea(*screen, 1)->PictureAreas().front());
    AddAllPictures(*screen);
    ASSERT_EQ(PictureCountOf(*page.Prints[1]), 2);
    screen->SaveButton->Click();
    ASSERT_FALSE(editor.Modified);
    const std::vector<std::string> copies = Files(*page.Prints[1]);
    const fs::path pictureFolder = GetDocFilesFolder(bookFile);
    for (const std::string& copy : copies) EXPECT_EQ(fs::path(copy).parent_path(), pictureFolder) << copy;

    // The one-picture layout drops the second picture (the customer agrees); saved.
    screen->LayoutTabButton->Click();
    ClickArea(PrintArea(*screen, 1)->PictureAreas().front());
    ClickItem(layouts, LayoutEntry(layouts, 1, 0));
    fixture.Answers = {6};  // "Ja"
    PopupAction(screen->LayoutPopup, "Layout übernehmen")->trigger();
    ASSERT_EQ(page.Prints[1]->Pictures.Count(), 1);
    screen->SaveButton->Click();
    ASSERT_FALSE(editor.Modified);

    // Taken back: both fields name copies that are there, and the next save keeps them.
    Undo(*screen);
    ASSERT_EQ(Files(*page.Prints[1]), copies);
    for (const std::string& copy : copies) EXPECT_TRUE(fs::exists(copy)) << copy;
    screen->SaveButton->Click();
    EXPECT_FALSE(editor.Modified) << "saved";
    std::unique_ptr<TPhotoBookDef> reopened = LoadPhotoBookDef(bookFile);
    ASSERT_TRUE(reopened);
    const TPrintDef& read = *reopened->Pages[2]->Prints[1];
    ASSERT_EQ(read.Pictures.Count(), 2);
    for (const auto& field : read.Pictures) {
        EXPECT_TRUE(field->Photo->HasFile) << field->Photo->FileName;
        EXPECT_TRUE(fs::exists(field->Photo->FileName)) << field->Photo->FileName;
    }
}

// A cover layout with fewer fields than the cover has pictures and texts asks
// first, as a page layout does; "Nein" keeps the cover, "Ja" applies it, and
// "Rückgängig" takes it back.
TEST_F(FramePhotoBookTest, ACoverLayoutThatWouldDropTheTitleAsksFirst) {
    struct Case {
        const char* name;
        int pictures, texts;  // of the chosen cover layout
        std::deque<int> answers;
        bool asked, applied;
    };
    const Case cases[] = {
        {"room for the picture and the title", 1, 1, {}, false, true},
        {"no title field, No", 1, 0, {7}, true, false},
        {"no title field, Yes", 1, 0, {6}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = OpenShown("books.a4", 1);
        TPhotoBookBase& editor = *screen->Editor();
        ShowPage(*screen, 0);
        TPageDef& cover = *editor.Book->Pages[0];
        ASSERT_EQ(cover.Prints.Count(), 1);
        ASSERT_EQ(cover.Prints[0]->Labels.Count(), 1);
        cover.Prints[0]->Labels[0]->Paragraphs.SetItems({"Urlaub 2026"});
        ClickArea(PrintArea(*screen, 0)->PictureAreas().front());
        AddAllPictures(*screen);
        const std::string picture = cover.Prints[0]->Pictures[0]->Photo->FileName;
        ASSERT_FALSE(picture.empty());

        screen->CoverLayoutTabButton->Click();
        TAreaThumbView& layouts = *screen->CoverLayoutView;
        ASSERT_TRUE(RunUntil([&] { return layouts.Count() == 2; }));
        int entry = -1;
        for (int i = 0; i < layouts.Count(); ++i) {
            const auto* page = dynamic_cast<TPageDef*>(layouts.ItemDef(layouts.Item(i)));
            if (page && page->Prints.Count() == 1 && page->Prints[0]->Pictures.Count() == c.pictures &&
                page->Prints[0]->Labels.Count() == c.texts)
                entry = i;
        }
        fixture.Boxes.clear();
        fixture.Answers = c.answers;
        ClickItem(layouts, entry, true);
        ASSERT_EQ(fixture.Boxes.size(), c.asked ? 1u : 0u);
        if (c.asked) { EXPECT_NE(fixture.Boxes[0].find("1 Text(e) würden entfernt"), std::string::npos) << fixture.Boxes[0]; }
        ASSERT_EQ(cover.Prints.Count(), 1);
        EXPECT_EQ(cover.Prints[0]->Labels.Count(), c.texts == 0 && c.applied ? 0 : 1);
        EXPECT_EQ(cover.Prints[0]->Pictures[0]->Photo->FileName, picture) << "the picture moves along";
        if (c.applied && c.texts == 0) {
            Undo(*screen);
            ASSERT_EQ(cover.Prints[0]->Labels.Count(), 1);
            EXPECT_EQ(cover.Prints[0]->Labels[0]->Paragraphs.Items(), std::vector<std::string>{"Urlaub 2026"});
        } else if (!c.applied) {
            EXPECT_EQ(cover.Prints[0]->Labels[0]->Paragraphs.Items(), std::vector<std::string>{"Urlaub 2026"});
        }
    }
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

TEST_F(FramePhotoBookTest, AChangeIsAutoSavedWithinSecondsSoThatACrashLosesLittle) {
    auto screen = Open("books.a4");
    const std::string file = screen->Editor()->AutoSaveFile();
    fs::remove(file);
    screen->Editor()->SetModified(true);
    // With the screen's own delay: a crash a few seconds after the change still finds it.
    EXPECT_LE(screen->AutoSaveDelayMs, 5000);
    EXPECT_TRUE(RunUntil([&] { return fs::exists(file); }, 60000));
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

namespace {

// A right click on a picture that is not selected selects it and offers its commands
// at once: the menu came up with them greyed, and only the second right click had them.
TEST_F(FramePhotoBookTest, TheFirstRightClickOnAnUnselectedPictureOffersItsCommands) {
    auto screen = OpenShown("books.a4", 2);
    TPhotoBookBase& editor = *screen->Editor();
    ShowPage(*screen, 2);
    ClickArea(PrintArea(*screen, 0)->PictureAreas().front());
    AddAllPictures(*screen);
    ASSERT_TRUE(editor.Book->Pages[2]->Prints[0]->Pictures[0]->Photo->HasPicture());
    // Nothing selected, and the rules ran for that, as when the program waits.
    screen->ProductDesigner->SetSelected(nullptr);
    editor.ActionList1Update();
    ASSERT_FALSE(editor.ActionGraphicEdit->isEnabled());

    TGraphicArea* area = PrintArea(*screen, 0)->PictureAreas().front();
    QWidget* print = area->PrintArea();
    const QPoint at = area->BoundsRect().center();
    const QPointF global(print->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(print, &press);
    QContextMenuEvent ask(QContextMenuEvent::Mouse, at, global.toPoint());
    QApplication::sendEvent(print, &ask);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr) << "no popup came up";
    QAction* edit = PopupAction(menu, "Bearbeiten");
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->isEnabled());
    QAction* empty = PopupAction(menu, "Inhalt löschen");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isEnabled());
    menu->close();
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::RightButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(print, &release);
}

}  // namespace
