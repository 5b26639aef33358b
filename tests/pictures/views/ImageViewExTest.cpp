/*
 * Runs the image view against a real image server, with JPEG files in a sandbox folder. The
 * fixture makes the server and the view, and counts refreshes and finished scans through the
 * view's events. A scan reports through the event loop, so a test starts it, notes the count and
 * pumps events until the count rises. Later tests cover hints, clipboard and trash actions,
 * dragging through the drag manager shared by the process, and two views that share one server.
 */
#include "pictures/views/ImageViewEx.h"

#include "core/FileUtils.h"
#include "core/PIDLTools.h"
#include "core/StringUtils.h"
#include "core/SysUtils.h"
#include "pictures/ImageUtils.h"
#include "pictures/imageserver/ImageServer.h"
#include "pictures/views/XVZoomSlider.h"
#include "platform/messages/Messages.h"
#include "platform/shell/Clipboard.h"
#include "platform/shell/Trash.h"
#include "tests/pictures/ImageServerSupport.h"
#include "tests/pictures/dragdrop/DragTestSupport.h"
#include "tests/pictures/views/ViewTestSupport.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include <chrono>
#include <fstream>
#include <iterator>

namespace {

using namespace imageserver_test;
using viewtest::PaintNow;
using viewtest::PictureCentre;

// Empty parts are kept, so an empty text gives one empty line, not an empty list.
std::vector<std::string> Lines(const QString& text) {
    std::vector<std::string> lines;
    for (const QString& line : text.split('\n'))
        lines.push_back(line.toStdString());
    return lines;
}

std::string Bare(const std::string& path) { return fs::path(path).filename().string(); }

// A folder of the sandbox, made when missing; no trailing delimiter.
std::string SandboxDir(const std::string& relative) {
    const fs::path path = testsupport::SandboxFolder() / relative;
    fs::create_directories(path);
    return path.string();
}

// A JPEG whose EXIF block is cut off in the middle of its first directory.
std::string JpegWithBrokenExif(const std::string& relative) {
    const std::string path = Jpeg(relative, 200, 150);
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Closed before the same path is opened again for writing.
    in.close();
    // "Exif\0\0", a little-endian TIFF header whose first directory lies far
    // beyond the block, and a directory count without its entries.
    const std::string exif = std::string("Exif\0\0II*\0", 10) + std::string("\x00\x00\x00\x7f", 4) +
                             std::string("\x40\x00\x0f\x01\x02", 5);
    // The length field of a JPEG segment counts its own two bytes but not the marker: 19 bytes of
    // data give 21, written high byte first as 0x00 0x15. The data contains zero bytes, which is
    // why the strings above are built with explicit lengths.
    const size_t length = exif.size() + 2;
    std::string segment = "\xff\xe1";
    segment += static_cast<char>(length >> 8);
    segment += static_cast<char>(length & 0xff);
    segment += exif;
    // Offset 2 is right behind the two-byte start marker of the JPEG, so the block becomes its
    // first segment.
    bytes.insert(2, segment);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return path;
}

class ImageViewExTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The clipboard belongs to the whole process; what an earlier test left there would change
        // the paste tests.
        QGuiApplication::clipboard()->clear();
        folder_ = SandboxDir("pics");
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
            Jpeg(std::string("pics/") + name);
    }
    void TearDown() override {
        // The view goes first, while the server it works on still exists. Destroying it also stops
        // a scan of its own that is still running.
        view_.reset();
        server_.reset();
    }

    // Watching is off by default, so a test can change files behind the view's back and be sure
    // that it still shows the old state.
    std::shared_ptr<TImageServer> MakeServer(bool watch = false) {
        TImageServerOptions options;
        options.PreloadWorkers = 2;
        options.WatchFolders = watch;
        server_ = TImageServer::Create(options);
        return server_;
    }

    // A shown view on its own server that counts its events.
    TImageViewEx& View(bool watch = false, QSize size = {640, 480}) {
        // Calling this again within a test replaces both server and view but leaves the counters
        // running, so a caller has to compare with values it noted before.
        MakeServer(watch);
        view_ = std::make_unique<TImageViewEx>(nullptr, server_);
        view_->SetBorderStyle(TImageViewBorder::None);
        view_->resize(size);
        view_->OnRefresh = [this](TImageView*) { ++refreshes_; };
        view_->OnScanFinished = [this](TImageView*) { ++finished_; };
        view_->show();
        // Lets the window be shown before the test goes on.
        QApplication::processEvents();
        return *view_;
    }

    // Usable only when SetFolder really starts a scan: giving the folder already shown starts
    // none, and the wait would run into its time limit. A failed assertion leaves this helper but
    // not the test that called it.
    void ShowFolder(const std::string& folder) {
        const int before = finished_;
        view_->SetFolder(folder);
        ASSERT_TRUE(PumpUntil([&] { return finished_ > before; }));
        EXPECT_FALSE(view_->ScanRunning());
    }

    // Sorted by name, so comparisons with this list say nothing about the order in the grid.
    std::vector<std::string> Shown() const {
        std::vector<std::string> names;
        for (const auto& item : view_->Items())
            names.push_back(Bare(item->FileName()));
        std::sort(names.begin(), names.end());
        return names;
    }

    // Returns null when no item has the name. The view owns the item, so the pointer must not be
    // kept across a reload. With subfolders shown, the first item of that name is taken.
    TImageInfo* ItemNamed(const std::string& name) const {
        for (const auto& item : view_->Items())
            if (Bare(item->FileName()) == name)
                return item.get();
        return nullptr;
    }

    // Items are added in the order given and the selection keeps that order, which the clipboard
    // and drag tests rely on.
    void Select(std::initializer_list<const char*> names) {
        view_->ClearSelection();
        for (const char* name : names) {
            TImageInfo* item = ItemNamed(name);
            ASSERT_NE(item, nullptr) << name;
            view_->Selection().Add(item);
        }
    }

    // The hint of the picture: the mouse comes to it from outside every picture.
    QString HintOf(const std::string& name) {
        view_->SetShowHint(true);
        // Painted first so that the pictures have their places before the mouse goes to one of
        // them.
        PaintNow(*view_);
        QTest::mouseMove(view_.get(), QPoint(view_->width() - 2, view_->height() - 2));
        TImageInfo* item = ItemNamed(name);
        EXPECT_NE(item, nullptr);
        if (!item)
            return {};
        QTest::mouseMove(view_.get(), PictureCentre(*view_, {item->Col, item->Row}));
        return view_->toolTip();
    }

    std::string folder_;
    std::shared_ptr<TImageServer> server_;
    // Declared after the server, so it would be destroyed first even without TearDown.
    std::unique_ptr<TImageViewEx> view_;
    int refreshes_ = 0;
    int finished_ = 0;
};

TEST_F(ImageViewExTest, WithoutAServerTheViewCannotBeMade) {
    try {
        // The constructor itself has to throw; the line after it is reached only when it does not.
        TImageViewEx view(nullptr, nullptr);
        FAIL() << "made without a server";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "ImageView could not assign ImageServer");
    }
}

TEST_F(ImageViewExTest, ShowsTheFolderOnceTheScanHasReported) {
    TImageViewEx& view = View();
    EXPECT_EQ(view.Server(), server_);
    EXPECT_DOUBLE_EQ(view.ZoomFactor, 1.0);
    view.SetFolder(folder_);
    EXPECT_TRUE(view.ScanRunning());
    // The scan has started, but its result arrives through the event loop, which has not run yet.
    EXPECT_EQ(view.Count(), 0);
    ASSERT_TRUE(PumpUntil([&] { return finished_ == 1; }));
    EXPECT_FALSE(view.ScanRunning());
    EXPECT_EQ(Shown(), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
    EXPECT_EQ(view.ImageList()->Count(), 3);
    EXPECT_EQ(refreshes_, 1);
    EXPECT_EQ(server_->ClientWindow(), view.Window());
}

// What starts a scan: each case begins on the shown folder, acts, and says
// whether the server then reads a folder in full, and whether the view was
// reloaded from the server's list at once without any thread.
TEST_F(ImageViewExTest, ScanTriggers) {
    // This needs a file system that tells letter cases apart: "Pics" is a second folder beside
    // "pics", with a single picture in it.
    const std::string upper = SandboxDir("Pics");
    Jpeg("Pics/d.jpg");
    struct Case {
        const char* name;
        std::function<void(TImageViewEx&)> act;
        bool fullScan;
        bool reloadedAtOnce;
    };
    // There are three outcomes: a full scan, a reload from the list the server already has, and
    // nothing. Both flags false means nothing, as for the same folder; no case expects both.
    const Case cases[] = {
        {"same folder", [&](TImageViewEx& v) { v.SetFolder(folder_); }, false, false},
        {"other letter case", [&](TImageViewEx& v) { v.SetFolder(upper); }, true, false},
        {"suspended stores only",
         [&](TImageViewEx& v) {
             v.SetScanSuspended(true);
             v.SetFolder(upper);
             EXPECT_EQ(v.Folder(), upper);
         },
         false, false},
        {"clearing the suspension scans",
         [&](TImageViewEx& v) {
             // The folder is stored while the suspension lasts, and lifting it must start the scan
             // that was held back.
             v.SetScanSuspended(true);
             v.SetFolder(upper);
             v.SetScanSuspended(false);
         },
         true, false},
        {"change folder ignores the suspension",
         [&](TImageViewEx& v) {
             v.SetScanSuspended(true);
             v.ChangeFolder(upper);
         },
         true, false},
        {"recursive", [](TImageViewEx& v) { v.SetRecursive(true); }, true, false},
        {"all picture types", [](TImageViewEx& v) { v.SetAllImageTypes(true); }, true, false},
        {"keywords needed", [](TImageViewEx& v) { v.SetKeywordsNeeded(true); }, false, true},
        {"refresh", [](TImageViewEx& v) { v.StartScan(false); }, false, true},
        {"forced refresh", [](TImageViewEx& v) { v.StartScan(true); }, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        View();
        ShowFolder(folder_);
        // Noted after the folder is shown, because View and ShowFolder add to the counters
        // themselves.
        const int refreshes = refreshes_, finished = finished_;
        c.act(*view_);
        EXPECT_EQ(server_->FullScanRunning(), c.fullScan);
        EXPECT_EQ(view_->ScanRunning(), c.fullScan);
        // Checked without pumping events, so a reload counted here must have happened inside the
        // call.
        EXPECT_EQ(refreshes_, refreshes + (c.reloadedAtOnce ? 1 : 0));
        EXPECT_EQ(finished_, finished + (c.reloadedAtOnce ? 1 : 0));
        if (c.fullScan) {
            ASSERT_TRUE(PumpUntil([&] { return finished_ > finished; }));
            EXPECT_FALSE(view_->ScanRunning());
            EXPECT_EQ(server_->Settings().Directory, view_->Folder());
        } else if (!c.reloadedAtOnce) {
            // Nothing is expected here, so some time has to pass to let a wrongly started scan
            // show itself.
            PumpFor(std::chrono::milliseconds(50));
            EXPECT_EQ(refreshes_, refreshes);
            EXPECT_EQ(server_->Settings().Directory, folder_);
        }
        EXPECT_EQ(view_->Options(), 0);
    }
}

TEST_F(ImageViewExTest, RefreshWhileTheFolderIsReadReadsItAgain) {
    Jpeg("other/z.jpg");
    const std::string other = SandboxDir("other");
    View();
    // Leaves the server holding the list with z.jpg, which must not turn up later as the content
    // of the other folder.
    ShowFolder(other);
    ASSERT_EQ(Shown(), std::vector<std::string>{"z.jpg"});
    view_->SetFolder(folder_);
    ASSERT_TRUE(server_->FullScanRunning());
    // Stops that scan: the server still holds the other folder's list and must not offer it.
    view_->StartScan(false);
    EXPECT_TRUE(server_->FullScanRunning());
    // Noted after StartScan: had the view reloaded at once from the old list, that finish would
    // already be counted and would not satisfy the wait.
    const int finished = finished_;
    ASSERT_TRUE(PumpUntil([&] { return finished_ > finished; }));
    EXPECT_EQ(Shown(), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
}

TEST_F(ImageViewExTest, APictureDeletedFromOutsideLeavesTheViewAfterTheDeltaScan) {
    View(true);
    ShowFolder(folder_);
    const int finished = finished_;
    fs::remove(folder_ + "/b.jpg");
    ASSERT_TRUE(PumpUntil([&] { return view_->Count() == 2; }));
    EXPECT_EQ(Shown(), (std::vector<std::string>{"a.jpg", "c.jpg"}));
    EXPECT_EQ(finished_, finished + 1);
    // One deletion must lead to one finished scan; the longer wait would reveal a second one.
    PumpFor(std::chrono::milliseconds(1200));
    EXPECT_EQ(finished_, finished + 1);
    EXPECT_EQ(server_->ClientWindow(), view_->Window());
}

TEST_F(ImageViewExTest, ADestroyedViewStopsItsScanAndHearsNothing) {
    View();
    view_->SetFolder(folder_);
    ASSERT_TRUE(server_->FullScanRunning());
    view_.reset();
    EXPECT_FALSE(server_->FullScanRunning());
    PumpFor(std::chrono::milliseconds(100));
    // Events that were still under way have been delivered by now, and none of them may reach a
    // handler of the destroyed view.
    EXPECT_EQ(finished_, 0);
    EXPECT_EQ(server_->ClientWindow(), 0u);
}

TEST_F(ImageViewExTest, AViewLetsTheScanOfALaterViewRun) {
    View();
    auto later = std::make_unique<TImageViewEx>(nullptr, server_);
    view_->SetFolder(folder_);
    // The same folder with a trailing delimiter, set by the later view, so that the server works
    // for that one when the first view goes.
    later->SetFolder(folder_ + "/");
    ASSERT_TRUE(server_->FullScanRunning());
    view_.reset();
    EXPECT_TRUE(server_->FullScanRunning());
    int laterFinished = 0;
    // Set after the scan has begun, which is early enough because the report needs the event loop.
    later->OnScanFinished = [&](TImageView*) { ++laterFinished; };
    ASSERT_TRUE(PumpUntil([&] { return laterFinished == 1; }));
    EXPECT_EQ(later->Count(), 3);
}

TEST_F(ImageViewExTest, LoadingTakesACopyOrTheListItself) {
    View();
    {
        // The list dies at the end of this block. The count and the painting after it work only if
        // the view made its own copy.
        auto list = viewtest::MakeList(4);
        view_->LoadImages(list.get());
    }
    EXPECT_EQ(view_->Count(), 4);
    PaintNow(*view_);
    auto own = viewtest::MakeList(2);
    const TAbstractImageList* raw = own.get();
    view_->LoadImages(std::move(own));
    // The same address shows that the view took over the list it was given instead of copying it.
    EXPECT_EQ(view_->ImageList(), raw);
    EXPECT_EQ(refreshes_, 2);
    view_->ClearImages();
    EXPECT_EQ(view_->Count(), 0);
    // Clearing leaves an empty list in place, not a null pointer.
    EXPECT_EQ(view_->ImageList()->Count(), 0);
}

TEST_F(ImageViewExTest, IsImageSelectedNamesTheListsPictures) {
    View();
    ShowFolder(folder_);
    Select({"b.jpg"});
    int selectedIndex = -1;
    // The index counts in the image list, so it is looked up there by name rather than taken from
    // the order of the grid.
    for (int i = 0; i < view_->ImageList()->Count(); ++i)
        if (Bare(view_->ImageList()->Items(i)->FileName) == "b.jpg")
            selectedIndex = i;
    ASSERT_GE(selectedIndex, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(view_->IsImageSelected(i), i == selectedIndex) << i;
    // Indexes outside the list, on either side, give false and no error.
    EXPECT_FALSE(view_->IsImageSelected(-1));
    EXPECT_FALSE(view_->IsImageSelected(3));
}

TEST_F(ImageViewExTest, TheHintOfAPictureWithoutExtendedHintsHasTwoLines) {
    fixtures::WriteCameraJpeg(folder_ + "/camera.jpg");
    // The keywords go in as Urlaub, Meer and are expected in the extended hint as Meer, Urlaub, so
    // the hint does not follow the order of adding.
    TImageUtils::WriteKeywords(folder_ + "/camera.jpg", [] {
        TStringList keywords;
        keywords.Add("Urlaub");
        keywords.Add("Meer");
        return keywords;
    }());
    View();
    ShowFolder(folder_);
    EXPECT_EQ(Lines(HintOf("camera.jpg")),
              (std::vector<std::string>{"Dateiname: camera.jpg", "Abmessungen: 4000 x 3000"}));
    // The item keeps its hint with CR LF between the lines, while the tool tip read above splits
    // cleanly at LF alone.
    EXPECT_EQ(ItemNamed("camera.jpg")->Hint, "Dateiname: camera.jpg\r\nAbmessungen: 4000 x 3000");

    // Takes effect at the next hint; the folder is not read again.
    view_->SetShowExtendedHint(true);
    const std::string size = "Größe: " + FormatByteSize(GetFileSize64(folder_ + "/camera.jpg"));
    EXPECT_EQ(Lines(HintOf("camera.jpg")),
              (std::vector<std::string>{"Dateiname: camera.jpg", "Abmessungen: 4000 x 3000", size,
                                        "Hersteller: Albaro Optics", "Kameramodell: Test Camera 1",
                                        "Aufgenommen am: 2007:08:01 10:00:00", "Stichworte: Meer, Urlaub"}));
}

TEST_F(ImageViewExTest, ABrokenExifBlockCostsOnlyItsLines) {
    const std::string file = JpegWithBrokenExif("pics/broken.jpg");
    View();
    ShowFolder(folder_);
    ASSERT_NE(ItemNamed("broken.jpg"), nullptr);
    view_->SetShowExtendedHint(true);
    // Name, dimensions and size are still there. The lines that come from the EXIF block, such as
    // maker and model, are missing without an error.
    EXPECT_EQ(Lines(HintOf("broken.jpg")),
              (std::vector<std::string>{"Dateiname: broken.jpg", "Abmessungen: 200 x 150",
                                        "Größe: " + FormatByteSize(GetFileSize64(file))}));
}

TEST_F(ImageViewExTest, ACutOffPictureIsMarkedAndItsHintSaysSo) {
    // The pattern gives the file enough picture data for half its bytes to lose a real part of the
    // picture. Red stays at 40 throughout, so the picture itself cannot be mistaken for the red
    // mark.
    QImage detail(600, 400, QImage::Format_RGB888);
    for (int y = 0; y < detail.height(); ++y)
        for (int x = 0; x < detail.width(); ++x)
            detail.setPixelColor(x, y, QColor(40, (x * 3) % 256, 90 + (y * 5) % 160));
    const std::string whole = fixtures::WriteJpeg(folder_ + "/whole.jpg", detail);
    const std::string bytes = testsupport::ReadFile(whole);
    testsupport::WriteFile(folder_ + "/cut.jpg", bytes.substr(0, bytes.size() / 2));
    View();
    ShowFolder(folder_);
    ASSERT_NE(ItemNamed("cut.jpg"), nullptr);
    const std::vector<std::string> hint = Lines(HintOf("cut.jpg"));
    ASSERT_EQ(hint.size(), 3u);
    EXPECT_EQ(hint[2], "Die Bilddatei ist beschädigt oder unvollständig: ein Abzug zeigt nur ihren lesbaren Teil.");
    EXPECT_EQ(Lines(HintOf("whole.jpg")).size(), 2u);
    EXPECT_TRUE(TImageView::IsDamagedItem(ItemNamed("cut.jpg")));
    EXPECT_FALSE(TImageView::IsDamagedItem(ItemNamed("whole.jpg")));
    // The mark: the red sign in the picture's top left corner, on the cut picture only.
    ASSERT_TRUE(PumpUntil([&] {
        // Pictures are loaded in the background and arrive between paints, so the wait paints
        // again until both bitmaps are there.
        PaintNow(*view_);
        return ItemNamed("cut.jpg")->BitmapArrived && ItemNamed("whole.jpg")->BitmapArrived;
    }));
    PaintNow(*view_);
    const QImage shown = view_->grab().toImage();
    // Counts the strongly red pixels in a square of 12 by 12 near the picture's top left corner,
    // starting 3 pixels in to stay off its border.
    auto redAtCorner = [&](const TImageInfo* item) {
        int red = 0;
        for (int y = item->DrawY + 3; y < item->DrawY + 15; ++y)
            for (int x = item->DrawX + 3; x < item->DrawX + 15; ++x) {
                const QColor c = shown.pixelColor(x, y);
                red += c.red() > 200 && c.green() < 120 && c.blue() < 100;
            }
        return red;
    };
    EXPECT_GT(redAtCorner(ItemNamed("cut.jpg")), 10);
    EXPECT_EQ(redAtCorner(ItemNamed("whole.jpg")), 0);
}

TEST_F(ImageViewExTest, CopyPutsTheSelectedPicturesOfASubfolderOnTheClipboard) {
    Jpeg("pics/sub/d.jpg");
    Jpeg("pics/sub/e.jpg");
    View();
    view_->SetRecursive(true);
    ShowFolder(folder_);
    ASSERT_EQ(view_->Count(), 5);
    Select({"e.jpg", "d.jpg"});
    EXPECT_EQ(view_->ShellAction(ImageViewShell::Copy), 0);
    auto files = platform::shell::ReadClipboardFiles();
    // The files appear in the order of selection, e before d, with the path of their subfolder.
    EXPECT_EQ(files.Paths, (std::vector<std::string>{folder_ + "/sub/e.jpg", folder_ + "/sub/d.jpg"}));
    EXPECT_FALSE(files.Cut);

    Select({"a.jpg"});
    auto actions = CreateImageViewActions(view_.get(), view_.get());
    actions.Cut->trigger();
    EXPECT_EQ(actions.Cut->LastResult(), 0);
    files = platform::shell::ReadClipboardFiles();
    EXPECT_EQ(files.Paths, std::vector<std::string>{folder_ + "/a.jpg"});
    EXPECT_TRUE(files.Cut);
    // Cutting only marks the files on the clipboard; moving them is left to the paste.
    EXPECT_TRUE(fs::exists(folder_ + "/a.jpg"));
}

TEST_F(ImageViewExTest, PasteIsEnabledOnlyWithLocalFilesOnTheClipboard) {
    const std::string outside = Jpeg("elsewhere/new.jpg");
    View();
    ShowFolder(folder_);
    auto actions = CreateImageViewActions(view_.get(), view_.get());
    QClipboard* clipboard = QGuiApplication::clipboard();
    auto put = [&](const QList<QUrl>& urls, const QString& text = {}) {
        auto* mime = new QMimeData;
        if (!urls.isEmpty())
            mime->setUrls(urls);
        if (!text.isEmpty())
            mime->setText(text);
        // The clipboard takes ownership of the data object, so it is not deleted here. The events
        // are processed so that the action can learn of the change before its state is read.
        clipboard->setMimeData(mime);
        QApplication::processEvents();
    };
    struct Case {
        const char* name;
        QList<QUrl> urls;
        QString text;
        bool enabled;
    };
    // A plain text that happens to be the path of an existing file is still just text. A file URL
    // must name no other host, and the file must exist.
    const Case cases[] = {
        {"text", {}, QString::fromStdString(outside), false},
        {"a file of another host", {QUrl("file://server/share/new.jpg")}, {}, false},
        {"a web address", {QUrl("https://example.com/new.jpg")}, {}, false},
        {"a missing file", {QUrl::fromLocalFile(QString::fromStdString(folder_ + "/none.jpg"))}, {}, false},
        {"a local file", {QUrl::fromLocalFile(QString::fromStdString(outside))}, {}, true},
    };
    for (const Case& c : cases) {
        put(c.urls, c.text);
        EXPECT_EQ(actions.Paste->isEnabled(), c.enabled) << c.name;
        EXPECT_EQ(view_->CanExecute(ImageViewShell::Paste), c.enabled) << c.name;
    }
    // Works on what the last case put on the clipboard, so the local file has to stay at the end
    // of the table.
    actions.Paste->trigger();
    EXPECT_EQ(actions.Paste->LastResult(), 0);
    EXPECT_TRUE(fs::exists(folder_ + "/new.jpg"));
    // The source is still there: files put on the clipboard without a cut mark are copied.
    EXPECT_TRUE(fs::exists(outside));

    // No view: nothing to paste into.
    actions.Paste->SetImageView(nullptr);
    EXPECT_FALSE(actions.Paste->isEnabled());
}

TEST_F(ImageViewExTest, ActionsFollowTheSelectionAndTheView) {
    View();
    // The actions are made with this owner instead of the view, so they can still be asked for
    // their state after the view is gone.
    QObject owner;  // outlives the view
    auto actions = CreateImageViewActions(view_.get(), &owner);

    const std::vector<std::pair<TImageViewAction*, std::string>> captions = {
        {actions.Copy, "Kopieren"},  {actions.Cut, "Ausschneiden"},        {actions.Delete, "Entfernen"},
        {actions.Paste, "Einfügen"}, {actions.SelectAll, "Alle auswählen"}, {actions.Refresh, "Aktualisieren"}};
    for (const auto& [action, caption] : captions)
        EXPECT_EQ(action->text().toStdString(), caption);
    EXPECT_EQ(actions.Copy->shortcut(), QKeySequence("Ctrl+C"));
    EXPECT_EQ(actions.Cut->shortcut(), QKeySequence("Ctrl+X"));
    EXPECT_EQ(actions.Paste->shortcut(), QKeySequence("Ctrl+V"));
    EXPECT_EQ(actions.Delete->shortcut(), QKeySequence("Del"));
    EXPECT_EQ(actions.SelectAll->shortcut(), QKeySequence("Ctrl+A"));
    EXPECT_EQ(actions.Refresh->shortcut(), QKeySequence("F5"));
    EXPECT_TRUE(actions.Copy->HandlesTarget(view_.get()));
    QWidget plain;
    EXPECT_FALSE(actions.Copy->HandlesTarget(&plain));

    // The order is Copy, Cut, Delete, SelectAll, Refresh, and the expected lists below follow it.
    // Paste is left out, since it depends on the clipboard and not on the selection.
    auto enabled = [&] {
        return std::vector<bool>{actions.Copy->isEnabled(), actions.Cut->isEnabled(), actions.Delete->isEnabled(),
                                 actions.SelectAll->isEnabled(), actions.Refresh->isEnabled()};
    };
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false, false, true}));  // empty view
    ShowFolder(folder_);
    // SelectAll needs pictures in the view, the first three need a selection, and Refresh is
    // enabled even in an empty view.
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false, true, true}));
    Select({"a.jpg"});
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true, true, true}));
    view_->ClearSelection();
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false, true, true}));

    // Ctrl+A on the focused view selects every picture.
    view_->activateWindow();
    // The key press must find the view focused for the shortcut to reach its action.
    view_->setFocus();
    QApplication::processEvents();
    QTest::keyClick(view_.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(view_->Selection().Count(), 3);
    EXPECT_TRUE(actions.Copy->isEnabled());

    view_.reset();
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false, false, false}));
    actions.Copy->trigger();  // nothing to run on
    // A disabled action ignores the trigger. Copy has not run in this test, so 0 is the value it
    // started with.
    EXPECT_EQ(actions.Copy->LastResult(), 0);
}

TEST_F(ImageViewExTest, DeleteMovesTheSelectedPicturesToTheTrash) {
    View();
    ShowFolder(folder_);
    Select({"c.jpg"});
    EXPECT_EQ(view_->ShellAction(ImageViewShell::Delete), 0);
    EXPECT_FALSE(fs::exists(folder_ + "/c.jpg"));
    // The trash keeps the files themselves in its "files" folder, here under the old name.
    EXPECT_TRUE(fs::exists(fs::path(platform::shell::HomeTrashFolder()) / "files" / "c.jpg"));
    EXPECT_TRUE(fs::exists(folder_ + "/a.jpg"));
}

TEST_F(ImageViewExTest, AFailedVerbIsReportedAsFailed) {
    View();
    ShowFolder(folder_);
    Select({"a.jpg"});
    const std::string locked = folder_ + "/a.jpg";
    // The file goes before the verb can take it: nothing runs, nothing counts as done.
    fs::remove(locked);
    // The view still lists the file because this server does not watch the folder, so the failure
    // has to come from the action. The result is 0 for success and 1 for failure.
    EXPECT_EQ(view_->ShellAction(ImageViewShell::Delete), 1);
    EXPECT_EQ(view_->ShellAction(ImageViewShell::Paste), 1);  // an empty clipboard
    EXPECT_EQ(view_->ShellAction(4), 1);                       // no such kind
    EXPECT_FALSE(view_->CanExecute(4));
}

TEST_F(ImageViewExTest, SelectAllKindSelectsEveryPicture) {
    View();
    ShowFolder(folder_);
    EXPECT_TRUE(view_->CanExecute(ImageViewShell::SelectAll));
    // Copy needs a selection, SelectAll just needs pictures. After SelectAll has run, Delete is
    // possible as well.
    EXPECT_FALSE(view_->CanExecute(ImageViewShell::Copy));
    EXPECT_EQ(view_->ShellAction(ImageViewShell::SelectAll), 0);
    EXPECT_EQ(view_->Selection().Count(), 3);
    EXPECT_TRUE(view_->CanExecute(ImageViewShell::Delete));
}

TEST_F(ImageViewExTest, TheRightClickShowsThePopupMenu) {
    View();
    ShowFolder(folder_);
    QMenu menu;
    auto actions = CreateImageViewActions(view_.get(), &menu);
    for (TImageViewAction* action : actions.All())
        menu.addAction(action);
    view_->SetPopupMenu(&menu);
    // The event carries the position both in the view and on the screen, and is sent straight to
    // the view without a mouse press.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20), view_->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(view_.get(), &event);
    EXPECT_TRUE(menu.isVisible());
    EXPECT_EQ(menu.actions().size(), 6);
    menu.hide();
}

TEST_F(ImageViewExTest, TheZoomSliderKeepsItsScaleInTheView) {
    View();
    TXVZoomSlider slider;
    slider.SetImageViewer(view_.get());
    // Attaching the slider already sets the zoom: it was 1.0 for the new view and is 0.8276 now.
    // The tolerance of 5e-5 compares four decimals.
    EXPECT_NEAR(view_->ZoomFactor, 0.8276, 5e-5);
    slider.SetPositionNotify(0, true);
    EXPECT_NEAR(view_->ZoomFactor, 1.6667, 5e-5);
    EXPECT_NEAR(view_->Scale(), 1.6667, 5e-5);
}

// ---- dragging ------------------------------------------------------------------

// A window of its own beside the view (400 x 300 at the screen's corner), with
// a pane that takes drops.
struct TDropWindow {
    explicit TDropWindow(bool accepts = true) : target("pane", accepts) {
        // The view in the drag tests ends at x = 400, so a window that starts at 500 cannot
        // overlap it and a position belongs to one of them alone.
        window.setGeometry(500, 0, 200, 200);
        pane = new QWidget(&window);
        pane->setGeometry(0, 0, 200, 200);
        window.show();
        QApplication::processEvents();
        GetDragManager().RegisterTarget(pane, &target);
    }
    // Taken out of the manager here, because the pane is a child of the window and is destroyed
    // with it right after this body.
    ~TDropWindow() { GetDragManager().UnregisterTarget(pane); }
    QPoint Centre() const { return pane->mapToGlobal(QPoint(100, 100)); }
    QWidget window;
    QWidget* pane;
    dragtest::TRecordingTarget target;
};

TEST_F(ImageViewExTest, DraggingPicturesCarriesTheSelectedFilesToTheTarget) {
    View(false, {400, 300});
    view_->move(0, 0);
    view_->SetDragMode(TViewDragMode::Automatic);
    ShowFolder(folder_);
    PaintNow(*view_);
    int starts = 0, ends = 0;
    view_->OnStartDrag = [&](TImageView*) {
        ++starts;
        // With false returned from the handler the drag goes on, as the checks below show.
        return false;
    };
    view_->OnEndDrag = [&](TImageView*) { ++ends; };
    TDropWindow drop;
    TDragManager& manager = GetDragManager();

    // Two selected pictures: a press on one of them drags both, in selection order.
    Select({"c.jpg", "a.jpg"});
    TImageInfo* a = ItemNamed("a.jpg");
    const QPoint press = PictureCentre(*view_, {a->Col, a->Row});
    QTest::mousePress(view_.get(), Qt::LeftButton, Qt::NoModifier, press);
    // A small move must not start a drag, or a click with an unsteady hand would carry the
    // pictures away. The next move, 30 pixels from the press, does start it.
    dragtest::MoveHeld(view_.get(), view_->mapToGlobal(press + QPoint(2, 1)));
    EXPECT_FALSE(manager.Dragging()) << "not past the threshold yet";
    dragtest::MoveHeld(view_.get(), view_->mapToGlobal(press + QPoint(30, 0)));
    ASSERT_TRUE(manager.Dragging());
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(view_->Dragging());
    EXPECT_EQ(manager.DragSource(), static_cast<IDragSource*>(view_.get()));
    auto* object = dynamic_cast<TPhotoFileDragObject*>(manager.DragObject());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->Control(), view_.get());
    ASSERT_EQ(object->FileCount(), 2);
    EXPECT_EQ(object->FileNames, (std::vector<std::string>{folder_ + "/c.jpg", folder_ + "/a.jpg"}));
    for (int i = 0; i < 2; ++i) {
        // The files are dragged as they stand: source and file name agree, nothing is a temporary
        // copy, and no unedited original is named.
        const TPhotoFileData* data = object->Files.Items(i);
        EXPECT_EQ(data->SourceFileName, data->FileName);
        EXPECT_EQ(data->Flag, 0);
        EXPECT_FALSE(data->IsTemp);
        EXPECT_TRUE(data->UneditedFileName.empty());
    }
    EXPECT_FALSE(object->IsShellDrag);
    EXPECT_FALSE(object->IsFolder);
    // Over the view itself nothing takes it: the no-drop cursor.
    EXPECT_EQ(GetDragCursorShown(), crDragNoDrop);

    dragtest::MoveHeld(view_.get(), drop.Centre());
    EXPECT_EQ(GetDragCursorShown(), crDrag);
    // The same spot with Ctrl held changes the cursor from the plain drag to the copy form.
    dragtest::MoveHeld(view_.get(), drop.Centre(), Qt::ControlModifier);
    EXPECT_EQ(GetDragCursorShown(), crDragCopy);
    dragtest::Release(view_.get(), drop.Centre());
    EXPECT_FALSE(manager.Dragging());
    EXPECT_EQ(drop.target.DroppedFiles, (std::vector<std::string>{folder_ + "/c.jpg", folder_ + "/a.jpg"}));
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(view_->Dragging());
    EXPECT_EQ(view_->LastDropTarget(), static_cast<IDragTarget*>(&drop.target));
    // The drop position is given relative to the target's pane, not to the screen or the view.
    EXPECT_EQ(view_->LastDropPos(), QPoint(100, 100));
    // The pictures stay where they are: the target decides what a drop does.
    EXPECT_TRUE(fs::exists(folder_ + "/a.jpg"));
}

TEST_F(ImageViewExTest, ADragCancelledByEscapeEndsWithoutATarget) {
    View(false, {400, 300});
    view_->move(0, 0);
    view_->SetDragMode(TViewDragMode::Automatic);
    ShowFolder(folder_);
    PaintNow(*view_);
    int ends = 0;
    view_->OnEndDrag = [&](TImageView*) { ++ends; };
    TDropWindow drop;
    // An unselected picture pressed becomes the only one dragged.
    Select({"a.jpg"});
    TImageInfo* b = ItemNamed("b.jpg");
    const QPoint press = PictureCentre(*view_, {b->Col, b->Row});
    QTest::mousePress(view_.get(), Qt::LeftButton, Qt::NoModifier, press);
    dragtest::MoveHeld(view_.get(), view_->mapToGlobal(press + QPoint(0, 30)));
    auto* object = dynamic_cast<TPhotoFileDragObject*>(GetDragManager().DragObject());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->FileNames, std::vector<std::string>{folder_ + "/b.jpg"});
    dragtest::MoveHeld(view_.get(), drop.Centre());
    // The key goes to the view that started the drag, although the mouse is over the other window
    // by then.
    dragtest::Key(view_.get(), QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(GetDragManager().Dragging());
    // OnEndDrag comes for a cancelled drag too; the missing drop target tells it from a completed
    // one.
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(view_->LastDropTarget(), nullptr);
    EXPECT_TRUE(drop.target.DroppedFiles.empty());
}

TEST_F(ImageViewExTest, WithoutASelectionTheDragObjectIsEmpty) {
    View();
    ShowFolder(folder_);
    view_->ClearSelection();
    // An empty selection still gives an object, not null, and it knows the view it came from.
    const auto object = view_->CreateDragObject();
    EXPECT_EQ(object->FileCount(), 0);
    EXPECT_EQ(object->Files.Count(), 0);
    EXPECT_EQ(object->Control(), view_.get());
}

TEST_F(ImageViewExTest, TheViewTakesTheDropsItsDragOverAccepts) {
    View(false, {400, 300});
    view_->move(0, 0);
    ShowFolder(folder_);
    TDragManager& manager = GetDragManager();
    const QPoint over = view_->mapToGlobal(QPoint(50, 50));
    // Runs a whole drag from a foreign source: begin over the view, note the cursor, then drop.
    // The cursor has to be read before DragDone ends the drag, and EndTarget tells who took the
    // drop.
    auto drag = [&] {
        auto object = std::make_unique<TPhotoFileDragObject>();
        object->AddFile("/elsewhere/x.jpg", "/elsewhere/x.jpg");
        dragtest::TRecordingSource source;
        EXPECT_TRUE(manager.BeginDrag(&source, std::move(object), over));
        const TCursor shown = GetDragCursorShown();
        manager.DragDone(true);
        return std::make_pair(shown, source.EndTarget);
    };

    // No handler: refused, the no-drop cursor.
    auto [cursor, target] = drag();
    EXPECT_EQ(cursor, crDragNoDrop);
    EXPECT_EQ(target, nullptr);

    std::vector<std::string> states, dropped;
    view_->OnDragOver = [&](TImageViewEx* sender, TDragObject* source, QPoint pos, TDragState state, bool& accept) {
        EXPECT_EQ(sender, view_.get());
        EXPECT_EQ(pos, QPoint(50, 50));
        states.push_back(state == dsDragEnter ? "enter" : state == dsDragMove ? "move" : "leave");
        // The view leaves the decision to this handler; it accepts what carries files.
        accept = dynamic_cast<TPhotoFileDragObject*>(source) != nullptr;
    };
    view_->OnDragDrop = [&](TImageViewEx*, TDragObject* source, QPoint) {
        dropped = dynamic_cast<TPhotoFileDragObject*>(source)->FileNames;
    };
    std::tie(cursor, target) = drag();
    EXPECT_EQ(cursor, crDrag);
    EXPECT_EQ(target, static_cast<IDragTarget*>(view_.get()));
    // No mouse move was sent between begin and drop, yet the handler sees enter, move and leave,
    // and the drop still reaches OnDragDrop.
    EXPECT_EQ(states, (std::vector<std::string>{"enter", "move", "leave"}));
    EXPECT_EQ(dropped, std::vector<std::string>{"/elsewhere/x.jpg"});
}

TEST_F(ImageViewExTest, AViewDestroyedDuringItsDragEndsItQuietly) {
    View(false, {400, 300});
    view_->move(0, 0);
    ShowFolder(folder_);
    Select({"a.jpg"});
    TDropWindow drop;
    TDragManager& manager = GetDragManager();
    // The drag is begun directly at the manager, over the drop window, so the target has been
    // entered when the view is destroyed.
    ASSERT_TRUE(manager.BeginDrag(view_.get(), view_->CreateDragObject(), drop.Centre()));
    int ends = 0;
    view_->OnEndDrag = [&](TImageView*) { ++ends; };
    view_.reset();
    EXPECT_FALSE(manager.Dragging());
    // No OnEndDrag for a view that is being destroyed. The target is told that the drag left it
    // and receives no files.
    EXPECT_EQ(ends, 0);
    EXPECT_TRUE(drop.target.DroppedFiles.empty());
    EXPECT_EQ(drop.target.Calls.back(), "leave");
}

}  // namespace

// Two views on one server, as the organising and the prints screen are: when
// the other one points the server at its own folder, this one keeps its
// folder's list, filters it, and changes its pictures' keywords there; shown
// again it takes the server back without reloading an unchanged folder.
TEST_F(ImageViewExTest, AnotherViewUsingTheServerTakesNothingFromThisOne) {
    TImageViewEx& view = View();
    ShowFolder(folder_);
    const std::string other = SandboxDir("other");
    Jpeg("other/x.jpg");
    // A local view on the same server; it is destroyed at the end of the test, before TearDown
    // lets go of the server.
    TImageViewEx prints(nullptr, server_);
    prints.resize(320, 240);
    prints.show();
    prints.SetFolder(other);
    ASSERT_TRUE(PumpUntil([&] { return !prints.ScanRunning(); }));
    ASSERT_EQ(prints.Count(), 1);
    // The server now holds the list of the other folder. What follows must therefore work from the
    // list this view kept for itself.
    EXPECT_FALSE(view.ServerHoldsFolder());

    ASSERT_NE(view.FolderImages(), nullptr);
    EXPECT_EQ(view.FolderImages()->Count(), 3);
    // Despite its name the call filters this view's own folder list here: the server has x.jpg,
    // but a.jpg and c.jpg are shown.
    view.LoadFromServer([](const TAbstractImage& image, bool& accept) { accept = Bare(image.FileName) != "b.jpg"; });
    EXPECT_EQ(Shown(), (std::vector<std::string>{"a.jpg", "c.jpg"}));
    // The shown items share their keyword lists with the folder's list.
    auto* shown = dynamic_cast<TISImage*>(ItemNamed("a.jpg")->Image);
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(shown->Keywords);
    shown->Keywords->AddKeyword("Urlaub");
    bool shared = false;
    for (int32_t i = 0; i < view.FolderImages()->Count(); ++i)
        if (auto* picture = dynamic_cast<TISImage*>(view.FolderImages()->Items(i)))
            shared = shared || picture->Keywords == shown->Keywords;
    EXPECT_TRUE(shared);

    // A change of the other folder is not this view's.
    const int finished = finished_;
    // Sent by hand to play the server's notice of a change. While the server holds another folder,
    // the view must neither reload nor report a finished scan.
    platform::messages::SendMessage(view.Window(), WM_ImageListChanged);
    EXPECT_EQ(finished_, finished);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"a.jpg", "c.jpg"}));

    // Shown again: the server scans this folder; the grid keeps what it showed.
    const int refreshes = refreshes_;
    view.hide();
    view.show();
    EXPECT_EQ(server_->Settings().Directory, folder_);
    ASSERT_TRUE(PumpUntil([&] { return finished_ > finished; }));
    // The scan is reported as finished without a refresh, so the filter survives and b.jpg stays
    // hidden.
    EXPECT_TRUE(view.ServerHoldsFolder());
    EXPECT_EQ(refreshes_, refreshes);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"a.jpg", "c.jpg"}));
}

// The grid shows a folder by name, as the server lists it, whatever the
// files' dates; a picture whose file gets a new date keeps its place.
TEST_F(ImageViewExTest, PicturesComeInNameOrderAndKeepTheirPlaceWhenAFileChanges) {
    const std::string folder = SandboxDir("order");
    const std::vector<std::string> names = {"01.jpg", "02.jpg", "03.jpg", "10.jpg"};
    int age = 0;
    // Written in mixed order with ages of one to four days, 10.jpg the newest and 01.jpg the
    // oldest. Neither the order of writing nor the dates, read from either end, give the order of
    // the names.
    for (const char* name : {"10.jpg", "02.jpg", "03.jpg", "01.jpg"}) {
        const std::string file = Jpeg(std::string("order/") + name);
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(24 * ++age));
    }
    TImageViewEx& view = View(true);
    ShowFolder(folder);
    // Reads the items as the view holds them; Shown() would sort them and hide a wrong order.
    auto order = [&] {
        std::vector<std::string> shown;
        for (const auto& item : view.Items())
            shown.push_back(Bare(item->FileName()));
        return shown;
    };
    EXPECT_EQ(order(), names);
    const int finished = finished_;
    // Now 02.jpg is the newest file, so an order by date would move it, while the order by name
    // leaves it second.
    fs::last_write_time(folder + "/02.jpg", fs::file_time_type::clock::now());
    ASSERT_TRUE(PumpUntil([&] { return finished_ > finished; }));
    EXPECT_EQ(order(), names);
}
