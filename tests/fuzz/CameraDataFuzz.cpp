// What a camera hands over, on arbitrary cameras: the camera layer's folders,
// file entries (names, MIME types, sizes, times) and file bytes come from the
// input through a camera of the driver's own in place of libgphoto2's, and the
// picture import builds its item tree from them and copies every picture into
// a target folder, as "Bilder importieren" does. Input lines, fields split by
// tabs:
//   D <folder> <name>                        a sub-folder of folder ("/" the top)
//   F <folder> <name> <mime> <size> <time> <delivered mime> <bytes>
//                                            a file (its bytes the rest of the line);
//                                            bytes "!" make the fetch fail
// Besides the sanitizers' findings, a run fails when anything is written
// outside the target folder, when a half-written file stays in it,
// when the copies are not the pictures the camera gave (byte for byte, as JPEG
// or BMP) or their number is not the transfer's count.
#include "pictures/devices/ImportFiles.h"
#include "pictures/devices/Wia.h"
#include "platform/files/Files.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace cam = platform::camera;
using namespace fuzzsupport;

namespace {

struct TFile {
    cam::FileEntry Entry;
    std::string DeliveredMime;
    std::string Bytes;
    bool Fails = false;
};

struct TScript {
    std::map<std::string, std::vector<std::string>> Folders;  // folder -> names of its sub-folders
    std::vector<TFile> Files;
};

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    size_t at = 0;
    for (;;) {
        const size_t tab = line.find('\t', at);
        fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
        if (tab == std::string::npos) return fields;
        at = tab + 1;
    }
}

uint64_t Number(const std::string& text) {
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + uint64_t(c - '0');  // wraps: a camera may say anything
    }
    return value;
}

TScript Parse(const std::string& text) {
    TScript script;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> f = Fields(line);
        if (f[0] == "D" && f.size() >= 3) {
            script.Folders[f[1]].push_back(f[2]);
        } else if (f[0] == "F" && f.size() >= 3) {
            TFile file;
            file.Entry.Folder = f[1];
            file.Entry.Name = f[2];
            if (f.size() > 3) file.Entry.Mime = f[3];
            if (f.size() > 4) file.Entry.Size = Number(f[4]);
            if (f.size() > 5) file.Entry.ModifiedTime = int64_t(Number(f[5]));
            if (f.size() > 6) file.DeliveredMime = f[6];
            if (f.size() > 7) {
                // The bytes are the rest of the line, tabs and all.
                size_t at = 0;
                for (int tab = 0; tab < 7; ++tab) at = line.find('\t', at) + 1;
                file.Bytes = line.substr(at);
            }
            file.Fails = file.Bytes == "!";
            script.Files.push_back(std::move(file));
        }
    }
    return script;
}

// The camera of the input, as the camera layer hands a real one over.
class TScriptCamera : public cam::Camera {
public:
    explicit TScriptCamera(const TScript& script) : script_(script) {}
    const cam::CameraInfo& Info() const override { return info_; }
    std::vector<std::string> Folders(const std::string& folder) override {
        auto it = script_.Folders.find(folder);
        return it == script_.Folders.end() ? std::vector<std::string>() : it->second;
    }
    std::vector<cam::FileEntry> Files(const std::string& folder) override {
        std::vector<cam::FileEntry> files;
        for (const TFile& file : script_.Files)
            if (file.Entry.Folder == folder) files.push_back(file.Entry);
        return files;
    }
    cam::FileData Get(const std::string& folder, const std::string& name) override {
        const TFile& file = Find(folder, name);
        if (progress_) progress_(0.5f);
        if (cancelled_ && cancelled_()) throw cam::CancelledError("Stopped: fetch " + name);
        cam::FileData data;
        data.Mime = file.DeliveredMime;
        data.Bytes.assign(file.Bytes.begin(), file.Bytes.end());
        return data;
    }
    void SetCancelCheck(std::function<bool()> cancelled) override { cancelled_ = std::move(cancelled); }
    void SetProgress(std::function<void(float)> progress) override { progress_ = std::move(progress); }

private:
    const TFile& Find(const std::string& folder, const std::string& name) const {
        for (const TFile& file : script_.Files)
            if (file.Entry.Folder == folder && file.Entry.Name == name) {
                if (file.Fails) throw platform::Error("The camera could not fetch " + folder + "/" + name);
                return file;
            }
        throw platform::Error("The camera has no file " + folder + "/" + name);
    }

    const TScript& script_;
    cam::CameraInfo info_{"Fuzz Camera", "usb:001,001"};
    std::function<bool()> cancelled_;
    std::function<void(float)> progress_;
};

TScript* current = nullptr;

std::set<std::string> Entries(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.insert(entry.path().filename().string());
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Start();
    TIEWia::SetCameraSource([] { return std::vector<cam::CameraInfo>{{"Fuzz Camera", "usb:001,001"}}; },
                            [](const cam::CameraInfo&) -> std::unique_ptr<cam::Camera> {
                                return std::make_unique<TScriptCamera>(*current);
                            });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TScript script = Parse(std::string(reinterpret_cast<const char*>(data), size));
    current = &script;
    // The target lies two folders down in a folder of its own: whatever reaches beside it is seen.
    const fs::path outside = Scratch() / "import";
    const fs::path target = outside / "Bilder" / "Kamera";
    std::error_code ec;
    fs::remove_all(outside, ec);
    fs::create_directories(target);
    const std::set<std::string> scratchBefore = Entries(Scratch());

    TIEWia wia;
    if (!wia.OpenDevice(0)) Fail("the camera of the input did not open", wia.OpenError);
    int items = 0;
    wia.OnItem = [&](TIEWiaProgressInfo& info) {
        ++items;
        if (info.Current != items || info.Total < info.Current) Fail("the import counts its pictures wrong");
    };
    wia.CancelCheck = [] { return false; };
    wia.TransferItems(wia.GetRootItem(), target.string(), true);
    const TIEWiaTransferCounts& counts = wia.Counts();

    if (Entries(Scratch()) != scratchBefore || Entries(outside) != std::set<std::string>{"Bilder"} ||
        Entries(outside / "Bilder") != std::set<std::string>{"Kamera"})
        Fail("the import wrote outside its target folder");
    std::set<std::string> delivered;
    for (const TFile& file : script.Files) delivered.insert(file.Bytes);
    int copies = 0;
    for (const auto& entry : fs::directory_iterator(target)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || entry.is_symlink()) Fail("the import left something that is no file", name);
        // The import's own new file before it is named: ".albaro-import-" and eight letters or digits.
        if (name.size() == 23 && name.rfind(".albaro-import-", 0) == 0 &&
            name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 15) ==
                std::string::npos)
            Fail("the import left a half-written file", name);
        if (!HasExtension(name, "jpg") && !HasExtension(name, "bmp")) Fail("a copy that is no JPEG or BMP", name);
        if (!delivered.count(platform::files::ReadWholeFile(entry.path()))) Fail("a copy is none of the pictures", name);
        ++copies;
    }
    if (copies != counts.Copied)
        Fail("the import counts " + std::to_string(counts.Copied) + " copies, the folder holds " + std::to_string(copies));
    current = nullptr;
    return 0;
}
