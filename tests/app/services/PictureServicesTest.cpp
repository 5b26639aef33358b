/*
 * Turns the selected picture of an image view or a thumbnail list into a page request and checks
 * the request. The fixture swaps the global navigation callback for a recorder, so a test compares
 * page numbers and arguments while no page opens. A request for a picture carries its path and the
 * size 200 by 200; closing carries nothing. The application's PreviewOpen flag links the calls:
 * updates and closes count only while it is set. Two registry switches, ShowPicturePreview and
 * ExtTypes, are changed in between to see the same calls behave differently.
 */
#include "app/Application.h"
#include "app/Commands.h"
#include "app/Navigation.h"
#include "app/screens/PicPreview.h"
#include "pictures/imageserver/ImageServer.h"
#include "pictures/listviews/ThumbView.h"
#include "pictures/views/ImageViewEx.h"
#include "tests/app/TestApp.h"
#include "tests/common/TestSupport.h"
#include "tests/pictures/views/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>

namespace {

struct TNavigated {
    int32_t Page;
    std::vector<std::string> Arguments;
    // The arguments stay separate strings and are compared one by one, so a name holding separator
    // characters cannot pass for several arguments.
    bool operator==(const TNavigated&) const = default;
};

class PictureServices : public ::testing::Test {
protected:
    void SetUp() override {
        // The callback is global and its replacement captures this fixture, so the old one is kept
        // here and put back in TearDown. Otherwise a later navigation would write into a destroyed
        // object.
        saved_ = AppNavigation().NavigateCallback;
        AppNavigation().NavigateCallback = [this](int32_t page, const std::vector<std::string>& arguments) {
            navigated.push_back({page, arguments});
        };
        TImageServerOptions options;
        // One worker and no folder watching keep background activity low; the view is fed with
        // fake images anyway.
        options.PreloadWorkers = 1;
        options.WatchFolders = false;
        server_ = TImageServer::Create(options);
        view = std::make_unique<TImageViewEx>(nullptr, server_);
        auto list = std::make_unique<TAbstractImageList>();
        // The second name contains bars, a semicolon and a number, which would break a path that
        // is joined to text and split again on the way.
        for (const char* name : {"/pictures/one.jpg", "/pictures/a|;|9|b.jpg"})
            list->Add(std::make_unique<viewtest::TFakeImage>(name, 40, 30, Qt::red));
        view->LoadImages(std::move(list));
    }
    void TearDown() override {
        // The view goes before the server it was given. Left to the destructor the order would be
        // the reverse, because server_ is declared after view.
        view.reset();
        server_.reset();
        AppNavigation().NavigateCallback = saved_;
    }
    // The item stays the view's property. An unknown file gives null, so the names here must match
    // those loaded in SetUp exactly.
    TImageInfo* ItemOf(const std::string& file) const {
        for (const auto& item : view->Items())
            if (item->FileName() == file)
                return item.get();
        return nullptr;
    }

    // Declared first, so the application exists before the view and the server and outlives them.
    TTestApp test;
    std::vector<TNavigated> navigated;
    std::unique_ptr<TImageViewEx> view;

private:
    TPageSwitcher saved_;
    std::shared_ptr<TImageServer> server_;
};

TEST_F(PictureServices, ThePreviewShowsTheViewsFirstSelectedPicture) {
    TUVOApp& app = *GetApp();
    // Nothing selected: no page, yet the preview counts as open.
    app.OpenPicturePreview(view.get(), true);
    EXPECT_TRUE(navigated.empty());
    EXPECT_TRUE(app.PreviewOpen);

    view->Selection().Add(ItemOf("/pictures/one.jpg"));
    view->Selection().Add(ItemOf("/pictures/a|;|9|b.jpg"));
    // Two pictures are selected, yet one request follows, with the path of the one added first.
    app.UpdatePicturePreview(view.get(), false);
    ASSERT_EQ(navigated.size(), 1u);
    EXPECT_EQ(navigated[0], (TNavigated{pages::UpdatePreview, {"/pictures/one.jpg", "200", "200"}}));

    // A bar in the name stays part of it.
    view->ClearSelection();
    view->Selection().Add(ItemOf("/pictures/a|;|9|b.jpg"));
    // With no list given, the view supplies the picture.
    app.PreviewFromView(nullptr, view.get(), false);
    ASSERT_EQ(navigated.size(), 2u);
    EXPECT_EQ(navigated[1], (TNavigated{pages::ShowPreview, {"/pictures/a|;|9|b.jpg", "200", "200"}}));

    app.ClosePicturePreview();
    EXPECT_EQ(navigated.back(), (TNavigated{pages::ClosePreview, {}}));
    EXPECT_FALSE(app.PreviewOpen);
    // Closed: neither an update nor a second close goes anywhere.
    app.UpdatePreviewFromView(view.get(), nullptr, true);
    app.ClosePicturePreview();
    // The three requests are the update, the show and the close; the two calls after the close
    // added none.
    EXPECT_EQ(navigated.size(), 3u);
}

// The last argument forces the preview: without it the switched-off registry value wins, with it
// the page is requested all the same.
TEST_F(PictureServices, WithThePreviewSwitchedOffOnlyAForcedOneShows) {
    TUVOApp& app = *GetApp();
    test.SetRegistryBool("ShowPicturePreview", false);
    view->Selection().Add(ItemOf("/pictures/one.jpg"));
    app.ShowPicturePreviewPage(pages::ShowPreview, view.get(), false);
    EXPECT_TRUE(navigated.empty());
    app.ShowPicturePreviewPage(pages::ShowPreview, view.get(), true);
    EXPECT_EQ(navigated.size(), 1u);
    // Another kind of control offers no picture.
    QWidget plain;
    // Forcing overrides the setting but cannot make up a picture, so the count stays at 1.
    app.ShowPicturePreviewPage(pages::ShowPreview, &plain, true);
    EXPECT_EQ(navigated.size(), 1u);
}

TEST_F(PictureServices, ExtTypesSwitchesThePictureViewToAllTypes) {
    TUVOApp& app = *GetApp();
    test.SetRegistryBool("ExtTypes", true);
    // The last argument differs between the two calls, while the result follows the registry value
    // both times.
    app.ApplyExtTypes(view.get(), false);
    EXPECT_TRUE(view->AllImageTypes());
    test.SetRegistryBool("ExtTypes", false);
    app.ApplyExtTypes(view.get(), true);
    EXPECT_FALSE(view->AllImageTypes());
    app.ApplyExtTypes(nullptr, true);  // no view: nothing
}

TEST_F(PictureServices, AThumbnailListOffersItsSelectedItemsPath) {
    TUVOApp& app = *GetApp();
    // A real picture, so that the preview the page shows can be looked at.
    const std::filesystem::path file = testsupport::TempFolder() / "Strand am Meer.jpg";
    QImage picture(320, 240, QImage::Format_RGB888);
    picture.fill(QColor(30, 110, 200));
    ASSERT_TRUE(picture.save(QString::fromStdString(file.string()), "JPG"));
    TThumbView list;
    TListItem* item = list.AddItem();
    item->Caption = "Strand am Meer.jpg";
    // The path is taken from the first sub-item, not from the caption. The second item has no
    // caption at all and still yields its path.
    item->SubItems = {file.string(), "16.12.2026"};
    TListItem* other = list.AddItem();
    other->SubItems = {"/pictures/x||y.jpg"};

    // Nothing selected: no page.
    app.ShowPicturePreviewPage(pages::ShowPreview, &list, true);
    EXPECT_TRUE(navigated.empty());
    list.SetItemSelected(item, true);
    app.OpenPicturePreview(&list, true);
    ASSERT_EQ(navigated.size(), 1u);
    EXPECT_EQ(navigated[0], (TNavigated{pages::ShowPreview, {file.string(), "200", "200"}}));
    // Bars in the path arrive whole.
    list.SetItemSelected(item, false);
    list.SetItemSelected(other, true);
    app.UpdatePicturePreview(&list, true);
    EXPECT_EQ(navigated.back(), (TNavigated{pages::UpdatePreview, {"/pictures/x||y.jpg", "200", "200"}}));

    // What page 37 does with the argument: the preview window shows the picture.
    TPicPreview preview;
    // The recorded argument is handed on unchanged, which ties the request to a window that can
    // really load the file.
    preview.ShowPicture(navigated[0].Arguments[0]);
    ASSERT_FALSE(preview.Picture().isNull());
    EXPECT_EQ(preview.FileName(), file.string());
    // A screenshot is written only when the environment variable names a folder; a plain run
    // leaves no picture behind.
    if (const char* folder = std::getenv("ALBARO_SCREENSHOT")) {
        std::filesystem::create_directories(folder);
        preview.grab().save(QString::fromStdString((std::filesystem::path(folder) / "preview-from-list.png").string()));
    }

    // The list's all-types switch follows "ExtTypes"; without a list the view's does.
    test.SetRegistryBool("ExtTypes", true);
    // With both controls given the list takes the switch and the view is left alone, which is why
    // the view still reports false two lines on.
    app.ApplyExtTypes(&list, view.get(), true);
    EXPECT_TRUE(list.ExtTypes());
    EXPECT_FALSE(view->AllImageTypes());
    app.ApplyExtTypes(nullptr, view.get(), false);
    EXPECT_TRUE(view->AllImageTypes());
}

}  // namespace
