/*
 * Keeps decoded pictures in a least-recently-used list under a byte budget and lets worker threads
 * fill it ahead of need. GetBitmap does the decoding: it marks the file as in flight, releases
 * Lock, calls LoadEntry, then stores the picture or notes the failure unless the mark went stale.
 * Preload requests enter two queues through AddRequest; a worker picks from them on the main
 * thread, decodes on its own thread and returns to the main thread to tell the requesters. Lock
 * guards pictures and marks, wakeLock_ the workers' sleep; the queues have no lock and rely on
 * main-thread use.
 */
#include "pictures/imageserver/BitmapCache.h"

#include "core/DebugUtils.h"
#include "core/SysUtils.h"
#include "core/UVOErrors.h"
#include "pictures/ImageUtils.h"
#include "platform/graphics/PictureFile.h"
#include "platform/messages/Messages.h"
#include "platform/process/Process.h"

#include <QCoreApplication>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;
namespace messages = platform::messages;

namespace {

// Qt is taking the program down: hand out nothing more.
bool ApplicationClosing() { return QCoreApplication::closingDown(); }

// True only for a reference that was never bound to an object. A requester that has died still has
// its control block and so differs from the empty reference, which expired() alone could not tell
// apart.
bool IsEmptyRef(const std::weak_ptr<IImageRequester>& ref) {
    const std::weak_ptr<IImageRequester> empty;
    return !ref.owner_before(empty) && !empty.owner_before(ref);
}

void RecordFailure(const std::string& place) {
    TUVOError error;
    CurrentExceptionToError(place, error);
}

}  // namespace

// ---------------------------------------------------------------- requesters

bool TWindowImageRequester::QueryImageNeed(uintptr_t itemId, int32_t tag, bool urgent) {
    // The query lives in this stack frame and travels by address, so the message has to be sent,
    // not posted: the frame must outlast the handler's use of it.
    TImageNeedQuery query{tag, static_cast<uint8_t>(urgent ? 1 : 0)};
    return messages::SendMessage(Window, WM_ICQueryImageNeed, itemId, reinterpret_cast<intptr_t>(&query)) == 1;
}

void TWindowImageRequester::ImagePainted(uintptr_t itemId, int32_t tag) {
    messages::PostMessage(Window, WM_ICImagePainted, itemId, tag);
}

// ---------------------------------------------------------------- TAbstractCache

TAbstractCache::TAbstractCache() = default;
TAbstractCache::~TAbstractCache() = default;

std::string TAbstractCache::CacheKey(const std::string& fileName) {
    std::string text = fileName;
    // Replaced before the path is parsed, since a POSIX path takes a backslash for an ordinary
    // character. With the current directory /home/u, "a\b\..\c.jpg" becomes "a/b/../c.jpg", then
    // "/home/u/a/b/../c.jpg" and finally "/home/u/a/c.jpg". If the current directory cannot be
    // read, the key stays relative.
    std::replace(text.begin(), text.end(), '\\', '/');
    fs::path path(text);
    if (!path.is_absolute()) {
        std::error_code ec;
        const fs::path base = fs::current_path(ec);
        if (!ec)
            path = base / path;
    }
    std::string key = path.lexically_normal().string();
    // "/a/b/" and "/a/b" name the same thing.
    while (key.size() > 1 && key.back() == '/')
        key.pop_back();
    return key;
}

int64_t TAbstractCache::MaxBytes() const {
    std::lock_guard guard(Lock);
    return maxBytes_;
}

void TAbstractCache::SetMaxBytes(int64_t bytes) {
    std::lock_guard guard(Lock);
    // A negative budget counts as 0, and even 0 leaves the most recently used picture in place,
    // because TrimLocked stops at one entry.
    maxBytes_ = std::max<int64_t>(0, bytes);
    TrimLocked();
}

// Splicing relinks the list node without copying it, so the iterator stored in index_ stays valid
// and needs no update. The caller must hold Lock.
QImage TAbstractCache::PromoteLocked(std::list<TCacheEntry>::iterator entry) {
    if (entry != entries_.begin())
        entries_.splice(entries_.begin(), entries_, entry);
    return entry->Bitmap;
}

void TAbstractCache::InsertLocked(const std::string& key, const QImage& bitmap) {
    // An older entry under the same key goes first, with its bytes, or they would be counted twice
    // and its node would stay in the list without an index.
    if (auto it = index_.find(key); it != index_.end()) {
        totalBytes_ -= it->second->ByteSize;
        entries_.erase(it->second);
        index_.erase(it);
    }
    // Added at the front before trimming, so the new picture is the one entry TrimLocked cannot
    // evict.
    entries_.push_front(TCacheEntry{key, bitmap, static_cast<int64_t>(bitmap.sizeInBytes())});
    index_[key] = entries_.begin();
    totalBytes_ += entries_.front().ByteSize;
    TrimLocked();
}

void TAbstractCache::TrimLocked() {
    // With a budget of 100 and sizes 50, 30, 40 from front to back, the total of 120 drops to 80
    // once the last entry goes, and the loop ends. A single entry of 150 stays.
    while (totalBytes_ > maxBytes_ && entries_.size() > 1) {
        TCacheEntry& last = entries_.back();
        totalBytes_ -= last.ByteSize;
        // The key is read from the list node itself, so the index entry has to go before the node
        // is popped.
        index_.erase(last.Key);
        // Only our reference goes: whoever holds the picture keeps it.
        entries_.pop_back();
    }
}

// Date in nanoseconds plus size: 5 s and 7 ns give 5000000007. If stat fails, both fields stay -1,
// so a file that was missing and still is compares as unchanged.
TAbstractCache::TFailure TAbstractCache::FileStamp(const std::string& fileName) {
    struct stat st;
    if (::stat(fileName.c_str(), &st) != 0)
        return {};
    return {static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, static_cast<int64_t>(st.st_size)};
}

QImage TAbstractCache::Lookup(const std::string& fileName) {
    if (closing_ || ApplicationClosing())
        return {};
    // Built before locking, because a relative name makes CacheKey ask the system for the current
    // directory.
    const std::string key = CacheKey(fileName);
    std::lock_guard guard(Lock);
    auto it = index_.find(key);
    return it == index_.end() ? QImage() : PromoteLocked(it->second);
}

bool TAbstractCache::Contains(const std::string& fileName) const {
    const std::string key = CacheKey(fileName);
    std::lock_guard guard(Lock);
    return index_.count(key) != 0;
}

// Reads the mark without looking at the disk. A file that has changed since still counts as failed
// until GetBitmap notices the new stamp, or Remove or Clear drops the mark.
bool TAbstractCache::HasFailed(const std::string& fileName) const {
    const std::string key = CacheKey(fileName);
    std::lock_guard guard(Lock);
    return failed_.count(key) != 0;
}

// Loops under Lock until the picture is found, its failure is confirmed or this thread may decode
// it. Each path that gives up the lock starts the search over, since entries and marks may have
// changed meanwhile.
QImage TAbstractCache::GetBitmap(const std::string& fileName) {
    if (closing_ || ApplicationClosing())
        return {};
    const std::string key = CacheKey(fileName);
    std::unique_lock held(Lock);
    for (;;) {
        if (auto it = index_.find(key); it != index_.end())
            return PromoteLocked(it->second);
        if (auto failure = failed_.find(key); failure != failed_.end()) {
            const TFailure before = failure->second;
            // The disk is asked without the lock, so that a slow drive does not hold up other
            // threads' look-ups. The mark must therefore be found again afterwards and is erased
            // only if it still carries the date seen before.
            held.unlock();
            const TFailure now = FileStamp(fileName);
            held.lock();
            if (now.ModifiedNs == before.ModifiedNs && now.Size == before.Size)
                return {};
            // The file changed since it failed: try it again.
            if (auto again = failed_.find(key);
                again != failed_.end() && again->second.ModifiedNs == before.ModifiedNs)
                failed_.erase(again);
            continue;
        }
        if (inFlight_.count(key)) {
            // Waking proves only that some decode ended, as all files share this condition. The
            // picture may also have failed, been evicted or been dropped as stale, so everything
            // is tested again.
            decodeDone_.wait(held);
            continue;
        }
        break;
    }
    // Set before the lock is released, so a second caller for this file finds the mark and waits
    // instead of decoding too.
    inFlight_[key] = TInFlight{};
    held.unlock();

    QImage bitmap;
    bool gaveWay = false;
    {
        // A decode that waits for room in the budget gives way once its result would be dropped.
        const platform::graphics::DecodeCancelScope cancel([&] {
            // The test takes Lock itself, so it may only run while this thread does not hold it;
            // held was released above for that reason too.
            std::lock_guard guard(Lock);
            const auto flight = inFlight_.find(key);
            return closing_.load() || flight == inFlight_.end() || flight->second.Stale;
        });
        const platform::graphics::DecodeScope scope;
        try {
            bitmap = LoadEntry(fileName);
        } catch (...) {
            // A raised error becomes a null picture, so the code below still removes the in-flight
            // mark. Left in place, it would keep callers for this file waiting.
            RecordFailure("BitmapCache.TAbstractCache.GetBitmap");
            bitmap = QImage();
        }
        gaveWay = bitmap.isNull() && platform::graphics::DecodeGaveWay();
    }
    ++decodeCount_;
    const TFailure stamp = bitmap.isNull() ? FileStamp(fileName) : TFailure{};

    held.lock();
    auto flight = inFlight_.find(key);
    // A stale result still goes to the caller who asked for it, but is neither stored nor marked
    // as failed. Threads waiting for the file then find nothing and decode its new contents.
    const bool stale = flight == inFlight_.end() || flight->second.Stale;
    if (flight != inFlight_.end())
        inFlight_.erase(flight);
    // A picture whose decode gave way (its request went, or the main thread could not
    // wait for room) is not broken: it is decoded when it is asked for again.
    if (!stale) {
        if (!bitmap.isNull())
            InsertLocked(key, bitmap);
        else if (!gaveWay)
            failed_[key] = stamp;
    }
    held.unlock();
    decodeDone_.notify_all();
    return bitmap;
}

void TAbstractCache::Remove(const std::string& fileName) {
    if (closing_)
        return;
    const std::string key = CacheKey(fileName);
    std::lock_guard guard(Lock);
    if (auto it = index_.find(key); it != index_.end()) {
        totalBytes_ -= it->second->ByteSize;
        entries_.erase(it->second);
        index_.erase(it);
    }
    failed_.erase(key);
    if (auto flight = inFlight_.find(key); flight != inFlight_.end()) {
        // The mark is flagged, not erased: new callers keep waiting until the old decode has
        // ended, so two decodes of one file cannot overlap. The wake-up lets a decode waiting for
        // room notice the flag.
        flight->second.Stale = true;
        platform::graphics::WakeDecodeWaiters();
    }
}

// In-flight marks outlive the clearing for the same reason as in Remove; GetBitmap erases each one
// when its decode ends.
void TAbstractCache::Clear() {
    std::lock_guard guard(Lock);
    entries_.clear();
    index_.clear();
    failed_.clear();
    totalBytes_ = 0;
    for (auto& flight : inFlight_)
        flight.second.Stale = true;
    if (!inFlight_.empty())
        platform::graphics::WakeDecodeWaiters();
}

int64_t TAbstractCache::GetTotalBytes() const {
    std::lock_guard guard(Lock);
    return totalBytes_;
}

int32_t TAbstractCache::Count() const {
    std::lock_guard guard(Lock);
    return static_cast<int32_t>(entries_.size());
}

std::vector<std::string> TAbstractCache::CachedFiles() const {
    std::lock_guard guard(Lock);
    std::vector<std::string> keys;
    keys.reserve(entries_.size());
    for (const auto& entry : entries_)
        keys.push_back(entry.Key);
    return keys;
}

void TAbstractCache::SetClosing() {
    // Nothing sets this back. The entries stay in memory, but Lookup and GetBitmap return null
    // from now on, even for a cached picture.
    closing_ = true;
    platform::graphics::WakeDecodeWaiters();
}

// ---------------------------------------------------------------- TFixedSizeBitmapCache

TFixedSizeBitmapCache::TFixedSizeBitmapCache(int32_t size, TImageUtils* imaging) : size_(size), imaging_(imaging) {}

void TFixedSizeBitmapCache::SetSize(int32_t size) {
    // The new size is stored before Clear runs: decodes already running with the old size are
    // marked stale, and later ones read the new size. The other order would let an old-size
    // picture slip in between. Clear is virtual, so a preload cache empties its queues as well.
    if (size_.exchange(size) != size)
        Clear();
}

TImageUtils* TFixedSizeBitmapCache::Imaging() const { return imaging_ ? imaging_ : GetImageUtils(); }

QImage TFixedSizeBitmapCache::LoadEntry(const std::string& fileName) {
    // Read once, so that both sides of the box agree even if SetSize runs meanwhile.
    const int32_t size = Size();
    int width = 0, height = 0;
    QImage bitmap = Imaging()->LoadScaledBitmap(fileName, size, size, width, height);
    // A picture without area is turned into a null one, which GetBitmap treats as a failed decode.
    if (bitmap.isNull() || bitmap.width() == 0 || bitmap.height() == 0)
        return {};
    return bitmap;
}

// ---------------------------------------------------------------- preload workers

TPreloadThread::TPreloadThread(TPreloadFSBMCache& cache, std::string name)
    : TUVOThread(std::move(name)), Cache(cache) {
    ReportFromThread(static_cast<int32_t>(platform::process::CurrentThreadId()),
                     "BitmapCache.PreloadThread was created");
}

TPreloadThread::~TPreloadThread() {
    // A destructor must not throw: a line the report log cannot take is dropped.
    try {
        ReportFromThread(static_cast<int32_t>(platform::process::CurrentThreadId()),
                         "BitmapCache.PreloadThread was destroyed");
    } catch (...) {
    }
}

void TPreloadThread::TerminatedSet() {
    // An idle worker sleeps in WaitForWork, whose test includes Terminated; without the wake-up it
    // would notice its end only at some later notification.
    Cache.WakeWorkers();
    // A decode of this worker that waits for room gives way now.
    platform::graphics::WakeDecodeWaiters();
}

void TPreloadThread::Execute() {
    // One trip to the main thread per picture: the requesters of the batch
    // just decoded are told, and the next batch is chosen, in the same call.
    bool decoded = false;
    while (!Terminated() && !Cache.Closing() && !ApplicationClosing()) {
        try {
            bool picked = false;
            // The lambda uses this frame's locals by reference, which relies on the call returning
            // only after it has run.
            Synchronize([&] {
                if (decoded) {
                    // Reset first, so that an error while telling the requesters does not tell
                    // them again next time. NotifyBatch must come before PickBatch, which clears
                    // Batch.
                    decoded = false;
                    NotifyBatch();
                }
                picked = Cache.PickBatch(*this);
            });
            if (!picked) {
                Cache.WaitForWork(*this);
                // Waking is no claim on a request: another worker may have taken it, so the choice
                // is made afresh.
                continue;
            }
            if (Terminated() || Cache.Closing())
                break;
            LoadBatch();
            if (Terminated() || Cache.Closing())
                break;
            decoded = true;
        } catch (const std::exception& e) {
            decoded = false;
            TUVOError error;
            SetError(1, "BitmapCache.TPreloadThread.Execute", e.what(), ExceptionClassName(e), error);
        } catch (...) {
            decoded = false;
            TUVOError error;
            SetError(1, "BitmapCache.TPreloadThread.Execute", "", "", error);
        }
    }
    // Runs on the worker's own thread after the loop and still needs the cache, so the cache has
    // to outlive this call.
    Cache.Imaging()->EndThreadUse();
}

// A request without requester is always wanted, one whose requester has died is not, and otherwise
// the requester decides. An error in its answer counts as no. The locked pointer keeps it alive
// during the call.
bool TPreloadFSBMThread::IsRequestWanted(const TPreloadFSBMEntry& request) {
    if (!request.HasRequester)
        return true;
    const auto requester = request.Request.Requester.lock();
    if (!requester)
        return false;
    try {
        return requester->QueryImageNeed(request.Request.ItemId, request.Request.Tag, request.Urgent);
    } catch (...) {
        RecordFailure("BitmapCache.TPreloadFSBMThread.IsRequestWanted");
        return false;
    }
}

bool TPreloadFSBMThread::IsSameRequest(const TPreloadFSBMEntry& a, const TPreloadFSBMEntry& b) {
    return a.Key == b.Key;
}

void TPreloadFSBMThread::LoadBatch() {
    if (Batch.empty() || Terminated() || Cache.Closing() || ApplicationClosing())
        return;
    // The decode waits for room in the budget as long as its request stands, however long the
    // decodes before it take: until the worker stops, the cache closes or everyone who asked
    // for the picture is gone.
    const platform::graphics::DecodeCancelScope cancel([this] {
        // The decode is given up only when nobody is left to serve. In a batch of three with two
        // dead requesters, the third, alive or absent from the start, keeps it going.
        if (Terminated() || Cache.Closing() || ApplicationClosing())
            return true;
        for (const TPreloadFSBMEntry& request : Batch)
            if (!request.HasRequester || !request.Request.Requester.expired())
                return false;
        return true;
    });
    // The returned picture is dropped, as the copy in the cache is what counts. If the file has
    // been cached since it was queued, this returns without decoding.
    Cache.GetBitmap(Batch.front().FileName);
}

void TPreloadFSBMThread::NotifyBatch() {
    if (Terminated() || Cache.Closing())
        return;
    // Taken first: a requester may queue new requests from its callback.
    const std::vector<TPreloadFSBMEntry> batch = std::move(Batch);
    Batch.clear();
    for (const TPreloadFSBMEntry& request : batch) {
        if (!request.HasRequester)
            continue;
        const auto requester = request.Request.Requester.lock();
        if (!requester)
            continue;
        try {
            requester->ImagePainted(request.Request.ItemId, request.Request.Tag);
        } catch (...) {
            // Caught per request, so one failing requester does not keep the rest of the batch
            // from being told.
            RecordFailure("BitmapCache.TPreloadFSBMThread.NotifyBatch");
        }
    }
}

// ---------------------------------------------------------------- TPreloadFSBMCache

bool TPreloadFSBMCache::TRequestIdentity::operator<(const TRequestIdentity& other) const {
    if (Key != other.Key)
        return Key < other.Key;
    // Requesters are ordered by their control block, not by the object's address. That order
    // survives the requester's death, so keys already in waiting_ keep their places in the map.
    if (Requester.owner_before(other.Requester))
        return true;
    if (other.Requester.owner_before(Requester))
        return false;
    return std::tie(ItemId, Tag, Urgent) < std::tie(other.ItemId, other.Tag, other.Urgent);
}

int32_t TPreloadFSBMCache::DefaultPreloadWorkers() {
    const int32_t cores = static_cast<int32_t>(std::thread::hardware_concurrency());
    // 4 cores give 3 workers and 16 give 6. hardware_concurrency may return 0 when the number is
    // unknown; the resulting -1 is raised to 1.
    return std::clamp(cores - 1, 1, 6);
}

TPreloadFSBMCache::TPreloadFSBMCache(int32_t size, TImageUtils* imaging, int32_t workers)
    : TFixedSizeBitmapCache(size, imaging) {
    const int32_t count = workers > 0 ? workers : DefaultPreloadWorkers();
    for (int32_t i = 0; i < count; ++i)
        workers_.push_back(TUVOThread::Create<TPreloadFSBMThread>(true, *this, "TPreloadFSBMCache.Create"));
    // A second pass, so workers_ has its final content before any worker is resumed.
    for (auto& worker : workers_)
        worker->Resume();
}

// Has to happen here, while the queues, the condition variable and the virtual LoadEntry that the
// workers use still exist.
TPreloadFSBMCache::~TPreloadFSBMCache() { StopWorkers(); }

void TPreloadFSBMCache::StopWorkers() {
    {
        std::lock_guard guard(wakeLock_);
        // Set under wakeLock_, so a worker about to sleep either sees the flag or is already
        // waiting when the notification comes.
        stopping_ = true;
    }
    // All are told to end before the first is waited for, so they wind down side by side. A second
    // call finds workers_ empty and does nothing.
    for (auto& worker : workers_)
        worker->Terminate();
    wake_.notify_all();
    // Waiting serves the workers' calls on the main thread meanwhile.
    for (auto& worker : workers_)
        StopThread(worker, true);
    workers_.clear();
}

TPreloadFSBMCache::TRequestIdentity TPreloadFSBMCache::IdentityOf(const TPreloadFSBMEntry& entry) {
    // Built from the key, not the spelling, and from the urgency, not the exact kind. Repeating a
    // waiting rkNormal request as rkNormalFirst is thus a duplicate, while an urgent one is
    // separate.
    return {entry.Key, entry.Request.Requester, entry.Request.ItemId, entry.Request.Tag, entry.Urgent};
}

bool TPreloadFSBMCache::IsCached(const std::string& fileName, bool queueIfMissing, const TImageRequest& request,
                                 int32_t kind) {
    if (Contains(fileName))
        return true;
    if (queueIfMissing && !HasFailed(fileName))
        AddRequest(fileName, request, kind);
    return false;
}

QImage TPreloadFSBMCache::LookupOrQueue(const std::string& fileName, const TImageRequest& request, int32_t kind) {
    QImage bitmap = Lookup(fileName);
    // Lookup also returns null while closing, so that case is excluded here, or requests would
    // pile up unserved.
    if (bitmap.isNull() && !HasFailed(fileName) && !Closing())
        AddRequest(fileName, request, kind);
    return bitmap;
}

void TPreloadFSBMCache::AddRequest(const std::string& fileName, const TImageRequest& request, int32_t kind) {
    TPreloadFSBMEntry entry;
    entry.FileName = fileName;
    entry.Key = CacheKey(fileName);
    entry.Request = request;
    // Decided from the reference itself: a dead requester must not pass for an absent one, or its
    // picture would be decoded for nobody.
    entry.HasRequester = !IsEmptyRef(request.Requester);
    entry.Urgent = kind > 1;
    if (entry.HasRequester && request.Requester.expired())
        return;  // asked by someone who is gone already
    // A requester asked by PickBatch may call back into here. Inserting now could shift the
    // positions its loops are using, so the request is set aside.
    if (picking_ > 0) {
        deferred_.emplace_back(std::move(entry), kind);
        return;
    }
    Enqueue(std::move(entry), kind);
    UpdateQueued(true);
}

void TPreloadFSBMCache::Enqueue(TPreloadFSBMEntry entry, int32_t kind) {
    // The lookup creates a count of 0 for a new identity. A duplicate leaves the waiting request
    // where it is, even if the new kind asks for the front.
    int32_t& same = waiting_[IdentityOf(entry)];
    if (same > 0)
        return;
    ++same;
    ++perKey_[entry.Key];
    TQueue& queue = kind > 1 ? urgentQueue_ : normalQueue_;
    if (kind == rkNormalFirst || kind == rkUrgentFirst)
        queue.push_front(std::move(entry));
    else
        queue.push_back(std::move(entry));
}

// Undoes what Enqueue counted, so waiting_ and perKey_ keep matching the queues. Once taken, the
// same request can be queued again, even while its picture is being decoded.
TPreloadFSBMEntry TPreloadFSBMCache::TakeAt(TQueue& queue, size_t index) {
    TPreloadFSBMEntry entry = std::move(queue[index]);
    queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(index));
    if (auto it = waiting_.find(IdentityOf(entry)); it != waiting_.end() && --it->second <= 0)
        waiting_.erase(it);
    if (auto it = perKey_.find(entry.Key); it != perKey_.end() && --it->second <= 0)
        perKey_.erase(it);
    return entry;
}

void TPreloadFSBMCache::ClearQueues() {
    normalQueue_.clear();
    urgentQueue_.clear();
    waiting_.clear();
    perKey_.clear();
    deferred_.clear();
}

void TPreloadFSBMCache::Clear() {
    TFixedSizeBitmapCache::Clear();
    // During a pick the queues must not be emptied beneath the running loops; the flag leaves that
    // to PickBatch.
    if (picking_ > 0) {
        clearDeferred_ = true;
        deferred_.clear();
        return;
    }
    ClearQueues();
    UpdateQueued(false);
}

void TPreloadFSBMCache::UpdateQueued(bool wakeOne) {
    {
        // queued_ is atomic, yet written under wakeLock_: otherwise a worker could test the old 0,
        // miss the notification and sleep on with work waiting.
        std::lock_guard guard(wakeLock_);
        queued_ = static_cast<int32_t>(normalQueue_.size() + urgentQueue_.size());
    }
    if (wakeOne && queued_ > 0)
        wake_.notify_one();
}

void TPreloadFSBMCache::WaitForWork(const TPreloadThread& worker) {
    std::unique_lock held(wakeLock_);
    ++idleWorkers_;
    wake_.wait(held, [&] { return queued_ > 0 || stopping_ || worker.Terminated(); });
    --idleWorkers_;
}

void TPreloadFSBMCache::WakeWorkers() {
    // Taken so that a worker between its test and its wait cannot miss the call.
    { std::lock_guard guard(wakeLock_); }
    wake_.notify_all();
}

bool TPreloadFSBMCache::PickBatch(TPreloadThread& worker) {
    worker.Batch.clear();
    if (worker.Terminated() || Closing())
        return false;
    // A count rather than a flag, so that picks may nest and only the outermost one finishes the
    // postponed work.
    ++picking_;
    bool chosen = false;
    try {
        // The first wanted request, urgent ones first; unwanted ones are dropped.
        for (TQueue* queue : {&urgentQueue_, &normalQueue_}) {
            while (!queue->empty() && !chosen) {
                // Taken out before the requester is asked, so an unwanted request is already gone.
                // With A urgent but unwanted and B, C, B normal, A is dropped, the first B chosen
                // and the second joins it; C stays.
                TPreloadFSBMEntry request = TakeAt(*queue, 0);
                if (worker.IsRequestWanted(request)) {
                    worker.Batch.push_back(std::move(request));
                    chosen = true;
                }
            }
            if (chosen)
                break;
        }
        // Every other wanted request for the same file rides along; one that is
        // not wanted now stays where it is and is asked again later.
        if (chosen && perKey_.count(worker.Batch.front().Key)) {
            // A copy, because adding to Batch may move its elements. The perKey_ test above spares
            // both scans when no other request for the file waits, TakeAt having already uncounted
            // this one.
            const TPreloadFSBMEntry first = worker.Batch.front();
            for (TQueue* queue : {&urgentQueue_, &normalQueue_}) {
                // Runs backwards so that removing an element does not shift those still to be
                // visited. The size is tested again because the queue may have shrunk during a
                // callback.
                for (size_t i = queue->size(); i-- > 0;) {
                    if (i >= queue->size() || !worker.IsSameRequest((*queue)[i], first))
                        continue;
                    if (worker.IsRequestWanted((*queue)[i]))
                        worker.Batch.push_back(TakeAt(*queue, i));
                }
            }
        }
    } catch (...) {
        // Must be restored on an error too; a count stuck above 0 would make AddRequest set every
        // later request aside.
        --picking_;
        throw;
    }
    --picking_;
    // At 0 no loop is running over the queues any more, so they may be changed again. UpdateQueued
    // below then publishes the final count once.
    if (picking_ == 0) {
        if (clearDeferred_) {
            clearDeferred_ = false;
            ClearQueues();
        }
        auto deferred = std::move(deferred_);
        deferred_.clear();
        for (auto& [entry, kind] : deferred)
            Enqueue(std::move(entry), kind);
    }
    // Another worker takes the next file while this one decodes.
    UpdateQueued(true);
    return chosen;
}
