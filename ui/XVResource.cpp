/*
 * Finds resource files by ID in five folders, caches the pictures made from them and loads the
 * design that styles the controls. UpdateFolders turns the settings into folder paths, opens the
 * archives and, once a scrambler key is set, has the design read and broadcast. A request passes
 * the existence test, then reads a loose file or an archive entry, then decodes it. These steps
 * share Folders and the archive slots, so the archives must be matched again after the folders
 * change. Cached pictures live by reference count, from GetPicture to ReleasePicture.
 */
#include "ui/XVResource.h"

#include "core/DebugUtils.h"
#include "core/Threads.h"
#include "core/SysUtils.h"
#include "core/DataFiles.h"
#include "core/UserCopies.h"
#include "platform/files/Files.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/zip/Zip.h"
#include "ui/XVDesign.h"
#include "ui/XVTypes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

std::string Slashes(std::string id) {
    std::replace(id.begin(), id.end(), '\\', '/');
    return id;
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = char(std::tolower(uint8_t(c)));
    return text;
}

std::string WithoutDelimiter(const std::string& folder) {
    return !folder.empty() && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
}

std::string WithDelimiter(const std::string& folder) {
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

// The delimiter has to go first: "/app/Resources/" gives "/app/Resources.zip", not a file inside
// the folder.
std::string ArchiveFileOf(const std::string& folder) { return WithoutDelimiter(folder) + ".zip"; }

// A resource ID names a file below its folder: no absolute path, no "..".
bool SafeID(const std::string& id) {
    // Backslashes are converted before the tests, so "..\x" is caught like "../x". A colon in
    // second place rules out drive paths such as "C:x".
    const std::string path = Slashes(id);
    if (path.empty() || path.front() == '/' || (path.size() > 1 && path[1] == ':'))
        return false;
    size_t start = 0;
    // Compares whole segments: "a/../b" fails on its second one, while "a..b" passes. Without
    // another slash, end becomes the path's size, so the last segment is checked as well and the
    // next start ends the loop.
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        if (path.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

// A language extension is one plain name.
bool SafeExtension(const std::string& ext) {
    return ext.find_first_of("/\\") == std::string::npos && ext.find("..") == std::string::npos;
}

bool IsDirectory(const std::string& folder) {
    // The error_code overload does not throw; a folder that cannot be queried counts as absent.
    std::error_code ec;
    return !folder.empty() && fs::is_directory(WithoutDelimiter(folder), ec);
}

bool IsFile(const std::string& file) {
    std::error_code ec;
    return fs::is_regular_file(file, ec);
}

fs::path FileIn(const std::string& folder, const std::string& id) {
    // The ID is appended directly, so folder must already end with "/", as UpdateFolders leaves
    // it.
    return platform::files::ResolveCaseInsensitive(fs::path(folder + Slashes(id)));
}

// The file that serves id from a folder: the user's copy of the folder first (the
// program writes there, also for a folder served by an archive), then the folder.
std::string LooseFile(const std::string& folder, const std::string& id) {
    if (IsDirectory(folder)) {
        const std::string file = ReadablePath(FileIn(folder, id).string());
        return IsFile(file) ? file : std::string();
    }
    // The folder is no directory here, so only a user's copy can be a loose file. An empty result
    // sends the caller on to the archive.
    const std::string copy = UserCopyOf(folder + Slashes(id));
    return !copy.empty() && IsFile(copy) ? copy : std::string();
}

}  // namespace

// ---------------------------------------------------------------- pictures

TXVPictureResource::TXVPictureResource(TXVResourceManager& owner, const std::string& id)
    : TXVResource(Slashes(id)), Owner(owner) {
    // Searches all five folders, so an exception from a missing resource leaves the constructor
    // and no object comes into being. Size counts the decoded content, not the stored bytes.
    const std::string data = owner.GetResourceStream(ID);
    Size = int32_t(data.size());
    Picture.LoadFromData(data);
}

// Null before a load and for graphics of another class, which is why IsTransparentPng tests the
// pointer first.
const TPNGObjectEx* TXVPictureResource::Png() const { return dynamic_cast<const TPNGObjectEx*>(Picture.Graphic()); }

bool TXVPictureResource::IsTransparentPng() const {
    const TPNGObjectEx* png = Png();
    return png && png->HasPartialTransparency();
}

const QImage& TXVPictureResource::GetBitmap(TColor transparentColor) {
    if (bitmap_)
        return *bitmap_;
    // QImage shares its pixels until they are written; scanLine detaches this copy, so the cached
    // graphic keeps its alpha for later drawing.
    QImage image = Picture.Graphic() ? Picture.Graphic()->Image : QImage();
    if (!image.isNull() && image.hasAlphaChannel()) {
        // The alpha channel is dropped: every pixel keeps its colour, opaque.
        image = image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                row[x] |= 0xFF000000u;
        }
    }
    image = image.convertToFormat(QImage::Format_RGB888);
    if (transparentColor != clNone && !image.isNull()) {
        // TColor holds red in the low byte: 0x0000FF gives r 255, g 0, b 0, the byte order of a
        // Format_RGB888 pixel. Only exact matches turn white.
        const uint8_t r = uint8_t(transparentColor & 0xFF), g = uint8_t((transparentColor >> 8) & 0xFF),
                      b = uint8_t((transparentColor >> 16) & 0xFF);
        for (int y = 0; y < image.height(); ++y) {
            // The pointer is fetched again for each row because Qt pads rows to 4 bytes: 5 pixels
            // take 15 bytes but the next row starts at 16.
            uint8_t* p = image.scanLine(y);
            for (int x = 0; x < image.width(); ++x, p += 3)
                if (p[0] == r && p[1] == g && p[2] == b)
                    p[0] = p[1] = p[2] = 255;
        }
    }
    bitmap_ = std::move(image);
    return *bitmap_;
}

// Takes over a reference that GetPicture has already counted and adds none itself. The old picture
// goes back to its own manager and may be deleted by that call.
void TPictureRef::Reset(TXVPictureResource* picture) {
    if (picture_)
        picture_->Owner.ReleasePicture(picture_);
    picture_ = picture;
}

// ---------------------------------------------------------------- manager

TXVResourceManager& ResourceManager() {
    static TXVResourceManager manager;
    return manager;
}

TXVResourceManager::TXVResourceManager() {
    DevFolderRegKey = "\\Software\\Orvane\\Dev\\UVO-Folders\\Default";
}

// Defined here because the header only declares Archive, and destroying the unique_ptrs needs the
// complete type.
TXVResourceManager::~TXVResourceManager() = default;

void TXVResourceManager::Reset() {
    // Pictures still held by a control stay valid; the rest go with the folders.
    std::erase_if(resources_, [](const auto& resource) { return resource->RefCount <= 0; });
    for (auto& archive : archives_)
        archive.reset();
    for (auto& folder : archiveFolders_)
        folder.clear();
    for (auto& folder : Folders)
        folder.clear();
    DataDesignLoaded = false;
    DesignFile.clear();
    DevFolderRegKey = "\\Software\\Orvane\\Dev\\UVO-Folders\\Default";
    DataFolderRegKey.clear();
    ProjectDirectory.clear();
    LanguageExt.clear();
    DataFolder.clear();
    ResourceFile.clear();
    DesignTime = false;
    // Makes the next GetPicture build the folders again before it searches.
    FoldersBuilt = false;
    FormsFolder.clear();
    programFolder_.clear();
    dataFolderResolver_ = nullptr;
    formsReader_ = nullptr;
    warningHandler_ = nullptr;
}

// Folders[0] takes this over at the next UpdateFolders, and only outside design time.
void TXVResourceManager::SetProgramFolder(const std::string& folder) { programFolder_ = WithDelimiter(folder); }

void TXVResourceManager::SetDataFolderResolver(std::function<std::string(const std::string&)> resolver) {
    dataFolderResolver_ = std::move(resolver);
}

void TXVResourceManager::SetFormsConfigReader(std::function<void(const std::string&, const std::string&)> reader) {
    formsReader_ = std::move(reader);
}

void TXVResourceManager::SetWarningHandler(std::function<void(const std::string&)> handler) {
    warningHandler_ = std::move(handler);
}

void TXVResourceManager::Warn(const std::string& text) {
    // An installed handler replaces both the report line and the box.
    if (warningHandler_) {
        warningHandler_(text);
        return;
    }
    // The report line is written with or without widgets. The box is added only under a
    // QApplication, since a QCoreApplication cannot show one.
    WriteReport("Resource manager: " + text);
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QMessageBox::warning(nullptr, QString(), QString::fromStdString(text));
}

const platform::zip::Archive* TXVResourceManager::ArchiveFor(int folderIndex) const {
    if (folderIndex != 1 && folderIndex != 2)
        return nullptr;
    // Folder 1 uses slot 0 and folder 2 uses slot 1.
    const size_t k = size_t(folderIndex - 1);
    const std::string& folder = Folders[size_t(folderIndex)];
    // An archive serves only the folder it was opened for, and only while no
    // directory of that name is there (the directory serves then).
    if (!archives_[k] || folder.empty() || archiveFolders_[k] != folder || IsDirectory(folder))
        return nullptr;
    return archives_[k].get();
}

bool TXVResourceManager::ResourceExistsIn(const std::string& id, int folderIndex) {
    // The range and ID tests come before any path is built; ReadResourceFrom relies on them for
    // its own indexing.
    if (folderIndex < 0 || folderIndex > 4 || !SafeID(id))
        return false;
    const std::string& folder = Folders[size_t(folderIndex)];
    if (folder.empty())
        return false;
    if (!LooseFile(folder, id).empty())
        return true;
    // In a real directory a miss is final: an archive of the same name beside it is not asked.
    if (IsDirectory(folder))
        return false;
    if (const platform::zip::Archive* archive = ArchiveFor(folderIndex))
        return archive->Find(Slashes(id), true).has_value();
    return false;
}

bool TXVResourceManager::ResourceExists(const std::string& id) {
    for (int i = 4; i >= 0; --i)
        if (ResourceExistsIn(id, i))
            return true;
    return false;
}

bool TXVResourceManager::ReadResourceFrom(std::string& out, const std::string& id, int folderIndex) {
    // Guards the index and the ID for the lines below. A loose file is then taken before the
    // archive, in the same order as the existence test.
    if (!ResourceExistsIn(id, folderIndex))
        return false;
    const std::string& folder = Folders[size_t(folderIndex)];
    if (const std::string file = LooseFile(folder, id); !file.empty()) {
        out += platform::files::ReadWholeFile(file);
        return true;
    }
    const platform::zip::Archive* archive = ArchiveFor(folderIndex);
    const auto index = archive ? archive->Find(Slashes(id), true) : std::nullopt;
    if (!index)
        return false;
    out += archive->Read(*index);
    return true;
}

std::optional<std::string> TXVResourceManager::GetResourceStreamFrom(const std::string& id, int folderIndex) {
    std::string raw;
    if (!ReadResourceFrom(raw, id, folderIndex))
        return std::nullopt;
    std::string buffer;
    const std::string_view plain = DecodeXMLStream(raw, buffer);
    // The decoder returns a view. If it still covers all of raw, nothing was unpacked and raw is
    // returned; otherwise the view is copied, because the local strings it may point into end with
    // this call.
    if (plain.data() == raw.data() && plain.size() == raw.size())
        return raw;
    return std::string(plain);
}

std::string TXVResourceManager::GetResourceStream(const std::string& id) {
    const std::string path = Slashes(id);
    for (int i = 4; i >= 0; --i) {
        try {
            if (auto content = GetResourceStreamFrom(path, i))
                return std::move(*content);
        } catch (const std::exception&) {
            // A folder that cannot give it: the next one may.
        }
    }
    // Names the ID as the caller wrote it, with its backslashes, while the search used the
    // converted path.
    throw Exception(FormatText("Resource %s not found.", {id}));
}

TXVPictureResource* TXVResourceManager::GetPicture(const std::string& id) {
    if (!FoldersBuilt)
        UpdateFolders();
    const std::string path = Slashes(id);
    // Letter case and slash direction do not make a new entry: "Buttons\BtnUp.png" and
    // "buttons/btnup.PNG" share one picture and one count.
    const std::string key = Lower(path);
    for (const auto& resource : resources_) {
        if (Lower(resource->ID) == key) {
            resource->AddRef();
            return resource.get();
        }
    }
    if (!ResourceExists(path)) {
        // A plain miss is warned about only at design time and only when the last broadcast found
        // a named style. Otherwise the caller just gets null.
        if (ReportMissingStyles() && DesignTime)
            Warn(FormatText("Resource %s not found.", {path}));
        return nullptr;
    }
    std::unique_ptr<TXVPictureResource> picture;
    try {
        picture = std::make_unique<TXVPictureResource>(*this, path);
    } catch (const std::exception&) {
        // The resource was found but could not be read from any folder; this is warned about at
        // run time too.
        Warn(FormatText("Resource %s not found.", {path}));
        return nullptr;
    }
    // Damaged data does not throw but decodes to an empty picture. It is not cached, so the next
    // request tries again.
    if (picture->Picture.Empty()) {
        Warn(FormatText("Resource %s is empty.", {id}));
        return nullptr;
    }
    // The count starts at 0, so this makes it 1 for the caller. The returned pointer stays valid
    // while the vector grows, because the vector moves only the unique_ptrs.
    picture->AddRef();
    resources_.push_back(std::move(picture));
    return resources_.back().get();
}

void TXVResourceManager::ReleasePicture(TXVPictureResource* picture) {
    if (!picture)
        return;
    // After two GetPicture calls the first release goes from 2 to 1 and keeps the picture; the
    // second reaches 0 and deletes it, so the pointer must not be used again.
    if (--picture->RefCount > 0)
        return;
    auto it = std::find_if(resources_.begin(), resources_.end(),
                           [picture](const auto& resource) { return resource.get() == picture; });
    if (it != resources_.end())
        resources_.erase(it);
}

// ---------------------------------------------------------------- folders

void TXVResourceManager::UpdateFolders() {
    // Names the five folders first, then normalises them and clears those with nothing on disk.
    // With program folder "/app/", ResourceFile "Resources" and LanguageExt "DEU", the names are 1
    // "/app/Resources", 2 "/app/Resources.DEU", 3 "/app/Data" and 4 "/app/Data.DEU".
    std::string dataFolder;
    if (DesignTime) {
        Folders[0] = ProjectDirectory;
        // Joined without a separator: ProjectDirectory carries its trailing "/" from
        // SetProjectDirectory.
        dataFolder = ProjectDirectory + DataFolder;
    } else {
        Folders[0] = programFolder_.empty() ? WithDelimiter(platform::process::ProgramFolder().string())
                                            : programFolder_;
        // An installed resolver wins even in debug mode or without a registry key.
        if (dataFolderResolver_)
            dataFolder = dataFolderResolver_(DataFolderRegKey);
        else if (DataFolderRegKey.empty() || IsDebugMode())
            dataFolder = Folders[0] + "Data";  // at run time always "Data", whatever DataFolder says
        else
            GetDataFolder(DataFolderRegKey, "Data", dataFolder);
    }
    Folders[3] = dataFolder;
    Folders[1] = ResourceFile.empty() ? std::string() : WithDelimiter(Folders[0]) + ResourceFile;
    // The language folders are built from 3 and 1, so those must be set by now. Without a usable
    // extension both language slots are cleared, which drops names from an earlier call.
    if (!LanguageExt.empty() && SafeExtension(LanguageExt)) {
        Folders[4] = Folders[3].empty() ? std::string() : WithoutDelimiter(Folders[3]) + "." + LanguageExt;
        Folders[2] = Folders[1].empty() ? std::string() : WithoutDelimiter(Folders[1]) + "." + LanguageExt;
    } else {
        Folders[4].clear();
        Folders[2].clear();
    }
    const std::string userRoot = DesignTime ? std::string() : UserDataRoot();
    for (int i = 4; i >= 0; --i) {
        std::string& folder = Folders[size_t(i)];
        if (folder.empty())
            continue;
        // The delimiter is added before the registration, so the registered name is the one
        // LooseFile later builds paths from. "/app/Data.DEU/" gets the copy folder "Data.DEU"
        // below the user root.
        folder = WithDelimiter(folder);
        // What the program writes into its data and resource folders goes into the user's copies.
        if (i > 0 && !userRoot.empty())
            RegisterUserCopy(folder, (fs::path(userRoot) / fs::path(WithoutDelimiter(folder)).filename()).string());
        // An empty entry is how the lookups recognise an unused folder.
        if (!IsDirectory(folder) && !IsFile(ArchiveFileOf(folder)))
            folder.clear();
    }
    // Set before LoadDesign: its broadcast may lead a listener to call GetPicture, which would
    // otherwise enter UpdateFolders again.
    FoldersBuilt = true;
    // The archives follow the folders before anything is read from them.
    OpenFolderArchives();
    if (ScramblerKeySet())
        LoadDesign();
}

// Returns true when at least one of the two slots holds an archive.
bool TXVResourceManager::OpenFolderArchives() {
    bool opened = false;
    for (size_t k = 0; k < 2; ++k) {
        const std::string& folder = Folders[k + 1];
        // An archive whose folder is unchanged stays open, so repeated setter calls do not read it
        // again.
        if (archives_[k] && archiveFolders_[k] == folder) {
            opened = true;
            continue;
        }
        // Emptied before the attempt, so a failed opening leaves no archive of the former folder
        // behind and the next call tries again.
        archives_[k].reset();
        archiveFolders_[k].clear();
        if (folder.empty() || !IsFile(ArchiveFileOf(folder)))
            continue;
        try {
            archives_[k] = std::make_unique<platform::zip::Archive>(platform::zip::Archive::FromFile(ArchiveFileOf(folder)));
            archiveFolders_[k] = folder;
            opened = true;
        } catch (const std::exception& e) {
            WriteReport("Resource archive " + ArchiveFileOf(folder) + " cannot be opened: " + e.what());
        }
    }
    return opened;
}

// This and the four setters below store one value and rebuild the folders at once. With a
// scrambler key set, each call also reads the design again, so a changed design can reach the
// controls several times.
void TXVResourceManager::SetDataFolderRegKey(const std::string& key) {
    DataFolderRegKey = key;
    while (!DataFolderRegKey.empty() && DataFolderRegKey.back() == '\\')
        DataFolderRegKey.pop_back();
    UpdateFolders();
}

void TXVResourceManager::SetDataFolder(const std::string& name) {
    DataFolder = name;
    UpdateFolders();
}

void TXVResourceManager::SetDesignFile(const std::string& name) {
    DesignFile = name;
    UpdateFolders();
}

void TXVResourceManager::SetResourceFile(const std::string& name) {
    ResourceFile = name;
    UpdateFolders();
}

void TXVResourceManager::SetLanguageExt(const std::string& ext) {
    LanguageExt = ext;
    UpdateFolders();
}

namespace {

// "\Software\...\Name": the key's path and the value's name.
std::pair<std::string, std::string> SplitRegValue(const std::string& keyAndValue) {
    // Cuts at the last backslash: "\A\B\Name" gives "\A\B" and "Name". Without a backslash the
    // whole text is the name.
    const size_t cut = keyAndValue.rfind('\\');
    if (cut == std::string::npos)
        return {std::string(), keyAndValue};
    return {keyAndValue.substr(0, cut), keyAndValue.substr(cut + 1)};
}

}  // namespace

void TXVResourceManager::SetProjectDirectory(const std::string& dir) {
    ProjectDirectory = WithDelimiter(dir);
    // Folders still holds the former paths here; the new directory enters them at the next
    // UpdateFolders, at design time.
    OpenFolderArchives();
    if (!DesignTime || DevFolderRegKey.empty())
        return;
    // The developer's folder is remembered for the form designer.
    const auto [path, name] = SplitRegValue(DevFolderRegKey);
    try {
        if (auto key = platform::registry::RegistryKey::Open(platform::registry::Hive::LocalMachine, path, true))
            key->WriteString(name, dir);
    } catch (const std::exception&) {
        // A key that cannot be written is skipped.
    }
}

void TXVResourceManager::SetDevFolderRegKey(const std::string& key) {
    DevFolderRegKey = key;
    // A trailing backslash would leave SplitRegValue with an empty value name.
    while (!DevFolderRegKey.empty() && DevFolderRegKey.back() == '\\')
        DevFolderRegKey.pop_back();
    // At run time the key is only stored; the registry is not read.
    if (!DesignTime || DevFolderRegKey.empty())
        return;
    const auto [path, name] = SplitRegValue(DevFolderRegKey);
    try {
        auto regKey = platform::registry::RegistryKey::Open(platform::registry::Hive::LocalMachine, path, false);
        // A value of another type is ignored, and the project directory stays as it was.
        if (regKey && regKey->GetDataType(name) == platform::registry::ValueType::String)
            SetProjectDirectory(regKey->ReadString(name));
    } catch (const std::exception&) {
        // A key that cannot be opened is skipped.
    }
}

void TXVResManWrapper::Apply(TXVResourceManager& manager, bool designing) const {
    // Must come first, because SetDevFolderRegKey looks at DesignTime to decide whether to fetch
    // the project directory.
    manager.SetDesignTime(designing);
    manager.SetDevFolderRegKey(DevFolderRegKey);
    if (DevFolderRegKey.empty() && !ProjectDirectory.empty())
        manager.SetProjectDirectory(ProjectDirectory);
    manager.SetLanguageExt(LanguageExt);
    manager.SetDataFolder(DataFolder);
    manager.SetResourceFile(ResourceFile);
    // Comes last, when the folders have their final names. On a new manager DesignFile is empty
    // until here, and SafeID refuses an empty ID, so the earlier rebuilds find no design.
    manager.SetDesignFile(DesignFile);
}

std::string TXVResourceManager::GetFormsFolder() const {
    // The folder that gave "Forms.dat" has priority, then the resources, then the data folder. The
    // program folder is the last resort and comes without the trailing "/" that built folders
    // have.
    if (!FormsFolder.empty())
        return FormsFolder;
    if (!Folders[1].empty())
        return Folders[1];
    if (!Folders[3].empty())
        return Folders[3];
    const std::string program = programFolder_.empty() ? platform::process::ProgramFolder().string() : programFolder_;
    return WithoutDelimiter(program);
}

// ---------------------------------------------------------------- design

bool TXVResourceManager::LoadDesignFrom(const std::string& fileName, int folderIndex) {
    std::optional<std::string> text;
    try {
        text = GetResourceStreamFrom(fileName, folderIndex);
    } catch (const std::exception& e) {
        // Reported and turned into false, so that one unreadable file does not keep LoadDesign
        // from the other folders. An index outside 0 to 4 yields no text instead of throwing, so
        // Folders is not indexed with it.
        StyleErrorPrompt("Parse error in design config file %s from %s. Message: %s",
                         {fileName, Folders[size_t(folderIndex)], e.what()});
        return false;
    }
    if (!text)
        return false;
    return LoadDesignText(*text, fileName, Folders[size_t(folderIndex)]);
}

void TXVResourceManager::LoadDesign() {
    bool changed = ClearAllStyles();
    for (int n = 0; n <= 2; ++n)
        if (LoadDesignFrom(DesignFile, n))
            changed = true;
    // The data folders count only when folders 0 to 2 gave no style. Once they have supplied a
    // design, DataDesignLoaded makes each later call read them too, until Reset.
    if (StyleCount() == 0 || DataDesignLoaded) {
        changed = false;
        // Two separate calls, because joining them with || would skip folder 4 whenever folder 3
        // succeeds.
        const bool data3 = LoadDesignFrom(DesignFile, 3);
        const bool data4 = LoadDesignFrom(DesignFile, 4);
        if (data3 || data4) {
            changed = true;
            DataDesignLoaded = true;
        }
    }
    if (changed)
        BroadcastDesignChanged();
    // Takes the first "Forms.dat" found, program folders before data folders, language resources
    // first. It runs after the broadcast, so listeners still see the earlier FormsFolder.
    for (int n : {2, 1, 0, 3, 4})
        if (LoadFormsConfig(n))
            break;
}

bool TXVResourceManager::LoadFormsConfig(int folderIndex) {
    auto text = GetResourceStreamFrom("Forms.dat", folderIndex);
    if (!text)
        return false;
    // Stored even when no reader is installed, since GetFormsFolder returns it.
    FormsFolder = Folders[size_t(folderIndex)];
    if (formsReader_)
        formsReader_(*text, FormsFolder);
    return true;
}

void TXVResourceManager::BroadcastDesignChanged() {
    bool named = false;
    for (const std::string& className : StyleClassNames())
        for (const auto& [name, style] : *StylesOfClass(className))
            if (!name.empty())
                named = true;
    // Set before the test for a QApplication, so GetPicture's warnings follow the styles in a
    // process without widgets as well.
    ReportMissingStyles() = named;
    if (!QCoreApplication::instance() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // Depth first from every window; a control that goes during the broadcast is skipped.
    std::vector<QPointer<QWidget>> widgets;
    // The list is complete before any listener runs, because DesignChanged may create or delete
    // widgets; a deleted one turns its QPointer null. Child windows are left out here since
    // topLevelWidgets lists them itself, and they would be told twice.
    std::function<void(QWidget*)> collect = [&](QWidget* widget) {
        widgets.emplace_back(widget);
        for (QObject* child : widget->children())
            if (auto* w = dynamic_cast<QWidget*>(child); w && !w->isWindow())
                collect(w);
    };
    for (QWidget* top : QApplication::topLevelWidgets())
        collect(top);
    for (const QPointer<QWidget>& widget : widgets)
        if (widget)
            if (auto* listener = dynamic_cast<IXVDesignListener*>(widget.data()))
                listener->DesignChanged();
}
