/*
 * Turns shell namespace items into what the tree, list and combo controls need: names,
 * capabilities, pictures, detail texts and menu commands. An item keeps a list relative to its
 * parent and an absolute one; most questions go to the parent's namespace folder with the relative
 * list, while the full path is asked of the Desktop with the absolute list. Root texts are
 * resolved to an absolute list, bound, and hung directly under the one shared Desktop item. Menu
 * commands run from the popup through the control's hook to the item's verb code, which checks
 * capabilities before touching files. Pictures, the open handler and the currently open menu are
 * process-wide state.
 */
#include "pictures/shelltree/ShellFolder.h"

#include "core/PIDLTools.h"
#include "core/StringUtils.h"
#include "platform/files/SpecialFolders.h"
#include "platform/process/Process.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QFileIconProvider>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// One row ties a root to its stored name and its shell folder number. The lookups in both
// directions scan the rows from the top, so names and roots must stay unique.
struct RootName {
    TRootFolder root;
    const char* name;
    int csidl;
};

// Each enumerator of TRootFolder has a row here. A root added to the enum without one would get an
// empty name and the number -1, and its name would be taken for a path.
const RootName RootNames[] = {
    {TRootFolder::rfDesktop, "rfDesktop", 0x00},
    {TRootFolder::rfMyComputer, "rfMyComputer", 0x11},
    {TRootFolder::rfNetwork, "rfNetwork", 0x12},
    {TRootFolder::rfRecycleBin, "rfRecycleBin", 0x0A},
    {TRootFolder::rfAppData, "rfAppData", 0x1A},
    {TRootFolder::rfCommonDesktopDirectory, "rfCommonDesktopDirectory", 0x19},
    {TRootFolder::rfCommonPrograms, "rfCommonPrograms", 0x17},
    {TRootFolder::rfCommonStartMenu, "rfCommonStartMenu", 0x16},
    {TRootFolder::rfCommonStartup, "rfCommonStartup", 0x18},
    {TRootFolder::rfControlPanel, "rfControlPanel", 0x03},
    {TRootFolder::rfDesktopDirectory, "rfDesktopDirectory", 0x10},
    {TRootFolder::rfFavorites, "rfFavorites", 0x06},
    {TRootFolder::rfFonts, "rfFonts", 0x14},
    {TRootFolder::rfInternet, "rfInternet", 0x01},
    {TRootFolder::rfPersonal, "rfPersonal", 0x05},
    {TRootFolder::rfPrinters, "rfPrinters", 0x04},
    {TRootFolder::rfPrintHood, "rfPrintHood", 0x1B},
    {TRootFolder::rfPrograms, "rfPrograms", 0x02},
    {TRootFolder::rfRecent, "rfRecent", 0x08},
    {TRootFolder::rfSendTo, "rfSendTo", 0x09},
    {TRootFolder::rfStartMenu, "rfStartMenu", 0x0B},
    {TRootFolder::rfStartup, "rfStartup", 0x07},
    {TRootFolder::rfTemplates, "rfTemplates", 0x15},
};

// The format must hold exactly one %s and no other conversion. The first snprintf only measures,
// the second writes; the extra byte in its size is the string's own terminator slot, so the text
// is not cut by one character.
std::string Printf(const char* format, const std::string& a) {
    const int n = std::snprintf(nullptr, 0, format, a.c_str());
    std::string out(static_cast<size_t>(n), '\0');
    std::snprintf(out.data(), out.size() + 1, format, a.c_str());
    return out;
}

std::string SetPathError(const std::string& text) {
    return Printf("Fehler beim Festlegen des Pfades: \"%s\"", text);
}

// The namespace's list for a file-system path that must lie below the home
// folder or on a volume (never the Desktop's own entries: a root shows the folder itself).
std::optional<TShellIDList> FolderRoute(const std::string& path) {
    // A route through the home folder wins over one through a volume, so a path below home is
    // shown under the Home item even when another route comes earlier in the list.
    for (auto& route : RoutesToPath(path))
        if (!route.Empty() && ShellIDStartsWith(route, TShellIDList{{HomeElement}}))
            return route;
    // No route runs through home: the first one that is not empty is taken. An empty route means
    // the Desktop itself and is passed over in both rounds.
    auto routes = RoutesToPath(path);
    for (auto& route : routes)
        if (!route.Empty())
            return route;
    return std::nullopt;
}

// Desktop, Computer and home are virtual entries, so their lists are written down directly, the
// Desktop's being the empty list. The others are looked up on disk. An empty optional makes
// CreateRootShellFolder raise its error, whereas an empty list is a valid root; the two must not
// be mixed up.
std::optional<TShellIDList> SpecialRoot(TRootFolder root) {
    using platform::files::SpecialFolder;
    using platform::files::SpecialFolderPath;
    // A folder that is not there gives no root instead of a broken one. The error_code overload
    // keeps is_directory from throwing on an unreadable path.
    auto existing = [](const fs::path& p) -> std::optional<TShellIDList> {
        std::error_code ec;
        if (p.empty() || !fs::is_directory(p, ec))
            return std::nullopt;
        return FolderRoute(p.string());
    };
    switch (root) {
        case TRootFolder::rfDesktop:
            return TShellIDList{};
        case TRootFolder::rfMyComputer:
            return TShellIDList{{ComputerElement}};
        case TRootFolder::rfPersonal:
            return TShellIDList{{HomeElement}};
        case TRootFolder::rfDesktopDirectory:
            return existing(SpecialFolderPath(SpecialFolder::Desktop));
        case TRootFolder::rfAppData:
            return existing(SpecialFolderPath(SpecialFolder::Data));
        case TRootFolder::rfTemplates:
            return existing(SpecialFolderPath(SpecialFolder::Home) / "Templates");
        case TRootFolder::rfRecycleBin:
            return existing(SpecialFolderPath(SpecialFolder::Data) / "Trash" / "files");
        default:
            return std::nullopt;  // no counterpart here
    }
}

// --- Shell images ------------------------------------------------------------------------

class TShellImageList {
public:
    // Built on first use rather than at program start, because the constructor already works with
    // Qt's icon theme.
    static TShellImageList& Instance() {
        static TShellImageList list;
        return list;
    }
    // The key alone decides whether a picture is made, so it must name everything the picture
    // depends on. Icons are only appended, which keeps an index valid for the life of the process.
    // make runs with the lock held and must not call back into this list, since the mutex is not
    // recursive.
    int IndexOf(const std::string& key, const std::function<QIcon()>& make) {
        std::lock_guard<std::mutex> guard(lock_);
        auto it = indexes_.find(key);
        if (it != indexes_.end())
            return it->second;
        icons_.push_back(make());
        const int index = static_cast<int>(icons_.size()) - 1;
        indexes_[key] = index;
        return index;
    }
    QIcon Icon(int index) {
        std::lock_guard<std::mutex> guard(lock_);
        return index >= 0 && index < static_cast<int>(icons_.size()) ? icons_[static_cast<size_t>(index)] : QIcon();
    }
    int Count() {
        std::lock_guard<std::mutex> guard(lock_);
        return static_cast<int>(icons_.size());
    }

private:
    // The theme settings changed here apply to the whole process, and they are in place before the
    // first picture is made because each lookup goes through Instance.
    TShellImageList() {
        // Without a desktop session Qt knows no icon theme; the one the system brings stands in.
        if (!QIcon::hasThemeIcon(QStringLiteral("folder"))) {
            QStringList paths = QIcon::themeSearchPaths();
            if (!paths.contains(QStringLiteral("/usr/share/icons")))
                QIcon::setThemeSearchPaths(paths << QStringLiteral("/usr/share/icons"));
            QIcon::setThemeName(QStringLiteral("Adwaita"));
        }
    }
    std::mutex lock_;
    std::map<std::string, int> indexes_;
    std::vector<QIcon> icons_;
};

// The theme's picture of a name; names may list alternatives, the first the theme has wins.
QIcon Themed(const char* names, QAbstractFileIconProvider::IconType fallback) {
    static QFileIconProvider provider;
    QIcon icon = provider.icon(fallback);
    const QStringList list = QString::fromLatin1(names).split(u'|');
    // Walked from the last name to the first, each result serving as the fallback of the next. For
    // "media-removable|drive-removable-media" the provider's icon backs drive-removable-media, and
    // that in turn backs media-removable, so the first name has priority.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        icon = QIcon::fromTheme(*it, icon);
    return icon;
}

// Handed out by reference so that SetShellOpenHandler can assign through it; an empty function
// means that no replacement is set.
std::function<void(const std::string&)>& OpenHandler() {
    static std::function<void(const std::string&)> handler;
    return handler;
}

void OpenWithDesktopHandler(const std::string& path) {
    if (OpenHandler())
        OpenHandler()(path);
    else
        platform::process::OpenWithDesktop(path);
}

// Types that a desktop handler would run rather than show.
bool IsRunnableType(const std::string& path) {
    static const char* const Runnable[] = {
        "application/x-executable",     "application/x-sharedlib",   "application/x-desktop",
        "application/x-shellscript",    "application/x-ms-dos-executable", "application/x-msdownload",
        "application/x-msi",            "application/x-perl",        "application/x-python",
        "application/x-ruby",           "application/x-java-archive", "application/x-csh",
        "application/x-appimage",       "application/vnd.appimage",  "application/x-executable-script",
    };
    // Called without a match mode, so the file's content can count as well as its name. inherits
    // also accepts types derived from a listed one, so the table needs only the base types.
    QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(QString::fromStdString(path));
    for (const char* r : Runnable)
        if (type.inherits(QString::fromLatin1(r)))
            return true;
    return false;
}

// True only while GetDesktopShellFolder constructs its item. The constructor replaces a null
// parent with the Desktop, and without this flag the Desktop's own construction would enter its
// static initialisation a second time.
bool MakingDesktop = false;

// A QPointer, so the entry turns null by itself when the menu is destroyed.
QPointer<QMenu>& OpenMenu() {
    static QPointer<QMenu> menu;
    return menu;
}

// Read-only means that nobody has write permission, not just the current user. A hidden file ".a"
// with mode 0444 gives 0x01 + 0x02 + 0x20 = 0x23. A link examined by lstat is not a directory, so
// a writable one gives 0x20 + 0x400 = 0x420, even if it points to a folder.
uint32_t WindowsAttributes(const struct stat& st, const std::string& name) {
    uint32_t a = 0;
    if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)))
        a |= 0x01;  // read-only
    if (!name.empty() && name[0] == '.')
        a |= 0x02;  // hidden
    if (S_ISDIR(st.st_mode))
        a |= 0x10;
    else
        a |= 0x20;  // archive
    if (S_ISLNK(st.st_mode))
        a |= 0x400;  // reparse point
    return a;
}

}  // namespace

void SetShellOpenHandler(std::function<void(const std::string&)> handler) { OpenHandler() = std::move(handler); }

std::string RootFolderName(TRootFolder root) {
    for (const auto& r : RootNames)
        if (r.root == root)
            return r.name;
    return {};
}

// On false, root is left as it was, so a caller may read it only after true.
bool RootFolderFromName(const std::string& text, TRootFolder& root) {
    for (const auto& r : RootNames)
        if (QString::fromStdString(text).compare(QLatin1String(r.name), Qt::CaseInsensitive) == 0) {
            root = r.root;
            return true;
        }
    return false;
}

int RootFolderCSIDL(TRootFolder root) {
    for (const auto& r : RootNames)
        if (r.root == root)
            return r.csidl;
    return -1;
}

// Each bit is carried over on its own: otFolders with otHidden (0x5) gives SHCONTF_FOLDERS and
// SHCONTF_INCLUDEHIDDEN. Bits outside the three types are dropped.
uint32_t ObjectTypesToFlags(TShellObjectTypes types) {
    uint32_t flags = 0;
    if (types & otFolders)
        flags |= SHCONTF_FOLDERS;
    if (types & otNonFolders)
        flags |= SHCONTF_NONFOLDERS;
    if (types & otHidden)
        flags |= SHCONTF_INCLUDEHIDDEN;
    return flags;
}

// --- TShellFolder ----------------------------------------------------------------------------

TShellFolder::TShellFolder(TShellFolder* parent, PNamespaceFolder shellFolder, const TShellIDList& relative)
    : relative_(relative), parent_(parent), shellFolder_(std::move(shellFolder)) {
    // Any other item made without a parent is placed under the Desktop, so the Desktop item alone
    // has a null parent. The parent is a plain pointer that is not owned and must outlive this
    // item.
    if (!parent_ && !MakingDesktop)
        parent_ = GetDesktopShellFolder();
    absolute_ = parent_ ? ConcatShellIDs(parent_->AbsoluteID(), relative_) : relative_;
    // Counts the ancestors that have a parent themselves, which leaves the Desktop out. The
    // Desktop and items directly below it are both at level 0, an item one deeper is at level 1.
    for (TShellFolder* a = parent_; a; a = a->parent_)
        if (a->parent_)
            ++level_;
}

TShellFolder::~TShellFolder() = default;

TShellFolder* GetDesktopShellFolder() {
    // Made on first use and kept to the process's end (items of any control refer to it).
    static TShellFolder* desktop = [] {
        // Must be set before the constructor runs and reset right after it, or later items with a
        // null parent would stay without one.
        MakingDesktop = true;
        auto* item = new TShellFolder(nullptr, GetDesktopNamespaceFolder(), TShellIDList{});
        MakingDesktop = false;
        return item;
    }();
    return desktop;
}

// The folder that can answer questions about relative_. The Desktop item has no parent and asks
// the Desktop's folder with its empty list; an item whose parent has no folder of its own falls
// back to the same folder.
PNamespaceFolder TShellFolder::GetParentIShellFolder() const {
    if (parent_ && parent_->shellFolder_)
        return parent_->shellFolder_;
    return GetDesktopNamespaceFolder();
}

// Uses the absolute list from the Desktop down, so the result does not depend on the parent's
// folder object.
std::string TShellFolder::GetPath() const {
    return GetItemDisplayName(GetDesktopNamespaceFolder().get(), absolute_, SHGDN_FORPARSING);
}

std::string TShellFolder::GetDisplayText() const {
    return GetItemDisplayName(GetParentIShellFolder().get(), relative_, SHGDN_INFOLDER);
}

// KnownFolder spares the query when a listing has already established the answer; false there
// means not known, so the folder is still asked.
bool TShellFolder::IsFolderItem() const {
    if (KnownFolder)
        return true;
    return GetParentIShellFolder()->GetAttributesOf(relative_, SFGAO_FOLDER) & SFGAO_FOLDER;
}

bool TShellFolder::HasSubFolders() const {
    return GetParentIShellFolder()->GetAttributesOf(relative_, SFGAO_HASSUBFOLDER) & SFGAO_HASSUBFOLDER;
}

// Only the attributes that are translated below are requested. The ca bits have their own order,
// so the SFGAO value cannot simply be passed on.
uint32_t TShellFolder::GetCapabilities() const {
    const uint32_t a = GetParentIShellFolder()->GetAttributesOf(
        relative_, SFGAO_CANCOPY | SFGAO_CANMOVE | SFGAO_CANLINK | SFGAO_CANRENAME | SFGAO_CANDELETE |
                       SFGAO_HASPROPSHEET | SFGAO_DROPTARGET);
    uint32_t c = 0;
    if (a & SFGAO_CANCOPY) c |= caCopy;
    if (a & SFGAO_CANDELETE) c |= caDelete;
    if (a & SFGAO_CANLINK) c |= caLink;
    if (a & SFGAO_CANMOVE) c |= caMove;
    if (a & SFGAO_CANRENAME) c |= caRename;
    if (a & SFGAO_DROPTARGET) c |= caDropTarget;
    if (a & SFGAO_HASPROPSHEET) c |= caPropSheet;
    return c;
}

uint32_t TShellFolder::GetItemProperties() const {
    // Everything is requested except the sub-folder bit, which no property below uses and which
    // HasSubFolders asks for separately.
    const uint32_t a = GetParentIShellFolder()->GetAttributesOf(relative_, 0xFFFFFFFF & ~SFGAO_HASSUBFOLDER);
    uint32_t p = 0;
    if (a & SFGAO_GHOSTED) p |= ipGhosted;
    if (a & SFGAO_LINK) p |= ipLink;
    if (a & SFGAO_READONLY) p |= ipReadOnly;
    if (a & SFGAO_SHARE) p |= ipShared;
    if (a & SFGAO_FILESYSTEM) p |= ipFileSystem;
    if (a & SFGAO_FILESYSANCESTOR) p |= ipFileSysAncestor;
    if (a & SFGAO_REMOVABLE) p |= ipRemovable;
    if (a & SFGAO_VALIDATE) p |= ipValidate;
    return p;
}

TShellItemKind TShellFolder::Kind() const { return GetParentIShellFolder()->KindOf(relative_, KnownFolder); }

int TShellFolder::GetShellImageIndex(bool large, bool open) const {
    using IT = QAbstractFileIconProvider::IconType;
    const TShellItemKind kind = Kind();
    // The picture's key starts with the kind's number. An open, large folder adds "|open" and
    // "|L", so each of its variants gets its own index, while open has no effect on the other
    // kinds.
    std::string key = std::to_string(static_cast<int>(kind));
    const char* name = nullptr;
    IT fallback = IT::Folder;
    switch (kind) {
        case TShellItemKind::Desktop: name = "user-desktop"; fallback = IT::Desktop; break;
        case TShellItemKind::Computer: name = "computer"; fallback = IT::Computer; break;
        case TShellItemKind::Home: name = "user-home"; break;
        case TShellItemKind::SystemVolume:
        case TShellItemKind::FixedVolume: name = "drive-harddisk"; fallback = IT::Drive; break;
        case TShellItemKind::RemovableVolume: name = "media-removable|drive-removable-media"; fallback = IT::Drive; break;
        case TShellItemKind::OpticalVolume: name = "drive-optical"; fallback = IT::Drive; break;
        case TShellItemKind::NetworkVolume: name = "folder-remote"; fallback = IT::Network; break;
        case TShellItemKind::Device: name = "camera-photo"; fallback = IT::Drive; break;
        case TShellItemKind::Folder: name = open ? "folder-open" : "folder"; break;
        case TShellItemKind::File: {
            QMimeDatabase db;
            // MatchExtension goes by the name alone, so no file content is read just to draw a
            // list.
            const QMimeType type = db.mimeTypeForFile(QString::fromStdString(GetPath()), QMimeDatabase::MatchExtension);
            const std::string mime = type.name().toStdString();
            key += "|" + mime + (large ? "|L" : "");
            // Files share one picture per type and size. The type is captured by value because the
            // lambda is run by the image list; it tries the type's icon, then the generic one,
            // then the provider's file icon.
            return TShellImageList::Instance().IndexOf(key, [type] {
                static QFileIconProvider provider;
                return QIcon::fromTheme(type.iconName(),
                                        QIcon::fromTheme(type.genericIconName(), provider.icon(QAbstractFileIconProvider::File)));
            });
        }
    }
    if (kind == TShellItemKind::Folder && open)
        key += "|open";
    if (large)
        key += "|L";
    return TShellImageList::Instance().IndexOf(key, [name, fallback] { return Themed(name, fallback); });
}

// Two kinds of refusal: false when the item may not be renamed at all, an exception when the
// attempt failed. The item's own lists change only after success.
bool TShellFolder::RenameItem(const std::string& newName) {
    if (!(GetCapabilities() & caRename))
        return false;
    std::string error;
    auto renamed = GetParentIShellFolder()->SetNameOf(relative_, newName, &error);
    if (!renamed)
        throw Exception("Umbenennen nach " + newName + " ist fehlgeschlagen");
    // The namespace returns the new relative list, which need not be built from newName by the
    // caller. The absolute list is a stored value and has to be recomputed with it.
    relative_ = *renamed;
    absolute_ = parent_ ? ConcatShellIDs(parent_->AbsoluteID(), relative_) : relative_;
    // The old folder object was bound through the old list, so it is bound again. An item without
    // a folder object stays without one.
    if (shellFolder_)
        shellFolder_ = GetParentIShellFolder()->BindToObject(relative_, true);
    // Without this LoadColumnDetails would find enough columns and keep the old ones, although the
    // extension may have changed.
    details_.clear();
    return true;
}

bool TShellFolder::RunDefaultVerb() {
    const std::string path = GetParentIShellFolder()->ChildPath(relative_);
    if (path.empty())
        return false;  // a virtual item: nothing to hand over
    // stat follows links, so a link is judged by its target; a link whose target is gone ends here
    // with false.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    // Folders are dealt with before the permission test below, because their execute bits only
    // mean that they can be entered.
    if (S_ISDIR(st.st_mode)) {
        OpenWithDesktopHandler(path);
        return true;
    }
    // Nothing is executed: only plain documents go to their handler.
    if (!S_ISREG(st.st_mode) || (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) || IsRunnableType(path))
        return false;
    OpenWithDesktopHandler(path);
    return true;
}

// "open" and "properties" come first because they apply their own rules to items without a path.
// For the rest a path is required and the capabilities are checked here, whatever the menu showed.
// Any verb not named here gives false, "rename" included, so a control's hook has to handle that
// one.
bool TShellFolder::InvokeVerb(const std::string& verb) {
    if (verb == "open")
        return RunDefaultVerb();
    if (verb == "properties") {
        ShowShellProperties(nullptr, this);
        return true;
    }
    const std::string path = GetParentIShellFolder()->ChildPath(relative_);
    if (path.empty())
        return false;
    const uint32_t caps = GetCapabilities();
    // Paste goes into the item itself, the other verbs act on the item within its parent folder.
    if (verb == "paste")
        return (caps & caDropTarget) && PasteIntoFolder(path) == 0;
    const bool allowed = (verb == "copy" && (caps & caCopy)) || (verb == "cut" && (caps & caMove)) ||
                         (verb == "delete" && (caps & caDelete));
    if (!allowed)
        return false;
    const fs::path p(path);
    // The path is split for the call: "/data/x/a.txt" becomes the folder "/data/x" and the name
    // "a.txt". A result of 0 counts as success.
    return InvokeShellVerbOnFiles(p.parent_path().string(), {p.filename().string()}, verb) == 0;
}

void TShellFolder::LoadColumnDetails(TShellFolder* rootFolder, uintptr_t viewHandle, int columnCount) {
    (void)rootFolder;  // every item answers from the file system; the root only chose the columns
    // Loaded details are kept as long as they cover the requested columns; asking for more reads
    // all of them again.
    if (static_cast<int>(details_.size()) >= columnCount)
        return;
    details_.clear();
    viewHandle_ = viewHandle;
    const std::string path = GetParentIShellFolder()->ChildPath(relative_);
    struct stat st {};
    bool known = false;
    if (!path.empty()) {
        // lstat describes a link itself rather than its target. Since details_ is already cleared,
        // a failure leaves the item as not loaded.
        if (::lstat(path.c_str(), &st) != 0) {
            char code[32];
            // errno is turned into text first, before the calls that build the message can change
            // it. The number is hexadecimal and follows the "$" that ends the message, so ENOENT
            // on Linux gives "$2".
            std::snprintf(code, sizeof code, "%x", errno);
            std::string text = Printf("Details für Ordner \"%s\" können nicht gelesen werden. Fehler-Code $", GetDisplayText());
            throw EInvalidPath(text + code);
        }
        known = true;
    }
    // An entry is stored for each column even when there is nothing to show. A virtual item thus
    // gets empty texts, and GetDetail can tell it from one that was never loaded.
    for (int column = 1; column <= columnCount; ++column) {
        std::string text;
        if (known) {
            const bool dir = S_ISDIR(st.st_mode);
            switch (column) {
                case 1: text = dir ? "-1" : std::to_string(static_cast<int64_t>(st.st_size)); break;
                case 2: {
                    const std::string ext = fs::path(path).extension().string();
                    text = dir ? std::string() : ext;
                    break;
                }
                case 3:
                    if (!dir)
                        text = QDateTime::fromSecsSinceEpoch(st.st_mtime)
                                   .toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))
                                   .toStdString();
                    break;
                case 4: text = std::to_string(WindowsAttributes(st, fs::path(path).filename().string())); break;
                default: break;
            }
        }
        details_.push_back(text);
    }
}

// Missing details are a caller's mistake and raise an exception, while a column outside the loaded
// range merely gives an empty text. Columns count from 1, the vector from 0.
std::string TShellFolder::GetDetail(int column) const {
    if (details_.empty())
        throw Exception(Printf("%s: Fehlender AUfruf von LoadColumnDetails", GetDisplayText()));
    if (column < 1 || column > static_cast<int>(details_.size()))
        return {};
    return details_[static_cast<size_t>(column - 1)];
}

// --- Unit routines ------------------------------------------------------------------------------

std::string GetItemDisplayName(const TNamespaceFolder* folder, const TShellIDList& child, uint32_t flags) {
    if (!folder)
        return "parentfolder = nil";
    std::string name = folder->GetDisplayNameOf(child, flags);
    // The first character must be "?" and the second a digit: "?12?3" becomes "123", while "?abc"
    // stays as it is.
    if (name.size() > 1 && name[0] == '?' && name[1] >= '0' && name[1] <= '9')
        name.erase(std::remove(name.begin(), name.end(), '?'), name.end());
    // A class identifier is no use for display, so the normal name is fetched instead. Requests
    // for the parsing name keep it, because GetPath relies on it for virtual folders.
    if (name.rfind("::{", 0) == 0 && flags != SHGDN_NORMAL && !(flags & SHGDN_FORPARSING))
        name = folder->GetDisplayNameOf(child, SHGDN_NORMAL);
    return name;
}

PNamespaceFolder BindItemShellFolder(const TNamespaceFolder* parentFolder, const TShellIDList& child) {
    if (!parentFolder)
        parentFolder = GetDesktopNamespaceFolder().get();
    // Binding through the parent is tried first; if that gives nothing, the child is bound from
    // the top by its full list.
    if (auto folder = parentFolder->BindToObject(child))
        return folder;
    return BindAbsolute(ConcatShellIDs(parentFolder->AbsoluteID(), child));
}

std::unique_ptr<TShellFolder> CreateRootShellFolder(const TShellFolder* oldRootFolder, const std::string& oldRootText,
                                                    std::string& rootText) {
    (void)oldRootFolder;  // kept by the caller until the new root stands
    std::optional<TShellIDList> list;
    TRootFolder special;
    // Root names are tested before paths. A known name without a counterpart in SpecialRoot fails
    // below and is not tried as a path.
    if (RootFolderFromName(rootText, special)) {
        list = SpecialRoot(special);
    } else if (!rootText.empty()) {
        // A plain absolute path (or a class identifier), made canonical; nothing is given to a shell.
        list = ParseDisplayName(rootText);
        // The path of the desktop folder can parse to the empty list, which would show the whole
        // namespace. FolderRoute finds the route to the folder itself. A "::{" text is exempt,
        // since there the empty list may be what was asked for.
        if (list && list->Empty() && rootText.rfind("::{", 0) != 0)
            list = FolderRoute(rootText);
    }
    PNamespaceFolder folder = list ? BindAbsolute(*list) : nullptr;
    if (!list || !folder) {
        // The rejected text is copied before rootText is put back, because the message has to
        // quote it.
        const std::string failed = rootText;
        rootText = oldRootText;
        throw EInvalidPath(SetPathError(failed));
    }
    // The whole absolute list serves as the relative list under the Desktop, whose own list is
    // empty, so both lists are equal. A root therefore has level 0 however deep its folder lies.
    return std::make_unique<TShellFolder>(GetDesktopShellFolder(), folder, *list);
}

QIcon ShellImage(int index) { return TShellImageList::Instance().Icon(index); }
int ShellImageCount() { return TShellImageList::Instance().Count(); }

// --- Context menus -----------------------------------------------------------------------------------

QMenu* BuildShellContextMenu(QWidget* parent, TShellFolder* folder) {
    // The menu belongs to parent, but a caller may delete it sooner. A null folder gives an empty
    // menu rather than null.
    auto* menu = new QMenu(parent);
    menu->setObjectName("ShellContextMenu");
    if (!folder)
        return menu;
    const uint32_t caps = folder->GetCapabilities();
    const bool isFolder = folder->IsFolderItem();
    const bool fileSystem = folder->GetItemProperties() & ipFileSystem;
    auto add = [&](const char* text, const char* verb, bool enabled) {
        QAction* a = menu->addAction(QString::fromUtf8(text));
        a->setData(QString::fromLatin1(verb));
        a->setEnabled(enabled);
        return a;
    };
    QAction* open = add("Öffnen", "open", true);
    menu->setDefaultAction(open);
    menu->addSeparator();
    add("Ausschneiden", "cut", fileSystem && (caps & caMove));
    add("Kopieren", "copy", fileSystem && (caps & caCopy));
    // Whether the clipboard holds files is checked last, and only once, while the menu is being
    // built.
    add("Einfügen", "paste", isFolder && fileSystem && (caps & caDropTarget) && ClipboardHoldsFiles());
    menu->addSeparator();
    add("Löschen", "delete", caps & caDelete);
    add("Umbenennen", "rename", caps & caRename);
    menu->addSeparator();
    add("Eigenschaften", "properties", true);
    return menu;
}

// The hook is found by a cast across to the interface, so a control without it, or a null control,
// simply runs the verb. AfterVerb follows a handled verb too.
bool RunShellMenuVerb(QWidget* control, TShellFolder* folder, const std::string& verb) {
    auto* hook = dynamic_cast<IShellVerbHook*>(control);
    bool handled = false;
    if (hook)
        hook->BeforeVerb(verb, handled);
    bool succeeded = true;
    if (!handled) {
        // Handled here rather than in InvokeVerb so that the box gets the control as its parent;
        // InvokeVerb passes none. It counts as succeeded.
        if (verb == "properties") {
            ShowShellProperties(control, folder);
        } else {
            succeeded = folder && folder->InvokeVerb(verb);
        }
    }
    if (hook)
        hook->AfterVerb(verb, succeeded);
    return succeeded;
}

void ShowShellContextMenu(QWidget* control, TShellFolder* folder, const QPoint& point) {
    if (!folder || !control)
        return;
    QMenu* menu = BuildShellContextMenu(control, folder);
    OpenMenu() = menu;
    QPointer<QWidget> alive(control);
    QAction* chosen = menu->exec(control->mapToGlobal(point));
    // The verb is copied out before the menu is deleted, since the chosen action belongs to the
    // menu. Closing the menu without a choice leaves it empty and nothing runs.
    const std::string verb = chosen ? chosen->data().toString().toStdString() : std::string();
    OpenMenu() = nullptr;
    delete menu;
    if (!verb.empty() && alive)
        RunShellMenuVerb(control, folder, verb);
}

QMenu* OpenShellContextMenu() { return OpenMenu().data(); }

void ShowShellProperties(QWidget* parent, TShellFolder* folder) {
    if (!folder)
        return;
    // The box shows rich text, so names and paths are escaped; a name like "a<b" would otherwise
    // be read as markup.
    QString text = QStringLiteral("<b>%1</b><br>").arg(QString::fromStdString(folder->GetDisplayText()).toHtmlEscaped());
    const std::string path = folder->GetParentIShellFolder()->ChildPath(folder->RelativeID());
    if (!path.empty()) {
        text += QStringLiteral("Ort: %1<br>").arg(QString::fromStdString(path).toHtmlEscaped());
        struct stat st {};
        // If the item cannot be read, size and time are left out and the box still appears.
        // Folders show a time but no size.
        if (::lstat(path.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                text += QStringLiteral("Größe: %1<br>").arg(QString::fromStdString(FormatByteSize(st.st_size)));
            text += QStringLiteral("Geändert: %1<br>")
                        .arg(QDateTime::fromSecsSinceEpoch(st.st_mtime).toString(QStringLiteral("dd.MM.yyyy HH:mm")));
        }
    }
    const uint32_t props = folder->GetItemProperties();
    QStringList marks;
    if (props & ipReadOnly) marks << QStringLiteral("schreibgeschützt");
    if (props & ipLink) marks << QStringLiteral("Verknüpfung");
    if (props & ipGhosted) marks << QStringLiteral("versteckt");
    if (props & ipRemovable) marks << QStringLiteral("Wechseldatenträger");
    if (!marks.isEmpty())
        text += QStringLiteral("Attribute: %1").arg(marks.join(QStringLiteral(", ")));
    QMessageBox box(QMessageBox::Information, QStringLiteral("Eigenschaften"), text, QMessageBox::Ok, parent);
    box.setObjectName("ShellPropertiesBox");
    box.exec();
}
