/*
 * Finds cameras, opens them through libgphoto2 and lists or fetches their files. Autodetect yields
 * model and port pairs, from a list file or from the library; OpenCamera turns one pair into a
 * GPhotoCamera, and the calls on that object go to the library with its own context, which carries
 * the cancel and progress callbacks back. The driver and port lists are shared by all cameras of
 * the process under one lock. Library result codes become the platform's exceptions, except in
 * detection and in optional file details, where a failure just leaves the result empty.
 */
#include "platform/camera/Camera.h"

#include <gphoto2/gphoto2.h>

#include <cerrno>
#include <cstdlib>
#include <unistd.h>
#include <fstream>
#include <mutex>
#include <sstream>

namespace platform::camera {

namespace {

std::mutex listFileLock;
std::string listFile;  // guarded by listFileLock

// The file set by SetCameraListFile wins over the environment variable; an empty variable counts
// as unset. An empty result means real detection.
std::string CameraListFile() {
    std::lock_guard<std::mutex> guard(listFileLock);
    if (!listFile.empty())
        return listFile;
    if (const char* env = std::getenv("ALBARO_CAMERA_LIST"); env && *env)
        return env;
    return {};
}

std::string ResultText(int result) {
    const char* text = gp_result_as_string(result);
    return text ? text : "error " + std::to_string(result);
}

// The drivers' and ports' lists load every driver once: kept for the process.
struct Catalogue {
    // Held while the lists are loaded and also while they are searched.
    std::mutex lock;
    CameraAbilitiesList* abilities = nullptr;
    GPPortInfoList* ports = nullptr;
};

Catalogue& TheCatalogue() {
    // Allocated and never deleted, so static destruction at exit cannot take the lists from a
    // thread still opening a camera.
    static Catalogue* catalogue = new Catalogue;
    return *catalogue;
}

struct ContextDeleter {
    void operator()(GPContext* c) const { gp_context_unref(c); }
};
using ContextPtr = std::unique_ptr<GPContext, ContextDeleter>;

struct ListDeleter {
    void operator()(CameraList* l) const { gp_list_free(l); }
};
using ListPtr = std::unique_ptr<CameraList, ListDeleter>;

ListPtr NewList() {
    CameraList* list = nullptr;
    if (gp_list_new(&list) < GP_OK)
        throw Error("Cannot make a camera list");
    return ListPtr(list);
}

// Copies the names, since the library's pointers live only as long as the list. Entries that
// cannot be read are skipped.
std::vector<std::string> Names(CameraList* list) {
    std::vector<std::string> names;
    const int count = gp_list_count(list);
    for (int i = 0; i < count; ++i) {
        const char* name = nullptr;
        if (gp_list_get_name(list, i, &name) >= GP_OK && name)
            names.emplace_back(name);
    }
    return names;
}

// One open camera. The context holds a raw pointer to this object for its callbacks, so the object
// must stay at one address for as long as the context lives.
class GPhotoCamera : public Camera {
public:
    explicit GPhotoCamera(const CameraInfo& info) : info_(info) {
        context_.reset(gp_context_new());
        gp_context_set_cancel_func(context_.get(), &GPhotoCamera::CancelFunc, this);
        gp_context_set_progress_funcs(context_.get(), &GPhotoCamera::ProgressStart, &GPhotoCamera::ProgressUpdate,
                                      &GPhotoCamera::ProgressStop, this);
        if (gp_camera_new(&camera_) < GP_OK)
            throw Error("Cannot make a camera object");
        Catalogue& c = TheCatalogue();
        {
            // The lock ends before gp_camera_init, so a camera that is slow to open does not hold
            // up others looking up their driver.
            std::lock_guard<std::mutex> guard(c.lock);
            if (!c.abilities) {
                gp_abilities_list_new(&c.abilities);
                gp_abilities_list_load(c.abilities, context_.get());
            }
            if (!c.ports) {
                gp_port_info_list_new(&c.ports);
                gp_port_info_list_load(c.ports);
            }
            // Without a model no driver is set here, and the library looks for a fitting one
            // itself during gp_camera_init.
            if (!info.Model.empty()) {
                const int model = gp_abilities_list_lookup_model(c.abilities, info.Model.c_str());
                if (model < GP_OK)
                    throw Error("The camera model \"" + info.Model + "\" is not supported");
                CameraAbilities abilities;
                gp_abilities_list_get_abilities(c.abilities, model, &abilities);
                gp_camera_set_abilities(camera_, abilities);
            }
            const int port = gp_port_info_list_lookup_path(c.ports, info.Port.c_str());
            if (port < GP_OK)
                throw Error("The camera port \"" + info.Port + "\" is not known");
            GPPortInfo portInfo;
            gp_port_info_list_get_info(c.ports, port, &portInfo);
            gp_camera_set_port_info(camera_, portInfo);
        }
        const int result = gp_camera_init(camera_, context_.get());
        // These codes are negative like every other failure, so they must be tested before the
        // general check for callers to tell a busy camera from a broken one.
        if (result == GP_ERROR_IO_USB_CLAIM || result == GP_ERROR_IO_LOCK || result == GP_ERROR_CAMERA_BUSY)
            throw CameraBusyError("The camera \"" + info.Port + "\" is held by another program");
        if (result < GP_OK)
            throw Error("Cannot open the camera \"" + info.Port + "\": " + ResultText(result));
        initialised_ = true;
    }

    // The camera is closed before its reference is dropped. Both happen in the body because
    // context_ is a member and is released only after the body has run.
    ~GPhotoCamera() override {
        if (camera_) {
            if (initialised_)
                gp_camera_exit(camera_, context_.get());
            gp_camera_unref(camera_);
        }
    }

    const CameraInfo& Info() const override { return info_; }

    std::vector<std::string> Folders(const std::string& folder) override {
        ListPtr list = NewList();
        Check(gp_camera_folder_list_folders(camera_, folder.c_str(), list.get(), context_.get()),
              "list the folders of " + folder);
        return Names(list.get());
    }

    // A file whose details cannot be read is still listed, with an empty type and zero size and
    // time.
    std::vector<FileEntry> Files(const std::string& folder) override {
        ListPtr list = NewList();
        Check(gp_camera_folder_list_files(camera_, folder.c_str(), list.get(), context_.get()),
              "list the files of " + folder);
        std::vector<FileEntry> files;
        for (const std::string& name : Names(list.get())) {
            FileEntry entry{folder, name, {}, 0, 0};
            CameraFileInfo info;
            if (gp_camera_file_get_info(camera_, folder.c_str(), name.c_str(), &info, context_.get()) >= GP_OK) {
                // The fields mask tells which details the camera filled in; the others hold
                // nothing usable.
                if (info.file.fields & GP_FILE_INFO_TYPE)
                    entry.Mime = info.file.type;
                if (info.file.fields & GP_FILE_INFO_SIZE)
                    entry.Size = info.file.size;
                if (info.file.fields & GP_FILE_INFO_MTIME)
                    entry.ModifiedTime = static_cast<int64_t>(info.file.mtime);
            }
            files.push_back(std::move(entry));
        }
        return files;
    }

    FileData Get(const std::string& folder, const std::string& name) override {
        CameraFile* file = nullptr;
        if (gp_file_new(&file) < GP_OK)
            throw Error("Cannot make a camera file");
        // Releases the file on every way out, including when Check throws.
        std::unique_ptr<CameraFile, int (*)(CameraFile*)> holder(file, gp_file_unref);
        Check(gp_camera_file_get(camera_, folder.c_str(), name.c_str(), GP_FILE_TYPE_NORMAL, file, context_.get()),
              "fetch " + folder + "/" + name);
        const char* data = nullptr;
        unsigned long size = 0;
        Check(gp_file_get_data_and_size(file, &data, &size), "read " + name);
        FileData result;
        const char* mime = nullptr;
        if (gp_file_get_mime_type(file, &mime) >= GP_OK && mime)
            result.Mime = mime;
        // The data belongs to the file object, so it is copied before the holder frees it.
        result.Bytes.assign(reinterpret_cast<const unsigned char*>(data),
                            reinterpret_cast<const unsigned char*>(data) + size);
        return result;
    }

    std::string GetInto(const std::string& folder, const std::string& name, int fd) override {
        // The camera writes the file itself: no copy of it passes through memory.
        const int own = ::dup(fd);
        if (own < 0)
            throw Error("Cannot write the camera's file " + name);
        CameraFile* file = nullptr;
        // No file object took over the duplicate, so it is closed by hand.
        if (gp_file_new_from_fd(&file, own) < GP_OK) {
            ::close(own);
            throw Error("Cannot make a camera file");
        }
        std::unique_ptr<CameraFile, int (*)(CameraFile*)> holder(file, gp_file_unref);
        Check(gp_camera_file_get(camera_, folder.c_str(), name.c_str(), GP_FILE_TYPE_NORMAL, file, context_.get()),
              "fetch " + folder + "/" + name);
        const char* mime = nullptr;
        return gp_file_get_mime_type(file, &mime) >= GP_OK && mime ? mime : "";
    }

    void SetCancelCheck(std::function<bool()> cancelled) override { cancelled_ = std::move(cancelled); }
    void SetProgress(std::function<void(float done)> progress) override { progress_ = std::move(progress); }

private:
    // Turns a result code into an exception. what is a verb phrase that completes the message:
    // "list the files of /" gives "The camera could not list the files of /: " and the library's
    // text. Cancel is tested first because it is a negative code too.
    void Check(int result, const std::string& what) {
        if (result == GP_ERROR_CANCEL)
            throw CancelledError("Stopped: " + what);
        if (result < GP_OK)
            throw Error("The camera could not " + what + ": " + ResultText(result));
    }

    // Without a cancel check the operation simply goes on.
    static GPContextFeedback CancelFunc(GPContext*, void* data) {
        auto* self = static_cast<GPhotoCamera*>(data);
        return self->cancelled_ && self->cancelled_() ? GP_CONTEXT_FEEDBACK_CANCEL : GP_CONTEXT_FEEDBACK_OK;
    }
    static unsigned int ProgressStart(GPContext*, float target, const char*, void* data) {
        // ProgressUpdate divides by this, so a target of zero or less becomes 1. With target 2000
        // and current 500 the listener is told 0.25.
        static_cast<GPhotoCamera*>(data)->target_ = target > 0 ? target : 1;
        return 1;
    }
    static void ProgressUpdate(GPContext*, unsigned int, float current, void* data) {
        auto* self = static_cast<GPhotoCamera*>(data);
        if (self->progress_)
            self->progress_(current / self->target_);
    }
    static void ProgressStop(GPContext*, unsigned int, void* data) {
        auto* self = static_cast<GPhotoCamera*>(data);
        // Reports 1 even if the last update fell short of the target.
        if (self->progress_)
            self->progress_(1);
    }

    CameraInfo info_;
    ContextPtr context_;
    ::Camera* camera_ = nullptr;
    bool initialised_ = false;
    std::function<bool()> cancelled_;
    std::function<void(float)> progress_;
    float target_ = 1;
};

}  // namespace

// Lines that fit neither form are dropped without an error.
std::vector<CameraInfo> ParseCameraList(const std::string& text) {
    std::vector<CameraInfo> cameras;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Accepts lists with CR LF line ends; otherwise the CR would become part of the port.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            // Only a disk port may stand without a model; other lines without a tab are ignored.
            if (line.rfind("disk:", 0) == 0)
                cameras.push_back({"Directory Browse", line});
            continue;
        }
        // Splits at the first tab. A line with an empty port is dropped, while an empty model is
        // kept, which leaves the choice of driver to the library.
        if (tab + 1 < line.size())
            cameras.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return cameras;
}

// The path is not checked here; Autodetect opens the file anew at each call, so edits to it show
// up the next time.
void SetCameraListFile(const std::string& file) {
    std::lock_guard<std::mutex> guard(listFileLock);
    listFile = file;
}

std::vector<CameraInfo> Autodetect() {
    const std::string file = CameraListFile();
    if (!file.empty()) {
        // A list file that cannot be read gives no cameras; there is no fallback to detection.
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return ParseCameraList(text.str());
    }
    std::vector<CameraInfo> cameras;
    ContextPtr context(gp_context_new());
    ListPtr list = NewList();
    // A failed detection looks the same to the caller as no camera attached.
    if (gp_camera_autodetect(list.get(), context.get()) < GP_OK)
        return cameras;
    const int count = gp_list_count(list.get());
    for (int i = 0; i < count; ++i) {
        const char* name = nullptr;
        const char* value = nullptr;
        if (gp_list_get_name(list.get(), i, &name) >= GP_OK && gp_list_get_value(list.get(), i, &value) >= GP_OK &&
            name && value)
            cameras.push_back({name, value});
    }
    return cameras;
}

// The default for cameras that cannot write to a descriptor themselves: it holds the whole file in
// memory first. GPhotoCamera overrides it.
std::string Camera::GetInto(const std::string& folder, const std::string& name, int fd) {
    const FileData data = Get(folder, name);
    const unsigned char* p = data.Bytes.data();
    size_t left = data.Bytes.size();
    // write may take only part of the data, so the loop advances by what was taken: of 10000 bytes
    // with 4096 written, 5904 remain. An interrupted call is repeated, and a result of 0 counts as
    // failure, as the loop might otherwise never end.
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw Error("Cannot write the camera's file " + name);
        p += n;
        left -= static_cast<size_t>(n);
    }
    return data.Mime;
}

std::unique_ptr<Camera> OpenCamera(const CameraInfo& info) { return std::make_unique<GPhotoCamera>(info); }

namespace {

// More folders than any camera makes: a tree that turns back on itself (a folder camera's links).
constexpr int kMaxFolders = 20000;

// Appends a folder's own files before those of its subfolders. files and folders are shared by the
// whole recursion, so the folder limit holds for the entire tree and not for each branch.
void CollectFiles(Camera& camera, const std::string& folder, int depth, std::vector<FileEntry>& files, int& folders) {
    std::vector<FileEntry> here = camera.Files(folder);
    files.insert(files.end(), here.begin(), here.end());
    // A folder tree deeper than any camera makes is a loop (a folder camera's link).
    if (depth >= 32)
        return;
    for (const std::string& sub : camera.Folders(folder)) {
        // A name that leads to no folder of its own would list its parent again.
        if (sub.empty() || sub == "." || sub == "..")
            continue;
        // The counter stays above the limit, so the calling levels stop at their next subfolder as
        // well. What was gathered so far is kept.
        if (++folders > kMaxFolders)
            return;
        // The top folder already ends in a slash: "/" and "DCIM" give "/DCIM", then
        // "/DCIM/100CANON".
        CollectFiles(camera, folder == "/" ? "/" + sub : folder + "/" + sub, depth + 1, files, folders);
    }
}

}  // namespace

// Reaching the depth or folder limit shortens the list without an error, but a folder the camera
// fails to list throws and nothing is returned.
std::vector<FileEntry> ListAllFiles(Camera& camera, const std::string& folder) {
    std::vector<FileEntry> files;
    int folders = 0;
    CollectFiles(camera, folder, 0, files, folders);
    return files;
}

}  // namespace platform::camera
