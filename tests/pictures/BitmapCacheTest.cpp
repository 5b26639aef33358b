// The bitmap caches: budget, order, sizes, shared pictures, one decode per file,
// failed files; and the preload cycle with its requesters.
#include "pictures/imageserver/BitmapCache.h"
#include "tests/pictures/ImageServerSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace imageserver_test;

namespace {

// CachedFiles gives keys, not the names as they were asked for, so expected names go through the
// same CacheKey before they are compared.
std::string Key(const std::string& file) { return TAbstractCache::CacheKey(file); }

std::vector<std::string> Keys(const std::vector<std::string>& files) {
    std::vector<std::string> keys;
    for (const auto& f : files)
        keys.push_back(Key(f));
    return keys;
}

}  // namespace

// Asks for pictures in a given order under a given budget and compares what is left, front to
// back. The expected lists describe least-recently-used eviction, with the newest picture kept
// even when it alone exceeds the budget.
TEST(BitmapCache, BudgetAndOrder) {
    // Each 160 x 120 picture fits the 96 box as 96 x 72: 20,736 bytes of RGB888
    // (rows of 288 bytes, already aligned).
    constexpr int64_t kOne = 96 * 3 * 72;
    struct Case {
        const char* name;
        int64_t budget;
        std::vector<int> uses;      // picture indexes in the order they are asked for
        std::vector<int> expected;  // what stays, most recently used first
    };
    // In "a second use promotes" the budget is 41,472 bytes. Pictures 0 and 1 fill it, the second
    // use of 0 moves it to the front, and 2 then pushes out 1, which leaves {2, 0}.
    const std::vector<Case> cases = {
        {"budget below one picture keeps the last used", 1, {0, 1, 2}, {2}},
        {"budget of two keeps the two last", 2 * kOne, {0, 1, 2}, {2, 1}},
        {"a second use promotes", 2 * kOne, {0, 1, 0, 2}, {2, 0}},
        {"using the front changes nothing", 3 * kOne, {0, 1, 1}, {1, 0}},
        {"enough for all", 10 * kOne, {0, 1, 2, 3}, {3, 2, 1, 0}},
    };
    std::vector<std::string> files;
    for (int i = 0; i < 4; ++i)
        files.push_back(Jpeg("p" + std::to_string(i) + ".jpg"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TCountingImaging imaging;
        // A new cache for each case, so no entry or order carries over; the four files on disk are
        // shared by the cases.
        TFixedSizeBitmapCache cache(96, &imaging);
        cache.SetMaxBytes(c.budget);
        for (int use : c.uses)
            ASSERT_FALSE(cache.GetBitmap(files[use]).isNull());
        std::vector<std::string> expected;
        for (int e : c.expected)
            expected.push_back(files[e]);
        EXPECT_EQ(cache.CachedFiles(), Keys(expected));
        // Evicted pictures must be subtracted from the total. With a budget of 1 the total is
        // still 20,736, the one picture that is kept.
        EXPECT_EQ(cache.GetTotalBytes(), static_cast<int64_t>(expected.size()) * kOne);
    }
}

TEST(BitmapCache, PicturesFitTheBoxAndAreNotEnlarged) {
    TCountingImaging imaging;
    TFixedSizeBitmapCache cache(96, &imaging);
    // The longer side sets the scale: 400 x 100 shrinks by 96/400 to 96 x 24. The 40 x 30 picture
    // already fits and keeps its size.
    EXPECT_EQ(cache.GetBitmap(Jpeg("wide.jpg", 400, 100)).size(), QSize(96, 24));
    EXPECT_EQ(cache.GetBitmap(Jpeg("tall.jpg", 100, 400)).size(), QSize(24, 96));
    EXPECT_EQ(cache.GetBitmap(Jpeg("small.jpg", 40, 30)).size(), QSize(40, 30));
    // Rows are padded to four bytes: the real bytes count.
    EXPECT_EQ(cache.GetTotalBytes(), 96 * 3 * 24 + 72 * 96 + 120 * 30);
}

TEST(BitmapCache, AHeldPictureSurvivesItsEviction) {
    TCountingImaging imaging;
    TFixedSizeBitmapCache cache(96, &imaging);
    // One byte is less than any picture, so the second GetBitmap has to evict the first while the
    // caller still holds it.
    cache.SetMaxBytes(1);
    const QImage held = cache.GetBitmap(Jpeg("red.jpg", 160, 120, 0x000000FF));
    ASSERT_FALSE(held.isNull());
    cache.GetBitmap(Jpeg("blue.jpg", 160, 120, 0x00FF0000));
    EXPECT_EQ(cache.CachedFiles(), Keys({InSandbox("blue.jpg")}));
    // A QImage shares its pixels by reference count, so eviction drops the cache's reference and
    // not the caller's. The colour is compared loosely because JPEG is lossy.
    EXPECT_TRUE(fixtures::IsNear(held, 48, 36, 0x000000FF));
    cache.Clear();
    EXPECT_EQ(cache.Count(), 0);
    EXPECT_TRUE(fixtures::IsNear(held, 10, 10, 0x000000FF));
}

// The three files differ in letter case alone, so the test needs a file system that tells such
// names apart.
TEST(BitmapCache, NamesAreComparedExactlyInTheirCanonicalForm) {
    const std::string file = Jpeg("Folder/photo.jpg");
    Jpeg("Folder/Photo.jpg");
    Jpeg("folder/photo.jpg");
    TCountingImaging imaging;
    TFixedSizeBitmapCache cache(96, &imaging);
    ASSERT_FALSE(cache.GetBitmap(file).isNull());
    const std::string folder = testsupport::SandboxFolder().string();
    // The same file spelled otherwise is found.
    for (const std::string& same : {folder + "/Folder/./photo.jpg", folder + "//Folder/photo.jpg",
                                    folder + "/Folder/../Folder/photo.jpg", folder + "\\Folder\\photo.jpg"}) {
        SCOPED_TRACE(same);
        EXPECT_TRUE(cache.Contains(same));
    }
    // Another letter case is another file.
    EXPECT_FALSE(cache.Contains(folder + "/Folder/Photo.jpg"));
    EXPECT_FALSE(cache.Contains(folder + "/folder/photo.jpg"));
    // This picture gets an entry of its own beside the first. The Contains calls before it decoded
    // nothing, so two decodes is the full count.
    cache.GetBitmap(folder + "/folder/photo.jpg");
    EXPECT_EQ(cache.Count(), 2);
    EXPECT_EQ(imaging.Decodes().size(), 2u);
}

// The cached pictures are made for one box size, so a new size makes them useless, while setting
// the same size again must not cost a new decode.
TEST(BitmapCache, SetSizeDropsEntriesOnlyWhenTheSizeChanges) {
    TCountingImaging imaging;
    TFixedSizeBitmapCache cache(96, &imaging);
    cache.GetBitmap(Jpeg("a.jpg"));
    cache.SetSize(96);
    EXPECT_EQ(cache.Count(), 1);
    cache.SetSize(50);
    EXPECT_EQ(cache.Count(), 0);
    // 160 x 120 in a box of 50 gives a height of 120 x 50 / 160 = 37.5, rounded up to 38.
    EXPECT_EQ(cache.GetBitmap(InSandbox("a.jpg")).size(), QSize(50, 38));
}

TEST(BitmapCache, OneFileIsDecodedOnceWhileManyAskAndLookUpsDoNotWait) {
    TCountingImaging imaging;
    TFixedSizeBitmapCache cache(96, &imaging);
    const std::string file = Jpeg("shared.jpg");
    // The closed gate holds the decode, so the state in the middle of it can be checked without
    // relying on timing.
    imaging.CloseGate();
    std::vector<std::thread> askers;
    std::atomic<int> got{0};
    for (int i = 0; i < 4; ++i)
        askers.emplace_back([&] { got += !cache.GetBitmap(file).isNull(); });
    ASSERT_TRUE(imaging.WaitForDecodes(1));
    // The decode runs: a look-up answers at once, with nothing.
    EXPECT_TRUE(cache.Lookup(file).isNull());
    EXPECT_FALSE(cache.Contains(file));
    // The gate has to open before the joins: the askers are waiting for the held decode, and
    // joining them first would never return.
    imaging.OpenGate();
    for (auto& t : askers)
        t.join();
    EXPECT_EQ(got.load(), 4);
    // One decode is right whichever way the threads fall: an asker that comes during the decode
    // waits for its result, and a later one finds the picture in the cache.
    EXPECT_EQ(imaging.DecodesOf("shared.jpg"), 1);
    EXPECT_FALSE(cache.Lookup(file).isNull());
}

TEST(BitmapCache, ARemoveDuringTheDecodeKeepsTheOldPictureOut) {
    TCountingImaging imaging;
    TFixedSizeBitmapCache cache(96, &imaging);
    const std::string file = Jpeg("edited.jpg");
    imaging.CloseGate();
    std::thread asker([&] { cache.GetBitmap(file); });
    // The decode must have begun before Remove is called. Otherwise the removal would come first
    // and the picture could rightly be cached afterwards.
    ASSERT_TRUE(imaging.WaitForDecodes(1));
    // There is no entry to delete yet, so the removal has to reach the running decode as well: its
    // result, read before the removal, must not be stored when it arrives.
    cache.Remove(file);
    imaging.OpenGate();
    asker.join();
    EXPECT_FALSE(cache.Contains(file));
}

TEST(BitmapCache, AFileThatFailedIsNotDecodedAgainUntilForgottenOrChanged) {
    TCountingImaging imaging;
    TFixedSizeBitmapCache cache(96, &imaging);
    const std::string broken = InSandbox("broken.jpg");
    // The text starts with the two bytes that open a JPEG, but no picture follows. The space after
    // \xD8 also ends the hex escape.
    testsupport::WriteFile(broken, "\xFF\xD8 this is no picture");
    EXPECT_TRUE(cache.GetBitmap(broken).isNull());
    EXPECT_TRUE(cache.GetBitmap(broken).isNull());
    EXPECT_EQ(imaging.DecodesOf("broken.jpg"), 1);
    // The second request was answered from the remembered failure, which is why the decode count
    // stayed at 1.
    EXPECT_TRUE(cache.HasFailed(broken));

    // Remove forgets a failure as well as a picture, so the unchanged file is tried once more.
    cache.Remove(broken);
    EXPECT_TRUE(cache.GetBitmap(broken).isNull());
    EXPECT_EQ(imaging.DecodesOf("broken.jpg"), 2);

    // Repaired on disk: the new date lets it be tried again.
    fixtures::WriteJpeg(broken, fixtures::Solid(160, 120, 0x00808080));
    // The date is moved five seconds on so that it surely differs from the remembered one, even
    // where file times are coarse and the rewrite falls into the same tick.
    fs::last_write_time(broken, fs::last_write_time(broken) + std::chrono::seconds(5));
    EXPECT_FALSE(cache.GetBitmap(broken).isNull());
    EXPECT_EQ(imaging.DecodesOf("broken.jpg"), 3);
    EXPECT_FALSE(cache.HasFailed(broken));
}

// After SetClosing even a picture that is already cached is refused, and a new file is not
// decoded.
TEST(BitmapCache, NothingIsHandedOutOnceClosing) {
    TCountingImaging imaging;
    TFixedSizeBitmapCache cache(96, &imaging);
    const std::string file = Jpeg("a.jpg");
    cache.GetBitmap(file);
    cache.SetClosing();
    EXPECT_TRUE(cache.GetBitmap(file).isNull());
    EXPECT_TRUE(cache.GetBitmap(Jpeg("b.jpg")).isNull());
    // Remove has no effect once the cache is closing: the entry stays, and Contains still reports
    // it.
    cache.Remove(file);
    EXPECT_TRUE(cache.Contains(file));
    EXPECT_EQ(imaging.Decodes().size(), 1u);
}

// ---------------------------------------------------------------- preloading

namespace {

// The tests build their cache as a local, while the imaging belongs to the fixture. The cache and
// its workers are therefore gone before the imaging they decode with.
class PreloadTest : public ::testing::Test {
protected:
    // Waits until the workers have nothing left: queues empty, no decode running, and every
    // worker asleep, having told what it decoded.
    bool Settle(TPreloadFSBMCache& cache) {
        // An empty queue is not enough: a worker may have taken a request and not begun the
        // decode, or have finished it and not yet reported. The count of idle workers covers both
        // gaps. The wait pumps because the workers' calls are served on this thread.
        return PumpUntil([&] {
            return cache.QueuedCount() == 0 && imaging.Running() == 0 && cache.IdleWorkers() == cache.WorkerCount();
        });
    }
    TCountingImaging imaging;
};

}  // namespace

TEST_F(PreloadTest, TwoRequestersOfOneFileGetOneDecodeAndANoticeEach) {
    TPreloadFSBMCache cache(96, &imaging, 2);
    auto first = std::make_shared<TRecordingRequester>();
    auto second = std::make_shared<TRecordingRequester>();
    const std::string file = Jpeg("both.jpg");
    // The choice runs on this thread, so both requests wait for it together.
    cache.AddRequest(file, RequestOf(first, 11, 1), rkUrgent);
    cache.AddRequest(file, RequestOf(second, 22, 2), rkNormal);
    ASSERT_TRUE(PumpUntil([&] { return first->painted.size() == 1 && second->painted.size() == 1; }));
    ASSERT_TRUE(Settle(cache));
    EXPECT_EQ(imaging.DecodesOf("both.jpg"), 1);
    EXPECT_EQ(first->painted, (std::vector<std::pair<uintptr_t, int32_t>>{{11, 1}}));
    EXPECT_EQ(second->painted, (std::vector<std::pair<uintptr_t, int32_t>>{{22, 2}}));
    // The recorded values are the item, the tag and whether the request is urgent: true for the
    // rkUrgent request, false for the rkNormal one. Both requesters are asked although one decode
    // serves them.
    EXPECT_EQ(first->queries, (std::vector<std::tuple<uintptr_t, int32_t, bool>>{{11, 1, true}}));
    EXPECT_EQ(second->queries, (std::vector<std::tuple<uintptr_t, int32_t, bool>>{{22, 2, false}}));
    EXPECT_TRUE(cache.Contains(file));
}

TEST_F(PreloadTest, UnwantedRequestsAreDroppedUndecoded) {
    TPreloadFSBMCache cache(96, &imaging, 1);
    auto view = std::make_shared<TRecordingRequester>();
    view->answer = [](uintptr_t, int32_t, bool) { return false; };
    const std::string file = Jpeg("scrolled.jpg");
    cache.AddRequest(file, RequestOf(view, 1, 1), rkUrgent);
    cache.AddRequest(Jpeg("other.jpg"), RequestOf(view, 2, 1), rkNormal);
    // Both requests are asked about once, refused and dropped, so the cache comes to rest without
    // a decode.
    ASSERT_TRUE(Settle(cache));
    EXPECT_EQ(view->queries.size(), 2u);
    EXPECT_TRUE(view->painted.empty());
    EXPECT_TRUE(imaging.Decodes().empty());

    // A gone requester is not asked at all, and nothing is decoded for it.
    auto gone = std::make_shared<TRecordingRequester>();
    cache.AddRequest(file, RequestOf(gone, 3, 1), rkNormal);
    // This drops the last owner while the request still waits. It works because a queued request
    // does not keep its requester alive.
    gone.reset();
    ASSERT_TRUE(Settle(cache));
    EXPECT_TRUE(imaging.Decodes().empty());

    // Later, a wanted request for the same file is served as usual.
    view->answer = nullptr;
    cache.AddRequest(file, RequestOf(view, 4, 2), rkUrgent);
    ASSERT_TRUE(PumpUntil([&] { return view->painted.size() == 1; }));
    EXPECT_EQ(imaging.DecodesOf("scrolled.jpg"), 1);
}

// A refusal normally drops a request. Here the same file is being fetched for another requester,
// so the refused request is kept and asked about again.
TEST_F(PreloadTest, AMatchingRequestThatIsNotWantedYetStaysQueued) {
    TPreloadFSBMCache cache(96, &imaging, 1);
    auto drawing = std::make_shared<TRecordingRequester>();
    auto later = std::make_shared<TRecordingRequester>();
    int asked = 0;
    // The first call makes asked 1, and 1 > 1 is false; the second makes it 2 and answers yes.
    later->answer = [&](uintptr_t, int32_t, bool) { return ++asked > 1; };  // not yet, then yes
    const std::string file = Jpeg("same.jpg");
    cache.AddRequest(file, RequestOf(drawing, 1, 7), rkUrgent);
    cache.AddRequest(file, RequestOf(later, 2, 7), rkNormal);
    ASSERT_TRUE(PumpUntil([&] { return later->painted.size() == 1; }));
    ASSERT_TRUE(Settle(cache));
    EXPECT_EQ(drawing->painted.size(), 1u);
    EXPECT_EQ(later->queries.size(), 2u);  // asked in the first cycle and again in a later one
    // By the second question the picture is already there, so the later request is served without
    // another decode.
    EXPECT_EQ(imaging.DecodesOf("same.jpg"), 1);
}

TEST_F(PreloadTest, UrgentRequestsGoFirst) {
    // With a single worker the decodes follow one another, so their order shows the order in which
    // requests were chosen.
    TPreloadFSBMCache cache(96, &imaging, 1);
    auto view = std::make_shared<TRecordingRequester>();
    struct Request {
        const char* file;
        int32_t kind;
    };
    // Urgent requests go ahead of normal ones, and the "First" kinds go to the front of their
    // group. So u0 passes u1 and u2, n0 passes n1 and n2, and the rest keep the order they were
    // added in.
    const std::vector<Request> requests = {
        {"n1.jpg", rkNormal}, {"n2.jpg", rkNormal}, {"u1.jpg", rkUrgent},
        {"n0.jpg", rkNormalFirst}, {"u2.jpg", rkUrgent}, {"u0.jpg", rkUrgentFirst},
    };
    for (const Request& r : requests)
        cache.AddRequest(Jpeg(r.file), RequestOf(view, 1, 1), r.kind);
    ASSERT_TRUE(PumpUntil([&] { return view->painted.size() == requests.size(); }));
    EXPECT_EQ(imaging.Decodes(),
              (std::vector<std::string>{"u0.jpg", "u1.jpg", "u2.jpg", "n0.jpg", "n1.jpg", "n2.jpg"}));
}

TEST_F(PreloadTest, ABrokenFileIsDecodedOnceAndNotQueuedAgain) {
    TPreloadFSBMCache cache(96, &imaging, 2);
    auto view = std::make_shared<TRecordingRequester>();
    const std::string broken = InSandbox("broken.jpg");
    testsupport::WriteFile(broken, "not a picture");
    EXPECT_TRUE(cache.LookupOrQueue(broken, RequestOf(view, 1, 1), rkUrgent).isNull());
    // The requester hears of it once and, finding nothing, asks again while it repaints.
    ASSERT_TRUE(PumpUntil([&] { return view->painted.size() == 1; }));
    for (int repaint = 0; repaint < 3; ++repaint)
        EXPECT_TRUE(cache.LookupOrQueue(broken, RequestOf(view, 1, 1), rkUrgent).isNull());
    // The remembered failure keeps the repaints from queueing the file. Without it a broken
    // picture would go round for ever: notice, repaint, request, notice.
    EXPECT_EQ(cache.QueuedCount(), 0);
    ASSERT_TRUE(Settle(cache));
    EXPECT_EQ(imaging.DecodesOf("broken.jpg"), 1);
    EXPECT_EQ(view->painted.size(), 1u);
}

TEST_F(PreloadTest, RequestsWaitingTwiceAreQueuedOnce) {
    TPreloadFSBMCache cache(96, &imaging, 1);
    auto view = std::make_shared<TRecordingRequester>();
    const std::string file = Jpeg("again.jpg");
    for (int paint = 0; paint < 5; ++paint)
        cache.IsCached(file, true, RequestOf(view, 1, 1), rkUrgent);
    // Nothing is pumped during the loop, so no request has been chosen yet and the five identical
    // ones must have been merged.
    EXPECT_EQ(cache.QueuedCount(), 1);
    cache.IsCached(file, true, RequestOf(view, 1, 2), rkUrgent);  // another tag is another request
    EXPECT_EQ(cache.QueuedCount(), 2);
    // The two tags bring a notice each, yet the file is decoded once for both.
    ASSERT_TRUE(PumpUntil([&] { return view->painted.size() == 2; }));
    EXPECT_EQ(imaging.DecodesOf("again.jpg"), 1);
}

// The callbacks run in the middle of the cache's own work, so they must be able to add, look up
// and clear without a deadlock and without upsetting the choice under way.
TEST_F(PreloadTest, ARequesterMayQueueAndClearFromItsCalls) {
    TPreloadFSBMCache cache(96, &imaging, 1);
    auto view = std::make_shared<TRecordingRequester>();
    const std::string a = Jpeg("a.jpg"), b = Jpeg("b.jpg");
    bool queued = false;
    view->answer = [&](uintptr_t item, int32_t, bool) {
        // Queues b.jpg on the first question only; the question about b.jpg itself must not queue
        // it again.
        if (!queued) {
            queued = true;
            cache.AddRequest(b, RequestOf(view, 2, 1), rkUrgent);
        }
        return true;
    };
    // Painted pictures are asked for again, as a view does when it repaints.
    view->onPainted = [&](uintptr_t item, int32_t) {
        // By the time item 2 is reported its picture is cached, so this look-up finds it and
        // queues nothing. That keeps the notices at two and the decodes at one per file.
        if (item == 2)
            cache.LookupOrQueue(b, RequestOf(view, 2, 1), rkUrgent);
    };
    cache.AddRequest(a, RequestOf(view, 1, 1), rkUrgent);
    ASSERT_TRUE(PumpUntil([&] { return view->painted.size() == 2; }));
    ASSERT_TRUE(Settle(cache));
    EXPECT_EQ(imaging.Decodes(), (std::vector<std::string>{"a.jpg", "b.jpg"}));

    // A clear asked for while the next picture is chosen drops what waits.
    view->answer = [&](uintptr_t, int32_t, bool) {
        cache.Clear();
        return true;
    };
    cache.AddRequest(Jpeg("c.jpg"), RequestOf(view, 3, 1), rkUrgent);
    cache.AddRequest(Jpeg("d.jpg"), RequestOf(view, 4, 1), rkNormal);
    ASSERT_TRUE(Settle(cache));
    // The urgent c.jpg is asked about first, and that question clears the queue with d.jpg in it.
    // The test leaves open whether c.jpg itself is still decoded.
    EXPECT_EQ(imaging.DecodesOf("d.jpg"), 0);
}

TEST_F(PreloadTest, SetSizeDropsTheWaitingRequests) {
    TPreloadFSBMCache cache(96, &imaging, 1);
    auto view = std::make_shared<TRecordingRequester>();
    cache.AddRequest(Jpeg("a.jpg"), RequestOf(view, 1, 1), rkNormal);
    cache.AddRequest(Jpeg("b.jpg"), RequestOf(view, 2, 1), rkNormal);
    // The same size leaves both requests waiting; the change to 120 then drops them. Nothing is
    // pumped in between, so no worker can have taken one.
    cache.SetSize(96);
    EXPECT_EQ(cache.QueuedCount(), 2);
    cache.SetSize(120);
    EXPECT_EQ(cache.QueuedCount(), 0);
    ASSERT_TRUE(Settle(cache));
    EXPECT_TRUE(imaging.Decodes().empty());
}

TEST_F(PreloadTest, RequestsWithoutARequesterAreDecodedQuietly) {
    TPreloadFSBMCache cache(96, &imaging, 3);
    std::vector<std::string> files;
    for (int i = 0; i < 12; ++i)
        files.push_back(Jpeg("q" + std::to_string(i) + ".jpg"));
    // An empty request has nobody to ask and nobody to tell, so it counts as wanted and its
    // picture simply lands in the cache.
    for (const auto& f : files)
        cache.AddRequest(f, TImageRequest{}, rkNormal);
    ASSERT_TRUE(Settle(cache));
    // For all twelve to be present the default budget must hold 12 x 20,736 = 248,832 bytes. Three
    // workers finish in no fixed order, so presence and count are checked, not sequence.
    for (const auto& f : files)
        EXPECT_TRUE(cache.Contains(f)) << f;
    EXPECT_EQ(imaging.Decodes().size(), files.size());
}

TEST_F(PreloadTest, AWindowRequesterSpeaksTheMessages) {
    namespace msg = platform::messages;
    TPreloadFSBMCache cache(96, &imaging, 1);
    std::vector<std::tuple<uint32_t, uintptr_t, intptr_t>> seen;
    int32_t askedTag = -1;
    const auto window = msg::RegisterWindow([&](uint32_t message, uintptr_t wParam, intptr_t lParam) -> intptr_t {
        if (message == WM_ICQueryImageNeed) {
            // The query arrives as a pointer in lParam, so its tag and urgency are copied out
            // during the call instead of keeping the pointer.
            const auto* query = reinterpret_cast<const TImageNeedQuery*>(lParam);
            askedTag = query->Tag;
            seen.emplace_back(message, wParam, query->Urgent);
            // A result other than 0 means the picture is still wanted.
            return 1;
        }
        seen.emplace_back(message, wParam, lParam);
        return 0;
    });
    auto requester = std::make_shared<TWindowImageRequester>(window);
    cache.AddRequest(Jpeg("w.jpg"), RequestOf(requester, 42, 9), rkUrgent);
    ASSERT_TRUE(PumpUntil([&] { return seen.size() == 2; }));
    msg::UnregisterWindow(window);
    EXPECT_EQ(askedTag, 9);
    // Both messages carry the item, 42, in wParam. The query's third value is its urgency, 1,
    // while the painted message brings the tag, 9, in lParam itself.
    EXPECT_EQ(seen, (std::vector<std::tuple<uint32_t, uintptr_t, intptr_t>>{{WM_ICQueryImageNeed, 42, 1},
                                                                             {WM_ICImagePainted, 42, 9}}));
    // A window that is gone answers 0: its requests are dropped.
    cache.AddRequest(Jpeg("x.jpg"), RequestOf(requester, 43, 9), rkUrgent);
    ASSERT_TRUE(Settle(cache));
    EXPECT_EQ(imaging.DecodesOf("x.jpg"), 0);
}

TEST_F(PreloadTest, StoppingWhileWorkersDecode) {
    auto view = std::make_shared<TRecordingRequester>();
    imaging.CloseGate();
    std::thread opener;
    {
        // The inner block makes the cache's destructor run before the checks. The gate, the
        // requester and the opener thread are set up outside it because they must outlive the
        // cache.
        TPreloadFSBMCache cache(96, &imaging, 2);
        for (int i = 0; i < 6; ++i)
            cache.AddRequest(Jpeg("s" + std::to_string(i) + ".jpg"), RequestOf(view, i, 1), rkNormal);
        // Both workers are now held at the gate with a picture each, and the other four requests
        // are still waiting.
        ASSERT_TRUE(imaging.WaitForDecodes(2));
        // The gate opens on the main thread, once it serves calls: in the destructor's wait,
        // the workers told to stop.
        opener = std::thread([&] { platform::messages::RunOnMainThread([&] { imaging.OpenGate(); }); });
    }  // the destructor stops the workers, serving their calls while it waits
    opener.join();
    // The two decodes under way ended; nothing else was started, nobody was told.
    EXPECT_EQ(imaging.Decodes().size(), 2u);
    // Even the two decodes that finished are not reported, since the cache was already stopping
    // when they ended.
    EXPECT_TRUE(view->painted.empty());
}
