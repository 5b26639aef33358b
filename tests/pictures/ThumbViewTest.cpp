// The folder thumbnail view and its worker, driven offscreen on real files in
// a temporary folder: the listing rules, the file names handed over, captions,
// restart and pause, the end of the view during a pass, the centred column;
// and the option list.
#include "pictures/listviews/ThumbView.h"

#include "PictureFixtures.h"
#include "pictures/dragdrop/DragObjects.h"
#include "pictures/listviews/RenderPool.h"
#include "core/Threads.h"
#include "tests/common/DeathTests.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Tests the condition first and pumps events after, so a condition that already holds returns at
// once and even a limit of 0 ms gets one test. The condition runs on the test's own thread,
// between batches of events. That is why the tests may read the view in it without a lock. On a
// timeout it returns false, and the caller decides whether that is a failure.
bool WaitUntil(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        // The cap of 10 ms keeps a steady stream of events from holding up the next look at the
        // condition and the clock.
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Lets the whole time pass, whatever happens. The tests use it where something must not arrive,
// since there is then no condition to wait for.
void Pump(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Binary mode and a string that knows its length let zero bytes through, as the GIF needs. The
// stream closes on return, so the file is complete before a listing or decoder opens it.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A 1 x 1 GIF whose one pixel is red.
const std::string kRedGif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
                          ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                          34);

// Keeps the order of the paths, so a test can check the listing's order as well as its contents.
std::vector<std::string> Names(const std::vector<std::string>& paths, const std::string& root) {
    std::vector<std::string> result;
    for (const std::string& p : paths) result.push_back(fs::relative(p, root).string());
    return result;
}

// Gives each test a temporary folder of its own, removed with the fixture. A view declared in a
// test body is destroyed before that folder goes.
class ThumbViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes the test framework skip the test body, so nothing is written
        // below an invalid folder.
        ASSERT_TRUE(dir.isValid());
        root = dir.path().toStdString();
        SetThumbViewUseLZW(true);
    }
    // The LZW switch belongs to the process, not to a view, and one test leaves it off. Without
    // this the next test in the same process would start from that state.
    void TearDown() override { SetThumbViewUseLZW(true); }
    // The name may hold sub-folders, such as "sub/deeper/x.jpg"; they are created first. The
    // colour has red in its low byte, so 0x0000FF is red.
    std::string Jpeg(const std::string& name, int w = 40, int h = 30) {
        fs::create_directories(fs::path(root + "/" + name).parent_path());
        return fixtures::WriteJpeg(root + "/" + name, fixtures::Solid(w, h, 0x0000FF));
    }
    QTemporaryDir dir;
    std::string root;
};

// Several of these files hold just "x", which no decoder accepts: the listing must go by the
// extension, in either case, and not by the contents. The text file is in none of the expected
// lists.
TEST_F(ThumbViewTest, ListingTakesTheTypesItsSwitchesLetIn) {
    Jpeg("a.jpg");
    Jpeg("b.JPG");
    Jpeg("c.jpeg");
    WriteBytes(root + "/d.png", "x");
    WriteBytes(root + "/e.gif", kRedGif);
    WriteBytes(root + "/f.jp2", "x");
    WriteBytes(root + "/g.tif", "x");
    WriteBytes(root + "/h.txt", "x");
    // The file system hands files over in an order of its own, so the result is sorted before it
    // is compared. The expected lists must therefore stand in byte order.
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    using V = std::vector<std::string>;
    struct Case {
        bool allTypes, jpeg2000, lzw;
        V expected;
    } cases[] = {
        {false, false, true, {"a.jpg", "b.JPG", "c.jpeg"}},
        {false, true, true, {"a.jpg", "b.JPG", "c.jpeg"}},  // JPEG 2000 only with all types
        {true, false, true, {"a.jpg", "b.JPG", "c.jpeg", "d.png", "e.gif", "g.tif"}},
        {true, false, false, {"a.jpg", "b.JPG", "c.jpeg", "d.png", "g.tif"}},
        {true, true, true, {"a.jpg", "b.JPG", "c.jpeg", "d.png", "e.gif", "f.jp2", "g.tif"}},
    };
    for (const Case& c : cases) {
        // Has to come before the listing, which gets the other switches as arguments but this one
        // from the shared setting. Turning it off takes away e.gif and leaves g.tif.
        SetThumbViewUseLZW(c.lzw);
        EXPECT_EQ(sorted(Names(ListThumbFiles(root, false, c.allTypes, c.jpeg2000), root)), c.expected)
            << c.allTypes << c.jpeg2000 << c.lzw;
    }
    // A folder that does not exist, or no folder at all, gives an empty list and no exception.
    EXPECT_TRUE(ListThumbFiles(root + "/missing", true, true, true).empty());
    EXPECT_TRUE(ListThumbFiles("", true, true, true).empty());
}

TEST_F(ThumbViewTest, SubFolderFilesComeAfterTheirParentsAndLinksAreNotFollowed) {
    Jpeg("sub/deeper/x.jpg");
    Jpeg("sub/y.jpg");
    Jpeg("top.jpg");
    Jpeg("zz.jpg");
    // A link back to the top would make the listing endless if followed.
    fs::create_directory_symlink(root, root + "/sub/loop");
    // Not sorted here, because the order between folders is what the next checks are about.
    const auto files = Names(ListThumbFiles(root, true, false, false), root);
    ASSERT_EQ(files.size(), 4u);
    // The top folder's own files first (in the file system's order), then the sub-folder's.
    EXPECT_TRUE((files[0] == "top.jpg" && files[1] == "zz.jpg") || (files[0] == "zz.jpg" && files[1] == "top.jpg"));
    // Within the sub-folder the same rule holds again: its own y.jpg comes before the file one
    // level deeper.
    EXPECT_EQ(files[2], "sub/y.jpg");
    EXPECT_EQ(files[3], "sub/deeper/x.jpg");
    EXPECT_EQ(Names(ListThumbFiles(root, false, false, false), root).size(), 2u);
}

TEST_F(ThumbViewTest, MissingFolderGivesAnEmptyListAndOneNotice) {
    TThumbView view;
    int notices = 0;
    view.OnFilenamesSet = [&] { ++notices; };
    view.SetDirectory(root + "/missing");
    // The notice shows that the pass got as far as its list, and Working() that the pass is over.
    ASSERT_TRUE(WaitUntil([&] { return notices > 0 && !view.ThumbGen()->Working(); }));
    // Gives a wrong second notice time to arrive; without it a count of 1 would prove little.
    Pump(100);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(view.FileNames().Count(), 0);
    EXPECT_EQ(view.Count(), 0);
    // Stopped, the worker ends soon without waiting for a poll.
    std::shared_ptr<TThumbGen> gen = std::static_pointer_cast<TThumbGen>(view.ThumbGen()->shared_from_this());
    // The view lets go of its worker here and returns null from then on. The shared pointer taken
    // beforehand keeps the object alive, so its end can still be observed.
    view.StopThumbGen();
    EXPECT_EQ(view.ThumbGen(), nullptr);
    EXPECT_TRUE(WaitUntil([&] { return gen->Ended(); }, 60000));
}

// The broken file has a listed extension, so it passes the listing and fails later, when it is
// decoded. The first notice therefore counts 2 files and the second, sent after the failure, 1.
TEST_F(ThumbViewTest, UndecodableFileIsDroppedFromTheSecondNotice) {
    const std::string a = Jpeg("a.jpg", 40, 30);
    WriteBytes(root + "/broken.jpg", "\xFF\xD8\xFF not really a picture");
    // Keeps the number of files at each notice, not just how many notices came. Declared before
    // the view, it outlives the callback that writes to it.
    std::vector<int> counts;
    TThumbView view;
    view.SetThumbWidth(32);
    view.SetThumbHeight(32);
    view.OnFilenamesSet = [&] { counts.push_back(view.FileNames().Count()); };
    view.SetDirectory(root);
    ASSERT_TRUE(WaitUntil([&] { return counts.size() >= 2 && !view.ThumbGen()->Working(); }));
    Pump(50);
    EXPECT_EQ(counts, (std::vector<int>{2, 1}));
    ASSERT_EQ(view.FileNames().Count(), 1);
    EXPECT_EQ(view.FileNames()[0], a);
    ASSERT_EQ(view.Count(), 1);
    const TListItem* item = view.Item(0);
    // The size in the caption is that of the file's picture, 40 x 30, not that of the 32 x 32
    // thumbnail.
    EXPECT_EQ(item->Caption, "a.jpg (40x30)");
    ASSERT_EQ(item->SubItems.size(), 2u);
    EXPECT_EQ(item->SubItems[0], a);
    EXPECT_FALSE(item->SubItems[1].empty());  // the picture's date as text
    EXPECT_EQ(view.LargeImages().Width(), 32);
    // The thumbnail fills its whole square cell, although a 40 x 30 picture scaled to a width of
    // 32 is just 24 high.
    EXPECT_EQ(view.LargeImages().Image(item->ImageIndex).size(), QSize(32, 32));
}

TEST_F(ThumbViewTest, CaptionsOffAndGifThroughTheSwitch) {
    Jpeg("a.jpg");
    WriteBytes(root + "/red.gif", kRedGif);
    TThumbView view;
    view.HasFileNameCaption = false;
    // GIF files need this switch as well as the LZW one; both are set before the folder, whose
    // listing depends on them.
    view.SetExtTypes(true);
    view.SetDirectory(root);
    ASSERT_TRUE(WaitUntil([&] { return view.Count() == 2 && !view.ThumbGen()->Working(); }));
    for (int i = 0; i < view.Count(); ++i) EXPECT_EQ(view.Item(i)->Caption, "");
    // The GIF decodes: its thumbnail is red in the middle.
    for (int i = 0; i < view.Count(); ++i) {
        // The item is looked up by its path because the listing's order, and so the GIF's index,
        // depends on the file system.
        if (view.Item(i)->SubItems[0].ends_with("red.gif")) {
            const QImage& thumb = view.LargeImages().Image(view.Item(i)->ImageIndex);
            EXPECT_TRUE(fixtures::IsNear(thumb, thumb.width() / 2, thumb.height() / 2, 0x0000FF)) << std::hex
                << fixtures::PixelAt(thumb, thumb.width() / 2, thumb.height() / 2);
        }
    }
    // Without the switch the GIF is not even listed.
    SetThumbViewUseLZW(false);
    // Lists the same folder again under the changed switch. The count has to fall from 2 to 1, so
    // the old state cannot satisfy the wait below.
    view.RefreshThumbs();
    ASSERT_TRUE(WaitUntil([&] { return view.Count() == 1 && !view.ThumbGen()->Working(); }));
    EXPECT_EQ(view.FileNames().Count(), 1);
}

TEST_F(ThumbViewTest, PauseHaltsAndRestartAbandonsThePass) {
    for (int i = 0; i < 6; ++i) Jpeg("p" + std::to_string(i) + ".jpg");
    TThumbView view;
    int notices = 0;
    view.OnFilenamesSet = [&] { ++notices; };
    // Set before the folder, so that no thumbnail can slip through before the pause takes hold.
    view.SetThumbGenPaused(true);
    view.SetDirectory(root);
    ASSERT_TRUE(WaitUntil([&] { return notices == 1; }));
    Pump(200);
    EXPECT_EQ(view.Count(), 0);  // listed, but nothing rendered while paused
    // Read before the refresh, so that the wait can tell the new pass from the one it replaces.
    // Still paused, the new pass gets as far as its own notice, the second.
    const int passes = view.ThumbGen()->Passes();
    view.RefreshThumbs();
    ASSERT_TRUE(WaitUntil([&] { return view.ThumbGen()->Passes() == passes + 1 && notices == 2; }));
    view.SetThumbGenPaused(false);
    ASSERT_TRUE(WaitUntil([&] { return view.Count() == 6 && !view.ThumbGen()->Working(); }));
    // The wait ends as soon as the count is 6. A thumbnail left over from the first pass would
    // arrive now and make it 7.
    Pump(100);
    // The abandoned pass added nothing: each file once.
    EXPECT_EQ(view.Count(), 6);
}

TEST_F(ThumbViewTest, ViewEndingDuringAPassIsNeverTouchedAfter) {
    for (int i = 0; i < 30; ++i) fixtures::WriteJpeg(root + "/big" + std::to_string(i) + ".jpg",
                                                     fixtures::Solid(1200, 900, 0x00FF00));
    // Each round ends the view at another stage: round 0 right after the folder is set, as a count
    // of 0 already meets the condition, rounds 1 and 2 after at least one or two thumbnails.
    for (int round = 0; round < 3; ++round) {
        auto view = std::make_unique<TThumbView>();
        view->SetDirectory(root);
        WaitUntil([&] { return view->Count() >= round; }, 60000);
        view.reset();
        Pump(150);  // thumbnails still on their way find no view
    }
    // There is no value to compare. The test passes if the late events were handled without a
    // crash.
    SUCCEED();
}

TEST_F(ThumbViewTest, ThumbnailsComeBesideABusyThreadOfTheOrdinaryPriorityOnTheSameCore) {
    fixtures::WriteNoisyPictures(root, 12, 1600, 1200);
    // The pin and the busy thread come before the view, so they are in place when its worker
    // starts, and they are destroyed after it.
    fixtures::TOneCore pinned;
    fixtures::TBusyThread busy;
    TThumbView view;
    view.resize(600, 400);
    view.show();
    view.SetDirectory(root);
    // A second or two below the ordinary priority; at the lowest priority there is, beside the busy
    // thread, a few came in a minute.
    ASSERT_TRUE(WaitUntil([&] { return view.Count() == 12; }, 30000)) << view.Count() << " of 12";
    // In the listing's order, however the render threads finished.
    for (int i = 0; i < view.Count(); ++i)
        EXPECT_EQ(view.Item(i)->SubItems[0], view.FileNames()[i]);
    // Cuts the file name off at the first space, so the check does not depend on which picture was
    // listed first.
    EXPECT_EQ(view.Item(0)->Caption.substr(view.Item(0)->Caption.find(' ')), " (1600x1200)");
}

TEST_F(ThumbViewTest, SeveralThreadsRenderInTheListingsOrderAndNoneOutlivesTheView) {
    fixtures::WriteNoisyPictures(root, 16, 800, 600);
    // Two that cannot be decoded among them: the others close ranks in order.
    WriteBytes(root + "/IMG_0003b.jpg", "\xFF\xD8\xFF not really a picture");
    WriteBytes(root + "/IMG_0009b.jpg", "\xFF\xD8\xFF not really a picture");
    auto view = std::make_unique<TThumbView>();
    std::vector<int> notices;
    view->OnFilenamesSet = [&] { notices.push_back(view->FileNames().Count()); };
    view->SetDirectory(root);
    // The render threads come and go with the work, so their number is sampled each time the wait
    // tests its condition, and the highest one seen is kept.
    int most = 0;
    ASSERT_TRUE(WaitUntil([&] {
        most = std::max(most, TRenderPool::Threads());
        return view->Count() == 16 && !view->ThumbGen()->Working();
    }, 30000));
    Pump(50);
    // 16 good pictures and 2 broken ones are listed; the second notice leaves the broken ones out.
    EXPECT_EQ(notices, (std::vector<int>{18, 16}));
    ASSERT_EQ(view->FileNames().Count(), 16);
    for (int i = 0; i < view->Count(); ++i) EXPECT_EQ(view->Item(i)->SubItems[0], view->FileNames()[i]) << i;
    // Counts the cores this thread may run on, not those of the machine. With a single one, two
    // render threads cannot be expected and the check is left out.
    cpu_set_t cores;
    sched_getaffinity(0, sizeof cores, &cores);
    if (CPU_COUNT(&cores) > 1) { EXPECT_GE(most, 2); }
    // Gone while it renders again: its threads end with its worker.
    std::shared_ptr<TThumbGen> gen = std::static_pointer_cast<TThumbGen>(view->ThumbGen()->shared_from_this());
    // Waiting for the next pass number makes sure the view is destroyed during the new pass and
    // not before it has begun.
    const int passes = gen->Passes();
    view->RefreshThumbs();
    ASSERT_TRUE(WaitUntil([&] { return gen->Passes() == passes + 1; }));
    view.reset();
    ASSERT_TRUE(WaitUntil([&] { return gen->Finished(); }, 20000));
    gen->WaitFor();
    // The count is kept for the process, not for one view, so a thread left by any pool would show
    // here.
    EXPECT_EQ(TRenderPool::Threads(), 0);
}

// A program that ends while its picture grid renders beside a busy thread on the same core: its end
// waits for every worker (StopAllThreads, as before main returns), and the grid's worker ends with
// its render threads, having finished the pictures in hand.
[[noreturn]] void EndWhileTheGridRendersBesideABusyThread() {
    testsupport::EnterFreshSandbox();
    const fs::path folder = testsupport::SandboxFolder() / "Raster";
    fixtures::WriteNoisyPictures(folder, 24, 1600, 1200);
    // Static, because std::exit does not destroy the locals of this function. The pin thus lasts
    // beyond StopAllThreads.
    static fixtures::TOneCore pinned;
    new fixtures::TBusyThread();  // busy to the program's very end
    // Never deleted: the worker has to be ended by StopAllThreads, not by the destructor of its
    // view.
    auto* view = new TThumbView();
    view->SetDirectory(folder.string());
    WaitUntil([&] { return view->Count() >= 1; }, 60000);
    // Taken before the stop. If nothing was rendering at that moment the run proves nothing, so it
    // ends with code 3, just as when render threads are left over.
    const int rendering = TRenderPool::Threads();
    StopAllThreads();
    testsupport::LeaveSandbox();
    std::exit(rendering > 0 && TRenderPool::Threads() == 0 ? 0 : 3);
}

// The function ends its process, so it runs in a child. Both its exit code and its error output
// are checked.
TEST(ThumbViewDeathTest, AProgramThatEndsWhileTheGridRendersBesideABusyThreadEndsItsWorkers) {
    testsupport::UseFreshDeathTestChildren();
    EXPECT_EXIT(EndWhileTheGridRendersBesideABusyThread(), ::testing::ExitedWithCode(0),
                testsupport::NoSanitizerReport());
}

TEST_F(ThumbViewTest, CentredColumnTruncatesANegativeX) {
    TThumbView view;
    // Without a frame and scroll bars the viewport is as wide as the widget, 51 pixels. The
    // expected positions rest on that, and it is asserted before they are checked.
    view.setFrameShape(QFrame::NoFrame);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.SetThumbArrangement(true);
    view.resize(51, 400);
    view.show();
    QApplication::processEvents();
    QImage image(128, 128, QImage::Format_RGB888);
    image.fill(Qt::white);
    // Items are added directly, with no folder and no worker, so the named files need not exist.
    view.AddThumbnail(root + "/one.jpg", image, 10, 10, 0);
    view.AddThumbnail(root + "/two.jpg", image, 10, 10, 0);
    ASSERT_EQ(view.viewport()->width(), 51);
    // 51 - 128 = -77, and C++ integer division gives -38. Rounding down would shift the column by
    // a pixel.
    EXPECT_EQ(view.CentredColumnX(), -38);  // -77 / 2 towards zero, not -39
    EXPECT_EQ(view.Item(0)->Position, QPoint(-38, 0));
    EXPECT_EQ(view.Item(1)->Position, QPoint(-38, 128 + 8));
    view.resize(328, 400);
    // Resizing moves the items already there: (328 - 128) / 2 = 100, while y stays one thumbnail
    // and one gap down.
    EXPECT_EQ(view.Item(1)->Position, QPoint(100, 136));
}

TEST_F(ThumbViewTest, DragObjectCarriesTheSelectedFiles) {
    TThumbView view;
    QImage image(128, 128, QImage::Format_RGB888);
    image.fill(Qt::white);
    view.AddThumbnail(root + "/one.jpg", image, 10, 10, 0);
    view.AddThumbnail(root + "/two.jpg", image, 10, 10, 0);
    // With nothing selected there is no drag object at all, rather than an empty one.
    EXPECT_EQ(view.CreateDragObject(), nullptr);
    view.SetItemSelected(view.Item(1), true);
    auto object = view.CreateDragObject();
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->FileCount(), 1);
    EXPECT_EQ(object->FileNameAt(0), root + "/two.jpg");
    TPhotoFileDragObject all;
    // With true, both files are added although one item is selected.
    view.AddFilesToDragObject(all, true);
    EXPECT_EQ(all.FileCount(), 2);
    view.Item(1)->Data = 42;
    EXPECT_EQ(GetSelectedItemData(view), 42u);
}

TEST(OptionListView, DefaultsAndArrangement) {
    TOptionListView view;
    EXPECT_EQ(view.Arrangement(), TIconArrangement::iaLeft);
    EXPECT_FALSE(view.Centered());
    EXPECT_EQ(view.ThumbHSpacing(), 8);
    EXPECT_EQ(view.ThumbVSpacing(), 8);
    EXPECT_FALSE(view.AlwaysHScrollBar());
    view.SetThumbWidth(40);
    view.SetThumbHeight(40);
    view.resize(400, 300);
    QImage image(80, 80, QImage::Format_RGB888);
    image.fill(Qt::red);
    // The items carry the values 1 to 3, so the value read back at the end, 3, cannot be mistaken
    // for the index 2.
    for (int i = 0; i < 3; ++i) view.AddOption("Option " + std::to_string(i), image, static_cast<uintptr_t>(i + 1));
    EXPECT_EQ(view.LargeImages().Image(view.Item(0)->ImageIndex).size(), QSize(40, 40));
    // From the left: one column while the height allows.
    EXPECT_EQ(view.Item(0)->Position.x(), view.Item(2)->Position.x());
    EXPECT_LT(view.Item(0)->Position.y(), view.Item(1)->Position.y());
    // The items already added are laid out again at once: three of 40 pixels with gaps of 8 need
    // 136, so one row holds them in a width of 400.
    view.SetArrangement(TIconArrangement::iaTop);
    EXPECT_EQ(view.Item(0)->Position.y(), view.Item(2)->Position.y());
    EXPECT_LT(view.Item(0)->Position.x(), view.Item(1)->Position.x());
    view.SetItemSelected(view.Item(2), true);
    EXPECT_EQ(GetSelectedItemData(view), 3u);
}

}  // namespace
