// The folder thumbnail list, driven offscreen on generated pictures in the
// sandbox: placeholders first, then "name (WxH)"; a folder shown again from the
// cache; the same name elsewhere rendered afresh; the watcher's message after an
// outside rename and delete; a provider folder listed but neither watched nor
// rendered; the two-step caption edit; the picture-file rules.
#include "pictures/foldertree/ImgStdListView.h"
#include "pictures/foldertree/UVOShellTreeView.h"
#include "pictures/PictureFiles.h"
#include "core/PIDLTools.h"

#include "../PictureFixtures.h"
#include "tests/pictures/shelltree/ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QLineEdit>

#include <algorithm>

using namespace shelltest;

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
    bool Settled() {
        return WaitUntil([&] { return !list->WorkerRunning(); }, 5000);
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
    ASSERT_TRUE(WaitUntil([&] { return view.Count() == 1 && view.IndexOfName("neu.jpg") == 0; }, 5000));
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
