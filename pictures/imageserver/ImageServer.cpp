#include "pictures/imageserver/ImageServer.h"

#include "core/MemoryCheck.h"
#include "core/UVOErrors.h"
#include "pictures/ImageUtils.h"
#include "pictures/imageserver/ServerScans.h"
#include "platform/files/ChangeNotification.h"
#include "platform/messages/Messages.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace messages = platform::messages;

namespace {

constexpr int64_t kMiB = 1024 * 1024;
constexpr int64_t kSmallCacheCap = 256 * kMiB;
constexpr int64_t kLargeCacheCap = 1024 * kMiB;

// File names, folder names and last-write times.
constexpr uint32_t kWatchFilter =
    platform::files::ChangeFileName | platform::files::ChangeDirName | platform::files::ChangeLastWrite;

std::mutex placeholderLock;
std::string placeholderFile;

std::mutex serverLock;  // guards theServer, which the main thread alone creates and frees
std::shared_ptr<TImageServer> theServer;

int64_t Budget(uint64_t totalMemory, double share, int64_t cap) {
    if (totalMemory == 0)
        return cap;  // the memory size is unknown
    const double bytes = std::nearbyint(static_cast<double>(totalMemory) * share);
    return std::min<int64_t>(cap, static_cast<int64_t>(bytes));
}

}  // namespace

int64_t DefaultSmallCacheBytes(uint64_t totalMemory) { return Budget(totalMemory, 0.1, kSmallCacheCap); }
int64_t DefaultLargeCacheBytes(uint64_t totalMemory) { return Budget(totalMemory, 0.2, kLargeCacheCap); }

void SetImageServerPlaceholder(const std::string& fileName) {
    std::lock_guard guard(placeholderLock);
    placeholderFile = fileName;
}

std::string GetImageServerPlaceholder() {
    std::lock_guard guard(placeholderLock);
    return placeholderFile;
}

// ---------------------------------------------------------------- TISImage

TISImage::TISImage(std::weak_ptr<TImageServer> server) : Server(std::move(server)) {}
TISImage::~TISImage() = default;

QImage TISImage::GetBitmap(int32_t size) {
    const auto server = Server.lock();
    return server ? server->GetBitmapSync(FileName, size) : QImage();
}

QImage TISImage::GetBitmapAvailable(int32_t size, const TImageRequest& request) {
    const auto server = Server.lock();
    return server ? server->GetBitmap(FileName, size, false, request) : QImage();
}

void TISImage::Preload(int32_t size, const TImageRequest& request) {
    if (const auto server = Server.lock())
        server->Preload(FileName, size, request);
}

bool TISImage::IsPlaceholder(const QImage& bitmap) const {
    const auto server = Server.lock();
    return server ? server->IsPlaceholder(bitmap) : bitmap.isNull();
}

std::unique_ptr<TAbstractImage> TISImage::Clone() const {
    auto copy = std::make_unique<TISImage>(Server);
    copy->CopyFields(*this);
    copy->Keywords = Keywords;
    return copy;
}

void TISImage::LoadKeywords() {
    if (!Keywords)
        Keywords = std::make_shared<TKeywords>();
    Keywords->Load(FileName);
}

std::unique_ptr<TAbstractImageList> TISImageList::CreateEmpty() const { return std::make_unique<TISImageList>(); }

std::unique_ptr<TISImageList> TISImageList::Copy() const {
    auto copy = std::make_unique<TISImageList>();
    for (int32_t i = 0; i < Count(); ++i) {
        std::unique_ptr<TAbstractImage> clone = Items(i)->Clone();
        copy->Add(std::unique_ptr<TISImage>(static_cast<TISImage*>(clone.release())));
    }
    return copy;
}

// ---------------------------------------------------------------- TImageServer

std::shared_ptr<TImageServer> TImageServer::Create(const TImageServerOptions& options) {
    return std::make_shared<TImageServer>(TPrivate{}, options);
}

TImageServer::TImageServer(TPrivate, const TImageServerOptions& options)
    : imaging_(options.Imaging ? options.Imaging : GetImageUtils()), watchFolders_(options.WatchFolders) {
    window_ = messages::RegisterWindow(
        [this](uint32_t message, uintptr_t wParam, intptr_t lParam) { return WndProc(message, wParam, lParam); });
    images_ = std::make_unique<TISImageList>();

    const uint64_t totalMemory = GetWindowsMemoryInfo().GetTotalPhys(0);
    largeCache_ = std::make_shared<TPreloadFSBMCache>(kLargeCacheSize, imaging_, options.PreloadWorkers);
    largeCache_->SetMaxBytes(options.LargeCacheBytes >= 0 ? options.LargeCacheBytes
                                                          : DefaultLargeCacheBytes(totalMemory));
    smallCache_ = std::make_shared<TPreloadFSBMCache>(kSmallCacheSize, imaging_, options.PreloadWorkers);
    smallCache_->SetMaxBytes(options.SmallCacheBytes >= 0 ? options.SmallCacheBytes
                                                          : DefaultSmallCacheBytes(totalMemory));

    const std::string file = options.PlaceholderFile.empty() ? GetImageServerPlaceholder() : options.PlaceholderFile;
    if (!file.empty()) {
        int width = 0, height = 0;
        try {
            placeholder_ = imaging_->LoadScaledBitmap(ExpandPathPlaceholder(file), -1, -1, width, height);
        } catch (const std::exception&) {
            placeholder_ = QImage();  // no placeholder: requests answer null meanwhile
        }
    }
}

TImageServer::~TImageServer() {
    Stop();
    messages::UnregisterWindow(window_);
}

void TImageServer::Stop() {
    if (stopped_)
        return;
    stopped_ = true;
    StopWatchers(true);
    if (fullScan_) {
        auto scan = std::move(fullScan_);
        StopThread(scan, true);
    }
    // Threads stopped earlier without waiting may still be winding down.
    std::vector<std::shared_ptr<TUVOThread>> retired = std::move(retired_);
    retired_.clear();
    for (auto& thread : retired)
        thread->WaitFor();
    retired.clear();
    smallCache_->StopWorkers();
    largeCache_->StopWorkers();
}

void TImageServer::Retire(std::shared_ptr<TUVOThread> thread) {
    if (!thread)
        return;
    DropEndedThreads();
    retired_.push_back(thread);
    StopThread(thread, false);
}

void TImageServer::DropEndedThreads() {
    // A thread that has let go of itself is held by this list alone (threads are
    // only ever shared on the main thread): dropping it here joins it at once.
    retired_.erase(std::remove_if(retired_.begin(), retired_.end(),
                                  [](const std::shared_ptr<TUVOThread>& t) {
                                      return t.use_count() == 1 && !t->Suspended() && t->Finished();
                                  }),
                   retired_.end());
}

void TImageServer::StopScans() {
    if (fullScan_) {
        // Not through Retire: the scan keeps its end handler, so that ScanDone ends the
        // progress it showed once it has ended.
        DropEndedThreads();
        fullScan_->Terminate();
        retired_.push_back(std::move(fullScan_));
    }
    if (deltaScan_)
        Retire(std::move(deltaScan_));
    fullScan_.reset();
    deltaScan_.reset();
}

void TImageServer::StartWatcher() {
    StopWatchers(false);
    if (settings_.Directory.empty() || !watchFolders_)
        return;
    watcher_ = TDirWatcherThread::Create(window_, WM_FolderChanged, settings_.Directory, settings_.Recursive,
                                         kWatchFilter, nullptr, "TImageServer.StartWatcher");
}

void TImageServer::StopWatchers(bool wait) {
    if (deltaScan_) {
        if (wait) {
            auto delta = std::move(deltaScan_);
            StopThread(delta, true);
        } else {
            Retire(std::move(deltaScan_));
        }
        deltaScan_.reset();
    }
    if (wait)
        StopThread(watcher_, true);
    else
        Retire(std::move(watcher_));
    watcher_.reset();
}

void TImageServer::StartDirectoryScan(const TScanSettings& settings, bool force) {
    if (stopped_)
        return;
    StopScans();
    const bool newScan = !haveSettings_ || settings.Directory != settings_.Directory ||
                         settings.Options != settings_.Options || settings.Recursive != settings_.Recursive ||
                         settings.AllTypes != settings_.AllTypes || !listValid_ || force;
    settings_ = settings;
    haveSettings_ = true;
    if (newScan) {
        // The new scan reads the folder as it is; what changes from now on is
        // seen by the watcher started before it.
        changePending_ = false;
        StartWatcher();
        onScanDone_ = settings.OnScanDone;
        StartFullScan();
        return;
    }
    StartWatcher();
    if (settings.OnScanDone)
        settings.OnScanDone(*this);
}

void TImageServer::StartFullScan() {
    // The list is the last folder's until this scan is done: a request with the
    // new settings meanwhile (after this scan was stopped) must scan again.
    listValid_ = false;
    auto scan = TUVOThread::Create<TScanHDThread_IS>(true, "TImageServer.StartDirectoryScan", weak_from_this(),
                                                     imaging_);
    scan->OnFilter = settings_.OnFilter;
    scan->NotifyWhenDone = false;
    scan->RootFolder = settings_.Directory;
    scan->Recursive = settings_.Recursive;
    scan->ShowProgress = true;
    scan->Options = settings_.Options;
    scan->AllTypes = settings_.AllTypes;
    scan->KeywordsNeeded = settings_.KeywordsNeeded;
    std::weak_ptr<TImageServer> weakServer = weak_from_this();
    std::weak_ptr<TScanHDThread_IS> weakScan = scan;
    // The scan still reports its end after this handler, which runs while it
    // waits: its result is taken once it has ended (the server holds it until then).
    scan->SetOnTerminate([weakServer, weakScan] {
        messages::PostToMainThread([weakServer, weakScan] {
            if (const auto server = weakServer.lock())
                server->ScanDone(weakScan.lock());
        });
    });
    fullScan_ = scan;
    scan->Resume();
}

void TImageServer::SetList(std::unique_ptr<TISImageList> list) {
    if (deltaScan_) {
        // Its result belongs to the old list: drop it, and look at the folder
        // once more when the new list is in place.
        Retire(std::move(deltaScan_));
        deltaScan_.reset();
        changePending_ = true;
    }
    if (list.get() != images_.get())
        images_ = list ? std::move(list) : std::make_unique<TISImageList>();
}

void TImageServer::ScanDone(const std::shared_ptr<TScanHDThread_IS>& thread) {
    if (!thread || thread != fullScan_) {
        // A stopped or superseded scan: its progress notices were posted before this call,
        // and nobody waits for its list. Unless a newer scan will end the progress, it ends here.
        if (!fullScan_)
            PicturesNotify(PicturesNotifyCode::ScanDone);
        return;
    }
    // Past its end handler: nothing is left to it but its last report.
    thread->WaitFor();
    if (thread != fullScan_)
        return;  // a new scan was asked for meanwhile
    fullScan_.reset();
    listSettings_ = settings_;
    listSettings_.OnScanDone = nullptr;
    listSettings_.OnFilter = nullptr;
    haveList_ = true;
    if (thread->Terminated()) {
        // Cancelled by the user: no list until the next scan is asked for.
        images_ = std::make_unique<TISImageList>();
        listValid_ = false;
        scanFailed_ = false;
    } else {
        SetList(std::move(thread->NewImages));
        // A failed scan leaves what it read, not valid; the failure is recorded.
        scanFailed_ = thread->Failed();
        listValid_ = !scanFailed_;
        if (changePending_)
            messages::PostMessage(window_, WM_FolderChanged);
        changePending_ = false;
    }
    if (onScanDone_) {
        const auto handler = onScanDone_;
        handler(*this);
    }
}

bool TImageServer::HoldsListOf(const std::string& directory, int32_t options, bool recursive, bool allTypes) const {
    return haveList_ && listSettings_.Directory == directory && listSettings_.Options == options &&
           listSettings_.Recursive == recursive && listSettings_.AllTypes == allTypes;
}

void TImageServer::FolderChanged() {
    if (stopped_ || !haveSettings_)
        return;
    if (deltaScan_ || fullScan_) {
        changePending_ = true;
        return;
    }
    if (!listValid_) {
        if (scanFailed_) {
            // The list could not be read last time: read it whole again.
            changePending_ = false;
            StartFullScan();
        } else {
            changePending_ = true;
        }
        return;
    }
    auto delta = TUVOThread::Create<TDeltaScanHDThread_IS>(true, "TImageServer.WndProc", weak_from_this(), imaging_,
                                                           images_->Copy(), smallCache_, largeCache_);
    delta->TakeSettings(settings_);
    delta->ShowProgress = true;
    listValid_ = false;
    std::weak_ptr<TImageServer> weakServer = weak_from_this();
    std::weak_ptr<TDeltaScanHDThread_IS> weakDelta = delta;
    delta->SetOnTerminate([weakServer, weakDelta] {
        messages::PostToMainThread([weakServer, weakDelta] {
            const auto server = weakServer.lock();
            const auto thread = weakDelta.lock();
            if (server && thread)
                server->DeltaDone(thread);
        });
    });
    deltaScan_ = delta;
    delta->Resume();
}

void TImageServer::DeltaDone(const std::shared_ptr<TDeltaScanHDThread_IS>& thread) {
    if (thread != deltaScan_)
        return;
    thread->WaitFor();
    if (thread != deltaScan_)
        return;
    deltaScan_.reset();
    ++deltaScansDone_;
    const bool terminated = thread->Terminated();
    const bool failed = thread->Failed();
    listValid_ = !terminated && !failed;
    if (failed)
        scanFailed_ = true;
    const bool install = !terminated && !failed && thread->Changed;
    if (install) {
        // Keywords the user changed and has not saved win over the file's new ones.
        for (auto& [item, previous] : thread->ReplacedKeywords)
            if (previous && previous->IsModified())
                item->Keywords = previous;
        images_ = std::move(thread->Images);
    }
    if (changePending_)
        messages::PostMessage(window_, WM_FolderChanged);
    changePending_ = false;
    if (install && clientWindow_)
        messages::PostMessage(clientWindow_, WM_ImageListChanged, 0, 0);
    // Last: the notification may let pending messages run.
    if (!thread->Changed)
        PicturesNotify(PicturesNotifyCode::ScanDone);
}

intptr_t TImageServer::WndProc(uint32_t message, uintptr_t, intptr_t) {
    if (message != WM_FolderChanged)
        return 0;
    try {
        FolderChanged();
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "ImageServer.TImageServer.WndProc", error);
    }
    return 0;
}

std::unique_ptr<TAbstractImageList> TImageServer::GetImageList(const TImageFilter& filter) const {
    return images_->FilteredCopy(filter);
}

QImage TImageServer::GetBitmapSync(const std::string& fileName, int32_t size) {
    return CacheFor(size).GetBitmap(fileName);
}

QImage TImageServer::GetBitmap(const std::string& fileName, int32_t size, bool force, const TImageRequest& request) {
    TPreloadFSBMCache& fitting = CacheFor(size);
    TPreloadFSBMCache& other = OtherCache(size);
    QImage bitmap = fitting.LookupOrQueue(fileName, request, rkUrgent);
    if (!bitmap.isNull())
        return bitmap;
    if (force)
        return other.GetBitmap(fileName);
    bitmap = other.Lookup(fileName);
    if (!bitmap.isNull())
        return bitmap;
    return placeholder_;
}

void TImageServer::Preload(const std::string& fileName, int32_t size, const TImageRequest& request) {
    CacheFor(size).IsCached(fileName, true, request, rkNormal);
}

void TImageServer::Forget(const std::string& fileName) {
    largeCache_->Remove(fileName);
    smallCache_->Remove(fileName);
}

bool TImageServer::IsPlaceholder(const QImage& bitmap) const {
    if (placeholder_.isNull())
        return bitmap.isNull();
    return !bitmap.isNull() && bitmap.cacheKey() == placeholder_.cacheKey();
}

void TImageServer::ClearClientWindow(platform::WindowHandle window) {
    if (clientWindow_ == window)
        clientWindow_ = 0;
}

// ---------------------------------------------------------------- the one server

TImageServer* GetImageServer() {
    {
        std::lock_guard guard(serverLock);
        if (theServer)
            return theServer.get();
        if (messages::IsMainThread()) {
            theServer = TImageServer::Create();
            return theServer.get();
        }
    }
    // Asked first from a worker (a picture renderer): the server and its window
    // are made on the main thread.
    messages::RunOnMainThread([] { GetImageServer(); });
    std::lock_guard guard(serverLock);
    return theServer.get();
}

void FreeImageServer() {
    std::shared_ptr<TImageServer> server;
    {
        std::lock_guard guard(serverLock);
        server = std::move(theServer);
        theServer.reset();
    }
    if (server)
        server->Stop();
}
