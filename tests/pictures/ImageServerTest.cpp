// The image server: full scans, which cache answers a request, the placeholder,
// delta scans after folder changes, cancelled and failed scans, the client
// window, keywords across scans.
#include "pictures/imageserver/ImageServer.h"
#include "core/DebugUtils.h"
#include "core/MemoryCheck.h"
#include "core/UVOErrors.h"
#include "pictures/imageserver/FolderScan.h"
#include "pictures/imageserver/Keywords.h"
#include "pictures/imageserver/ProgressHook.h"
#include "platform/exif/Exif.h"
#include "tests/pictures/ImageServerSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <set>
#include <sys/stat.h>

using namespace imageserver_test;
namespace msg = platform::messages;

namespace {

// Patches the frame header of a JPEG to claim another size.
void ClaimSize(const std::string& file, int width, int height) {
    std::string data = testsupport::ReadFile(file);
    for (size_t i = 2; i + 9 < data.size(); ++i) {
        const auto marker = static_cast<uint8_t>(data[i + 1]);
        if (static_cast<uint8_t>(data[i]) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
            data[i + 5] = static_cast<char>(height >> 8);
            data[i + 6] = static_cast<char>(height & 0xFF);
            data[i + 7] = static_cast<char>(width >> 8);
            data[i + 8] = static_cast<char>(width & 0xFF);
            testsupport::WriteFile(file, data);
            return;
        }
    }
    FAIL() << "no frame header in " << file;
}

void Later(const std::string& file, int seconds) {
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(seconds));
}

// Records the report lines of every thread. The server's own threads take their
// time over their last line, as on a busy machine: the scans 300 ms, the first
// folder watcher to end a whole second (longer than a stop waits for the others).
class TThreadReports {
public:
    TThreadReports() : saved_(GetDebugSwitches()) {
        TDebugSwitches switches = saved_;
        switches.EnableReportMsg = true;
        switches.EnableReportLog = false;
        SetDebugSwitches(switches);
        SetDebugOutputSink([this](const std::string& line) {
            if (line.find(" TImageServer.") != std::string::npos && EndsWith(line, " DoTerminate stop")) {
                const bool watcher = line.find(" TImageServer.StartWatcher ") != std::string::npos;
                if (!watcher)
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                else if (!firstWatcherEnded_.exchange(true))
                    std::this_thread::sleep_for(std::chrono::seconds(1));
            }
            std::lock_guard guard(lock_);
            lines_.push_back(line);
        });
    }
    ~TThreadReports() {
        SetDebugOutputSink(nullptr);
        SetDebugSwitches(saved_);
    }
    // The threads ("name (id)") that reported their start but not the end of their end handling.
    std::set<std::string> Running() const {
        std::set<std::string> running;
        std::lock_guard guard(lock_);
        for (const std::string& line : lines_) {
            const size_t at = line.find(kReporting);
            if (at == std::string::npos)
                continue;
            const std::string id = line.substr(line.find("Thread ID: ") + 11, at - line.find("Thread ID: ") - 11);
            const std::string what = line.substr(at + kReporting.size());
            if (EndsWith(what, " Thread start"))
                running.insert(what.substr(0, what.size() - 13) + " (" + id + ")");
            else if (EndsWith(what, " DoTerminate stop"))
                running.erase(what.substr(0, what.size() - 17) + " (" + id + ")");
        }
        return running;
    }

private:
    static constexpr std::string_view kReporting = " is reporting: ";
    static bool EndsWith(const std::string& text, std::string_view end) {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    }
    TDebugSwitches saved_;
    std::atomic<bool> firstWatcherEnded_{false};
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

class ImageServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        placeholder_ = Jpeg("placeholder/EmptyPhoto.jpg", 64, 48, 0x00C0C0C0);
        SetPicturesNotify([this](uint8_t code, const std::string&, float fraction, TPicturesCancel cancel) {
            std::lock_guard guard(noticeLock_);
            notices_.emplace_back(code, fraction);
            if (cancel)
                lastCancel_ = cancel;
        });
        client_ = msg::RegisterWindow([this](uint32_t message, uintptr_t wParam, intptr_t lParam) -> intptr_t {
            if (message == WM_ImageListChanged) {
                ++listChanged_;
                EXPECT_EQ(wParam, 0u);
                EXPECT_EQ(lParam, 0);
            }
            return 0;
        });
    }
    void TearDown() override {
        imaging_.ReleaseInfos();  // a test that failed while it held the scan lets it end
        server_.reset();
        msg::UnregisterWindow(client_);
        SetPicturesNotify(nullptr);
    }

    // Without a folder watcher unless asked: the tests say when the folder changed.
    TImageServer& Server(TImageServerOptions options = {}, bool watch = false) {
        options.Imaging = &imaging_;
        options.WatchFolders = watch;
        if (options.PlaceholderFile.empty())
            options.PlaceholderFile = placeholder_;
        if (options.PreloadWorkers == 0)
            options.PreloadWorkers = 2;
        server_ = TImageServer::Create(options);
        server_->SetClientWindow(client_);
        return *server_;
    }

    TScanSettings Settings(const std::string& folder, bool recursive = false, bool allTypes = false) {
        TScanSettings settings;
        settings.Directory = folder;
        settings.Recursive = recursive;
        settings.AllTypes = allTypes;
        settings.OnScanDone = [this](TImageServer&) { ++scansDone_; };
        return settings;
    }

    // Starts a scan and runs the main loop until its OnScanDone has come.
    void ScanAndWait(const TScanSettings& settings, bool force = false) {
        const int before = scansDone_;
        server_->StartDirectoryScan(settings, force);
        ASSERT_TRUE(PumpUntil([&] { return scansDone_ > before; }));
    }

    // What a folder watcher would post; runs until the delta scan is over.
    void ChangeAndWait() {
        const int32_t before = server_->DeltaScansDone();
        msg::PostMessage(server_->Window(), WM_FolderChanged);
        ASSERT_TRUE(PumpUntil([&] { return server_->DeltaScansDone() > before && !server_->DeltaScanRunning(); }));
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& image : server_->Images())
            names.push_back(fs::path(image->FileName).filename().string());
        return names;
    }

    TISImage* Find(const std::string& name) const {
        for (int32_t i = 0; i < server_->Images().Count(); ++i)
            if (fs::path(server_->Images()[i]->FileName).filename() == name)
                return server_->Images()[i];
        return nullptr;
    }

    int Notices(uint8_t code) {
        std::lock_guard guard(noticeLock_);
        int n = 0;
        for (const auto& [c, f] : notices_)
            n += c == code;
        return n;
    }

    TCountingImaging imaging_;
    std::shared_ptr<TImageServer> server_;
    std::string placeholder_;
    platform::WindowHandle client_ = 0;
    int scansDone_ = 0;
    int listChanged_ = 0;
    std::mutex noticeLock_;
    std::vector<std::pair<uint8_t, float>> notices_;
    TPicturesCancel lastCancel_;
};

}  // namespace

// A picture whose information cannot be read (cut off in its header, or declaring more
// than its file holds) is listed without a size: the views show it as unreadable.
TEST_F(ImageServerTest, AScanListsPicturesWithTheirSizesAndUnreadableOnesWithout) {
    Jpeg("pics/good.jpg", 160, 120);
    Jpeg("pics/wide.jpg", 300, 100);
    const std::string truncated = Jpeg("pics/truncated.jpg");
    testsupport::WriteFile(truncated, testsupport::ReadFile(truncated).substr(0, 20));
    const std::string bomb = Jpeg("pics/bomb.jpg");
    ClaimSize(bomb, 60000, 60000);
    Jpeg("pics/.hidden.jpg");
    const QImage png = fixtures::Solid(50, 40, 0x000000FF);
    png.save(QString::fromStdString(InSandbox("pics/drawing.png")));
    Jpeg("pics/sub/deep.jpg");

    TImageServer& server = Server();
    ScanAndWait(Settings(InSandbox("pics"), false, true));
    EXPECT_TRUE(server.ListValid());
    EXPECT_FALSE(server.FullScanRunning());
    EXPECT_EQ(Names(),
              (std::vector<std::string>{"bomb.jpg", "drawing.png", "good.jpg", "truncated.jpg", "wide.jpg"}));
    for (const char* unreadable : {"bomb.jpg", "truncated.jpg"}) {
        const TISImage* item = Find(unreadable);
        ASSERT_NE(item, nullptr) << unreadable;
        EXPECT_EQ(QSize(item->Width, item->Height), QSize(0, 0)) << unreadable;
        EXPECT_GT(item->FileDate, 40000) << unreadable;
        EXPECT_NE(item->Keywords, nullptr) << unreadable;
    }
    const TISImage* wide = Find("wide.jpg");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->Width, 300);
    EXPECT_EQ(wide->Height, 100);
    EXPECT_EQ(wide->BitDepth, 24);
    EXPECT_EQ(wide->NameHash, GetFileNameHash(wide->FileName));
    EXPECT_GT(wide->FileDate, 40000);
    ASSERT_NE(wide->Keywords, nullptr);
    EXPECT_EQ(wide->Keywords->Count(), 0);

    // The progress: the walk, then 20 % to 80 % while the pictures are read.
    std::lock_guard guard(noticeLock_);
    ASSERT_FALSE(notices_.empty());
    for (const auto& [code, fraction] : notices_) {
        EXPECT_EQ(code, PicturesNotifyCode::Scan);
        EXPECT_LE(fraction, 0.8f);
    }
    EXPECT_FLOAT_EQ(notices_.back().second, 0.8f);
}

TEST_F(ImageServerTest, WhenAScanIsNeeded) {
    Jpeg("Pics/a.jpg");
    Jpeg("pics/b.jpg");
    Jpeg("pics/c.jpg");
    TImageServer& server = Server();
    ScanAndWait(Settings(InSandbox("pics")));
    EXPECT_EQ(Names(), (std::vector<std::string>{"b.jpg", "c.jpg"}));

    // Same folder and options while the list is valid: no scan, OnScanDone at once.
    const int before = scansDone_;
    server.StartDirectoryScan(Settings(InSandbox("pics")), false);
    EXPECT_FALSE(server.FullScanRunning());
    EXPECT_EQ(scansDone_, before + 1);

    struct Case {
        const char* name;
        TScanSettings settings;
        bool force;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {"another letter case is another folder", Settings(InSandbox("Pics")), false, {"a.jpg"}},
        {"back to the first", Settings(InSandbox("pics")), false, {"b.jpg", "c.jpg"}},
        {"recursion differs", Settings(InSandbox("pics"), true), false, {"b.jpg", "c.jpg"}},
        {"types differ", Settings(InSandbox("pics"), true, true), false, {"b.jpg", "c.jpg"}},
        {"forced", Settings(InSandbox("pics"), true, true), true, {"b.jpg", "c.jpg"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.StartDirectoryScan(c.settings, c.force);
        EXPECT_TRUE(server.FullScanRunning());
        ASSERT_TRUE(PumpUntil([&] { return !server.FullScanRunning(); }));
        EXPECT_EQ(Names(), c.names);
    }
}

TEST_F(ImageServerTest, WhichCacheAnswersARequest) {
    const std::string a = Jpeg("pics/a.jpg", 800, 600), b = Jpeg("pics/b.jpg", 800, 600), c = Jpeg("pics/c.jpg", 800, 600);
    TImageServer& server = Server();
    auto view = std::make_shared<TRecordingRequester>();

    // Sizes up to 96 use the small cache, larger ones the large cache.
    EXPECT_EQ(server.GetBitmapSync(a, 96).size(), QSize(96, 72));
    EXPECT_TRUE(server.SmallCache().Contains(a));
    EXPECT_EQ(server.GetBitmapSync(a, 97).size(), QSize(384, 288));
    EXPECT_TRUE(server.LargeCache().Contains(a));

    // Cached only in the large cache: that picture at once, and an urgent decode for the small one.
    ASSERT_FALSE(server.GetBitmapSync(b, 200).isNull());
    const QImage meanwhile = server.GetBitmap(b, 50, false, RequestOf(view, 7, 3));
    EXPECT_EQ(meanwhile.size(), QSize(384, 288));
    EXPECT_FALSE(server.IsPlaceholder(meanwhile));
    EXPECT_EQ(server.SmallCache().QueuedCount(), 1);
    ASSERT_TRUE(PumpUntil([&] { return view->painted.size() == 1; }));
    EXPECT_EQ(view->painted.front(), (std::pair<uintptr_t, int32_t>(7, 3)));
    EXPECT_EQ(server.GetBitmap(b, 50, false, RequestOf(view, 7, 3)).size(), QSize(96, 72));

    // In neither cache: the placeholder, and an urgent decode; with force, the other cache at once.
    const QImage placeholder = server.GetBitmap(c, 300, false, RequestOf(view, 8, 3));
    EXPECT_TRUE(server.IsPlaceholder(placeholder));
    EXPECT_EQ(placeholder.size(), QSize(64, 48));
    EXPECT_EQ(server.LargeCache().QueuedCount(), 1);
    const QImage forced = server.GetBitmap(c, 300, true, RequestOf(view, 8, 3));
    EXPECT_EQ(forced.size(), QSize(96, 72));
    EXPECT_TRUE(server.SmallCache().Contains(c));
    ASSERT_TRUE(PumpUntil([&] { return view->painted.size() == 2; }));
    EXPECT_TRUE(server.LargeCache().Contains(c));

    // Preloading queues a normal request unless the picture is cached.
    server.Preload(a, 10, RequestOf(view, 9, 3));
    EXPECT_EQ(server.SmallCache().QueuedCount(), 0);
    const std::string d = Jpeg("pics/d.jpg");
    server.Preload(d, 10, RequestOf(view, 9, 3));
    EXPECT_EQ(server.SmallCache().QueuedCount(), 1);
    ASSERT_TRUE(PumpUntil([&] { return server.SmallCache().Contains(d); }));

    // Forget drops both sizes.
    server.Forget(c);
    EXPECT_FALSE(server.SmallCache().Contains(c));
    EXPECT_FALSE(server.LargeCache().Contains(c));
}

TEST_F(ImageServerTest, WithoutAPlaceholderFileTheAnswerIsNull) {
    TImageServerOptions options;
    options.PlaceholderFile = InSandbox("no/such/picture.jpg");
    TImageServer& server = Server(options);
    auto view = std::make_shared<TRecordingRequester>();
    const QImage answer = server.GetBitmap(Jpeg("p.jpg"), 96, false, RequestOf(view, 1, 1));
    EXPECT_TRUE(answer.isNull());
    EXPECT_TRUE(server.IsPlaceholder(answer));
    EXPECT_TRUE(server.IsPlaceholder(QImage()));
    EXPECT_FALSE(server.IsPlaceholder(server.GetBitmapSync(InSandbox("p.jpg"), 96)));
}

TEST_F(ImageServerTest, ThePlaceholderNameMayHoldPathPlaceholders) {
    std::string dataFolder;
    RegisterPathPlaceholder(dataFolder, "{Data}", InSandbox("data"));
    Jpeg("data/Images/PhotoBook/EmptyPhoto.jpg", 30, 20);
    SetImageServerPlaceholder("{Data}\\Images\\PhotoBook\\EmptyPhoto.jpg");
    auto server = TImageServer::Create(TImageServerOptions{&imaging_, -1, -1, 1, {}, false});
    SetImageServerPlaceholder("");
    ClearPathPlaceholders();
    EXPECT_EQ(server->Placeholder().size(), QSize(30, 20));
}

TEST_F(ImageServerTest, BudgetsFollowTheMachinesMemoryWithCaps) {
    constexpr uint64_t GiB = 1ull << 30;
    struct Case {
        uint64_t memory;
        int64_t small, large;
    };
    const std::vector<Case> cases = {
        {1 * GiB, 107374182, 214748365},
        {2 * GiB, 214748365, 429496730},
        {8 * GiB, 256ll << 20, 1024ll << 20},  // above 4 GB a 32-bit reading would wrap
        {64 * GiB, 256ll << 20, 1024ll << 20},
        {0, 256ll << 20, 1024ll << 20},  // unknown
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.memory);
        EXPECT_EQ(DefaultSmallCacheBytes(c.memory), c.small);
        EXPECT_EQ(DefaultLargeCacheBytes(c.memory), c.large);
    }
    TImageServer& server = Server();
    const uint64_t memory = GetWindowsMemoryInfo().GetTotalPhys(0);
    EXPECT_EQ(server.SmallCache().MaxBytes(), DefaultSmallCacheBytes(memory));
    EXPECT_EQ(server.LargeCache().MaxBytes(), DefaultLargeCacheBytes(memory));
    EXPECT_EQ(server.SmallCache().Size(), 96);
    EXPECT_EQ(server.LargeCache().Size(), 384);
}

TEST_F(ImageServerTest, CancellingAFullScanLeavesAnEmptyList) {
    for (int i = 0; i < 40; ++i)
        Jpeg("slow/p" + std::to_string(i) + ".jpg");
    TImageServer& server = Server();
    ScanAndWait(Settings(InSandbox("slow")));
    ASSERT_EQ(server.Images().Count(), 40);
    imaging_.infoDelayMs = 20;
    server.StartDirectoryScan(Settings(InSandbox("slow")), true);
    ASSERT_TRUE(PumpUntil([&] { return imaging_.infos > 45; }));
    TPicturesCancel cancel;
    {
        std::lock_guard guard(noticeLock_);
        cancel = lastCancel_;
    }
    ASSERT_TRUE(static_cast<bool>(cancel));
    const int before = scansDone_;
    cancel(nullptr);  // the progress window's cancel button
    ASSERT_TRUE(PumpUntil([&] { return scansDone_ > before; }));
    EXPECT_EQ(server.Images().Count(), 0);
    EXPECT_FALSE(server.ListValid());
    EXPECT_FALSE(server.ScanFailed());
    // A change now waits for the next scan the client asks for.
    msg::PostMessage(server.Window(), WM_FolderChanged);
    PumpFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(server.FullScanRunning());
    EXPECT_FALSE(server.DeltaScanRunning());
    EXPECT_TRUE(server.ChangePending());
}

TEST_F(ImageServerTest, AFailedScanIsNotValidAndTheNextChangeScansInFull) {
    testsupport::WriteFile(InSandbox("notyet"), "a file where the folder will be");
    TImageServer& server = Server();
    ScanAndWait(Settings(InSandbox("notyet")));
    EXPECT_TRUE(server.ScanFailed());
    EXPECT_FALSE(server.ListValid());
    EXPECT_EQ(server.Images().Count(), 0);
    EXPECT_EQ(GetLastErrorRecord().Location, "BitmapCache.TScanHDThread.Execute");

    fs::remove(InSandbox("notyet"));
    Jpeg("notyet/p.jpg");
    const int before = scansDone_;
    msg::PostMessage(server.Window(), WM_FolderChanged);
    ASSERT_TRUE(PumpUntil([&] { return scansDone_ > before; }));
    EXPECT_TRUE(server.ListValid());
    EXPECT_FALSE(server.ScanFailed());
    EXPECT_EQ(Names(), std::vector<std::string>{"p.jpg"});
}

TEST_F(ImageServerTest, DeltaScansFollowTheFolder) {
    struct Case {
        const char* name;
        std::function<void()> change;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {"a new picture", [] { Jpeg("d/c.jpg"); }, {"a.jpg", "b.jpg", "c.jpg"}},
        {"a renamed picture",
         [] { fs::rename(InSandbox("d/a.jpg"), InSandbox("d/z.jpg")); },
         {"b.jpg", "z.jpg"}},
        {"a deleted picture", [] { fs::remove(InSandbox("d/b.jpg")); }, {"a.jpg"}},
        {"every picture deleted",
         [] {
             fs::remove(InSandbox("d/a.jpg"));
             fs::remove(InSandbox("d/b.jpg"));
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(InSandbox("d"));
        Jpeg("d/a.jpg");
        Jpeg("d/b.jpg");
        TImageServer& server = Server();
        ScanAndWait(Settings(InSandbox("d")));
        ASSERT_EQ(Names(), (std::vector<std::string>{"a.jpg", "b.jpg"}));
        const int changesBefore = listChanged_;
        c.change();
        ChangeAndWait();
        EXPECT_TRUE(server.ListValid());
        EXPECT_EQ(Names(), c.names);
        EXPECT_EQ(listChanged_, changesBefore + 1);
    }
}

TEST_F(ImageServerTest, AnOverwrittenPictureTakesItsNewStateAndIsDecodedAgainOnce) {
    const std::string file = Jpeg("o/p.jpg", 160, 120);
    Jpeg("o/q.jpg");
    TImageServer& server = Server();
    ScanAndWait(Settings(InSandbox("o")));
    const TDateTime before = Find("p.jpg")->FileDate;
    ASSERT_FALSE(server.GetBitmapSync(file, 96).isNull());
    ASSERT_FALSE(server.GetBitmapSync(file, 384).isNull());
    ASSERT_FALSE(server.GetBitmapSync(InSandbox("o/q.jpg"), 96).isNull());

    Jpeg("o/p.jpg", 320, 100);
    Later(file, 10);
    ChangeAndWait();
    const TISImage* item = Find("p.jpg");
    ASSERT_NE(item, nullptr);
    EXPECT_GT(item->FileDate, before);
    EXPECT_EQ(item->Width, 320);
    EXPECT_EQ(item->Height, 100);
    EXPECT_FALSE(server.SmallCache().Contains(file));
    EXPECT_FALSE(server.LargeCache().Contains(file));
    EXPECT_TRUE(server.SmallCache().Contains(InSandbox("o/q.jpg")));  // the others stay
    EXPECT_EQ(server.GetBitmapSync(file, 96).size(), QSize(96, 30));

    // The next scan finds nothing new: the pictures stay, and the client is not bothered.
    const int changes = listChanged_;
    ChangeAndWait();
    EXPECT_TRUE(server.SmallCache().Contains(file));
    EXPECT_EQ(listChanged_, changes);
    EXPECT_EQ(Notices(PicturesNotifyCode::ScanDone), 1);
    EXPECT_EQ(imaging_.DecodesOf("p.jpg"), 3);

    // Overwritten with what is no picture: it stays in the list, without a size.
    const std::string other = InSandbox("o/q.jpg");
    testsupport::WriteFile(other, "no picture");
    Later(other, 20);
    ChangeAndWait();
    const TISImage* unreadable = Find("q.jpg");
    ASSERT_NE(unreadable, nullptr);
    EXPECT_EQ(QSize(unreadable->Width, unreadable->Height), QSize(0, 0));
    EXPECT_FALSE(server.SmallCache().Contains(other));
}

TEST_F(ImageServerTest, ChangesDuringTheFirstScanGiveOneDeltaScanAfterIt) {
    for (int i = 0; i < 10; ++i)
        Jpeg("first/p" + std::to_string(i) + ".jpg");
    TImageServer& server = Server();
    imaging_.HoldInfos();  // the full scan stays at its first picture until the changes are in
    server.StartDirectoryScan(Settings(InSandbox("first")), false);
    ASSERT_TRUE(PumpUntil([&] { return imaging_.infos > 0; }));
    msg::PostMessage(server.Window(), WM_FolderChanged);
    msg::PostMessage(server.Window(), WM_FolderChanged);
    const bool pending = PumpUntil([&] { return server.ChangePending(); });
    EXPECT_TRUE(server.FullScanRunning());
    imaging_.ReleaseInfos();
    ASSERT_TRUE(pending);
    ASSERT_TRUE(PumpUntil([&] { return scansDone_ == 1; }));
    ASSERT_TRUE(PumpUntil([&] { return server.DeltaScansDone() == 1; }));
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(server.DeltaScansDone(), 1);
    // The delta scan reports its end; the full scan does not.
    EXPECT_EQ(Notices(PicturesNotifyCode::Done), 1);
    EXPECT_TRUE(server.ListValid());
    EXPECT_EQ(server.Images().Count(), 10);
}

TEST_F(ImageServerTest, AReaderWalksTheListWhileADeltaScanRuns) {
    for (int i = 0; i < 30; ++i)
        Jpeg("walk/p" + std::to_string(i) + ".jpg");
    TImageServer& server = Server();
    ScanAndWait(Settings(InSandbox("walk")));
    for (int i = 30; i < 60; ++i)
        Jpeg("walk/p" + std::to_string(i) + ".jpg");
    for (int i = 0; i < 10; ++i)
        fs::remove(InSandbox("walk/p" + std::to_string(i) + ".jpg"));
    imaging_.infoDelayMs = 5;
    msg::PostMessage(server.Window(), WM_FolderChanged);
    ASSERT_TRUE(PumpUntil([&] { return server.DeltaScanRunning(); }));
    int walks = 0;
    // The organising screen collects keywords on the main thread meanwhile.
    while (server.DeltaScanRunning()) {
        int keywords = 0;
        for (const auto& image : server.Images()) {
            const auto* item = static_cast<const TISImage*>(image.get());
            keywords += item->Keywords ? item->Keywords->Count() : 0;
            EXPECT_FALSE(item->FileName.empty());
        }
        EXPECT_EQ(keywords, 0);
        EXPECT_EQ(server.Images().Count(), 30);
        auto copy = server.GetImageList();
        EXPECT_EQ(copy->Count(), 30);
        ++walks;
        PumpFor(std::chrono::milliseconds(2));
    }
    EXPECT_GT(walks, 0);
    EXPECT_EQ(server.Images().Count(), 50);
}

TEST_F(ImageServerTest, KeywordsAcrossClonesAndScans) {
    const std::string file = Jpeg("k/p.jpg");
    const std::string other = Jpeg("k/q.jpg");
    TImageUtils::WriteKeywords(file, [] {
        TStringList list;
        list.Add("Urlaub");
        return list;
    }());
    TImageServer& server = Server();
    ScanAndWait(Settings(InSandbox("k")));
    ASSERT_NE(Find("p.jpg"), nullptr);
    EXPECT_EQ(Find("p.jpg")->Keywords->GetKeywords().Lines(), std::vector<std::string>{"Urlaub"});

    // A client's copy shares the keywords object with the server's item.
    auto list = server.GetImageList([](const TAbstractImage& image, bool& accept) {
        accept = fs::path(image.FileName).filename() == "p.jpg";
    });
    ASSERT_EQ(list->Count(), 1);
    auto* mine = static_cast<TISImage*>(list->Items(0));
    EXPECT_EQ(mine->Keywords, Find("p.jpg")->Keywords);
    EXPECT_TRUE(mine->Keywords->AddKeyword("Strand"));
    EXPECT_TRUE(Find("p.jpg")->Keywords->IsModified());

    // Both files are rewritten on disk; the unsaved change of p survives the scan,
    // q takes the keywords its file holds now.
    Jpeg("k/p.jpg");
    Jpeg("k/q.jpg");
    TStringList fresh;
    fresh.Add("Berg");
    TImageUtils::WriteKeywords(other, fresh);
    Later(file, 10);
    Later(other, 10);
    ChangeAndWait();
    EXPECT_EQ(Find("p.jpg")->Keywords->GetKeywords().Lines(), (std::vector<std::string>{"Urlaub", "Strand"}));
    EXPECT_EQ(Find("p.jpg")->Keywords, mine->Keywords);
    EXPECT_EQ(Find("q.jpg")->Keywords->GetKeywords().Lines(), std::vector<std::string>{"Berg"});

    // The client's list is its own: later scans never touch it.
    fs::remove(file);
    ChangeAndWait();
    EXPECT_EQ(Names(), std::vector<std::string>{"q.jpg"});
    EXPECT_EQ(list->Count(), 1);
    EXPECT_EQ(list->Items(0)->FileName, file);
}

TEST_F(ImageServerTest, TheWatcherNoticesChanges) {
    Jpeg("watched/a.jpg");
    TImageServer& server = Server({}, true);
    ScanAndWait(Settings(InSandbox("watched")));
    Jpeg("watched/b.jpg");
    ASSERT_TRUE(PumpUntil([&] { return listChanged_ == 1; }));
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.jpg", "b.jpg"}));
    // Another client takes over; the old one clearing itself changes nothing.
    server.ClearClientWindow(client_ + 1000);
    EXPECT_EQ(server.ClientWindow(), client_);
    server.ClearClientWindow(client_);
    EXPECT_EQ(server.ClientWindow(), 0u);
}

TEST_F(ImageServerTest, StoppingWhileScanningAndItemsOutlivingTheServer) {
    for (int i = 0; i < 20; ++i)
        Jpeg("stop/p" + std::to_string(i) + ".jpg");
    TImageServer& server = Server();
    ScanAndWait(Settings(InSandbox("stop")));
    auto list = server.GetImageList();
    imaging_.infoDelayMs = 10;
    server.StartDirectoryScan(Settings(InSandbox("stop")), true);
    ASSERT_TRUE(PumpUntil([&] { return imaging_.infos > 22; }));
    server_.reset();  // stops the scan and waits for it
    const int infos = imaging_.infos;
    PumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(imaging_.infos, infos);
    // The list's items know the server is gone.
    EXPECT_TRUE(list->Items(0)->GetBitmap(96).isNull());
    auto view = std::make_shared<TRecordingRequester>();
    EXPECT_TRUE(list->Items(0)->GetBitmapAvailable(96, RequestOf(view, 1, 1)).isNull());
    EXPECT_TRUE(list->Items(0)->IsPlaceholder(QImage()));
}

TEST_F(ImageServerTest, AFreedServerLeavesNoThreadRunning) {
    Jpeg("first/a.jpg");
    Jpeg("second/b.jpg");
    // Without watchers a stop has nothing to wait for but the scans.
    for (const bool watch : {false, true}) {
        SCOPED_TRACE(watch ? "with folder watchers" : "scans only");
        TThreadReports reports;
        Server({}, watch);
        ScanAndWait(Settings(InSandbox("first")));
        // Another folder: the first folder's watcher is told to stop, not waited for.
        ScanAndWait(Settings(InSandbox("second")));
        ChangeAndWait();
        // The scans are past their end handlers now, but may still be reporting their end.
        server_.reset();
        EXPECT_EQ(reports.Running(), std::set<std::string>{});
    }
}

TEST_F(ImageServerTest, TheServerMayBeFreedFromItsOwnScanDoneHandler) {
    TThreadReports reports;
    Jpeg("pics/a.jpg");
    Server();
    TScanSettings settings = Settings(InSandbox("pics"));
    bool done = false;
    settings.OnScanDone = [&](TImageServer&) {
        server_.reset();
        done = true;
    };
    server_->StartDirectoryScan(settings, false);
    ASSERT_TRUE(PumpUntil([&] { return done; }));
    EXPECT_EQ(server_, nullptr);
    // The scan had ended before its result was taken.
    EXPECT_EQ(reports.Running(), std::set<std::string>{});
}

TEST_F(ImageServerTest, TheProcessWideServer) {
    // A picture renderer may ask first: the server is still made on the main thread.
    TImageServer* fromWorker = nullptr;
    QImage picture;
    std::atomic<bool> ready{false};
    const std::string file = Jpeg("render.jpg");
    std::thread renderer([&] {
        fromWorker = GetImageServer();
        picture = fromWorker->GetBitmapSync(file, 384);
        ready = true;
    });
    ASSERT_TRUE(PumpUntil([&] { return ready.load(); }));
    renderer.join();
    EXPECT_EQ(GetImageServer(), fromWorker);
    EXPECT_EQ(picture.size(), QSize(160, 120));
    FreeImageServer();
    FreeImageServer();
    EXPECT_NE(GetImageServer(), nullptr);
    FreeImageServer();
}

namespace {

// A JPEG's bytes with a segment of the given marker and size put in right after its start marker.
std::string WithSegment(const std::string& jpeg, uint8_t marker, size_t size, const std::string& start = {}) {
    std::string segment = {'\xFF', static_cast<char>(marker), static_cast<char>((size + 2) >> 8),
                           static_cast<char>((size + 2) & 0xFF)};
    segment += start;
    segment.resize(4 + size, '\x5A');
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

// The frame header's byte at the offset from its marker (a JPEG of the program's has one of 0xC0).
std::string WithFrameByte(std::string jpeg, size_t offset, uint8_t value) {
    const size_t frame = jpeg.find("\xFF\xC0", 2);
    if (frame != std::string::npos)
        jpeg[frame + offset] = static_cast<char>(value);
    return jpeg;
}

}  // namespace

TEST_F(ImageServerTest, TheScanReadsSizesAndKeywordsAsThePicturesOwnReadersDo) {
    const std::string folder = InSandbox("heads");
    const std::string plain = Jpeg("heads/plain.jpg", 160, 120);
    const std::string bytes = testsupport::ReadFile(plain);
    const std::string tagged = Jpeg("heads/tagged.jpg", 64, 48);
    TStringList words;
    words.Add("Urlaub");
    words.Add("See");
    TImageUtils::WriteKeywords(tagged, words);
    const std::string turned = Jpeg("heads/turned.jpg", 90, 30);
    platform::exif::ExifFields fields;
    fields.Orientation = 6;
    platform::exif::WriteExifFields(turned, fields);
    // Segments that make the head longer than a first read: before the frame, before the keywords.
    testsupport::WriteFile(folder + "/long.jpg", WithSegment(WithSegment(bytes, 0xE2, 60000), 0xE3, 40000));
    const std::string longTagged = folder + "/longtagged.jpg";
    testsupport::WriteFile(longTagged, WithSegment(testsupport::ReadFile(tagged), 0xE2, 65000));
    // A head that ends before the picture data; a frame the decoder refuses; a frame of no size.
    testsupport::WriteFile(folder + "/cut.jpg", bytes.substr(0, bytes.find("\xFF\xDA")));
    testsupport::WriteFile(folder + "/twelvebits.jpg", WithFrameByte(bytes, 4, 12));
    testsupport::WriteFile(folder + "/nowidth.jpg", WithFrameByte(WithFrameByte(bytes, 7, 0), 8, 0));
    // No JPEG inside, though named one; a file too short to tell.
    fixtures::Solid(20, 10, 0x00FF0000).save(QString::fromStdString(folder + "/png.jpg"), "PNG");
    testsupport::WriteFile(folder + "/short.jpg", "\xFF");
    // Dates of their own, the nanoseconds included; a link is dated as the picture it points to.
    for (const auto& [name, seconds] : {std::pair<const char*, time_t>{"plain.jpg", 1152968709},
                                        {"turned.jpg", 1000000000}, {"png.jpg", 1300000000}}) {
        const struct timespec times[2] = {{seconds, 250000000}, {seconds, 250000000}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (folder + "/" + name).c_str(), times, 0), 0) << name;
    }
    fs::create_symlink(plain, folder + "/linked.jpg");

    // The program's own imaging, whose scan reads each JPEG's head once.
    TImageServerOptions options;
    options.WatchFolders = false;
    options.PlaceholderFile = placeholder_;
    server_ = TImageServer::Create(options);
    ScanAndWait(Settings(folder));

    std::set<std::string> listed, readable;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string file = entry.path().string();
        const std::string name = entry.path().filename().string();
        int width = 0, height = 0, bits = 0;
        const bool ok = GetImageUtils()->GetPictureInfo(file, width, height, bits);
        if (ok)
            readable.insert(name);
        const TISImage* item = Find(name);
        if (item)
            listed.insert(name);
        if (!item)
            continue;
        if (!ok) {
            EXPECT_EQ(QSize(item->Width, item->Height), QSize(0, 0)) << name << " cannot be read";
            continue;
        }
        EXPECT_EQ(item->Width, width) << name;
        EXPECT_EQ(item->Height, height) << name;
        EXPECT_EQ(item->BitDepth, bits) << name;
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0) << name;
        EXPECT_EQ(item->FileDate, FileTimeToDateTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)) << name;
        TKeywords keywords;
        keywords.Load(file);
        ASSERT_NE(item->Keywords, nullptr) << name;
        EXPECT_EQ(item->Keywords->GetKeywords().Lines(), keywords.GetKeywords().Lines()) << name;
    }
    EXPECT_EQ(readable, (std::set<std::string>{"linked.jpg", "long.jpg", "longtagged.jpg", "plain.jpg", "png.jpg",
                                               "tagged.jpg", "turned.jpg"}));
    // Every picture file is listed; the ones that cannot be read without a size.
    EXPECT_EQ(listed, (std::set<std::string>{"cut.jpg", "linked.jpg", "long.jpg", "longtagged.jpg", "nowidth.jpg",
                                             "plain.jpg", "png.jpg", "short.jpg", "tagged.jpg", "turned.jpg",
                                             "twelvebits.jpg"}));
    EXPECT_EQ(Find("linked.jpg")->FileDate, Find("plain.jpg")->FileDate);
    EXPECT_EQ(Find("turned.jpg")->Width, 30);  // upright
    EXPECT_EQ(Find("longtagged.jpg")->Keywords->GetKeywords().Lines(), (std::vector<std::string>{"Urlaub", "See"}));
}
