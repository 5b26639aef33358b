// The folder thumbnail list, driven offscreen on generated pictures in the
// sandbox: placeholders first, then "name (WxH)"; a folder shown again from the
// cache; the same name elsewhere rendered afresh; the watcher's message after an
// outside rename and delete; a provider folder listed but neither watched nor
// rendered; the two-step caption edit; the picture-file rules; thumbnails on
// several threads, those in view first, that still come beside a busy thread and
// all end with the list or the program.
#include "pictures/foldertree/ImgStdListView.h"
#include "pictures/foldertree/UVOShellTreeView.h"
#include "pictures/PictureFiles.h"
#include "core/PIDLTools.h"

#include "../PictureFixtures.h"
#include "tests/common/DeathTests.h"
#include "tests/pictures/shelltree/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QScrollBar>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

using namespace shelltest;

using fixtures::TBusyThread;
using fixtures::TOneCore;
using fixtures::WriteNoisyPictures;

namespace {

TShellIDList ListOf(const fs::path& folder) {
    auto routes = RoutesToPath(folder.string());
    return routes.empty() ? TShellIDList{} : routes.front();
}

std::vector<std::string> Captions(const TImgStdListView& list) {
    std::vector<std::string> result;
    for (int i = 0; i < list.Count(); ++i)
        result.push_back(list.Item(i)->Caption);
    std::sort(result.begin(), result.end());
    return result;
}

// Pictures that take a camera's time to decode for their size: gradients under fine noise.
class TFolderListTest : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox = std::make_unique<TShellSandbox>();
        folder = sandbox->Pictures / "Sommer";
        fs::create_directories(folder);
        Jpeg(folder / "a.jpg", 40, 30);
        Jpeg(folder / "b.JPEG", 30, 40);
        testsupport::WriteFile(folder / "c.txt", "kein Bild");
        testsupport::WriteFile(folder / "d.png", "kein echtes PNG");
    }
    void TearDown() override {
        list.reset();
        sandbox.reset();
    }
    static void Jpeg(const fs::path& path, int w, int h) {
        fixtures::WriteJpeg(path.string(), fixtures::Solid(w, h, 0x0000FF));
    }
    TImgStdListView& NewList() {
        list = std::make_unique<TImgStdListView>();
        list->resize(500, 400);
        list->show();
        return *list;
    }
    // A folder of pictures that take a camera's time to decode, shown in a list without cache.
    TImgStdListView& ShowNoisyFolder(int count) {
        const fs::path many = sandbox->Pictures / "Viele";
        WriteNoisyPictures(many, count, 1600, 1200);
        TImgStdListView& view = NewList();
        view.SetUsePictureCache(false);
        view.UpdateListView(ListOf(many));
        return view;
    }
    bool Settled() {
        return WaitUntil([&] { return !list->WorkerRunning(); }, 60000);
    }
    std::unique_ptr<TShellSandbox> sandbox;
    std::unique_ptr<TImgStdListView> list;
    fs::path folder;
};

}  // namespace

TEST(TPictureFiles, ExtensionsDecideByTheSwitch) {
    struct Case {
        const char* name;
        bool jpegOnly;
        bool all;
    } cases[] = {
        {"a.jpg", true, true},   {"a.JPEG", true, true},  {"a.Jpg", true, true},     {"a.png", false, true},
        {"a.tif", false, true},  {"a.TIFF", false, true}, {"a.bmp", false, true},    {"a.gif", false, false},
        {"a.jp2", false, false}, {"jpg", false, false},   {"/x.jpg/y", false, false}, {"a.jpg.txt", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsListedPictureFile(c.name, false), c.jpegOnly) << c.name;
        EXPECT_EQ(IsListedPictureFile(c.name, true), c.all) << c.name;
    }
}

TEST_F(TFolderListTest, ListPictureFilesGivesFullPathsOrNamesOfTheFolderOnly) {
    testsupport::WriteFile(folder / ".versteckt.jpg", "x");
    fs::create_directories(folder / "unter.jpg");
    std::vector<std::string> jpeg, all, names;
    ListPictureFiles(folder.string(), false, jpeg);
    ListPictureFiles(folder.string(), true, all);
    ListPictureFiles(folder.string(), true, names, false);
    std::sort(jpeg.begin(), jpeg.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(jpeg, (std::vector<std::string>{(folder / "a.jpg").string(), (folder / "b.JPEG").string()}));
    EXPECT_EQ(all.size(), 3u);
    EXPECT_EQ(names, (std::vector<std::string>{"a.jpg", "b.JPEG", "d.png"}));
    std::vector<std::string> none;
    ListPictureFiles((folder / "fehlt").string(), true, none);
    EXPECT_TRUE(none.empty());
}

TEST_F(TFolderListTest, PlaceholdersComeFirstThenNameAndSizeAndAFolderShownAgainComesFromTheCache) {
    TImgStdListView& view = NewList();
    view.SetCacheSize(50);
    view.UpdateListView(ListOf(folder));
    ASSERT_TRUE(WaitUntil([&] { return view.Count() == 2; }));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Captions(view), (std::vector<std::string>{"a.jpg (40x30)", "b.JPEG (30x40)"}));
    EXPECT_EQ(view.RenderedCount(), 2);
    EXPECT_FALSE(view.ShellMode());
    EXPECT_EQ(view.ItemPath(view.IndexOfName("a.jpg")), (folder / "a.jpg").string());
    EXPECT_EQ(view.ItemPath(5), "");

    // Another folder, then this one again: no picture is rendered twice.
    const fs::path other = sandbox->Pictures / "Urlaub";
    view.UpdateListView(ListOf(other));
    ASSERT_TRUE(WaitUntil([&] { return view.Count() == 0 && !view.WorkerRunning(); }));
    view.UpdateListView(ListOf(folder));
    ASSERT_TRUE(WaitUntil([&] { return view.Count() == 2; }));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Captions(view), (std::vector<std::string>{"a.jpg (40x30)", "b.JPEG (30x40)"}));
    EXPECT_EQ(view.RenderedCount(), 2);
}

TEST_F(TFolderListTest, TheSameNameAndTimeInAnotherFolderIsRenderedAfresh) {
    const fs::path card1 = sandbox->Pictures / "Karte1", card2 = sandbox->Pictures / "Karte2";
    fs::create_directories(card1);
    fs::create_directories(card2);
    Jpeg(card1 / "IMG_0001.JPG", 40, 30);
    Jpeg(card2 / "IMG_0001.JPG", 20, 60);
    const auto time = fs::last_write_time(card1 / "IMG_0001.JPG");
    fs::last_write_time(card2 / "IMG_0001.JPG", time);
    TImgStdListView& view = NewList();
    view.UpdateListView(ListOf(card1));
    ASSERT_TRUE(WaitUntil([&] { return view.Count() == 1; }));
    ASSERT_TRUE(Settled());
    view.UpdateListView(ListOf(card2));
    ASSERT_TRUE(WaitUntil([&] { return view.Count() == 1 && view.RenderedCount() == 2; }));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(view.Item(0)->Caption, "IMG_0001.JPG (20x60)");
}

TEST_F(TFolderListTest, TheWatcherFollowsARenameAndADeleteOutsideTheProgram) {
    TImgStdListView& view = NewList();
    view.UpdateListView(ListOf(folder));
    ASSERT_TRUE(WaitUntil([&] { return view.Count() == 2; }));
    ASSERT_TRUE(Settled());
    fs::rename(folder / "a.jpg", folder / "neu.jpg");
    fs::remove(folder / "b.JPEG");
    ASSERT_TRUE(WaitUntil([&] { return view.Count() == 1 && view.IndexOfName("neu.jpg") == 0; }, 60000));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(view.Item(0)->Caption, "neu.jpg (40x30)");
}

TEST_F(TFolderListTest, ItemsComeInNameOrderAndAPictureWrittenAnewIsRenderedAgain) {
    Jpeg(folder / "IMG_10.jpg", 20, 20);
    Jpeg(folder / "IMG_9.jpg", 20, 20);
    TImgStdListView& view = NewList();
    view.UpdateListView(ListOf(folder));
    ASSERT_TRUE(WaitUntil([&] { return view.Count() == 4; }));
    ASSERT_TRUE(Settled());
    std::vector<std::string> names;
    for (int i = 0; i < view.Count(); ++i)
        names.push_back(view.ItemData(i)->Name);
    EXPECT_EQ(names, (std::vector<std::string>{"a.jpg", "b.JPEG", "IMG_9.jpg", "IMG_10.jpg"}));

    // Sizes and times are read only when a picture is rendered; a change after that brings it back.
    Jpeg(folder / "a.jpg", 60, 50);
    ASSERT_TRUE(WaitUntil(
        [&] {
            const int a = view.IndexOfName("a.jpg");
            return a >= 0 && view.Item(a)->Caption == "a.jpg (60x50)";
        },
        5000));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(view.Count(), 4);
    EXPECT_EQ(view.RenderedCount(), 5);
}

TEST_F(TFolderListTest, ACancelledEditRestoresTheSizeAndARenameOntoATakenNameIsRefused) {
    TImgStdListView& view = NewList();
    view.UpdateListView(ListOf(folder));
    ASSERT_TRUE(WaitUntil([&] { return view.Count() == 2; }));
    ASSERT_TRUE(Settled());
    const int a = view.IndexOfName("a.jpg");

    // The first step shows the bare name; the edit itself comes with the next turn of the loop.
    EXPECT_FALSE(view.StartCaptionEdit(a));
    EXPECT_EQ(view.Item(a)->Caption, "a.jpg");
    ASSERT_TRUE(WaitUntil([&] { return view.CaptionEditor() != nullptr; }));
    EXPECT_EQ(view.CaptionEditor()->text().toStdString(), "a.jpg");
    view.FinishCaptionEdit(false);
    EXPECT_EQ(view.Item(a)->Caption, "a.jpg (40x30)");

    view.StartCaptionEdit(a);
    ASSERT_TRUE(WaitUntil([&] { return view.CaptionEditor() != nullptr; }));
    view.CaptionEditor()->setText("b.JPEG");
    view.FinishCaptionEdit(true);
    EXPECT_TRUE(fs::exists(folder / "a.jpg"));
    EXPECT_EQ(view.Item(a)->Caption, "a.jpg (40x30)");

    view.StartCaptionEdit(a);
    ASSERT_TRUE(WaitUntil([&] { return view.CaptionEditor() != nullptr; }));
    view.CaptionEditor()->setText("Strand.jpg");
    view.FinishCaptionEdit(true);
    EXPECT_TRUE(fs::exists(folder / "Strand.jpg"));
    EXPECT_FALSE(fs::exists(folder / "a.jpg"));
    EXPECT_EQ(view.Item(a)->Caption, "Strand.jpg (40x30)");
}

namespace {

// A camera's folder: pictures without a path in the file system.
class TCameraFolder : public TNamespaceFolder {
public:
    using TNamespaceFolder::TNamespaceFolder;
    bool EnumObjects(uint32_t flags, std::vector<TShellEnumItem>& items, const std::atomic<bool>*,
                     size_t) const override {
        if (flags & SHCONTF_NONFOLDERS)
            for (const char* name : {"DSC_0001.JPG", "DSC_0002.JPG", "info.xml"})
                items.push_back({name, false, false});
        return true;
    }

protected:
    uint32_t ElementAttributes(const std::string&) const override { return 0; }
    PNamespaceFolder BindElement(const std::string&, bool) const override { return nullptr; }
    std::string ElementPath(const std::string&) const override { return {}; }
};

class TFakeCamera : public TShellProvider {
public:
    std::string Id() const override { return "fakecam"; }
    std::vector<TShellProviderItem> Items() const override { return {{"cam", "Kamera"}}; }
    PNamespaceFolder BindItem(const std::string&, const TShellIDList& absolute) const override {
        return std::make_shared<TCameraFolder>(absolute);
    }
};

}  // namespace

TEST_F(TFolderListTest, ACameraFolderIsListedWithPlaceholdersNeitherWatchedNorRendered) {
    RegisterShellProvider(std::make_shared<TFakeCamera>());
    TImgStdListView& view = NewList();
    view.UpdateListView({{ComputerElement, ProviderElement("fakecam", "cam")}});
    ASSERT_TRUE(WaitUntil([&] { return view.Count() == 2; }));
    ASSERT_TRUE(Settled());
    UnregisterShellProvider("fakecam");
    EXPECT_TRUE(view.ShellMode());
    EXPECT_EQ(Captions(view), (std::vector<std::string>{"DSC_0001.JPG", "DSC_0002.JPG"}));
    EXPECT_EQ(view.RenderedCount(), 0);
    EXPECT_EQ(view.ItemData(0)->ImageIndex, 0);
    EXPECT_FALSE(view.StartCaptionEdit(0));
}

TEST_F(TFolderListTest, TheTreeSelectionFillsTheListAndItsPicturesFollowTheListsTypes) {
    TUVOSHellTreeView tree;
    tree.resize(250, 400);
    tree.show();
    TImgStdListView& view = NewList();
    tree.SetImgStdListView(&view);
    EXPECT_EQ(view.UVOShellTreeView(), &tree);
    tree.SetPath(folder.string());
    ASSERT_TRUE(WaitUntil([&] { return view.Count() == 2; }));
    ASSERT_TRUE(Settled());

    std::vector<std::string> files;
    tree.ListPictureFiles(folder.string(), files);
    EXPECT_EQ(files.size(), 2u);
    view.SetExtTypes(true);
    files.clear();
    tree.ListPictureFiles(folder.string(), files);
    EXPECT_EQ(files.size(), 3u);

    view.SetUVOShellTreeView(nullptr);
    EXPECT_EQ(tree.ImgStdListView(), nullptr);
}


TEST_F(TFolderListTest, ThumbnailsComeBesideABusyThreadOfTheOrdinaryPriorityOnTheSameCore) {
    const fs::path busyFolder = sandbox->Pictures / "Belebt";
    WriteNoisyPictures(busyFolder, 12, 1600, 1200);
    TOneCore pinned;
    TBusyThread busy;
    TImgStdListView& view = NewList();
    view.UpdateListView(ListOf(busyFolder));
    // A second or two below the ordinary priority; at the lowest priority there is, beside the busy
    // thread, these took three quarters of a minute.
    ASSERT_TRUE(WaitUntil([&] { return view.RenderedCount() == 12; }, 20000));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(view.Item(0)->Caption, "IMG_0000.jpg (1600x1200)");
}

TEST_F(TFolderListTest, SeveralThreadsRenderAndNoneOutlivesTheList) {
    const fs::path many = sandbox->Pictures / "Viele";
    WriteNoisyPictures(many, 16, 800, 600);
    TImgStdListView& view = NewList();
    view.UpdateListView(ListOf(many));
    int most = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            most = std::max(most, TImgStdListView::RenderThreads());
            return view.RenderedCount() >= 6;
        },
        20000));
    cpu_set_t cores;
    sched_getaffinity(0, sizeof cores, &cores);
    if (CPU_COUNT(&cores) > 1) {
        EXPECT_GE(most, 2);
    }
    // Gone while it renders: every thread of it has ended once it is.
    list.reset();
    EXPECT_EQ(TImgStdListView::RenderThreads(), 0);
}

TEST_F(TFolderListTest, EveryPictureIsRenderedOnceAndAPausedPassGoesOnWithWhatWasLeft) {
    TImgStdListView& view = ShowNoisyFolder(24);
    ASSERT_TRUE(WaitUntil([&] { return view.RenderedCount() >= 3; }, 20000));
    // Stopped with pictures in hand: those come again in the next pass, and none is left undone.
    view.PauseThread();
    view.ContinueThread();
    ASSERT_TRUE(WaitUntil([&] { return view.RenderedCount() >= 24; }, 30000));
    ASSERT_TRUE(Settled());
    for (int i = 0; i < view.Count(); ++i)
        EXPECT_EQ(view.ItemData(i)->ImageIndex, 1) << view.ItemData(i)->Name;
    EXPECT_EQ(view.RenderedCount(), 24);
}

TEST_F(TFolderListTest, AfterAScrollTheThumbnailsInViewAreRenderedBeforeAnyOther) {
    TImgStdListView& view = ShowNoisyFolder(48);
    ASSERT_TRUE(WaitUntil([&] { return view.Count() == 48; }, 20000));
    view.PauseThread();
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    std::vector<int> inView;
    const QRect shown = view.viewport()->rect();
    for (int i = 0; i < view.Count(); ++i)
        if (view.ItemData(i)->ImageIndex == 0 &&
            view.ItemRect(view.Item(i)).translated(-view.ScrollOffset()).intersects(shown))
            inView.push_back(i);
    ASSERT_GE(inView.size(), 3u);
    std::vector<int> order;
    view.OnThumbnailMade = [&](TListItem* item) { order.push_back(view.IndexOf(item)); };
    view.ContinueThread();
    ASSERT_TRUE(Settled());
    // The render threads finish in any order, and a slow one may hold a picture in view while the
    // others go on. But a picture further on is begun only once every picture in view is begun, and
    // then at most three of those (one a thread) are still being rendered.
    size_t firstOutside = order.size();
    for (size_t k = 0; k < order.size() && firstOutside == order.size(); ++k)
        if (std::find(inView.begin(), inView.end(), order[k]) == inView.end())
            firstOutside = k;
    EXPECT_GE(firstOutside + 3, inView.size()) << "the first picture outside the view came as number "
                                                << firstOutside + 1;
    for (int i : inView)
        EXPECT_NE(std::find(order.begin(), order.end(), i), order.end()) << i;
}

namespace {

// The program ends (exit, its statics still to go) while a list, never freed, renders a folder.
[[noreturn]] void EndWhileTheListRenders() {
    testsupport::EnterFreshSandbox();
    auto* sandbox = new TShellSandbox();
    const fs::path folder = sandbox->Pictures / "Viele";
    WriteNoisyPictures(folder, 30, 800, 600);
    auto* view = new TImgStdListView();
    view->resize(500, 400);
    view->show();
    view->UpdateListView(ListOf(folder));
    WaitUntil([&] { return view->RenderedCount() >= 2; }, 20000);
    testsupport::LeaveSandbox();
    std::exit(TImgStdListView::RenderThreads() > 0 ? 0 : 3);
}

}  // namespace

TEST(TFolderListDeathTest, AProgramThatEndsWhileTheListRendersEndsCleanly) {
    testsupport::UseFreshDeathTestChildren();
    for (int round = 0; round < 2; ++round)
        EXPECT_EXIT(EndWhileTheListRenders(), ::testing::ExitedWithCode(0), testsupport::NoSanitizerReport())
            << "round " << round;
}
