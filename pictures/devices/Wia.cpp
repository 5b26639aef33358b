#include "pictures/devices/Wia.h"

#include "core/DebugUtils.h"
#include "pictures/devices/ImportFiles.h"

#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace cam = platform::camera;

namespace {

// More folders and files than any camera or card holds: the tree turns back on itself (a
// folder camera's links, two of them give a tree that doubles at each step) and ends there.
constexpr size_t kMaxCameraItems = 200000;

std::mutex sourceLock;
TIEWia::TLister customLister;
TIEWia::TOpener customOpener;

// ".jpg" or ".bmp" for what the camera delivered; "" for anything else.
std::string ExtensionOfMime(const std::string& mime) {
    if (mime == "image/jpeg" || mime == "image/jpg" || mime == "image/pjpeg")
        return ".jpg";
    if (mime == "image/bmp" || mime == "image/x-ms-bmp" || mime == "image/x-bmp")
        return ".bmp";
    return {};
}

}  // namespace

std::string TIEWiaItem::ItemName() const {
    const size_t dot = FileName.find_last_of('.');
    return dot == std::string::npos ? FileName : FileName.substr(0, dot);
}

void TIEWia::SetCameraSource(TLister lister, TOpener opener) {
    std::lock_guard<std::mutex> guard(sourceLock);
    customLister = std::move(lister);
    customOpener = std::move(opener);
}

TIEWia::TIEWia() = default;
TIEWia::~TIEWia() = default;

void TIEWia::ListDevices() {
    if (listed_)
        return;
    listed_ = true;
    TLister lister;
    {
        std::lock_guard<std::mutex> guard(sourceLock);
        lister = customLister;
    }
    std::vector<cam::CameraInfo> cameras;
    try {
        cameras = lister ? lister() : cam::Autodetect();
    } catch (const std::exception& e) {
        WriteReport(std::string("Wia.TIEWia.ListDevices: ") + e.what());
    }
    for (const cam::CameraInfo& camera : cameras) {
        TIEWiaDeviceInfo info;
        info.Name = camera.Model;
        info.ID = camera.Port;
        info.PortName = camera.Port;
        devices_.push_back(std::move(info));
    }
}

int TIEWia::GetDeviceCount() {
    ListDevices();
    return static_cast<int>(devices_.size());
}

const TIEWiaDeviceInfo* TIEWia::GetDeviceInfo(int index) {
    ListDevices();
    if (index < 0 || index >= static_cast<int>(devices_.size()))
        return nullptr;
    return &devices_[static_cast<size_t>(index)];
}

int TIEWia::FindDevice(const std::string& id) {
    ListDevices();
    if (id.empty())
        return -1;
    // The folder tree names a camera "<provider>/<port>". A port may hold "/" itself ("disk:/media/a"),
    // so only a provider's plain name before the first "/" is taken off (a port's kind ends in ":").
    const size_t slash = id.find('/');
    const bool named = slash != std::string::npos && id.find(':') > slash;
    const std::string fromTree = named ? id.substr(slash + 1) : std::string();
    for (const std::string& wanted : {id, fromTree})
        for (size_t i = 0; !wanted.empty() && i < devices_.size(); ++i)
            if (devices_[i].ID == wanted)
                return static_cast<int>(i);
    return -1;
}

bool TIEWia::OpenDevice(int index) {
    camera_.reset();
    root_.reset();
    items_.clear();
    OpenError.clear();
    OpenBusy = false;
    const TIEWiaDeviceInfo* info = GetDeviceInfo(index);
    if (!info)
        return false;
    TOpener opener;
    {
        std::lock_guard<std::mutex> guard(sourceLock);
        opener = customOpener;
    }
    try {
        const cam::CameraInfo which{info->Name, info->ID};
        camera_ = opener ? opener(which) : cam::OpenCamera(which);
        if (!camera_)
            return false;
        camera_->SetCancelCheck([this] { return CancelCheck && CancelCheck(); });
        root_ = std::make_unique<TIEWiaItem>();
        root_->Folder = "/";
        root_->TypeSet = {WiaItemFolder, WiaItemRoot};
        items_.push_back(root_.get());
        Build(*root_, 0);
        return true;
    } catch (const cam::CameraBusyError& e) {
        OpenBusy = true;
        OpenError = e.what();
    } catch (const std::exception& e) {
        OpenError = e.what();
    }
    WriteReport("Wia.TIEWia.OpenDevice: " + OpenError);
    camera_.reset();
    root_.reset();
    items_.clear();
    return false;
}

void TIEWia::Build(TIEWiaItem& folder, int depth) {
    for (cam::FileEntry& file : camera_->Files(folder.Folder)) {
        if (items_.size() >= kMaxCameraItems)
            return;
        auto item = std::make_unique<TIEWiaItem>();
        item->Folder = file.Folder;
        item->FileName = file.Name;
        item->Mime = file.Mime;
        item->Size = file.Size;
        item->ModifiedTime = file.ModifiedTime;
        item->TypeSet = {WiaItemImage, WiaItemFile};
        items_.push_back(item.get());
        folder.SubItems.push_back(std::move(item));
    }
    if (depth >= 32)
        return;
    for (const std::string& name : camera_->Folders(folder.Folder)) {
        // A name that leads to no folder of its own would list its parent again.
        if (name.empty() || name == "." || name == "..")
            continue;
        if (items_.size() >= kMaxCameraItems)
            return;
        auto sub = std::make_unique<TIEWiaItem>();
        sub->Folder = folder.Folder == "/" ? "/" + name : folder.Folder + "/" + name;
        sub->TypeSet = {WiaItemFolder};
        TIEWiaItem& ref = *sub;
        items_.push_back(sub.get());
        folder.SubItems.push_back(std::move(sub));
        Build(ref, depth + 1);
    }
}

TIEWiaItem* TIEWia::FindFirstImageItem(TIEWiaItem* item) const {
    if (!item)
        return nullptr;
    if (item->IsImage())
        return item;
    if (!item->IsFolder())
        return nullptr;
    for (const auto& child : item->SubItems)
        if (TIEWiaItem* found = FindFirstImageItem(child.get()))
            return found;
    return nullptr;
}

int TIEWia::CountFileItems() const {
    int count = 0;
    for (const TIEWiaItem* item : items_)
        if (item->TypeSet.count(WiaItemFile))
            ++count;
    return count;
}

bool TIEWia::TransferItems(TIEWiaItem* item, const std::string& targetFolder, bool allItems) {
    counts_ = {};
    stop_ = false;
    if (!item || !camera_ || targetFolder.empty())
        return false;
    const int total = CountFileItems();
    TargetFolder = targetFolder;
    if (allItems) {
        int current = 0;
        for (TIEWiaItem* each : items_) {
            if (!each->IsImage())
                continue;
            CurrentName = SafeImportName(each->ItemName());
            ++current;
            if (OnItem) {
                TIEWiaProgressInfo info;
                info.Name = CurrentName;
                info.Current = current;
                info.Total = total;
                OnItem(info);
                if (info.Cancel) {
                    counts_.Cancelled = true;
                    break;
                }
            }
            if (!TransferOne(*each))
                break;
        }
    } else if (item->IsImage()) {
        CurrentName = SafeImportName(item->ItemName());
        TransferOne(*item);
    }
    return counts_.Copied > 0;
}

bool TIEWia::TransferOne(TIEWiaItem& item) {
    if (CurrentName.empty()) {
        // A name that is empty, or only a path or "." and "..", is not written.
        if (item.ItemName().empty())
            ++counts_.Skipped;
        else
            ++counts_.Failed;
        return true;
    }
    // What the listing already shows to be no JPEG or BMP is not fetched at all.
    if (!item.Mime.empty() && ExtensionOfMime(item.Mime).empty()) {
        ++counts_.Skipped;
        return true;
    }
    // The camera writes into a hidden new file of the target; it gets its name once it is whole.
    std::unique_ptr<TImportFile> file;
    try {
        file = std::make_unique<TImportFile>(TargetFolder);
    } catch (const std::exception& e) {
        ++counts_.Failed;
        counts_.WriteError = e.what();
        return false;
    }
    std::string mime;
    try {
        camera_->SetProgress([this](float done) {
            if (OnProgress && !OnProgress(static_cast<int>(done * 100)))
                stop_ = true;
        });
        mime = camera_->GetInto(item.Folder, item.FileName, file->Fd());
    } catch (const cam::CancelledError&) {
        counts_.Cancelled = true;
        return false;
    } catch (const std::exception& e) {
        WriteReport(std::string("Wia.TIEWia.TransferItems: ") + e.what());
        ++counts_.Failed;
        // A target that is full ends the transfer; a picture the camera cannot give does not.
        struct statvfs room {};
        if (::fstatvfs(file->Fd(), &room) == 0 && static_cast<uint64_t>(room.f_bavail) * room.f_frsize < item.Size) {
            counts_.WriteError = e.what();
            return false;
        }
        return !(CancelCheck && CancelCheck());
    }
    if (stop_ || (CancelCheck && CancelCheck())) {
        counts_.Cancelled = true;
        return false;
    }
    // Some drivers do not tell what they delivered: then what they listed, then the bytes themselves.
    std::string ext;
    if (!mime.empty() && mime != "unknown/unknown" && mime != "application/octet-stream")
        ext = ExtensionOfMime(mime);
    else if (!item.Mime.empty())
        ext = ExtensionOfMime(item.Mime);
    else {
        const std::string head = file->Head(3);
        if (head.size() == 3 && head == "\xFF\xD8\xFF")
            ext = ".jpg";
        else if (head.size() >= 2 && head.compare(0, 2, "BM") == 0)
            ext = ".bmp";
    }
    if (ext.empty()) {
        ++counts_.Skipped;
        return true;
    }
    // The copy is dated as the camera dates the picture, not by the import.
    if (item.ModifiedTime > 0) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(item.ModifiedTime), 0}};
        ::futimens(file->Fd(), times);
    }
    try {
        file->Publish(CurrentName, ext, 1);
        ++counts_.Copied;
    } catch (const std::exception& e) {
        ++counts_.Failed;
        counts_.WriteError = e.what();
        return false;
    }
    return true;
}
