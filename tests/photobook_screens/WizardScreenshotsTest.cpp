// The small photo-book wizard on the sample A4 book, run by the editor's first
// show as in the program: the intro, the layouts with the chosen one in its
// red border, the picture page with the gauge, price and fill after the
// bundled pictures' folder was added, and the finish page; "Zum Fotobuch"
// leaves the built book in the editor. Saved when ALBARO_SCREENSHOT names a
// folder (run under a real display for the skin's fonts).
#include "photobook/screens/FramePhotoBook.h"

#include "photobook/ProductArticle.h"
#include "photobook/ProductItem.h"
#include "photobook/XVPhotobookGauge.h"
#include "photobook/editor/PhotoBookBase.h"
#include "photobook/render/LayoutView.h"
#include "photobook/screens/WizardServices.h"
#include "photobook/wizard/PhotobookWizard.h"
#include "photobook/wizard/SmallPhotobookWizard.h"
#include "pictures/foldertree/UVOShellTreeView.h"
#include "pictures/listviews/ThumbView.h"
#include "tests/common/TestSupport.h"
#include "tests/photobook_screens/ScreenSupport.h"
#include "ui/XVButton.h"
#include "ui/XVImage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

namespace fs = std::filesystem;
using pbscreen::ScreenFixture;

namespace {

const bool resetWizard = testsupport::AddStateReset([] {
    SetWizardServices({});
    RegisterPhotobookWizardForm({});
});

using pbscreen::SpinUntil;

void SaveForm(QWidget& form, const char* name) {
    ScreenFixture::Spin(200);
    const QImage shot = form.grab().toImage();
    if (const char* folder = std::getenv("ALBARO_SCREENSHOT")) {
        fs::create_directories(folder);
        shot.save(QString::fromStdString((fs::path(folder) / name).string()));
    }
}

void Click(TXVButton* button) {
    ASSERT_TRUE(button->isVisible()) << button->objectName().toStdString();
    ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    button->Click();
    ScreenFixture::Spin(50);
}

bool AllThumbnailsMade(const TCustomListViewEx& view) {
    for (int i = 0; i < view.Count(); ++i)
        if (view.Item(i)->ImageIndex < 0) return false;
    return view.Count() > 0;
}

}  // namespace

TEST(WizardScreenshots, TheEditorsFirstShowRunsTheWizardOnTheSampleBook) {
    // The exchange entry the order interface gives the sample A4 book: 24 to 96 pages.
    TProductArticle pages;
    pages.MinPageCount = 24;
    pages.MaxPageCount = 96;
    ScreenFixture fixture;
    TProductItem* a4 = nullptr;
    ASSERT_TRUE(fixture.App().Products->FindById("books.a4", a4));
    a4->Article = &pages;
    ScreenFixture::NewBook("books.a4");
    InstallWizardServices();
    RegisterPhotobookWizardForm([] { return static_cast<QDialog*>(new TPhotobookWizard()); });
    const fs::path samples = fixture.ProgramFolder / "Data" / "Images" / "Samples";
    bool ran = false;
    WizardServices().RunModal = [&](QDialog& dialog) {
        auto& form = dynamic_cast<TPhotobookWizard&>(dialog);
        TWizardBase* wizard = GetWizardBase();
        EXPECT_NE(wizard, nullptr);
        if (!wizard) return int(QDialog::Rejected);
        form.show();
        EXPECT_EQ(form.size(), QSize(642, 461));
        SaveForm(form, "wizard-1-intro.png");

        Click(form.YesButton);
        EXPECT_EQ(wizard->CurrentPage(), form.CoverColorPage);
        SpinUntil([&] { return AllThumbnailsMade(*form.CoverBkgndView); }, 60000);
        SaveForm(form, "wizard-2-cover-colour.png");
        Click(form.NextButton);
        form.CoverTextEdit->setText("Sommer am See");
        SaveForm(form, "wizard-3-cover-picture.png");
        Click(form.NextButton);
        SpinUntil([&] { return AllThumbnailsMade(*form.BkThumbView); }, 60000);
        SaveForm(form, "wizard-4-background.png");
        Click(form.NextButton);

        // The sample layouts (one picture also with a text), the first one chosen and drawn in the red border.
        EXPECT_EQ(wizard->CurrentPage(), form.LayoutPage);
        EXPECT_EQ(form.LayoutView->Count(), 5);
        EXPECT_EQ(form.PicsPerPageCombo->count(), 5);  // "Alle", 1, 2, 3, 4
        EXPECT_TRUE(SpinUntil([&] { return AllThumbnailsMade(*form.LayoutView); }));
        EXPECT_EQ(TWizardBase::ChosenIndex(*form.LayoutView), 0);
        EXPECT_GT(wizard->PicturesPerPage(), 0);
        SaveForm(form, "wizard-5-layout.png");
        Click(form.NextButton);

        EXPECT_EQ(wizard->CurrentPage(), form.PictureSelectPage);
        form.TreeView->SetPath(samples.string());
        EXPECT_TRUE(SpinUntil([&] { return wizard->CurrentFolderFiles.size() == 3; }));
        Click(form.AddFolderButton);
        EXPECT_EQ(wizard->TotalPictures, 3);
        // No lab prices here: the price is unknown.
        EXPECT_EQ(form.PriceLabel->Caption(), "???");
        EXPECT_EQ(form.FilledPagesLabel->Caption().substr(0, 2), "3/");  // one picture a page
        EXPECT_TRUE(wizard->Gauge && wizard->Gauge->isVisible());
        SaveForm(form, "wizard-6-pictures.png");

        Click(form.CreateButton);
        EXPECT_EQ(wizard->CurrentPage(), form.FinishPage);
        SaveForm(form, "wizard-7-finish.png");
        Click(form.ReadyButton);
        ran = true;
        return form.result();
    };

    TFramePhotoBook screen;
    screen.resize(1280, 800);
    screen.show();
    screen.FrameEnter();
    EXPECT_TRUE(ran);
    EXPECT_EQ(GetWizardBase(), nullptr);
    // The editor holds the built book: the three pictures on the first inner page.
    const TPhotoBookDef& book = *screen.Editor()->Book;
    int placed = 0;
    for (const auto& page : book.Pages)
        for (const auto& print : page->Prints)
            for (const auto& field : print->Pictures)
                if (field->Photo->HasPicture() && fs::path(field->Photo->FileName).parent_path() == samples) ++placed;
    EXPECT_EQ(placed, 3);
    EXPECT_TRUE(fixture.Boxes.empty()) << fixture.Boxes.front();
}
