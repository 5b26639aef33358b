#include "pictures/imageserver/ServerScans.h"

#include "core/DebugUtils.h"
#include "pictures/ImageUtils.h"
#include "pictures/ImageUtilsImpl.h"
#include "pictures/imageserver/JpegHead.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/process/Process.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sched.h>
#include <atomic>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace {

void Report(const std::string& text) {
    ReportFromThread(static_cast<int32_t>(platform::process::CurrentThreadId()), text);
}

// The folder the files of a scan lie in, held open for opening them below it (a name is looked up in
// the folder, not along the whole path); one for each helper thread, as the files come folder by
// folder.
class TFolderOfFiles {
public:
    TFolderOfFiles() = default;
    TFolderOfFiles(const TFolderOfFiles&) = delete;
    TFolderOfFiles& operator=(const TFolderOfFiles&) = delete;
    ~TFolderOfFiles() { Close(); }
    bool Open(std::string_view folder) {
        if (fd_ < 0 || folder != folder_) {
            Close();
            folder_ = folder;
            fd_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        }
        return fd_ >= 0;
    }
    int Fd() const { return fd_; }

private:
    void Close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        folder_.clear();
    }
    int fd_ = -1;
    std::string folder_;
};

// The processors this thread may run on: more helpers than those only wait for each other.
size_t UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<size_t>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

// ---------------------------------------------------------------- TScanHDThread2

TScanHDThread2::TScanHDThread2(std::string name, std::weak_ptr<TImageServer> server, TImageUtils* imaging)
    : TScanHDThread(std::move(name)),
      Server(std::move(server)),
      Imaging(imaging ? imaging : GetImageUtils()),
      readHeads_(dynamic_cast<TImageUtilsGDIPlus*>(Imaging) != nullptr) {}

// A picture file whose picture cannot be read stays in the list without a size, so
// that the views show it as unreadable instead of leaving it out without a word.
std::unique_ptr<TISImage> TScanHDThread2::Unreadable(std::unique_ptr<TISImage> image) {
    image->Width = image->Height = image->BitDepth = 0;
    image->LoadKeywords();
    return image;
}

std::unique_ptr<TISImage> TScanHDThread2::ReadItem(TFileList::TFileEntry& file) const {
    auto image = std::make_unique<TISImage>(std::weak_ptr<TImageServer>());
    image->SetFileName(std::move(file.Name));
    image->SetFileDate(file.FileDate);
    const std::string& name = image->FileName;
    bool dated = file.Dated;
    int width = 0, height = 0, bitDepth = 0;
    // A JPEG is opened once: its head gives both the size and whether it holds keywords, as the
    // program's imaging reads them, and the file's date where the walk left it. Anything else, or
    // a head that ends early, goes the long way.
    const uint8_t type = TImageUtils::GetFileType(name);
    if (readHeads_ && type != ftJPEG2000) {
        thread_local TJpegHead head;
        thread_local TFolderOfFiles folder;
        const size_t slash = name.rfind('/');
        if (slash != std::string::npos && folder.Open(std::string_view(name).substr(0, slash + 1)))
            ReadJpegHead(folder.Fd(), name.c_str() + slash + 1, head);
        else
            head = ReadJpegHead(name);
        if (!dated && head.FileBytes >= 0) {
            if (!head.Regular)
                return nullptr;  // no longer a file: no picture
            image->SetFileDate(FileTimeToDateTime(head.ModifiedSeconds, head.ModifiedNanoseconds));
            dated = true;
        }
        if (dated && head.Jpeg && head.Complete && head.Size() >= 3 && head.Bytes()[2] == 0xFF) {
            platform::graphics::PictureHeader header;
            if (!platform::graphics::ReadJpegHeaderData(head.Bytes(), head.Size(), header, head.FileBytes) ||
                !platform::graphics::IsAcceptableSize(header.Width, header.Height))
                return Unreadable(std::move(image));
            image->Width = header.Width;
            image->Height = header.Height;
            image->BitDepth = header.BitDepth;
            image->Keywords = std::make_shared<TKeywords>();
            image->Keywords->Load(name, type != ftBMP && head.MayHoldIptc());
            return image;
        }
    }
    if (!dated) {
        struct statx stx;
        if (::statx(AT_FDCWD, name.c_str(), AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_MTIME, &stx) != 0 ||
            !S_ISREG(stx.stx_mode))
            return nullptr;
        image->SetFileDate(FileTimeToDateTime(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec));
    }
    if (!Imaging->GetPictureInfo(name, width, height, bitDepth))
        return Unreadable(std::move(image));
    image->Width = width;
    image->Height = height;
    image->BitDepth = bitDepth;
    image->LoadKeywords();
    return image;
}

void TScanHDThread2::BuildItems(std::vector<TFileList::TFileEntry> files, TISImageList& list) {
    const size_t n = files.size();
    if (n == 0)
        return;
    std::vector<std::unique_ptr<TISImage>> read(n);
    std::atomic<size_t> next{0};
    std::atomic<size_t> done{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    // Files are taken a few at a time: counters that every thread changes for every file cost more
    // than reading a small file's head.
    constexpr size_t kFilesATake = 16;
    auto readSome = [&](bool reportProgress) {
        int lastPercent = -1;
        try {
            for (size_t first = next.fetch_add(kFilesATake); first < n && !Terminated();
                 first = next.fetch_add(kFilesATake)) {
                const size_t last = std::min(n, first + kFilesATake);
                for (size_t i = first; i < last && !Terminated(); ++i)
                    read[i] = ReadItem(files[i]);
                const size_t count = done += last - first;
                if (reportProgress && ShowProgress) {
                    const int percent = static_cast<int>(((count - 1) * 60 + 60) / n) + 20;
                    if (percent != lastPercent) {
                        lastPercent = percent;
                        PicturesNotify(PicturesNotifyCode::Scan, {}, percent / 100.0f, CancelHandler());
                    }
                }
            }
        } catch (...) {
            std::lock_guard guard(failureLock);
            if (!failure)
                failure = std::current_exception();
            next = n;
        }
    };
    // Plain helper threads, joined before this returns: they read headers and
    // keywords of files in turn and touch nothing but their own slots. Started
    // from this thread, they run at its priority.
    const size_t cores = UsableProcessors();
    const size_t helpers = std::min(cores, (n + 7) / 8) - 1;
    std::vector<std::thread> threads;
    for (size_t t = 0; t < helpers; ++t)
        threads.emplace_back([&] {
            readSome(false);
            Imaging->EndThreadUse();
        });
    readSome(true);
    for (auto& thread : threads)
        thread.join();
    if (failure)
        std::rethrow_exception(failure);

    for (size_t i = 0; i < n && !Terminated(); ++i) {
        if (!read[i])
            continue;
        read[i]->Server = Server;  // here, where no other thread counts references to the server
        bool accept = true;
        if (OnFilter && !Terminated())
            OnFilter(*read[i], accept);
        if (accept)
            list.Add(std::move(read[i]));
    }
}

// ---------------------------------------------------------------- TScanHDThread_IS

TScanHDThread_IS::TScanHDThread_IS(std::string name, std::weak_ptr<TImageServer> server, TImageUtils* imaging)
    : TScanHDThread2(std::move(name), std::move(server), imaging) {
    ProgressScale = 20;
    DateRegularFiles = false;  // every file is opened for its picture's size: its date comes then
    Report("ScanThread was created");
}

void TScanHDThread_IS::DoScanDone() {
    TScanHDThread2::DoScanDone();
    NewImages = std::make_unique<TISImageList>();
    BuildItems(Files.TakeEntries(), *NewImages);
}

// ---------------------------------------------------------------- TDeltaScanHDThread_IS

TDeltaScanHDThread_IS::TDeltaScanHDThread_IS(std::string name, std::weak_ptr<TImageServer> server,
                                             TImageUtils* imaging, std::unique_ptr<TISImageList> images,
                                             std::shared_ptr<TPreloadFSBMCache> smallCache,
                                             std::shared_ptr<TPreloadFSBMCache> largeCache)
    : TScanHDThread2(std::move(name), std::move(server), imaging),
      Images(std::move(images)),
      smallCache_(std::move(smallCache)),
      largeCache_(std::move(largeCache)) {
    NotifyWhenDone = true;
    if (!Images)
        Images = std::make_unique<TISImageList>();
    Report("DeltaScanThread was created");
}

void TDeltaScanHDThread_IS::TakeSettings(const TScanSettings& settings) {
    Settings = settings;
    RootFolder = settings.Directory;
    Recursive = settings.Recursive;
    OnFilter = settings.OnFilter;
    KeywordsNeeded = settings.KeywordsNeeded;
    AllTypes = settings.AllTypes;
    Options = settings.Options;
}

void TDeltaScanHDThread_IS::BeforeScan() {
    // One step below normal, so the user's work goes first.
    platform::process::LowerCurrentThreadPriority(1);
}

void TDeltaScanHDThread_IS::DoScanDone() {
    TScanHDThread2::DoScanDone();
    Changed = false;
    if (Files.Empty()) {
        Changed = true;
        Images->Clear();
        return;
    }
    const auto& entries = Files.Entries();
    std::unordered_map<std::string, size_t> byName;
    byName.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        byName.emplace(entries[i].Name, i);
    std::vector<bool> known(entries.size(), false);
    std::vector<int32_t> gone;

    for (int32_t i = 0; i < Images->Count(); ++i) {
        if (Terminated())
            return;
        TISImage* item = Images->Items(i);
        const auto found = byName.find(item->FileName);
        if (found == byName.end()) {
            Changed = true;
            gone.push_back(i);
            continue;
        }
        known[found->second] = true;
        const TDateTime date = entries[found->second].FileDate;
        if (date == item->FileDate)
            continue;
        // Overwritten in place: its pictures go once, and the item takes what
        // the file holds now.
        Changed = true;
        smallCache_->Remove(item->FileName);
        largeCache_->Remove(item->FileName);
        item->SetFileDate(date);
        int width = 0, height = 0, bitDepth = 0;
        // A file that no longer reads stays, as a picture that cannot be read.
        Imaging->GetPictureInfo(item->FileName, width, height, bitDepth);
        item->Width = width;
        item->Height = height;
        item->BitDepth = bitDepth;
        auto fresh = std::make_shared<TKeywords>();
        fresh->Load(item->FileName);
        ReplacedKeywords.emplace_back(item, std::move(item->Keywords));
        item->Keywords = std::move(fresh);
    }
    for (auto index = gone.rbegin(); index != gone.rend(); ++index)
        Images->Delete(*index);

    std::vector<TFileList::TFileEntry> added;
    for (size_t i = 0; i < entries.size(); ++i)
        if (!known[i])
            added.push_back(entries[i]);
    if (!added.empty())
        Changed = true;
    if (!Terminated())
        BuildItems(std::move(added), *Images);
}
