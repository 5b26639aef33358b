#pragma once
// The process-wide source of pictures for the thumbnail views, the organising
// screen and the picture areas of product pages. The server
//   - holds the picture list of one folder, built by a full scan and kept
//     current by a folder watcher and delta scans;
//   - owns two preload caches, one whose pictures fit a 96-pixel box and one
//     for a 384-pixel box;
//   - answers thumbnail requests at once from a cache, or queues a background
//     decode and answers with what it has;
//   - keeps each picture's keywords in a shared, copy-on-write TKeywords.
//
// Everything here runs on the main thread unless a comment says otherwise.
// The live list (Images) is only ever changed on the main thread: scans build
// their lists apart and the server installs them when they are done, so a
// reader on the main thread may walk it at any time.
#include "core/FileUtils.h"
#include "pictures/imageserver/AbstractImage.h"
#include "pictures/imageserver/BitmapCache.h"
#include "pictures/imageserver/Keywords.h"
#include "platform/base/Types.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TImageServer;
class TImageUtils;
class TScanHDThread_IS;
class TDeltaScanHDThread_IS;

// From the folder watcher (and the server itself) to the server's hidden window.
inline constexpr uint32_t WM_FolderChanged = 2025;
// From the server to its client window: the list has changed; read it again
// with GetImageList. wParam and lParam are 0.
inline constexpr uint32_t WM_ImageListChanged = 2026;

// Edge lengths of the two caches; a request up to the small one uses the small cache.
inline constexpr int32_t kSmallCacheSize = 96;
inline constexpr int32_t kLargeCacheSize = 384;

struct TScanSettings {
    std::string Directory;  // folder to scan
    int32_t Options = 0;    // compared with the stored settings and passed on; not interpreted
    bool Recursive = false;  // subfolders too (JPEG files only there); the watcher watches the subtree
    bool AllTypes = false;   // every supported picture type in the folder, not only JPEG
    bool KeywordsNeeded = false;  // carried along; every listed picture's keywords are read anyway
    // Called when a full scan has finished (also a cancelled one), or at once
    // when no new scan was needed.
    std::function<void(TImageServer& sender)> OnScanDone;
    // Optional; called in the scan thread for each picture read, before it is listed.
    TImageFilter OnFilter;
};

// A picture of the server's list. Clones share the keywords object.
class TISImage : public TAbstractImage {
public:
    explicit TISImage(std::weak_ptr<TImageServer> server);
    ~TISImage() override;

    QImage GetBitmap(int32_t size) override;
    QImage GetBitmapAvailable(int32_t size, const TImageRequest& request) override;
    void Preload(int32_t size, const TImageRequest& request) override;
    bool IsPlaceholder(const QImage& bitmap) const override;
    std::unique_ptr<TAbstractImage> Clone() const override;

    // Creates Keywords when there are none and reads them from the file. Any thread.
    void LoadKeywords();

    // Held weakly: once the server is gone, the item gives no pictures.
    std::weak_ptr<TImageServer> Server;
    std::shared_ptr<TKeywords> Keywords;  // null until loaded
};

class TISImageList : public TAbstractImageList {
public:
    std::unique_ptr<TAbstractImageList> CreateEmpty() const override;
    TISImage* Items(int32_t index) const { return static_cast<TISImage*>(TAbstractImageList::Items(index)); }
    TISImage* operator[](int32_t index) const { return Items(index); }
    void Add(std::unique_ptr<TISImage> image) { TAbstractImageList::Add(std::move(image)); }
    // Clones of every item, keywords shared.
    std::unique_ptr<TISImageList> Copy() const;
};

struct TImageServerOptions {
    TImageUtils* Imaging = nullptr;  // null: GetImageUtils()
    // Byte budgets; negative: 10 % (small) and 20 % (large) of the machine's
    // memory, at most 256 MiB and 1 GiB.
    int64_t SmallCacheBytes = -1;
    int64_t LargeCacheBytes = -1;
    int32_t PreloadWorkers = 0;  // per cache; 0: TPreloadFSBMCache::DefaultPreloadWorkers()
    // Placeholder file; empty takes the process-wide one (SetImageServerPlaceholder).
    std::string PlaceholderFile;
    // Watch the folder for changes (tests that post WM_FolderChanged themselves switch it off).
    bool WatchFolders = true;
};

class TImageServer : public std::enable_shared_from_this<TImageServer> {
    struct TPrivate {};

public:
    // Main thread.
    static std::shared_ptr<TImageServer> Create(const TImageServerOptions& options = {});
    TImageServer(TPrivate, const TImageServerOptions& options);
    ~TImageServer();
    TImageServer(const TImageServer&) = delete;
    TImageServer& operator=(const TImageServer&) = delete;

    // Points the server at a folder. A new full scan starts when the folder
    // (compared exactly: another letter case is another folder), Options,
    // Recursive or AllTypes differ from the current ones, when the list is not
    // valid, or with force; a running scan is stopped first and its result
    // dropped. Otherwise OnScanDone is called at once. The folder is watched
    // from now on either way.
    void StartDirectoryScan(const TScanSettings& settings, bool force);
    // A new list of clones owned by the caller (later scans never touch it),
    // with the pictures the filter accepts.
    std::unique_ptr<TAbstractImageList> GetImageList(const TImageFilter& filter = {}) const;

    // The picture from the cache that fits size (the small one up to 96), decoded
    // at once when missing; null when the file cannot be decoded. Any thread.
    QImage GetBitmapSync(const std::string& fileName, int32_t size);
    // Never waits for a decode: the picture from the fitting cache; when it is
    // not there an urgent decode is queued for the requester and the result is
    // the other cache's picture when that one has it (with force it is decoded
    // there at once), else the placeholder.
    QImage GetBitmap(const std::string& fileName, int32_t size, bool force, const TImageRequest& request);
    // Queues a normal decode in the fitting cache unless the file is cached.
    void Preload(const std::string& fileName, int32_t size, const TImageRequest& request);
    // Drops the file from both caches (after an edit or a change on disk). Any thread.
    void Forget(const std::string& fileName);
    // The bitmap is the placeholder (a null bitmap is when there is no placeholder).
    bool IsPlaceholder(const QImage& bitmap) const;
    const QImage& Placeholder() const { return placeholder_; }

    // The window told about list changes (WM_ImageListChanged); one at a time.
    void SetClientWindow(platform::WindowHandle window) { clientWindow_ = window; }
    // Only when window is the registered one.
    void ClearClientWindow(platform::WindowHandle window);
    platform::WindowHandle ClientWindow() const { return clientWindow_; }

    // The live list; walk it on the main thread only.
    const TISImageList& Images() const { return *images_; }
    // The list reflects the folder: a full scan finished and no delta scan runs.
    bool ListValid() const { return listValid_; }
    // A change waits for the running scan to end.
    bool ChangePending() const { return changePending_; }
    bool FullScanRunning() const { return fullScan_ != nullptr; }
    bool DeltaScanRunning() const { return deltaScan_ != nullptr; }
    // The last scan of the folder failed (recorded as the last error); the next
    // change or request scans in full.
    bool ScanFailed() const { return scanFailed_; }
    const TScanSettings& Settings() const { return settings_; }
    // The live list is this folder's with these options. While a scan for
    // another folder runs, the list is still the one before it.
    bool HoldsListOf(const std::string& directory, int32_t options, bool recursive, bool allTypes) const;
    // How many delta scans have ended and been handled (tests wait for it).
    int32_t DeltaScansDone() const { return deltaScansDone_; }

    TPreloadFSBMCache& SmallCache() { return *smallCache_; }
    TPreloadFSBMCache& LargeCache() { return *largeCache_; }
    // The hidden window that receives WM_FolderChanged.
    platform::WindowHandle Window() const { return window_; }

    // Stops the running full and delta scans without waiting; their results are
    // dropped (a view that asked for a scan and goes away calls it).
    void StopScans();

    // Stops scans, the watcher and the preload workers and waits until each of
    // its threads has ended; the server answers from its caches only afterwards.
    // Called by the destructor.
    void Stop();

private:
    TPreloadFSBMCache& CacheFor(int32_t size) { return size <= kSmallCacheSize ? *smallCache_ : *largeCache_; }
    TPreloadFSBMCache& OtherCache(int32_t size) { return size <= kSmallCacheSize ? *largeCache_ : *smallCache_; }
    void StartFullScan();
    // Stops a thread without waiting and keeps it until it has ended, so Stop
    // can wait for it to wind down.
    void Retire(std::shared_ptr<TUVOThread> thread);
    // Lets go of retired threads that have ended; the last hold joins them here.
    void DropEndedThreads();
    void StartWatcher();
    void StopWatchers(bool wait);
    void SetList(std::unique_ptr<TISImageList> list);
    void ScanDone(const std::shared_ptr<TScanHDThread_IS>& thread);
    void DeltaDone(const std::shared_ptr<TDeltaScanHDThread_IS>& thread);
    void FolderChanged();
    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam);

    TImageUtils* imaging_;
    bool watchFolders_;
    std::function<void(TImageServer&)> onScanDone_;
    QImage placeholder_;
    TScanSettings settings_;
    bool haveSettings_ = false;
    TScanSettings listSettings_;  // what the live list was scanned with
    bool haveList_ = false;
    platform::WindowHandle window_ = 0;
    platform::WindowHandle clientWindow_ = 0;
    std::shared_ptr<TDirWatcherThread> watcher_;
    std::shared_ptr<TDeltaScanHDThread_IS> deltaScan_;
    std::shared_ptr<TScanHDThread_IS> fullScan_;
    // Threads told to stop that may still run: no thread of the server outlives it.
    std::vector<std::shared_ptr<TUVOThread>> retired_;
    bool listValid_ = false;
    bool changePending_ = false;
    bool scanFailed_ = false;
    bool stopped_ = false;
    int32_t deltaScansDone_ = 0;
    std::unique_ptr<TISImageList> images_;
    // Shared with the delta scans, which drop changed pictures from them.
    std::shared_ptr<TPreloadFSBMCache> smallCache_;
    std::shared_ptr<TPreloadFSBMCache> largeCache_;
};

// The one server of the program, created on first call (on the main thread,
// also when a worker asks first). Workers may use GetBitmapSync and Forget on it.
TImageServer* GetImageServer();
// Stops and frees it (the application's teardown, main thread); the next
// GetImageServer makes a new one.
void FreeImageServer();

// The picture shown while a picture is not cached, with path placeholders
// ("{Data}"); set by the start-up before the first server is made. Empty: none.
void SetImageServerPlaceholder(const std::string& fileName);
std::string GetImageServerPlaceholder();

// The caches' default byte budgets for a machine with this much memory.
int64_t DefaultSmallCacheBytes(uint64_t totalMemory);
int64_t DefaultLargeCacheBytes(uint64_t totalMemory);
