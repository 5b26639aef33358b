#pragma once
// Disc writers and ISO images: what the disc recorder needs of a burning
// library, with one implementation on libburn, libisofs and libisoburn, and a
// watch on the optical drives' media changes through udev.
//
// Everything here runs on the main thread. Writing and erasing run in the
// library's own threads (an image file in one of the burner's); their ends are
// reported on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::disc {

// Write capabilities of a device; a device with none of them is no writer.
inline constexpr uint32_t CapWriteCDR = 0x04;
inline constexpr uint32_t CapWriteCDRW = 0x20;
inline constexpr uint32_t CapWriteDVD = 0x80;

inline constexpr int64_t BlockSize = 2048;

// The medium in the selected drive.
struct TMedium {
    int Status = -1;        // -1 no readable medium, 0 empty, 1 appendable, 2 closed, 3 other
    int Sessions = 0;       // complete sessions on it
    bool Erasable = false;
    int64_t FreeBlocks = 0;  // 2048-byte blocks
    std::string Type;        // "CD-R", "DVD+RW", ...
};

// One file of a layout: the local file and its path on the disc ("/folder/name").
struct TLayoutFile {
    std::string LocalFile;
    std::string DiscPath;
};

struct TWriteJob {
    std::vector<TLayoutFile> Files;
    std::string VolumeId;
    bool ImportLastSession = false;  // keep the files of the medium's last session
    bool Finalize = false;           // close the medium after this session
    std::string ImageFile;           // not empty: write an ISO image file instead of the drive
};

// The texts a write ends with when the medium is missing or cannot take the
// session; every other failure ends with the library's own text.
inline constexpr const char* ErrorMediumNotPresent = "WRITER ERROR [NOT READY (MEDIUM NOT PRESENT)]";
inline constexpr const char* ErrorCommandSequence = "WRITER ERROR [ILLEGAL REQUEST (COMMAND SEQUENCE ERROR)]";
inline constexpr const char* ErrorIncompatibleMedium = "WRITER ERROR [NOT READY (INCOMPATIBLE MEDIUM INSTALLED)]";

class TBurner {
public:
    virtual ~TBurner() = default;

    // The devices found at creation, by name.
    virtual std::vector<std::string> Devices() = 0;
    virtual uint32_t Capabilities(const std::string& device) = 0;
    virtual void SelectDevice(const std::string& device) = 0;
    // The medium of the selected device (Status -1 without one or without a device).
    virtual TMedium Medium() = 0;
    // Lays out the job's session and returns its size in 2048-byte blocks, or
    // -1 with the reason in error. Nothing is written until StartWrite.
    virtual int64_t PrepareWrite(const TWriteJob& job, std::string& error) = 0;
    // Starts writing what PrepareWrite laid out, at the drive's highest speed;
    // the end comes through OnWriteFinished.
    virtual void StartWrite() = 0;
    // Drops a prepared write that is not to be started.
    virtual void CancelWrite() = 0;
    virtual bool Busy() = 0;
    virtual int64_t BytesWritten() = 0;

    virtual void StartErase() = 0;  // quick erase; the end comes through OnEraseFinished
    virtual int ErasePercent() = 0;
    virtual void Eject() = 0;

    // Main thread. The error text is empty after a write that went well.
    std::function<void(const std::string& error)> OnWriteFinished;
    std::function<void(bool failed)> OnEraseFinished;
    std::function<void()> OnLeadInOut;  // the session's closing data are written
};

// The burner on libburn: the system's optical drives (unless systemDrives is
// false), and each address of extraDrives ("stdio:<file>", a file that stands in
// for a drive) as a writer.
std::unique_ptr<TBurner> CreateLibBurnBurner(const std::vector<std::string>& extraDrives = {},
                                             bool systemDrives = true);

// What an ISO image of the files takes in 2048-byte blocks, without building it:
// the files' blocks and a generous allowance for the volume descriptors and
// directories. Exact sizes come from PrepareWrite.
int64_t EstimateLayoutBlocks(const std::vector<TLayoutFile>& files);

// Media arriving in or leaving an optical drive ("sr*" block devices), from
// udev's monitor under a socket notifier on the main thread.
class TMediaMonitor {
public:
    using TCallback = std::function<void()>;
    explicit TMediaMonitor(TCallback callback);
    ~TMediaMonitor();
    TMediaMonitor(const TMediaMonitor&) = delete;
    TMediaMonitor& operator=(const TMediaMonitor&) = delete;

    // One udev event: action ("add", "remove", "change"), the device's name
    // ("sr0") and whether udev marked it as a medium change. Calls the
    // callback for an optical drive's arrival, removal or medium change.
    void HandleEvent(const std::string& action, const std::string& sysName, bool mediaChange);
    bool Listening() const;  // false where udev's monitor could not be opened

private:
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
    TCallback callback_;
};

}  // namespace platform::disc
