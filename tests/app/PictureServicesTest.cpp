/*
 * Checks how the application object turns a selection in an image view into preview page requests,
 * and how a stored setting switches that view to all image types. The fixture replaces the global
 * navigation callback with a recorder, so each request lands in a vector, and fills the view with
 * two fake pictures. Tests change the selection or a setting, call the application and compare
 * what was recorded. The open state of the preview carries over from call to call, so the order
 * inside a test matters.
 */
#include "app/Application.h"
#include "app/Commands.h"
#include "app/Navigation.h"
#include "pictures/imageserver/ImageServer.h"
#include "pictures/views/ImageViewEx.h"
#include "tests/app/TestApp.h"
#include "tests/pictures/views/ViewTestSupport.h"

#include <gtest/gtest.h>

namespace {

struct TNavigated {
    int32_t Page;
    std::vector<std::string> Arguments;
    bool operator==(const TNavigated&) const = default;
};

class PictureServices : public ::testing::Test {
protected:
    void SetUp() override {
        // The callback is global, so the previous one is kept for TearDown. The lambda captures
        // this fixture and must not stay installed after it is gone.
        saved_ = AppNavigation().NavigateCallback;
        AppNavigation().NavigateCallback = [this](int32_t page, const std::vector<std::string>& arguments) {
            navigated.push_back({page, arguments});
        };
        TImageServerOptions options;
        options.PreloadWorkers = 1;
        options.WatchFolders = false;
        server_ = TImageServer::Create(options);
        view = std::make_unique<TImageViewEx>(nullptr, server_);
        auto list = std::make_unique<TAbstractImageList>();
        for (const char* name : {"/pictures/one.jpg", "/pictures/a|;|9|b.jpg"})
            list->Add(std::make_unique<viewtest::TFakeImage>(name, 40, 30, Qt::red));
        view->LoadImages(std::move(list));
    }
    void TearDown() override {
        // The view goes before the fixture's server reference, and the callback comes back last,
        // so a request made during teardown still reaches the live recorder.
        view.reset();
        server_.reset();
        AppNavigation().NavigateCallback = saved_;
    }
    // The pointer returned belongs to the view; a name that matches no item gives null.
    TImageInfo* ItemOf(const std::string& file) const {
        for (const auto& item : view->Items())
            if (item->FileName() == file)
                return item.get();
        return nullptr;
    }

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
    app.UpdatePicturePreview(view.get(), false);
    // One entry proves two things: the call with an empty selection recorded nothing, and two
    // selected pictures still make one request, for the first.
    ASSERT_EQ(navigated.size(), 1u);
    EXPECT_EQ(navigated[0], (TNavigated{pages::UpdatePreview, {"/pictures/one.jpg", "200", "200"}}));

    // A bar in the name stays part of it.
    view->ClearSelection();
    view->Selection().Add(ItemOf("/pictures/a|;|9|b.jpg"));
    app.PreviewFromView(nullptr, view.get(), false);
    ASSERT_EQ(navigated.size(), 2u);
    EXPECT_EQ(navigated[1], (TNavigated{pages::ShowPreview, {"/pictures/a|;|9|b.jpg", "200", "200"}}));

    app.ClosePicturePreview();
    EXPECT_EQ(navigated.back(), (TNavigated{pages::ClosePreview, {}}));
    EXPECT_FALSE(app.PreviewOpen);
    // Closed: neither an update nor a second close goes anywhere.
    app.UpdatePreviewFromView(view.get(), nullptr, true);
    app.ClosePicturePreview();
    // Three in all: the update, the show and the close. The two calls after the close add none.
    EXPECT_EQ(navigated.size(), 3u);
}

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
    app.ShowPicturePreviewPage(pages::ShowPreview, &plain, true);
    EXPECT_EQ(navigated.size(), 1u);
}

TEST_F(PictureServices, ExtTypesSwitchesThePictureViewToAllTypes) {
    TUVOApp& app = *GetApp();
    test.SetRegistryBool("ExtTypes", true);
    app.ApplyExtTypes(view.get(), false);
    EXPECT_TRUE(view->AllImageTypes());
    // Applying again with the setting off must undo the earlier switch, not just leave it.
    test.SetRegistryBool("ExtTypes", false);
    app.ApplyExtTypes(view.get(), true);
    EXPECT_FALSE(view->AllImageTypes());
    app.ApplyExtTypes(nullptr, true);  // no view: nothing
}

}  // namespace
