#pragma once
// The one source of pictures and resource files. Resources are found by ID (a
// relative path such as "Buttons/BtnUp.png") in five folders, searched in the
// order 4, 3, 2, 1, 0: the data folder's language folder, the data folder, the
// program's language resources, the program's resources, the program folder.
// Folders 1 and 2 may be zip archives named like the folder with ".zip".
#include "ui/XVPicture.h"
#include "ui/XVUtils.h"

#include <QImage>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::zip {
class Archive;
}

class TXVResourceManager;

// A cached resource, shared by reference count.
class TXVResource {
public:
    explicit TXVResource(std::string id) : ID(std::move(id)) {}
    virtual ~TXVResource() = default;
    void AddRef() { ++RefCount; }

    int32_t RefCount = 0;
    const std::string ID;  // as asked for, with "\" turned into "/"
};

class TXVPictureResource : public TXVResource {
public:
    // Loads the picture from the manager; throws when it is missing.
    TXVPictureResource(TXVResourceManager& owner, const std::string& id);

    // The picture as an opaque 24-bit bitmap, made on first request; pixels of
    // transparentColor (clNone: none) become white. Later calls return the same bitmap.
    const QImage& GetBitmap(TColor transparentColor);
    // A PNG picture with an alpha channel.
    bool IsTransparentPng() const;
    const TPNGObjectEx* Png() const;

    TXVPicture Picture;
    int32_t Size = 0;  // bytes of the resource it was loaded from
    TXVResourceManager& Owner;

private:
    std::optional<QImage> bitmap_;
};

// Receives the design broadcast (0xB0C8): every skinned control, and any form
// that wants to know.
class IXVDesignListener {
public:
    virtual ~IXVDesignListener() = default;
    virtual void DesignChanged() = 0;
};

constexpr uint32_t CM_DesignChanged = 0xB0C8;

class TXVResourceManager {
public:
    TXVResourceManager();
    ~TXVResourceManager();
    TXVResourceManager(const TXVResourceManager&) = delete;
    TXVResourceManager& operator=(const TXVResourceManager&) = delete;

    // The content of the first folder (4 down to 0) that has the resource;
    // raises "Resource %s not found." when none has it. A failure inside one
    // folder only moves on to the next. Containers of data files are unpacked.
    std::string GetResourceStream(const std::string& id);
    // The content from one folder; nothing when the folder lacks it.
    std::optional<std::string> GetResourceStreamFrom(const std::string& id, int folderIndex);
    bool ResourceExists(const std::string& id);
    bool ResourceExistsIn(const std::string& id, int folderIndex);
    // Appends the raw content to `out`; false when the folder lacks it.
    bool ReadResourceFrom(std::string& out, const std::string& id, int folderIndex);

    // The picture cache: every GetPicture that gives a picture is matched by
    // one ReleasePicture. Nothing for a missing or broken picture (warned).
    TXVPictureResource* GetPicture(const std::string& id);
    void ReleasePicture(TXVPictureResource* picture);

    // Clears the styles, reads the design files of folders 0, 1, 2 (and of 3
    // and 4 when those define no style), tells every control, then reads the
    // form configuration.
    void LoadDesign();
    bool LoadDesignFrom(const std::string& fileName, int folderIndex);
    bool LoadFormsConfig(int folderIndex);
    void BroadcastDesignChanged();

    void UpdateFolders();
    bool OpenFolderArchives();

    void SetDataFolderRegKey(const std::string& key);
    void SetDataFolder(const std::string& name);
    void SetDesignFile(const std::string& name);
    void SetResourceFile(const std::string& name);
    void SetLanguageExt(const std::string& ext);
    void SetProjectDirectory(const std::string& dir);
    void SetDevFolderRegKey(const std::string& key);
    void SetDesignTime(bool designTime) { DesignTime = designTime; }
    // Back to the state of a new manager: settings, folders, archives, hooks and
    // the unreferenced pictures. For tests that share one process.
    void Reset();

    std::string GetDataFolderPath() const { return Folders[3]; }
    std::string GetFormsFolder() const;
    const std::string& Folder(int index) const { return Folders.at(size_t(index)); }

    // Where the program folder and the data folder are; the defaults are the
    // program file's folder and its "Data" folder (tests point them elsewhere).
    void SetProgramFolder(const std::string& folder);
    void SetDataFolderResolver(std::function<std::string(const std::string& regKey)> resolver);
    // The reader of "Forms.dat" (the form configuration installs it).
    void SetFormsConfigReader(std::function<void(const std::string& text, const std::string& folder)> reader);
    // The picture warnings ("Resource %s not found.", "Resource %s is empty.");
    // the default is a warning box when widgets run, else a report line.
    void SetWarningHandler(std::function<void(const std::string& text)> handler);

    bool DataDesignLoaded = false;
    std::string DesignFile;
    std::string DevFolderRegKey;
    std::string DataFolderRegKey;
    std::string ProjectDirectory;
    std::string LanguageExt;
    std::string DataFolder;
    std::string ResourceFile;
    std::array<std::string, 5> Folders;
    bool DesignTime = false;
    bool FoldersBuilt = false;
    std::string FormsFolder;

private:
    void Warn(const std::string& text);
    // The archive serving folder 1 or 2, when that folder is not a directory.
    const platform::zip::Archive* ArchiveFor(int folderIndex) const;

    std::vector<std::unique_ptr<TXVPictureResource>> resources_;
    std::array<std::unique_ptr<platform::zip::Archive>, 2> archives_;
    std::array<std::string, 2> archiveFolders_;  // the folder each archive was opened for
    std::string programFolder_;
    std::function<std::string(const std::string&)> dataFolderResolver_;
    std::function<void(const std::string&, const std::string&)> formsReader_;
    std::function<void(const std::string&)> warningHandler_;
};

// The settings the start-up data module gives the manager, in the order they
// are streamed; each assignment rebuilds the folders.
struct TXVResManWrapper {
    std::string DevFolderRegKey = "\\Software\\Orvane\\Dev\\UVO-Folders\\Vesk_1.2";
    std::string ProjectDirectory;  // used only without DevFolderRegKey
    std::string LanguageExt = "DEU";
    std::string DataFolder = "Data";
    std::string ResourceFile = "Resources";
    std::string DesignFile = "Design.dat";
    void Apply(TXVResourceManager& manager, bool designing = false) const;
};

// The process-wide manager, made on first use.
TXVResourceManager& ResourceManager();

// Holds one reference of a picture and gives it back when it goes.
class TPictureRef {
public:
    TPictureRef() = default;
    explicit TPictureRef(TXVPictureResource* picture) : picture_(picture) {}
    ~TPictureRef() { Reset(); }
    TPictureRef(TPictureRef&& other) noexcept : picture_(std::exchange(other.picture_, nullptr)) {}
    TPictureRef& operator=(TPictureRef&& other) noexcept {
        if (this != &other) {
            Reset();
            picture_ = std::exchange(other.picture_, nullptr);
        }
        return *this;
    }
    TPictureRef(const TPictureRef&) = delete;
    TPictureRef& operator=(const TPictureRef&) = delete;

    void Reset(TXVPictureResource* picture = nullptr);
    TXVPictureResource* Get() const { return picture_; }
    TXVPictureResource* operator->() const { return picture_; }
    explicit operator bool() const { return picture_ != nullptr; }

private:
    TXVPictureResource* picture_ = nullptr;
};
