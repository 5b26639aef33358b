#include "pictures/views/ImageView.h"

#include "pictures/imageserver/ProgressHook.h"
#include "tests/pictures/views/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <QTest>

namespace {

using namespace viewtest;

TEST(ImageView, GridCountsByMode) {
    struct Case {
        int pictures;
        int mode;
        int columns;
        int width;  // outer width; no border
        int colCount;
        int rowCount;
    };
    const Case cases[] = {
        {10, 0, 3, 800, 3, 4},   // the free grid
        {6, 2, 4, 560, 3, 2},    // (560 - 10) div 138 = 3 columns
        {6, 2, 4, 1000, 7, 1},   // (1000 - 10) div 138 = 7
        {1, 0, 3, 800, 3, 1},
    };
    for (const Case& c : cases) {
        auto view = ShownView(c.width, 700);
        auto list = MakeList(c.pictures);
        view->SetColumnCount(c.columns);
        view->SetImageArrangement(c.mode);
        view->LoadImages(list.get());
        EXPECT_EQ(view->ColCount(), c.colCount) << c.pictures << " in mode " << c.mode;
        EXPECT_EQ(view->RowCount(), c.rowCount) << c.pictures << " in mode " << c.mode;
        EXPECT_EQ(view->Count(), c.pictures);
    }
}

TEST(ImageView, ModeOneFitsTheRowsToTheHeight) {
    auto view = ShownView(600, 300);
    auto list = MakeList(10);
    view->SetImageArrangement(1);
    view->LoadImages(list.get());
    // (ClientHeight - 10) div 138: the horizontal bar takes its part of 300.
    const int expected = (view->ClientHeight() - 10) / 138;
    EXPECT_EQ(view->RowCount(), std::max(1, expected));
    EXPECT_EQ(view->ColCount(), (10 + view->RowCount() - 1) / view->RowCount());
    EXPECT_FALSE(view->VertScrollBar().Visible());
}

TEST(ImageView, LandscapeRowsAreOnlyAsHighAsTheirTallestPicture) {
    auto view = ShownView(800, 700);
    TAbstractImageList list;
    AddPicture(list, "/p/a.jpg", 600, 400);  // 3:2
    AddPicture(list, "/p/b.jpg", 400, 300);  // 4:3
    AddPicture(list, "/p/c.jpg", 400, 300);
    AddPicture(list, "/p/d.jpg", 400, 300);
    AddPicture(list, "/p/e.jpg", 300, 400);  // one portrait picture
    view->SetColumnCount(3);
    view->LoadImages(&list);
    EXPECT_EQ(view->RowHeight(0), 96);
    EXPECT_EQ(view->RowHeight(1), 128);
    EXPECT_EQ(view->TotalHeight(), 10 + 96 + 10 + 128 + 10);
}

TEST(ImageView, HitTestFindsCellsAndNothingBeyondTheGrid) {
    auto view = ShownView(800, 700);
    auto list = MakeList(10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});  // all portrait: 128-pixel rows
    view->SetColumnCount(3);
    view->LoadImages(list.get());
    struct Case {
        QPoint at;
        TGridCell cell;
    };
    const Case cases[] = {
        {{0, 0}, {0, 0}},         {{137, 137}, {0, 0}},    {{138, 0}, {1, 0}},
        {{10 + 2 * 138, 10 + 3 * 138}, {2, 3}},  // an empty cell of the last row is still a cell
        {{414, 10}, {-1, -1}},                   // the gap after the last column
        {{10, 600}, {-1, -1}},                   // below the last row
    };
    for (const Case& c : cases) {
        const TGridCell cell = view->CellAt(c.at);
        EXPECT_EQ(cell.Col, c.cell.Col) << c.at.x() << "," << c.at.y();
        EXPECT_EQ(cell.Row, c.cell.Row) << c.at.x() << "," << c.at.y();
    }
    EXPECT_EQ(view->ItemAt({2, 3}), nullptr);
    EXPECT_EQ(view->ItemAt({0, 3}), view->Items()[9]);
}

TEST(ImageView, ZoomKeepsThePictureInTheMiddle) {
    struct Case {
        float scale;
        bool sameColumn;  // false where the zoomed grid is narrower than the view
    };
    for (const Case c : {Case{1.5f, true}, Case{2.2f, true}, Case{0.7f, false}}) {
        auto view = ShownView(800, 600);
        auto list = MakeList(60);
        view->SetColumnCount(6);
        view->LoadImages(list.get());
        view->ScrollHorz(30);
        view->ScrollVert(200);
        const QPoint middle(view->ClientWidth() / 2, view->ClientHeight() / 2);
        const TGridCell before = view->CellAt(middle);
        ASSERT_TRUE(before.Valid());
        view->SetViewScale(c.scale);
        EXPECT_FLOAT_EQ(view->Scale(), c.scale);
        const TGridCell after = view->CellAt(middle);
        EXPECT_EQ(after.Row, before.Row) << c.scale;
        if (c.sameColumn) {
            EXPECT_EQ(after.Col, before.Col) << c.scale;
        }
    }
    auto view = ShownView(800, 600);
    auto list = MakeList(6);
    view->LoadImages(list.get());
    view->SetViewScale(0.05f);
    EXPECT_FLOAT_EQ(view->Scale(), 0.1f);
    EXPECT_EQ(view->ColumnWidth(), 13);
}

TEST(ImageView, ScrollingStopsAtBothEnds) {
    auto view = ShownView(800, 600);
    auto list = MakeList(60);
    view->SetColumnCount(6);
    view->LoadImages(list.get());
    view->ScrollVert(1000000);
    EXPECT_EQ(view->ScrollY(), view->TotalHeight() - view->ClientHeight());
    EXPECT_EQ(view->VertScrollBar().Position(), view->ScrollY());
    view->ScrollVert(-5000000);
    EXPECT_EQ(view->ScrollY(), 0);
    view->VertScrollBar().ScrollMessage(TScrollCode::Bottom);
    EXPECT_EQ(view->ScrollY(), view->TotalHeight() - view->ClientHeight());
}

TEST(ImageView, ScrollBarsFollowTheContent) {
    auto view = ShownView(800, 600);
    auto list = MakeList(60);
    view->SetColumnCount(6);  // 6 x 138 + 10 = 838: wider than the client
    view->LoadImages(list.get());
    EXPECT_TRUE(view->VertScrollBar().Shown());
    EXPECT_TRUE(view->HorzScrollBar().Shown());
    EXPECT_EQ(view->ClientWidth(), 800 - view->VertScrollBar().Thickness());
    EXPECT_EQ(view->VertScrollBar().Range(), view->TotalHeight());
    // Mode 2 hides the horizontal bar.
    view->SetImageArrangement(2);
    EXPECT_FALSE(view->HorzScrollBar().Shown());
    EXPECT_EQ(view->ColCount(), (view->ClientWidth() - 10) / 138);
}

TEST(ImageView, TallContentScrollsToExactPositions) {
    auto view = ShownView(800, 600);
    auto list = MakeList(1800);
    view->SetColumnCount(6);
    view->LoadImages(list.get());
    view->SetRowHeight(130);  // 300 rows of 130 + 10: 42,010 pixels
    ASSERT_GT(view->TotalHeight(), 40000);
    view->VertScrollBar().ScrollMessage(TScrollCode::ThumbPosition, 39001);
    EXPECT_EQ(view->ScrollY(), 39001);
    EXPECT_EQ(view->VertScrollBar().Bar()->value(), 39001);
}

// ----------------------------------------------------------------- thumbnails

TEST(ImageView, EveryItemPreloadsTheSmallPictureWithItsOwnTag) {
    auto view = ShownView(800, 600);
    auto list = MakeList(5);
    view->LoadImages(list.get());
    for (int i = 0; i < 5; ++i) {
        const TFakeImage* fake = Fake(*list, i);
        ASSERT_EQ(fake->preloads.size(), 1u);
        EXPECT_EQ(fake->preloads[0].Size, 10);
        const TImageInfo* item = view->Items()[i];
        EXPECT_EQ(fake->preloads[0].Request.Tag, item->Tag);
        EXPECT_EQ(fake->preloads[0].Request.ItemId, reinterpret_cast<uintptr_t>(item));
    }
    EXPECT_EQ(view->MinValidTag(), 1);
    EXPECT_EQ(view->TagCounter(), 5);
}

TEST(ImageView, NeedQueriesFollowTheTagRules) {
    auto view = ShownView(300, 200);  // room for about two rows of the 60
    auto list = MakeList(60);
    view->SetColumnCount(6);
    view->LoadImages(list.get());
    PaintNow(*view);
    const TImageInfo* shown = view->Items()[0];
    const TImageInfo* hidden = view->Items()[59];
    ASSERT_TRUE(shown->Painted);
    ASSERT_FALSE(hidden->Painted);
    auto id = [](const TImageInfo* item) { return reinterpret_cast<uintptr_t>(item); };
    struct Case {
        uintptr_t item;
        int32_t tag;
        bool urgent;
        bool wanted;
    };
    const Case cases[] = {
        {id(shown), shown->Tag, true, true},    {id(hidden), hidden->Tag, true, false},
        {id(hidden), hidden->Tag, false, true}, {0, shown->Tag, true, false},
        {id(shown), 0, false, false},           {id(shown), hidden->Tag, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(view->QueryImageNeed(c.item, c.tag, c.urgent), c.wanted) << c.tag << " urgent " << c.urgent;
    view->BeginUpdate();
    EXPECT_FALSE(view->QueryImageNeed(id(shown), shown->Tag, true));
    EXPECT_TRUE(view->QueryImageNeed(id(shown), shown->Tag, false));
    view->EndUpdate();

    // After a reload every earlier request is stale, without its item being looked at.
    const int32_t oldTag = shown->Tag;
    auto second = MakeList(3);
    view->LoadImages(second.get());
    EXPECT_EQ(view->MinValidTag(), 61);
    EXPECT_FALSE(view->QueryImageNeed(0xDEAD, oldTag, false));
    EXPECT_FALSE(view->QueryImageNeed(0xDEAD, oldTag, true));
}

TEST(ImageView, AStaleNoticeIsIgnored) {
    auto view = ShownView(800, 600);
    auto first = MakeList(6, {}, TDelivery::Later);
    view->LoadImages(first.get());
    PaintNow(*view);
    ASSERT_FALSE(Fake(*first, 0)->pending.empty());
    const TRequestRecord old = Fake(*first, 0)->pending.front();

    auto second = MakeList(6, {}, TDelivery::Later);
    view->LoadImages(second.get());
    // The load's quality pass repaints on its own once the view is idle, however late a
    // loaded machine fires it: that pass runs first, so that only the notice could ask.
    ASSERT_TRUE(SettleIdle(*view));
    PaintNow(*view);
    ASSERT_FALSE(view->NeedsRepaint());
    view->ImagePainted(old.Request.ItemId, old.Request.Tag);
    EXPECT_FALSE(view->NeedsRepaint());
    for (const auto& item : view->Items())
        EXPECT_FALSE(item->BitmapArrived);
    // The old picture's own worker finds the request unwanted and tells nobody.
    EXPECT_EQ(Fake(*first, 0)->Deliver(), 0);
}

TEST(ImageView, ArrivingThumbnailsRepaintTheirCells) {
    // The idle quality pass repaints every cell; where a loaded machine fires it within the
    // steps below (one render of all cells, or a second render) the count says nothing, and
    // the round is taken again.
    bool clean = false;
    for (int round = 0; round < 12 && !clean; ++round) {
        auto view = ShownView(800, 600);
        auto list = MakeList(6, {}, TDelivery::Later);
        view->LoadImages(list.get());
        PaintNow(*view);
        const TImageInfo* item = view->Items()[0];
        const QPoint inside(item->DrawX + 5, item->DrawY + 5);
        EXPECT_EQ(view->BackBuffer().pixelColor(inside), Placeholder().pixelColor(0, 0));
        const int told = Fake(*list, 0)->Deliver();
        EXPECT_GE(told, 1);
        EXPECT_TRUE(item->BitmapArrived);
        EXPECT_TRUE(view->NeedsRepaint());
        view->ResetPaintStats();
        FlushPaint();
        if (told != 1 || view->PaintStats().Renders != 1 || view->PaintStats().LastCells != 1)
            continue;
        clean = true;
        EXPECT_EQ(view->BackBuffer().pixelColor(inside), Fake(*list, 0)->Make(128).pixelColor(0, 0));
        // Only the cell that changed is rendered.
        EXPECT_EQ(view->PaintStats().LastCells, 1);
    }
    EXPECT_TRUE(clean);
}

TEST(ImageView, NoticesThatPileUpWhileOnePictureIsDecodedStillShowIt) {
    // Each paint while a slow picture is decoded asks again, and every worker that took one of
    // those asks tells when the one decode has ended: the notices come together, before the
    // view paints again.
    auto view = ShownView(800, 600);
    TAbstractImageList list;
    TFakeImage* slow = AddPicture(list, "/p/slow.png", 400, 300, TDelivery::Later);
    view->LoadImages(&list);
    for (int paint = 0; paint < 4; ++paint) {
        view->Invalidate();
        PaintNow(*view);
    }
    ASSERT_GE(slow->pending.size(), 3u);
    EXPECT_GE(slow->Deliver(), 3);
    FlushPaint();
    const TImageInfo* item = view->Items()[0];
    EXPECT_FALSE(item->Failed);
    EXPECT_EQ(view->BackBuffer().pixelColor(item->DrawX + 3, item->DrawY + 3),
              slow->Make(std::max(item->DrawW, item->DrawH)).pixelColor(0, 0));
}

TEST(ImageView, APictureThatCannotBeDecodedIsAskedForABoundedNumberOfTimes) {
    auto view = ShownView(800, 600);
    TAbstractImageList list;
    TFakeImage* broken = AddPicture(list, "/p/broken.jpg", 400, 300, TDelivery::Failing);
    view->LoadImages(&list);
    for (int round = 0; round < 20; ++round) {
        PaintNow(*view);
        broken->Deliver();
    }
    PaintNow(*view);
    EXPECT_LE(broken->asks, 3);
    const TImageInfo* item = view->Items()[0];
    EXPECT_TRUE(item->Failed);
    // Drawn as failed: not the stand-in.
    EXPECT_NE(view->BackBuffer().pixelColor(item->DrawX + 3, item->DrawY + 3), Placeholder().pixelColor(0, 0));
    // The next load asks again.
    view->LoadImages(&list);
    PaintNow(*view);
    EXPECT_FALSE(view->Items()[0]->Failed);
}

// ------------------------------------------------------------------- loading

// A picture without a size is one whose information cannot be read: it keeps its
// place in the grid and is drawn as a picture that cannot be read, never asked for.
TEST(ImageView, LoadShowsPicturesWithoutSizeAsUnreadableAndFillsCaptions) {
    auto view = ShownView(800, 600);
    TAbstractImageList list;
    AddPicture(list, "/photos/one.jpg", 400, 300);
    TFakeImage* empty = AddPicture(list, "/photos/empty.jpg", 0, 0);
    AddPicture(list, "/photos/two.jpg", 300, 400);
    view->OnGetImageTexts = [](TImageView*, TImageInfo* item) { item->Hint += " (x)"; };
    view->LoadImages(&list);
    ASSERT_EQ(view->Count(), 3);
    // In the order of their names.
    EXPECT_EQ(view->Items()[0]->Caption, "empty.jpg");
    EXPECT_EQ(view->Items()[1]->Caption, "one.jpg");
    EXPECT_EQ(view->Items()[2]->Hint, "/photos/two.jpg (x)");
    EXPECT_EQ(view->Current(), (TGridCell{0, 0}));
    EXPECT_EQ(view->GetFileNames(true),
              (std::vector<std::string>{"/photos/empty.jpg", "/photos/one.jpg", "/photos/two.jpg"}));
    PaintNow(*view);
    const TImageInfo* unreadable = view->Items()[0];
    EXPECT_TRUE(unreadable->Failed);
    EXPECT_EQ(empty->asks, 0);
    EXPECT_TRUE(empty->preloads.empty());
    ASSERT_GT(unreadable->DrawW, 0);
    EXPECT_EQ(unreadable->DrawW, unreadable->DrawH) << "its sign takes a square";
    // The sign of a picture that cannot be read: a cross on grey.
    EXPECT_EQ(view->BackBuffer().pixelColor(unreadable->DrawX + 3, unreadable->DrawY + 3), QColor(0xE6, 0xE6, 0xE6));
    const QPoint centre(unreadable->DrawX + unreadable->DrawW / 2, unreadable->DrawY + unreadable->DrawH / 2);
    EXPECT_EQ(view->BackBuffer().pixelColor(centre), QColor(0xB0, 0x40, 0x40));
    view->LoadImages(nullptr);  // nothing happens
    EXPECT_EQ(view->Count(), 3);
}

TEST(ImageView, RestoredSelectionAfterAReloadGivesNoNotice) {
    auto view = ShownView(800, 600);
    auto list = MakeList(12);
    view->LoadImages(list.get());
    view->Selection().BeginUpdate();
    for (int i : {2, 5, 7})
        view->Selection().Add(view->Items()[i]);
    view->Selection().EndUpdate();
    int notices = 0;
    view->OnSelectionChanged = [&](TImageView*) { ++notices; };
    view->SetRestoreSelection(true);
    auto again = MakeList(12);  // the same files, new picture objects
    view->LoadImages(again.get());
    EXPECT_EQ(SelectedIndices(*view), (std::vector<int>{2, 5, 7}));
    EXPECT_EQ(notices, 0);
    // Without restoring, the reload clears it: one notice.
    view->SetRestoreSelection(false);
    view->LoadImages(list.get());
    EXPECT_TRUE(view->Selection().Empty());
    EXPECT_EQ(notices, 1);
    // Selecting everything on load.
    view->SetAutoSelectAll(true);
    view->LoadImages(again.get());
    EXPECT_EQ(view->Selection().Count(), 12);
    EXPECT_EQ(notices, 2);
}

TEST(ImageView, SortingIsStableWithTheFileNameDecidingTies) {
    auto view = ShownView(800, 600);
    TAbstractImageList list;
    AddPicture(list, "/p/c.jpg", 400, 300, TDelivery::AtOnce, 2);
    AddPicture(list, "/p/b.jpg", 400, 300, TDelivery::AtOnce, 1);
    AddPicture(list, "/p/a.jpg", 400, 300, TDelivery::AtOnce, 2);
    AddPicture(list, "/p/D.jpg", 400, 300, TDelivery::AtOnce, 1);
    auto names = [&] {
        std::vector<std::string> result;
        for (const auto& item : view->Items())
            result.push_back(item->Caption);
        return result;
    };
    view->LoadImages(&list);
    EXPECT_EQ(names(), (std::vector<std::string>{"D.jpg", "b.jpg", "a.jpg", "c.jpg"}));
    view->LoadImages(&list);
    EXPECT_EQ(names(), (std::vector<std::string>{"D.jpg", "b.jpg", "a.jpg", "c.jpg"}));
    view->SetSortOrder(0, true);
    EXPECT_EQ(names(), (std::vector<std::string>{"a.jpg", "c.jpg", "D.jpg", "b.jpg"}));
    // By name as the locale compares them: a, b, c in order, and descending the reverse.
    view->SetSortOrder(2, false);
    auto byName = names();
    auto at = [&](const std::string& n) { return std::find(byName.begin(), byName.end(), n) - byName.begin(); };
    EXPECT_LT(at("a.jpg"), at("b.jpg"));
    EXPECT_LT(at("b.jpg"), at("c.jpg"));
    view->SetSortOrder(2, true);
    std::reverse(byName.begin(), byName.end());
    EXPECT_EQ(names(), byName);
}

// By name the thumbnails come as the program's language sorts names: letters before case,
// umlauts with their letters ("abgeschnitten" before "Müller", never capitals first), case
// between names alike otherwise (lower first), digits as characters ("Bild 10" before
// "Bild 2"); the C locale too sorts by letters, not bytes.
TEST(ImageView, ByNameThePicturesComeAsTheProgramsLanguageSortsNames) {
    auto view = ShownView(800, 600);
    const std::vector<std::string> order = {"abgeschnitten.jpg", "apfel.jpg",     "Apfel.jpg",  "Ärger.jpg",
                                            "Bild 10.jpg",       "Bild 2.jpg",    "Bild.jpg",   "IMG_0009.jpg",
                                            "IMG_10.jpg",        "Müller-Äpfel.jpg", "Strasse 1.jpg", "Straße.jpg",
                                            "zoo.jpg",           "Zoo.jpg"};
    TAbstractImageList list;
    for (size_t i = order.size(); i-- > 0;)  // the folder's order is another
        AddPicture(list, "/p/" + order[(i * 5) % order.size()], 400, 300);
    view->LoadImages(&list);
    auto names = [&] {
        std::vector<std::string> result;
        for (const auto& item : view->Items())
            result.push_back(item->Caption);
        return result;
    };
    for (const QLocale& language : {QLocale(QLocale::German, QLocale::Germany), QLocale::c()}) {
        SCOPED_TRACE(language.name().toStdString());
        QLocale::setDefault(language);
        view->SetSortOrder(2, false);
        EXPECT_EQ(names(), order);
        view->SetSortOrder(2, true);
        EXPECT_EQ(names(), std::vector<std::string>(order.rbegin(), order.rend()));
    }
    QLocale::setDefault(QLocale::system());
}

TEST(ImageView, AViewDestroyedDuringItsOwnLoadEndsTheLoad) {
    auto* view = new TImageView();
    view->resize(400, 300);
    auto list = MakeList(50);
    int calls = 0;
    SetPicturesNotify([&](uint8_t code, const std::string&, float fraction, TPicturesCancel) {
        ++calls;
        EXPECT_EQ(code, PicturesNotifyCode::Scan);
        EXPECT_GE(fraction, 0.8f);
        delete view;
        view = nullptr;
    });
    TImageView* raw = view;
    raw->LoadImages(list.get());
    SetPicturesNotify(nullptr);
    EXPECT_EQ(view, nullptr);
    EXPECT_EQ(calls, 1);
}

TEST(ImageView, FileNamesOfTheSelectionInSelectionOrder) {
    auto view = ShownView(800, 600);
    auto list = MakeList(6);
    view->LoadImages(list.get());
    view->Selection().Add(view->Items()[4]);
    view->Selection().Add(view->Items()[1]);
    EXPECT_EQ(view->GetFileNames(false), (std::vector<std::string>{"/pictures/pic004.jpg", "/pictures/pic001.jpg"}));
    view->SetMultiSelect(false);
    EXPECT_TRUE(view->Selection().Empty());
}

}  // namespace
