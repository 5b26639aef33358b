// One run through the photo-book screen as a user makes a book from the bundled
// pictures: pictures in, another layout, more pages, the preview, a save and the
// book into the cart, each step through the screen's own buttons.
#include "photobook/screens/FramePhotoBook.h"

#include "photobook/PhotoBookFiles.h"
#include "photobook/editor/PageThumbView.h"
#include "photobook/render/LayoutView.h"
#include "photobook/screens/PBPreview.h"
#include "pictures/views/XVImageView.h"
#include "tests/common/TestSupport.h"
#include "tests/photobook_screens/ScreenSupport.h"
#include "ui/XVButton.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>

namespace fs = std::filesystem;
using pbscreen::ScreenFixture;

namespace {

using pbscreen::SpinUntil;

int PicturesPlaced(const TPhotoBookDef& book) {
    int n = 0;
    for (const auto& page : book.Pages)
        for (const auto& print : page->Prints)
            for (const auto& picture : print->Pictures) n += picture->HasPicture();
    return n;
}

TEST(PhotoBookScriptedRun, ABookFromTheBundledPicturesGoesIntoTheCart) {
    ScreenFixture fixture;
    ScreenFixture::NewBook("books.a4");
    TFramePhotoBook screen;
    screen.resize(1024, 660);
    screen.show();
    screen.FrameEnter();
    TPhotoBookBase& editor = *screen.Editor();
    ASSERT_TRUE(editor.Book);
    const int pagesBefore = editor.Book->GetPageCount();

    // The bundled pictures in the grid, all selected, onto page 2 + 3 on.
    const std::string samples = (fixture.ProgramFolder / "Data" / "Images" / "Samples").string();
    screen.ThumbImageView->SetFolder(samples);
    ASSERT_TRUE(SpinUntil([&] { return screen.ThumbImageView->Items().Count() == 3; }));
    screen.SelectAllImagesButton->Click();
    ScreenFixture::Spin(50);
    screen.Editor()->PageThumbView->SetSelectedIndex(2);
    editor.PageThumbViewSelect(2);
    ScreenFixture::Spin(50);
    ASSERT_TRUE(screen.AddImagesButton->isEnabled());
    screen.AddImagesButton->Click();
    EXPECT_EQ(PicturesPlaced(*editor.Book), 3);
    EXPECT_TRUE(editor.Modified);

    // Another layout for the right side of the spread from the layout list.
    screen.LayoutTabButton->Click();
    ASSERT_TRUE(SpinUntil([&] { return screen.LayoutView->Count() > 1; }));
    screen.LayoutView->SetSelectedIndex(1);
    ScreenFixture::Spin(50);
    QAction* transfer = screen.FindAction("ActionTransferLayout");
    ASSERT_TRUE(transfer);
    ASSERT_TRUE(transfer->isEnabled());
    transfer->trigger();
    EXPECT_EQ(PicturesPlaced(*editor.Book), 3) << "the pictures stay in the new layout";

    // Two pages more.
    ScreenFixture::Spin(50);
    ASSERT_TRUE(screen.NewPageButton->isEnabled());
    screen.NewPageButton->Click();
    EXPECT_EQ(editor.Book->GetPageCount(), pagesBefore + 2);

    // The preview of the spread and back.
    screen.PreviewButton->Click();
    ASSERT_TRUE(screen.PreviewFrame());
    EXPECT_TRUE(screen.PreviewFrame()->isVisible());
    EXPECT_TRUE(screen.PreviewFrame()->Preview().Rendered());
    screen.PreviewFrame()->BackButton->Click();

    // Saved under a name of the user's, then into the cart without a question.
    const std::string file = (testsupport::SandboxFolder() / "Urlaub.pbf").string();
    screen.ChooseSaveFile = [&](const std::string& proposed) {
        EXPECT_EQ(proposed, "Fotobuch.pbf");
        return std::optional<std::string>(file);
    };
    ScreenFixture::Spin(50);
    screen.SaveButton->Click();
    ASSERT_TRUE(fs::exists(file));
    EXPECT_FALSE(editor.Modified);
    EXPECT_TRUE(LoadPhotoBookDef(file));
    fixture.Boxes.clear();
    ScreenFixture::Spin(50);
    ASSERT_TRUE(screen.CartButton->isEnabled());
    screen.CartButton->Click();
    ASSERT_TRUE(SpinUntil([&] { return fixture.BooksIntoCart == 1; })) << (fixture.Boxes.empty() ? "" : fixture.Boxes.back());
    EXPECT_TRUE(fixture.Boxes.empty());
    EXPECT_EQ(PhotoBookData().BookFile, file);
    EXPECT_EQ(PhotoBookData().PageCount, pagesBefore + 2);
    ASSERT_FALSE(fixture.Pages.empty());
    EXPECT_EQ(fixture.Pages.back(), "12");
}

}  // namespace
