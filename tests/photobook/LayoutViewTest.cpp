// Layout thumbnails: the view's defaults, its items and their order, the
// worker's queue, rendering, delivery, failures, arrangement and the drop mark.
#include "photobook/PhotoBookFiles.h"
#include "photobook/ProductDef.h"
#include "photobook/TempFileManager.h"
#include "photobook/render/LayoutView.h"
#include "platform/messages/Messages.h"
#include "tests/common/TestSupport.h"
#include "tests/common/Waits.h"
#include "tests/photobook/DefTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

const bool resetSource = testsupport::AddStateReset([] { SetPictureSource(nullptr); });

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 60s) {
    return platform::messages::WaitServingCalls(done, testsupport::WaitBound(timeout));
}

QRgb Rgb(TColor c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Pages of the given sizes, each with one print of its full size.
struct Pages {
    explicit Pages(std::initializer_list<std::pair<double, double>> sizes) {
        for (auto [w, h] : sizes) {
            auto page = std::make_unique<TPageDef>(nullptr);
            SetRect(*page, w / 2, h / 2, w, h);
            auto print = std::make_unique<TPrintDef>(page.get());
            SetRect(*print, w / 2, h / 2, w, h);
            page->AddPrint(std::move(print), -1);
            List.push_back(page.get());
            owned.push_back(std::move(page));
        }
    }
    TAreaDefList List;
    std::vector<std::unique_ptr<TPageDef>> owned;
};

struct ViewFixture : ::testing::Test {
    void SetUp() override {
        view = std::make_unique<TAreaThumbView>();
        view->resize(400, 120);
        view->SetColor(0x203040);
        view->show();
    }
    void TearDown() override {
        if (view) view->StopThumbnails();
        view.reset();
    }
    QImage ItemImage(int index) { return view->ThumbNails().Image(view->Item(index)->ImageIndex); }
    bool WaitDelivered(int count) {
        return WaitUntil([&] { return view->ThumbGen()->Delivered.load() >= count; });
    }
    std::unique_ptr<TAreaThumbView> view;
};

TEST_F(ViewFixture, DefaultsOfTheProperties) {
    EXPECT_EQ(view->Arrangement(), iaLeft);
    EXPECT_EQ(view->AreaDefs(), nullptr);
    EXPECT_EQ(view->ThumbBorderColor(), kRenderNoColor);
    EXPECT_EQ(view->ThumbNails().Width(), 40);
    EXPECT_EQ(view->ThumbNails().Height(), 40);
    EXPECT_TRUE(view->ThumbNails().Masked);
    EXPECT_EQ(view->ThumbHSpacing(), 8);
    EXPECT_EQ(view->ThumbVSpacing(), 8);
    EXPECT_FALSE(view->Centered());
    EXPECT_EQ(view->ThumbOffsetX(), 0);
    EXPECT_EQ(view->ThumbOffsetY(), 0);
    EXPECT_TRUE(view->BackBmp().isNull());
    EXPECT_EQ(view->RenderInfo().PictureColor, 0xC0C0C0);
    EXPECT_TRUE(view->RenderInfo().PictureFN.empty());
    EXPECT_FALSE(view->RenderInfo().PictureStretch);
    EXPECT_EQ(view->RenderInfo().PictureFrameColor, kRenderNoColor);
    EXPECT_EQ(view->RenderInfo().TextColor, 0x808080);
    EXPECT_TRUE(view->RenderInfo().TextFN.empty());
    EXPECT_FALSE(view->RenderInfo().TextStretch);
    EXPECT_EQ(view->RenderInfo().PrintColor, 0xFFFFFF);
    EXPECT_EQ(view->RenderInfo().PageColor, 0xFFFFFF);
    EXPECT_FALSE(view->AlwaysHScrollBar());
    EXPECT_FALSE(view->OptimizeThumbInBorder());
    EXPECT_EQ(view->ThumbWidth(), 40);
    EXPECT_EQ(view->ThumbHeight(), 40);
    EXPECT_EQ(view->DropIndex(), -1);
    EXPECT_EQ(view->ThumbGen()->Name, "TAreaThumbView.Create");
}

TEST_F(ViewFixture, QueueKeepsOneEntryAndPutsUrgentOnesFirst) {
    Pages pages({{100, 100}, {100, 100}, {100, 100}});
    // The worker takes jobs only while the main thread serves it, so the queue
    // stands still here.
    view->SetAreaDefs(&pages.List);
    std::vector<TAreaDef*> all(pages.List.begin(), pages.List.end());
    EXPECT_EQ(view->ThumbGen()->Queue(), all);
    view->QueueThumbnail(1, false);
    EXPECT_EQ(view->ThumbGen()->Queue().size(), 4u);  // appended; taking it removes every occurrence
    view->QueueAllThumbnails();
    EXPECT_EQ(view->ThumbGen()->Queue(), all);
    view->QueueThumbnail(0, true);  // already first: no change
    EXPECT_EQ(view->ThumbGen()->Queue(), all);
    view->QueueThumbnail(2, true);
    EXPECT_EQ(view->ThumbGen()->Queue().front(), pages.List[2]);
    view->QueueThumbnail(7, true);  // out of range
    view->QueueThumbnail(-1, false);
    EXPECT_EQ(view->ThumbGen()->Queue().size(), 4u);

    ASSERT_TRUE(WaitDelivered(3));
    EXPECT_TRUE(WaitUntil([&] { return view->ThumbGen()->Queue().empty(); }));
    EXPECT_EQ(view->ThumbGen()->Delivered.load(), 3);  // the doubled entry was rendered once
}

TEST_F(ViewFixture, ItemsShowPlaceholdersUntilTheirThumbnailsCome) {
    Pages pages({{100, 100}, {100, 100}});
    view->SetRenderInfoPageColor(0x0000FF);
    view->OnGetCaption = [](TAreaThumbView*, int index, std::string& caption) {
        caption = "Page " + std::to_string(index + 1);
    };
    view->SetAreaDefs(&pages.List);
    ASSERT_EQ(view->Count(), 2);
    EXPECT_EQ(view->ItemDef(view->Item(1)), pages.List[1]);
    EXPECT_EQ(view->Item(1)->Caption, "Page 2");
    EXPECT_EQ(ItemImage(0).pixel(20, 20), Rgb(0x203040));  // blank in the view's colour
    ASSERT_TRUE(WaitDelivered(2));
    // The print (white) covers the page.
    EXPECT_EQ(ItemImage(0).pixel(20, 20), qRgb(255, 255, 255));
    EXPECT_EQ(ItemImage(1).pixel(39, 39), qRgb(255, 255, 255));

    // A new page colour renders every thumbnail again.
    pages.owned[0]->Prints.Clear();
    pages.owned[1]->Prints.Clear();
    view->SetRenderInfoPageColor(0x00FF00);
    ASSERT_TRUE(WaitDelivered(4));
    EXPECT_EQ(ItemImage(0).pixel(20, 20), qRgb(0, 255, 0));
    EXPECT_EQ(ItemImage(1).pixel(20, 20), qRgb(0, 255, 0));
}

TEST_F(ViewFixture, WidePageIsScaledToTheWidthAndCentred) {
    Pages pages({{200, 100}});
    pages.owned[0]->Prints.Clear();
    view->SetRenderInfoPageColor(0x0000FF);
    view->SetAreaDefs(&pages.List);
    ASSERT_TRUE(WaitDelivered(1));
    const QImage image = ItemImage(0);
    // 40 x 20 from row 10 (the clip reaches one pixel further).
    EXPECT_EQ(image.pixel(20, 9), Rgb(0x203040));
    EXPECT_EQ(image.pixel(0, 10), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(39, 29), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(20, 32), Rgb(0x203040));
}

TEST_F(ViewFixture, ThumbnailInsideTheSelectionBorder) {
    Pages pages({{100, 100}});
    pages.owned[0]->Prints.Clear();
    view->SetRenderInfoPageColor(0x0000FF);
    view->SetUseSelectionBorder(true);
    view->SetSelectionBorderWidth(3);
    view->SetOptimizeThumbInBorder(true);
    EXPECT_EQ(view->BorderInset(), 6);
    view->SetAreaDefs(&pages.List);
    ASSERT_TRUE(WaitDelivered(1));
    EXPECT_GE(view->SelectionBorderImage(), 0);  // built when the first item came
    const QImage image = ItemImage(0);
    // Rendered 34 x 34 and put at (3, 3).
    EXPECT_EQ(image.pixel(2, 20), Rgb(0x203040));
    EXPECT_EQ(image.pixel(3, 20), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(36, 20), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(37, 20), Rgb(0x203040));
    EXPECT_EQ(image.pixel(20, 2), Rgb(0x203040));
    EXPECT_EQ(image.pixel(20, 37), Rgb(0x203040));
}

TEST_F(ViewFixture, RemovedDefinitionsAreNotRenderedOrNotShown) {
    Pages pages({{100, 100}, {100, 100}, {100, 100}});
    view->SetAreaDefs(&pages.List);
    // Taken out while queued: never rendered.
    TAreaDefList shown = pages.List;
    shown.erase(shown.begin() + 1);
    pages.List = shown;
    view->UpdateItems(false);
    EXPECT_EQ(view->Count(), 2);
    EXPECT_EQ(view->ThumbGen()->Queue().size(), 2u);
    ASSERT_TRUE(WaitDelivered(2));
    EXPECT_EQ(view->ThumbGen()->Attempts.load(), 2);

    // Taken out while being rendered: it still delivers, to no item.
    std::mutex m;
    std::condition_variable cv;
    bool inside = false, release = false;
    view->OnOwnerDrawThumb = [&](TAreaThumbGen*, TAreaDef*, QImage&) {
        std::unique_lock lock(m);
        inside = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    };
    view->QueueThumbnail(0, true);
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(m);
        return inside;
    }));
    TAreaDef* rendering = pages.List[0];
    pages.List.erase(pages.List.begin());
    view->UpdateItems(false);
    ASSERT_EQ(view->Count(), 1);
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(WaitDelivered(3));
    for (int i = 0; i < view->Count(); ++i) EXPECT_NE(view->ItemDef(view->Item(i)), rendering);
    view->OnOwnerDrawThumb = nullptr;
}

TEST_F(ViewFixture, ItemsFollowTheListOrder) {
    Pages pages({{100, 100}, {100, 100}, {100, 100}});
    view->SetAreaDefs(&pages.List);
    ASSERT_TRUE(WaitDelivered(3));
    const int imageOfLast = view->Item(2)->ImageIndex;
    std::swap(pages.List[0], pages.List[2]);
    view->UpdateItems(false);
    ASSERT_EQ(view->Count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(view->ItemDef(view->Item(i)), pages.List[static_cast<size_t>(i)]);
    EXPECT_EQ(view->Item(0)->ImageIndex, imageOfLast);  // the item took its settings along
    EXPECT_EQ(view->ThumbGen()->Queue().size(), 0u);   // nothing new to render
}

TEST_F(ViewFixture, ARenderingThatKeepsFailingIsGivenUpAfterFiveAttempts) {
    Pages pages({{100, 100}});
    std::atomic<int> calls{0};
    view->OnOwnerDrawThumb = [&](TAreaThumbGen*, TAreaDef*, QImage&) {
        ++calls;
        throw std::runtime_error("no ink");
    };
    view->SetAreaDefs(&pages.List);
    // Given up, the worker waits for work again: no sixth attempt can come.
    ASSERT_TRUE(WaitUntil([&] { return view->ThumbGen()->Attempts.load() >= 5 && view->ThumbGen()->Waiting; }));
    EXPECT_EQ(calls.load(), 5);
    EXPECT_EQ(view->ThumbGen()->Attempts.load(), 5);
    EXPECT_EQ(view->ThumbGen()->Delivered.load(), 0);
    EXPECT_EQ(ItemImage(0).pixel(20, 20), Rgb(0x203040));  // the placeholder stays
    EXPECT_EQ(GetLastErrorRecord().Location, "LayoutView.TThumbGen.Execute");
    EXPECT_EQ(GetLastErrorRecord().Code, 1);
}

TEST_F(ViewFixture, StopEndsAWaitingWorkerAtOnce) {
    Pages pages({{100, 100}});
    view->SetAreaDefs(&pages.List);
    ASSERT_TRUE(WaitDelivered(1));
    TAreaThumbGen* gen = view->ThumbGen();
    ASSERT_TRUE(WaitUntil([&] { return gen->Waiting.load(); })) << "the worker waits for work now";
    view->StopThumbnails();
    // Its wait has no end of its own: only the stop ends it.
    EXPECT_TRUE(WaitUntil([&] { return gen->Finished(); }));
    EXPECT_EQ(view->AreaDefs(), nullptr);
    EXPECT_EQ(view->Count(), 0);
}

TEST_F(ViewFixture, ArrangementInARowOrAColumn) {
    Pages pages({{100, 100}, {100, 100}, {100, 100}});
    view->SetAreaDefs(&pages.List);
    // Column (the default).
    EXPECT_EQ(view->Item(0)->Position, QPoint(8, 0));
    EXPECT_EQ(view->Item(2)->Position, QPoint(8, 96));
    view->SetCentered(true);
    EXPECT_EQ(view->Item(1)->Position, QPoint((view->viewport()->width() - 40) / 2, 48));
    view->SetArrangement(iaTop);
    const int y = (view->viewport()->height() - 40 - 20) / 2;
    EXPECT_EQ(view->Item(2)->Position, QPoint(96, y));
    view->SetCentered(false);
    EXPECT_EQ(view->Item(1)->Position, QPoint(48, 8));
    // A background picture sets the image size; the thumbnail goes to the offsets.
    QImage back(60, 50, QImage::Format_RGB888);
    back.fill(Qt::yellow);
    view->SetBackBmp(back);
    EXPECT_EQ(view->ThumbNails().Width(), 60);
    EXPECT_EQ(view->Item(1)->Position, QPoint(68, 8));
    view->SetBackBmp(QImage());
    EXPECT_EQ(view->ThumbNails().Width(), 40);
}

TEST_F(ViewFixture, BackgroundPictureAndOffsets) {
    Pages pages({{100, 100}});
    pages.owned[0]->Prints.Clear();
    view->SetRenderInfoPageColor(0x0000FF);
    QImage back(60, 50, QImage::Format_RGB888);
    back.fill(Qt::yellow);
    view->SetBackBmp(back);
    view->SetThumbOffsetX(10);
    view->SetThumbOffsetY(5);
    view->SetAreaDefs(&pages.List);
    EXPECT_EQ(ItemImage(0).pixel(30, 30), qRgb(255, 255, 0));  // the placeholder is the picture
    ASSERT_TRUE(WaitDelivered(1));
    const QImage image = ItemImage(0);
    EXPECT_EQ(image.size(), QSize(60, 50));
    EXPECT_EQ(image.pixel(5, 25), qRgb(255, 255, 0));
    EXPECT_EQ(image.pixel(10, 5), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(49, 44), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(55, 25), qRgb(255, 255, 0));
}

// The x of the 2-pixel black line in the view's picture, -1 when there is none.
int DropMarkX(TAreaThumbView& view) {
    const QImage shot = view.viewport()->grab().toImage();
    const int y = view.Item(0)->Position.y() + 20;
    for (int x = 0; x + 1 < shot.width(); ++x)
        if (shot.pixel(x, y) == qRgb(0, 0, 0) && shot.pixel(x + 1, y) == qRgb(0, 0, 0)) return x;
    return -1;
}

TEST_F(ViewFixture, DropMarkBetweenItemsAndAfterTheLast) {
    Pages pages({{100, 100}, {100, 100}, {100, 100}});
    view->SetArrangement(iaTop);
    view->SetAreaDefs(&pages.List);
    view->SetThumbHSpacing(10);
    EXPECT_EQ(DropMarkX(*view), -1);
    view->SetDropIndex(1);
    // Left of item 1 by half the spacing: 50 - 5, the 2-pixel pen centred there.
    EXPECT_NEAR(DropMarkX(*view), view->Item(1)->Position.x() - 5 - 1, 1);
    view->SetDropIndex(3);  // equal to the count: after the last item
    EXPECT_NEAR(DropMarkX(*view), view->Item(2)->Position.x() + 40 + 5 - 1, 1);
    view->SetDropIndex(-1);
    EXPECT_EQ(DropMarkX(*view), -1);
    view->SetArrangement(iaLeft);  // no mark in a column
    view->SetDropIndex(1);
    EXPECT_EQ(DropMarkX(*view), -1);
}

TEST_F(ViewFixture, SelectedIndex) {
    Pages pages({{100, 100}, {100, 100}});
    view->SetAreaDefs(&pages.List);
    EXPECT_EQ(view->GetSelectedIndex(), -1);
    view->SetSelectedIndex(1);
    EXPECT_EQ(view->GetSelectedIndex(), 1);
    view->SetSelectedIndex(5);
    EXPECT_EQ(view->GetSelectedIndex(), -1);
}

TEST_F(ViewFixture, TheWorkersLastCopyGoesWithTheView) {
    // A page whose picture is an edited, temporary file: each copy holds it.
    QImage picture(8, 6, QImage::Format_RGB888);
    picture.fill(Qt::red);
    const std::string file = (testsupport::TempFolder() / "edited.jpg").string();
    ASSERT_TRUE(picture.save(QString::fromStdString(file)));
    Pages pages({{100, 100}});
    TPrintDef* print = pages.owned[0]->Prints[0];
    auto field = std::make_unique<TPictureDef>(print);
    SetRect(*field, 50, 50, 100, 100);
    field->Photo->SetPhoto({file, file, true, "", paOutsideDefault});
    print->AddPicture(std::move(field), -1);
    ASSERT_EQ(GetTempFileManager().RefCount(file), 1);

    view->SetAreaDefs(&pages.List);
    ASSERT_TRUE(WaitDelivered(1));
    view->StopThumbnails();
    view.reset();
    // The worker has ended, and its copy of the page with it.
    EXPECT_EQ(GetTempFileManager().RefCount(file), 1);
    pages.owned.clear();
    EXPECT_EQ(GetTempFileManager().RefCount(file), 0);
}

TEST(ThumbGenRender, BorderFrameRoundTheRenderedDefinition) {
    TPageDef page(nullptr);
    SetRect(page, 50, 25, 100, 50);
    TThumbJob job;
    job.BackColor = 0x000000;
    job.BorderColor = 0x00FF00;
    job.Info.PageColor = 0xFFFFFF;
    TRenderEngine engine;
    const QImage image = TAreaThumbGen::RenderThumbnail(engine, page, job, nullptr);
    // 40 x 20 from row 10; the frame on the clip's outer pixels (the clip is one pixel larger).
    EXPECT_EQ(image.pixel(0, 10), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(20, 10), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(20, 30), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(20, 20), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(20, 5), qRgb(0, 0, 0));
}

// The sample A4 book's pages as a row on a page-shaped background, the drop
// mark between the second and third item. With ALBARO_SCREENSHOT set, the
// picture is saved there to be looked at.
TEST(LayoutViewScreenshot, SampleBookRowOnBackBmp) {
    auto book = LoadPhotoBookDef((testsupport::SourceFolder() / "data/Products/Books/A4/Default.pbd").string());
    ASSERT_TRUE(book);
    TAreaDefList pages;
    for (const auto& page : book->Pages) pages.push_back(page.get());
    ASSERT_GE(pages.size(), 6u);

    // A light card with a shadow, the thumbnail at (4, 4).
    QImage back(88, 68, QImage::Format_RGB888);
    back.fill(QColor(236, 236, 236));
    {
        QPainter p(&back);
        p.fillRect(QRect(6, 6, 80, 58), QColor(170, 170, 170));
        p.fillRect(QRect(3, 3, 82, 58), QColor(250, 250, 250));
    }
    TAreaThumbView view;
    view.SetColor(0xECECEC);
    view.SetArrangement(iaTop);
    view.SetThumbWidth(80);
    view.SetThumbHeight(56);
    view.SetThumbOffsetX(4);
    view.SetThumbOffsetY(4);
    view.SetBackBmp(back);
    view.SetThumbBorderColor(0x808080);
    view.SetThumbHSpacing(12);
    view.SetThumbVSpacing(14);
    view.OnGetCaption = [](TAreaThumbView*, int index, std::string& caption) {
        caption = index == 0 ? "Umschlag" : std::to_string(2 * index - 2) + "-" + std::to_string(2 * index - 1);
    };
    view.resize(620, 110);
    view.show();
    view.SetAreaDefs(&pages);
    ASSERT_TRUE(WaitUntil([&] { return view.ThumbGen()->Delivered.load() >= static_cast<int>(pages.size()); }));
    view.SetDropIndex(2);
    const QImage shot = view.grab().toImage();
    // The empty picture fields are grey on white pages; the drop mark is black.
    const QPoint cover = view.Item(0)->Position;
    EXPECT_EQ(view.ThumbNails().Image(view.Item(1)->ImageIndex).pixel(64, 30), qRgb(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(view.ThumbNails().Image(view.Item(1)->ImageIndex).pixel(2, 30), qRgb(236, 236, 236));
    const int markX = view.Item(2)->Position.x() - 6 - view.ScrollOffset().x() + view.viewport()->x();
    const int markY = cover.y() + 30 + view.viewport()->y();
    EXPECT_TRUE((shot.pixel(markX, markY) & 0xFFFFFF) == 0 || (shot.pixel(markX - 1, markY) & 0xFFFFFF) == 0);
    if (const char* folder = std::getenv("ALBARO_SCREENSHOT"))
        shot.save(QString::fromLocal8Bit(folder) + "/layout-thumbnails.png");
    view.StopThumbnails();
}

}  // namespace
