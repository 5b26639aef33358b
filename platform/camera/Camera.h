#pragma once
// Cameras attached to the computer: which there are (model and port), their
// folders and files, and a file fetched into memory with its MIME type, with
// progress and cancel. A camera is named by its port ("usb:001,005", or
// "disk:/folder" for a folder that acts as a camera).
//
// Opening a camera claims it: while another program (the desktop's file
// manager, say) holds it, opening fails with CameraBusyError.
#include "platform/base/Error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::camera {

struct CameraInfo {
    std::string Model;  // "Canon EOS 500D", "Directory Browse"
    std::string Port;   // the identifier

    bool operator==(const CameraInfo&) const = default;
};

// Another program holds the camera.
class CameraBusyError : public Error {
public:
    using Error::Error;
};

// A transfer stopped on request.
class CancelledError : public Error {
public:
    using Error::Error;
};

// The cameras attached now. When a camera list file is set (tests, or the
// variable ALBARO_CAMERA_LIST), its lines replace the detection: each line
// "model<TAB>port", or a port alone ("disk:<folder>" is then a "Directory
// Browse" camera). Any thread.
std::vector<CameraInfo> Autodetect();
// "" goes back to ALBARO_CAMERA_LIST or the detection.
void SetCameraListFile(const std::string& file);
// The lines of a camera list, as Autodetect reads them.
std::vector<CameraInfo> ParseCameraList(const std::string& text);

struct FileEntry {
    std::string Folder;  // "/store_00010001/DCIM/100CANON"
    std::string Name;    // "IMG_0001.JPG"
    std::string Mime;    // as the camera tells it; may be empty
    uint64_t Size = 0;
    int64_t ModifiedTime = 0;  // seconds since 1970; 0 when the camera does not tell
};

struct FileData {
    std::string Mime;
    std::vector<unsigned char> Bytes;
};

// An open camera. One thread at a time.
class Camera {
public:
    virtual ~Camera() = default;
    virtual const CameraInfo& Info() const = 0;
    // The subfolders of a folder ("/" the top), by name.
    virtual std::vector<std::string> Folders(const std::string& folder) = 0;
    virtual std::vector<FileEntry> Files(const std::string& folder) = 0;
    // Fetches a file whole. Throws CancelledError when the cancel check said
    // stop meanwhile, Error when the camera failed.
    virtual FileData Get(const std::string& folder, const std::string& name) = 0;
    // The same straight into an open file (written from its current offset);
    // returns the MIME type the camera told ("" or "unknown/unknown" when it
    // did not). Throws as Get does; a failed write is a failure of the fetch.
    virtual std::string GetInto(const std::string& folder, const std::string& name, int fd);
    // Asked during long operations; true stops them.
    virtual void SetCancelCheck(std::function<bool()> cancelled) = 0;
    // Told the share done (0 to 1) of the current operation.
    virtual void SetProgress(std::function<void(float done)> progress) = 0;
};

// Opens a camera by its port (the model, when given, picks the driver).
// Throws CameraBusyError or Error.
std::unique_ptr<Camera> OpenCamera(const CameraInfo& info);

// Every file below a folder, depth first, folders in the camera's order.
std::vector<FileEntry> ListAllFiles(Camera& camera, const std::string& folder = "/");

}  // namespace platform::camera
