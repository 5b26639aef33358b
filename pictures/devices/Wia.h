#pragma once
// Pictures from cameras: the attached cameras, one camera's tree of folders
// and files, and the transfer of its pictures into a folder as JPEG or BMP
// files, with a handler told before each picture (and able to stop).
//
// The names keep those of the system's camera layer ("Wia"): a device is a
// camera of platform/camera, its identifier the camera's port.
#include "platform/camera/Camera.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct TIEWiaDeviceInfo {
    std::string Name;  // the model
    std::string ID;    // the port
    uint8_t DeviceType = 1;  // 0 scanner, 1 camera, 2 video: always a camera here
    std::string DriverVersion;
    std::string PortName;
    std::string ServerName;
    std::string VendorDesc;
};

// Type elements of an item.
constexpr int WiaItemImage = 1, WiaItemFile = 2, WiaItemFolder = 3, WiaItemRoot = 4;

struct TIEWiaItem {
    std::string Folder;    // the camera's folder ("/DCIM/100CANON"), or the folder itself
    std::string FileName;  // "IMG_0001.JPG"; empty for folders
    std::string Mime;      // as listed; may be empty
    uint64_t Size = 0;
    int64_t ModifiedTime = 0;  // seconds since 1970; 0 when the camera does not tell
    std::set<int> TypeSet;
    std::vector<std::unique_ptr<TIEWiaItem>> SubItems;

    bool IsImage() const { return TypeSet.count(WiaItemImage) > 0; }
    bool IsFolder() const { return TypeSet.count(WiaItemFolder) > 0; }
    // The picture's name without its extension (the name a transfer starts from).
    std::string ItemName() const;
};

struct TIEWiaProgressInfo {
    bool Cancel = false;
    std::string Name;
    int32_t Current = 0;  // 1 for the first picture
    int32_t Total = 0;
};

// What a transfer did.
struct TIEWiaTransferCounts {
    int Copied = 0;
    int Skipped = 0;  // delivered in another format than JPEG or BMP (RAW, video), or with an empty name
    int Failed = 0;   // the camera failed, or the name was refused
    bool Cancelled = false;
    std::string WriteError;  // the target could not be written: the transfer stopped
};

class TIEWia {
public:
    // Where cameras come from; tests give their own.
    using TLister = std::function<std::vector<platform::camera::CameraInfo>()>;
    using TOpener = std::function<std::unique_ptr<platform::camera::Camera>(const platform::camera::CameraInfo&)>;
    static void SetCameraSource(TLister lister, TOpener opener);  // null: platform/camera

    TIEWia();
    ~TIEWia();
    TIEWia(const TIEWia&) = delete;
    TIEWia& operator=(const TIEWia&) = delete;

    // The number of attached cameras (listed on first need).
    int GetDeviceCount();
    const TIEWiaDeviceInfo* GetDeviceInfo(int index);
    // The index of the camera whose identifier is id; -1 when it is not attached.
    int FindDevice(const std::string& id);
    // Opens a camera and builds its item tree. False when it cannot be opened
    // (OpenError says why; OpenBusy when another program holds it).
    bool OpenDevice(int index);
    bool IsDeviceOpen() const { return root_ != nullptr; }
    TIEWiaItem* GetRootItem() const { return root_.get(); }
    TIEWiaItem* FindFirstImageItem(TIEWiaItem* item) const;
    int CountFileItems() const;
    const std::vector<TIEWiaItem*>& Items() const { return items_; }

    // All image items (AllItems) or item alone into the target folder; true
    // when at least one picture was written. Counts() tells what happened.
    bool TransferItems(TIEWiaItem* item, const std::string& targetFolder, bool allItems);
    const TIEWiaTransferCounts& Counts() const { return counts_; }

    std::function<bool(int percent)> OnProgress;   // per picture; false stops it
    std::function<void(TIEWiaProgressInfo& info)> OnItem;  // before each picture
    // Asked while a picture is fetched; true stops the transfer.
    std::function<bool()> CancelCheck;

    std::string TargetFolder;
    std::string CurrentName;
    std::string OpenError;
    bool OpenBusy = false;

private:
    void ListDevices();
    void Build(TIEWiaItem& folder, int depth);
    // false: stop the transfer
    bool TransferOne(TIEWiaItem& item);

    bool listed_ = false;
    std::vector<TIEWiaDeviceInfo> devices_;
    std::unique_ptr<platform::camera::Camera> camera_;
    std::unique_ptr<TIEWiaItem> root_;
    std::vector<TIEWiaItem*> items_;
    TIEWiaTransferCounts counts_;
    bool stop_ = false;
};
