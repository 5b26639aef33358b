#include "pictures/imageserver/FolderScan.h"

#include "core/DebugUtils.h"
#include "core/SysUtils.h"
#include "core/UVOErrors.h"
#include "pictures/ImageUtils.h"
#include "platform/process/Process.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes a folder descriptor on every way out.
class TFolderHandle {
public:
    explicit TFolderHandle(int fd) : fd_(fd) {}
    ~TFolderHandle() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TFolderHandle(const TFolderHandle&) = delete;
    TFolderHandle& operator=(const TFolderHandle&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

// Name order as a user expects it: letters ignoring case, ties in byte order.
bool NameLess(const char* a, const char* b) {
    const int c = ::strcasecmp(a, b);
    return c != 0 ? c < 0 : std::strcmp(a, b) < 0;
}

bool NameLess(const std::string& a, const std::string& b) { return NameLess(a.c_str(), b.c_str()); }

// The files of one folder as the walk finds them: their names one after the other, each ended by a
// zero, so that finding a file costs no memory of its own.
struct TListedFiles {
    struct TListed {
        size_t Offset;  // of the name in Names
        TDateTime FileDate;
        bool Dated;
    };
    std::string Names;
    std::vector<TListed> Files;

    void Add(const char* name, TDateTime date, bool dated) {
        Files.push_back({Names.size(), date, dated});
        Names.append(name, std::strlen(name) + 1);
    }
    const char* NameOf(const TListed& file) const { return Names.data() + file.Offset; }
};

// The files in NameLess order of their names, with their paths (made in that order, so that they
// lie in memory in the order they are read). Most names differ within their first 16 letters: those
// compare as two numbers made of the letters folded as strcasecmp folds them, and only names alike
// that far go through NameLess.
std::vector<TFileList::TFileEntry> SortedByName(const TListedFiles& listed, const std::string& folder) {
    unsigned char fold[256];
    for (int c = 0; c < 256; ++c)
        fold[c] = static_cast<unsigned char>(std::tolower(c));
    struct TSortKey {
        uint64_t high, low;
        const TListedFiles::TListed* file;
    };
    std::vector<TSortKey> keys(listed.Files.size());
    for (size_t i = 0; i < listed.Files.size(); ++i) {
        const auto* name = reinterpret_cast<const unsigned char*>(listed.NameOf(listed.Files[i]));
        uint64_t words[2] = {0, 0};
        for (size_t k = 0; k < 16 && name[k] != 0; ++k)
            words[k / 8] |= uint64_t(fold[name[k]]) << (56 - 8 * (k % 8));
        keys[i] = {words[0], words[1], &listed.Files[i]};
    }
    std::sort(keys.begin(), keys.end(), [&](const TSortKey& a, const TSortKey& b) {
        if (a.high != b.high)
            return a.high < b.high;
        if (a.low != b.low)
            return a.low < b.low;
        return NameLess(listed.NameOf(*a.file), listed.NameOf(*b.file));
    });
    std::vector<TFileList::TFileEntry> sorted;
    sorted.reserve(keys.size());
    for (const TSortKey& key : keys)
        sorted.push_back({folder + listed.NameOf(*key.file), key.file->FileDate, key.file->Dated});
    return sorted;
}

std::string WithDelimiter(const std::string& folder) {
    if (folder.empty() || folder.back() == '/')
        return folder;
    return folder + "/";
}

}  // namespace

// ---------------------------------------------------------------- TFileList

TDateTime TFileList::GetFileDate(int32_t index) const {
    if (index < 0 || index >= Count())
        return -1;
    return files_[static_cast<size_t>(index)].FileDate;
}

void TFileList::Append(std::vector<TFileEntry> files) {
    if (files_.empty()) {
        files_ = std::move(files);
        return;
    }
    files_.insert(files_.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
}

void TFileList::Sort() {
    std::sort(files_.begin(), files_.end(), [](const TFileEntry& a, const TFileEntry& b) { return a.Name < b.Name; });
}

int32_t TFileList::Find(const std::string& name) const {
    auto it = std::lower_bound(files_.begin(), files_.end(), name,
                               [](const TFileEntry& entry, const std::string& wanted) { return entry.Name < wanted; });
    if (it == files_.end() || it->Name != name)
        return -1;
    return static_cast<int32_t>(it - files_.begin());
}

TDateTime FileTimeToDateTime(int64_t seconds, int64_t nanoseconds) {
    std::tm local{};
    const time_t t = static_cast<time_t>(seconds);
    int64_t offset = 0;
    if (localtime_r(&t, &local))
        offset = local.tm_gmtoff;
    // 25569 days lie between 30 December 1899 and 1 January 1970.
    return 25569.0 + static_cast<double>(seconds + offset) / 86400.0 + static_cast<double>(nanoseconds) / 86400e9;
}

// ---------------------------------------------------------------- TScanHDThread

TScanHDThread::TScanHDThread(std::string name) : TUVOThread(std::move(name)) {}

TScanHDThread::~TScanHDThread() {
    // A destructor must not throw: a line the report log cannot take is dropped.
    try {
        ReportFromThread(static_cast<int32_t>(platform::process::CurrentThreadId()), "Thread is destroyed");
    } catch (...) {
    }
}

TPicturesCancel TScanHDThread::CancelHandler() {
    std::weak_ptr<TUVOThread> weak = weak_from_this();
    return [weak](QObject*) {
        if (auto thread = weak.lock())
            thread->Terminate();
    };
}

void TScanHDThread::Execute() {
    try {
        if (ShowProgress)
            PicturesNotify(PicturesNotifyCode::Scan, {}, 0, CancelHandler());
        BeforeScan();
        if (!Terminated()) {
            FolderCount = 0;
            if (!RootFolder.empty())
                ScanFolder(RootFolder, AllTypes);
        }
        DoScanDone();
    } catch (const std::exception& e) {
        TUVOError error;
        SetError(1, "BitmapCache.TScanHDThread.Execute", e.what(), ExceptionClassName(e), error);
        failed_ = true;
        returnValue_ = error.Code;
    } catch (...) {
        TUVOError error;
        SetError(1, "BitmapCache.TScanHDThread.Execute", "", "", error);
        failed_ = true;
        returnValue_ = error.Code;
    }
    try {
        GetImageUtils()->EndThreadUse();
    } catch (const std::exception&) {
        // no imaging object registered: nothing to end
    }
    if (NotifyWhenDone)
        PicturesNotify(PicturesNotifyCode::Done);
}

void TScanHDThread::DoScanDone() {
    if (OnScanDone)
        OnScanDone(*this);
}

void TScanHDThread::ScanFolder(const std::string& folder, bool allTypes) { ScanFolderAt(-1, {}, folder, allTypes); }

// parentFd < 0: folder is the root, opened by its path (a link given as the
// root is followed: the user chose it). Otherwise name is opened below
// parentFd, and a link there is never followed.
void TScanHDThread::ScanFolderAt(int parentFd, const std::string& name, const std::string& folder, bool allTypes) {
    ++FolderCount;
    if (ShowProgress) {
        const double fraction = (ProgressScale - double(ProgressScale) / FolderCount) / 1000.0;
        PicturesNotify(PicturesNotifyCode::Scan, {}, static_cast<float>(fraction), CancelHandler());
    }
    CurrentFolder = WithDelimiter(folder);
    if (OnFolder && !Terminated()) {
        const std::string current = CurrentFolder;
        Synchronize([&] {
            if (!Terminated())
                OnFolder(*this, current);
        });
    }
    if (Terminated())
        return;

    const int fd = parentFd < 0
                       ? ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                       : ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // A root folder that does not exist is an empty one; one that cannot
        // be read is a failure. Unreadable subfolders are passed over.
        if (parentFd < 0 && errno != ENOENT)
            throw EInOutError("The folder \"" + folder + "\" cannot be read: " + std::strerror(errno));
        return;
    }
    TFolderHandle handle(fd);

    TListedFiles files;
    std::vector<std::string> subfolders;
    {
        const int listFd = ::dup(fd);
        DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
        if (!dir) {
            if (listFd >= 0)
                ::close(listFd);
            if (parentFd < 0)
                throw EInOutError("The folder \"" + folder + "\" cannot be read: " + std::strerror(errno));
            return;
        }
        while (!Terminated()) {
            errno = 0;
            const dirent* entry = ::readdir(dir);
            if (!entry)
                break;
            const char* entryName = entry->d_name;
            if (entryName[0] == '.')
                continue;  // ".", ".." and hidden names
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat st;
                if (::fstatat(fd, entryName, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : 0;
            }
            if (type == DT_DIR) {
                if (Recursive)
                    subfolders.emplace_back(entryName);
                continue;
            }
            if (type != DT_REG && type != DT_LNK)
                continue;
            const uint8_t fileType = TImageUtils::GetFileType(entryName);
            if (allTypes ? fileType == ftOther : fileType != ftJPEG)
                continue;
            if (type == DT_REG && !DateRegularFiles) {
                files.Add(entryName, -1, false);
                continue;
            }
            // A link to a file counts as that file; a link to a folder is no picture.
            struct statx stx;
            if (::statx(fd, entryName, AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_MTIME, &stx) != 0 ||
                !S_ISREG(stx.stx_mode))
                continue;
            files.Add(entryName, FileTimeToDateTime(stx.stx_mtime.tv_sec, stx.stx_mtime.tv_nsec), true);
        }
        ::closedir(dir);
    }
    Files.Append(SortedByName(files, CurrentFolder));

    std::sort(subfolders.begin(), subfolders.end(),
              [](const std::string& a, const std::string& b) { return NameLess(a, b); });
    const std::string here = CurrentFolder;
    for (const std::string& sub : subfolders) {
        if (Terminated())
            break;
        // Subfolders are searched for JPEG files only.
        ScanFolderAt(fd, sub, here + sub, false);
    }
}
