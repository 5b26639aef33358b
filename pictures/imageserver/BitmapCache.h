#pragma once
// Bitmap caches that keep decoded pictures at one fixed edge length within a
// byte budget, most recently used first, and the preload workers that decode
// requested pictures in the background and tell the requesters when a picture
// is ready.
//
// Pictures are QImage values. The cache hands out copies that share the
// pixels, so a picture that is evicted while someone draws it lives on until
// its last holder lets go; nobody ever sees a picture freed under him.
//
// Threads: look-ups, decodes and removals may come from any thread. Request
// queues, the requesters' callbacks and everything the preload cycle does on
// the main thread (choosing the next picture, telling the requesters) belong to
// the main thread. Decoding happens outside the cache's lock: a look-up never
// waits for a decode, and one file is never decoded twice at the same time.
#include "core/Threads.h"
#include "platform/base/Types.h"

#include <QImage>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

class TImageUtils;

// --- Requesters ------------------------------------------------------------------

// The preload protocol as window messages, for requesters that are windows of
// the message layer (TWindowImageRequester). Both are delivered on the main thread.
inline constexpr uint32_t WM_ICQueryImageNeed = 9260;  // sent: wParam item id, lParam TImageNeedQuery*; 1 = wanted
inline constexpr uint32_t WM_ICImagePainted = 9261;    // posted: wParam item id, lParam tag

struct TImageNeedQuery {
    int32_t Tag = 0;
    uint8_t Urgent = 0;
};

// Whoever asks for pictures in the background (a thumbnail view). Both calls
// come on the main thread, with the item id and tag the request was made with.
// A requester compares the tag with its lowest valid one before it touches
// anything the item id may name: requests of an earlier generation are answered
// without looking at the item, which may be long gone.
//
// Requests hold their requester weakly: a requester that is gone is neither
// asked nor told, and its requests are dropped undecoded. A requester must not
// destroy the cache from inside these calls; it may queue new requests there.
class IImageRequester {
public:
    virtual ~IImageRequester() = default;
    // Is the picture still wanted? Asked just before a decode is chosen, so a
    // view that scrolled away or reloaded drops its stale requests. urgent is
    // true for request kinds 2 and 3.
    virtual bool QueryImageNeed(uintptr_t itemId, int32_t tag, bool urgent) = 0;
    // The picture is in the cache now (or could not be decoded: then a look-up
    // still finds nothing, and the picture is not tried again).
    virtual void ImagePainted(uintptr_t itemId, int32_t tag) = 0;
};

// Who asked, and what to hand back. Without a requester nobody is asked or
// told; the picture is simply decoded into the cache.
struct TImageRequest {
    std::weak_ptr<IImageRequester> Requester;
    uintptr_t ItemId = 0;  // handed back untouched (views pass their item's id)
    int32_t Tag = 0;       // handed back untouched (views pass the item's generation tag)
};

// A requester that is a window of the message layer: it sends WM_ICQueryImageNeed
// (wanted exactly when the answer is 1) and posts WM_ICImagePainted. A window
// that is gone answers 0, so its requests are dropped.
class TWindowImageRequester : public IImageRequester {
public:
    explicit TWindowImageRequester(platform::WindowHandle window) : Window(window) {}
    bool QueryImageNeed(uintptr_t itemId, int32_t tag, bool urgent) override;
    void ImagePainted(uintptr_t itemId, int32_t tag) override;
    const platform::WindowHandle Window;
};

// Request kinds: which queue, and where in it.
inline constexpr int32_t rkNormal = 0;       // normal queue, at the end (preloading a list)
inline constexpr int32_t rkNormalFirst = 1;  // normal queue, at the front
inline constexpr int32_t rkUrgent = 2;       // urgent queue, at the end (a picture being drawn now)
inline constexpr int32_t rkUrgentFirst = 3;  // urgent queue, at the front

// --- Caches ------------------------------------------------------------------------

// Pictures by file name, most recently used first, within a byte budget. The
// entry used last is never evicted, even when it alone exceeds the budget.
// File names are compared exactly after making them canonical (CacheKey).
class TAbstractCache {
public:
    TAbstractCache();
    virtual ~TAbstractCache();
    TAbstractCache(const TAbstractCache&) = delete;
    TAbstractCache& operator=(const TAbstractCache&) = delete;

    // The byte budget, counting the pictures' real bytes. Lowering it trims at once.
    int64_t MaxBytes() const;
    void SetMaxBytes(int64_t bytes);

    // The picture: from the cache, else decoded now (a decode of the same file
    // already running elsewhere is waited for, not repeated). The entry becomes
    // the most recently used. Null when the file cannot be decoded; a failed file
    // is not decoded again until Remove, Clear or a new file date. A decode that
    // gave way while it waited for room in the decode budget (its result would be
    // dropped, or the main thread could not wait) is no failure: the next call
    // decodes it. Any thread.
    QImage GetBitmap(const std::string& fileName);
    // Only what is cached now: never decodes, never waits for a decode. A hit
    // becomes the most recently used. Any thread.
    QImage Lookup(const std::string& fileName);
    // Cached now, without changing the order.
    bool Contains(const std::string& fileName) const;
    // The last decode of the file failed (and no Remove came since).
    bool HasFailed(const std::string& fileName) const;

    // Drops the file's entry and its failure mark; a decode of it running now is
    // not stored. For a picture that was edited or changed on disk.
    void Remove(const std::string& fileName);
    // Drops every entry and failure mark; decodes running now are not stored.
    virtual void Clear();

    int64_t GetTotalBytes() const;
    int32_t Count() const;
    // File keys from the most to the least recently used.
    std::vector<std::string> CachedFiles() const;
    // Decodes that have run (successful or not); for tests and measurements.
    int64_t DecodeCount() const { return decodeCount_.load(); }

    // From now on GetBitmap returns null without decoding and Remove does
    // nothing: the program is ending.
    void SetClosing();
    bool Closing() const { return closing_.load(); }

    // The form in which names are compared: absolute, "\" read as "/", without
    // "." and ".." parts and doubled delimiters. Links are not resolved.
    static std::string CacheKey(const std::string& fileName);

protected:
    // Decodes the picture for an entry; null when it cannot. Runs in the thread
    // that asked, without the lock held; must not raise.
    virtual QImage LoadEntry(const std::string& fileName) = 0;

    // Guards the entries, the index, the byte total, the in-flight and failure marks.
    mutable std::mutex Lock;

private:
    struct TCacheEntry {
        std::string Key;
        QImage Bitmap;
        int64_t ByteSize = 0;
    };
    struct TInFlight {
        bool Stale = false;  // removed or cleared while decoding: do not store
    };
    struct TFailure {
        int64_t ModifiedNs = -1;  // the file's date when it failed; -1 when it was missing
        int64_t Size = -1;
    };

    // All under Lock.
    QImage PromoteLocked(std::list<TCacheEntry>::iterator entry);
    void InsertLocked(const std::string& key, const QImage& bitmap);
    void TrimLocked();
    static TFailure FileStamp(const std::string& fileName);

    std::list<TCacheEntry> entries_;  // front: most recently used
    std::unordered_map<std::string, std::list<TCacheEntry>::iterator> index_;
    std::unordered_map<std::string, TInFlight> inFlight_;
    std::unordered_map<std::string, TFailure> failed_;
    std::condition_variable decodeDone_;
    int64_t totalBytes_ = 0;
    int64_t maxBytes_ = INT64_MAX;
    std::atomic<int64_t> decodeCount_{0};
    std::atomic<bool> closing_{false};
};

// A cache whose pictures are all fitted into one square box (keeping their
// side ratio, never enlarged), decoded through the imaging interface.
class TFixedSizeBitmapCache : public TAbstractCache {
public:
    // imaging: the imaging object to decode with; null means GetImageUtils().
    explicit TFixedSizeBitmapCache(int32_t size, TImageUtils* imaging = nullptr);

    int32_t Size() const { return size_.load(); }
    // A new edge length drops every entry (and, in the preload cache, every
    // waiting request); the same one keeps them.
    void SetSize(int32_t size);

protected:
    QImage LoadEntry(const std::string& fileName) override;
    TImageUtils* Imaging() const;

private:
    std::atomic<int32_t> size_;
    TImageUtils* imaging_;
};

// --- Preloading ----------------------------------------------------------------------

class TPreloadFSBMCache;

// One waiting preload request.
struct TPreloadFSBMEntry {
    std::string FileName;  // as the requester spelled it
    std::string Key;       // TAbstractCache::CacheKey(FileName)
    TImageRequest Request;
    bool HasRequester = false;  // false: nobody is asked or told
    bool Urgent = false;        // kinds 2 and 3
};

// A worker of a preload cache. Its cycle, repeated until it is stopped:
//   1. on the main thread, choose a batch (urgent requests first; a request
//      that is no longer wanted is dropped undecoded; every other wanted request
//      for the same file joins the batch);
//   2. with an empty batch, sleep until a request arrives;
//   3. in the worker, decode the batch's file into the cache;
//   4. on the main thread, tell every requester of the batch, in order.
// Steps 4 and the next cycle's 1 share one call to the main thread, so a
// worker waits for the main thread once per picture.
class TPreloadThread : public TUVOThread {
public:
    TPreloadThread(TPreloadFSBMCache& cache, std::string name);
    ~TPreloadThread() override;

    // The requests of the current cycle; all name the same file. Touched on the
    // main thread only, except that the worker reads the first request while it
    // decodes, when the main thread leaves the batch alone.
    std::vector<TPreloadFSBMEntry> Batch;

    // Main thread.
    virtual bool IsRequestWanted(const TPreloadFSBMEntry& request) { return true; }
    virtual bool IsSameRequest(const TPreloadFSBMEntry& a, const TPreloadFSBMEntry& b) = 0;
    // Worker.
    virtual void LoadBatch() = 0;
    // Main thread.
    virtual void NotifyBatch() = 0;

protected:
    void Execute() override;
    void TerminatedSet() override;
    TPreloadFSBMCache& Cache;
};

// The worker of TPreloadFSBMCache: asks the requesters, compares file keys,
// decodes through the cache, tells the requesters.
class TPreloadFSBMThread : public TPreloadThread {
public:
    using TPreloadThread::TPreloadThread;
    bool IsRequestWanted(const TPreloadFSBMEntry& request) override;
    bool IsSameRequest(const TPreloadFSBMEntry& a, const TPreloadFSBMEntry& b) override;
    void LoadBatch() override;
    void NotifyBatch() override;
};

// A fixed-size cache with its request queues and preload workers. The workers
// start with the cache and stop with it (or with StopWorkers).
class TPreloadFSBMCache : public TFixedSizeBitmapCache {
public:
    // workers: how many pictures may be decoded at once; 0 takes DefaultPreloadWorkers().
    explicit TPreloadFSBMCache(int32_t size, TImageUtils* imaging = nullptr, int32_t workers = 0);
    ~TPreloadFSBMCache() override;

    // One fewer than the processor cores, at least 1 and at most 6.
    static int32_t DefaultPreloadWorkers();
    int32_t WorkerCount() const { return static_cast<int32_t>(workers_.size()); }

    // --- Main thread only.

    // Whether the file is cached; when it is not and queueIfMissing is set, the
    // request is queued (unless the file failed before). Does not change the order.
    bool IsCached(const std::string& fileName, bool queueIfMissing, const TImageRequest& request, int32_t kind);
    // The cached picture (now the most recently used); when there is none, the
    // request is queued (unless the file failed before) and the result is null.
    QImage LookupOrQueue(const std::string& fileName, const TImageRequest& request, int32_t kind);
    // Queues a request of the given kind and wakes a sleeping worker. A request
    // equal to one still waiting (same file, requester, item, tag and urgency)
    // is not queued twice.
    void AddRequest(const std::string& fileName, const TImageRequest& request, int32_t kind);
    // Drops every entry and every waiting request.
    void Clear() override;
    int32_t QueuedCount() const { return queued_.load(); }
    // How many workers sleep for want of work (what they decoded before is delivered).
    int32_t IdleWorkers() const { return idleWorkers_.load(); }
    // Stops the workers and waits for them; waiting requests stay unserved.
    void StopWorkers();

private:
    friend class TPreloadThread;
    friend class TPreloadFSBMThread;
    using TQueue = std::deque<TPreloadFSBMEntry>;
    // What makes two requests the same for AddRequest.
    struct TRequestIdentity {
        std::string Key;
        std::weak_ptr<IImageRequester> Requester;
        uintptr_t ItemId;
        int32_t Tag;
        bool Urgent;
        bool operator<(const TRequestIdentity& other) const;
    };

    // Main thread: fills worker.Batch; false when nothing is to be decoded.
    bool PickBatch(TPreloadThread& worker);
    // Worker: sleeps until there are requests or the worker is to stop.
    void WaitForWork(const TPreloadThread& worker);
    // Any thread: the waiting workers look at their terminate request again.
    void WakeWorkers();
    void Enqueue(TPreloadFSBMEntry entry, int32_t kind);
    TPreloadFSBMEntry TakeAt(TQueue& queue, size_t index);
    void ClearQueues();
    void UpdateQueued(bool wakeOne);
    static TRequestIdentity IdentityOf(const TPreloadFSBMEntry& entry);

    TQueue normalQueue_;
    TQueue urgentQueue_;
    std::map<TRequestIdentity, int32_t> waiting_;          // identities of queued requests
    std::unordered_map<std::string, int32_t> perKey_;      // queued requests per file key
    int32_t picking_ = 0;                                  // inside PickBatch (requesters may call back)
    std::vector<std::pair<TPreloadFSBMEntry, int32_t>> deferred_;  // added while picking
    bool clearDeferred_ = false;

    std::mutex wakeLock_;  // guards the sleep of the workers
    std::condition_variable wake_;
    std::atomic<int32_t> queued_{0};
    std::atomic<int32_t> idleWorkers_{0};
    bool stopping_ = false;  // under wakeLock_
    std::vector<std::shared_ptr<TPreloadThread>> workers_;
};
