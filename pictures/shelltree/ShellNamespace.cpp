/*
 * Presents the file system as a tree of shell folders: a virtual desktop at the top, Computer with
 * its volumes and provider items, and real directories below. A position is a list of text
 * elements; virtual ones begin with '/', which no file name can hold. The base class walks such a
 * list with Resolve and leaves the last element to the Element methods of the folder reached,
 * which the folder classes override where they differ. BindAbsolute leads from a list to its
 * folder, RoutesToPath from a path to its lists. The provider registry and the name comparison for
 * sorting stand here as well.
 */
#include "pictures/shelltree/ShellNamespace.h"

#include "platform/devices/Volumes.h"
#include "platform/files/SpecialFolders.h"
#include "platform/shell/Folder.h"

#include <QCollator>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
namespace devices = platform::devices;

const char* const HomeElement = "/home";
const char* const ComputerElement = "/computer";

namespace {

const std::string VolumePrefix = "/volume";
const std::string ProviderPrefix = "/provider/";

// Resolves links and dots in the part of the path that exists and keeps the rest, so two spellings
// of one folder compare equal as text. On an error the path is only tidied as text, with links
// left in. A single "/" survives the removal of trailing slashes.
std::string Canonical(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(path, ec);
    if (ec)
        return fs::path(path).lexically_normal().string();
    std::string s = p.string();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

// The parts of path below folder; false when it is not inside (or is folder itself: empty parts).
bool PartsBelow(const std::string& path, const std::string& folder, std::vector<std::string>& parts) {
    // An empty folder holds nothing. Below "/data", the path "/data/x//y" gives x and y, "/data"
    // itself gives true with no parts, and "/database" is refused by the slash test. parts is left
    // alone when the answer is false.
    if (folder.empty())
        return false;
    std::string rest;
    if (folder == "/") {
        rest = path.substr(1);
    } else {
        if (path.compare(0, folder.size(), folder) != 0)
            return false;
        if (path.size() > folder.size() && path[folder.size()] != '/')
            return false;
        rest = path.size() > folder.size() ? path.substr(folder.size() + 1) : std::string();
    }
    parts.clear();
    size_t at = 0;
    while (at < rest.size()) {
        size_t slash = rest.find('/', at);
        if (slash == std::string::npos)
            slash = rest.size();
        if (slash > at)
            parts.push_back(rest.substr(at, slash - at));
        at = slash + 1;
    }
    return true;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The computer's drives as the namespace shows them.
std::vector<devices::Volume> CurrentVolumes() { return devices::VolumeMonitor::Instance().Volumes(); }

// The names in a folder where a file system without user files is mounted
// (/proc, /sys, /dev and the like): a person's file manager does not offer
// them, and neither does the namespace.
std::vector<std::string> PseudoMountNamesIn(const std::string& folder) {
    std::vector<std::string> names;
    const std::string prefix = folder == "/" ? "/" : folder + "/";
    for (const devices::MountEntry& mount : devices::VolumeMonitor::Instance().Mounts()) {
        const std::string& point = mount.MountPoint;
        // Only direct children count: in "/" the mount "/proc" gives "proc", while "/dev/shm" has
        // another slash after the prefix and is dealt with when "/dev" is listed.
        if (point.size() <= prefix.size() || point.compare(0, prefix.size(), prefix) != 0 ||
            point.find('/', prefix.size()) != std::string::npos || !devices::IsPseudoFileSystem(mount.FileSystem))
            continue;
        names.push_back(point.substr(prefix.size()));
    }
    return names;
}

// The result points into volumes, so the caller must keep the vector in a variable; passing
// CurrentVolumes() directly would leave the pointer dangling.
const devices::Volume* FindVolume(const std::vector<devices::Volume>& volumes, const std::string& mountPoint) {
    for (const auto& v : volumes)
        if (v.MountPoint == mountPoint)
            return &v;
    return nullptr;
}

// The first name that exists wins: the label, a fixed text for the system and home volumes, the
// last part of the mount point ("/media/usb" gives "usb"), then the model. The mount point itself
// is left for "/" without a model.
std::string VolumeName(const devices::Volume& v) {
    if (!v.Label.empty())
        return v.Label;
    switch (v.Kind) {
        case devices::VolumeKind::System:
            return "Systemlaufwerk";
        case devices::VolumeKind::Home:
            return "Persönliche Daten";
        default:
            break;
    }
    const std::string base = fs::path(v.MountPoint).filename().string();
    if (!base.empty())
        return base;
    return v.Model.empty() ? v.MountPoint : v.Model;
}

// --- Providers ---------------------------------------------------------------------

struct Registry {
    // Guards the maps and nextId for short moments. It is not held while listeners run or a
    // provider's Items is asked, since either may come back for it.
    std::mutex lock;
    std::map<std::string, std::shared_ptr<TShellProvider>> providers;
    std::map<int, std::shared_ptr<std::function<void()>>> listeners;
    int nextId = 1;
    int volumeListener = 0;
    std::mutex callLock;  // held while listeners run, so that removal can wait for them
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;  // lives to the process's end: listeners may run late
    return *registry;
}

// Copies the listeners under lock and calls them without it, so a listener may list Computer or
// look up providers. callLock stays held throughout, which lets RemoveComputerChangeListener wait
// for the calls to end. The copies are shared pointers, so a function stays alive even if its
// entry is erased meanwhile.
void CallComputerListeners() {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> calling(r.callLock);
    std::vector<std::shared_ptr<std::function<void()>>> listeners;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        for (auto& [id, l] : r.listeners)
            listeners.push_back(l);
    }
    for (auto& l : listeners)
        (*l)();
}

// --- The virtual folders -------------------------------------------------------------

class TComputerFolder : public TNamespaceFolder {
public:
    TComputerFolder() : TNamespaceFolder(TShellIDList{{ComputerElement}}) {}
    std::string ParsingName() const override { return std::string("::") + CLSID_MyComputer; }

    // Bit 0x20 asks for folders. A limit of 0 means none, and it counts entries already in items.
    // The providers are copied out under the lock and asked after its release, because Items is a
    // virtual call that may need the registry itself.
    bool EnumObjects(uint32_t flags, std::vector<TShellEnumItem>& items, const std::atomic<bool>* cancel,
                     size_t limit) const override {
        if (!(flags & 0x20))
            return true;  // Computer holds folders only
        for (const auto& v : CurrentVolumes()) {
            if (limit && items.size() >= limit)
                return true;
            items.push_back({VolumeElement(v.MountPoint), true, false});
        }
        std::vector<std::shared_ptr<TShellProvider>> providers;
        {
            std::lock_guard<std::mutex> guard(TheRegistry().lock);
            for (auto& [id, p] : TheRegistry().providers)
                providers.push_back(p);
        }
        for (const auto& p : providers)
            for (const auto& item : p->Items()) {
                if (limit && items.size() >= limit)
                    return true;
                if (cancel && cancel->load())
                    return true;
                items.push_back({ProviderElement(p->Id(), item.Key), true, false});
            }
        return true;
    }

    // The order the volumes come in (system, home, then by mount point), then the providers'.
    int CompareItems(const TShellEnumItem& a, const TShellEnumItem& b) const override {
        return CompareIDs(0, TShellIDList{{a.Element}}, TShellIDList{{b.Element}});
    }
    // Ranks volumes by their place in the monitor's list. With 3 volumes they get 0 to 2, a volume
    // no longer mounted gets 3 and provider items get 4. Equal ranks are settled by display name.
    // Lists that are not one element each take the base comparison.
    int CompareIDs(int column, const TShellIDList& a, const TShellIDList& b) const override {
        if (a.Count() != 1 || b.Count() != 1)
            return TNamespaceFolder::CompareIDs(column, a, b);
        const auto volumes = CurrentVolumes();
        auto rank = [&](const std::string& e) -> int {
            std::string point;
            if (IsVolumeElement(e, &point)) {
                for (size_t i = 0; i < volumes.size(); ++i)
                    if (volumes[i].MountPoint == point)
                        return static_cast<int>(i);
                return static_cast<int>(volumes.size());
            }
            return static_cast<int>(volumes.size()) + 1;
        };
        const int ra = rank(a.Items[0]), rb = rank(b.Items[0]);
        if (ra != rb)
            return ra < rb ? -1 : 1;
        return CompareNames(GetDisplayNameOf(a, 0), GetDisplayNameOf(b, 0));
    }

protected:
    std::string ElementName(const std::string& element, uint32_t flags) const override {
        std::string point, id, key;
        if (IsVolumeElement(element, &point)) {
            // 0x8000 asks for the text that leads back to the item, here the mount point, instead
            // of a name to show.
            if (flags & 0x8000)
                return point;
            const auto volumes = CurrentVolumes();
            if (const auto* v = FindVolume(volumes, point))
                return VolumeName(*v);
            return fs::path(point).filename().string();
        }
        if (IsProviderElement(element, &id, &key)) {
            if (auto p = FindShellProvider(id))
                for (const auto& item : p->Items())
                    if (item.Key == key)
                        return item.DisplayName;
            return key;
        }
        return TNamespaceFolder::ElementName(element, flags);
    }
    // A volume that is no longer mounted still gets the file-system bits; only the three bits that
    // depend on its state need the monitor's entry.
    uint32_t ElementAttributes(const std::string& element) const override {
        std::string point;
        uint32_t a = SFGAO_FOLDER | SFGAO_HASPROPSHEET;
        if (IsVolumeElement(element, &point)) {
            a |= SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR | SFGAO_DROPTARGET | SFGAO_CANCOPY | SFGAO_CANLINK;
            const auto volumes = CurrentVolumes();
            if (const auto* v = FindVolume(volumes, point)) {
                if (v->Removable)
                    a |= SFGAO_REMOVABLE;
                if (v->ReadOnly)
                    a |= SFGAO_READONLY;
                if (v->Kind == devices::VolumeKind::Network)
                    a |= SFGAO_SHARE;
            }
        }
        return a;
    }
    // Gives null for a volume whose mount point is no directory now, and for an unknown provider.
    // The new folder gets Computer's full ID with the element added, so that BindAbsolute can find
    // it again.
    PNamespaceFolder BindElement(const std::string& element, bool) const override {
        std::string point, id, key;
        TShellIDList abs = ConcatShellIDs(AbsoluteID(), TShellIDList{{element}});
        if (IsVolumeElement(element, &point))
            return IsDirectory(point) ? std::make_shared<TFileSystemFolder>(abs, point) : nullptr;
        if (IsProviderElement(element, &id, &key))
            if (auto p = FindShellProvider(id))
                return p->BindItem(key, abs);
        return nullptr;
    }
    std::string ElementPath(const std::string& element) const override {
        std::string point;
        return IsVolumeElement(element, &point) ? point : std::string();
    }
    TShellItemKind ElementKind(const std::string& element, bool) const override {
        std::string point;
        if (!IsVolumeElement(element, &point))
            return TShellItemKind::Device;
        const auto volumes = CurrentVolumes();
        const auto* v = FindVolume(volumes, point);
        if (!v)
            return TShellItemKind::FixedVolume;
        switch (v->Kind) {
            case devices::VolumeKind::System:
            case devices::VolumeKind::Home:
                return TShellItemKind::SystemVolume;
            case devices::VolumeKind::Removable:
                return TShellItemKind::RemovableVolume;
            case devices::VolumeKind::Optical:
                return TShellItemKind::OpticalVolume;
            case devices::VolumeKind::Network:
                return TShellItemKind::NetworkVolume;
            default:
                return TShellItemKind::FixedVolume;
        }
    }
};

class TDesktopFolder : public TNamespaceFolder {
public:
    TDesktopFolder() : TNamespaceFolder(TShellIDList{}) {}
    std::string FileSystemPath() const override { return NamespaceDesktopFolder(); }

    bool EnumObjects(uint32_t flags, std::vector<TShellEnumItem>& items, const std::atomic<bool>* cancel,
                     size_t limit) const override {
        if (flags & 0x20) {
            items.push_back({HomeElement, true, false});
            if (limit && items.size() >= limit)
                return true;
            items.push_back({ComputerElement, true, false});
            if (limit && items.size() >= limit)
                return true;
        }
        const std::string desktop = NamespaceDesktopFolder();
        // The desktop folder may be unset, or be the home folder itself; its contents are then
        // reached through Home and are not listed here a second time. Home and Computer exist in
        // either case, so the answer is true.
        if (desktop.empty() || desktop == NamespaceHomeFolder() || !IsDirectory(desktop))
            return true;
        TFileSystemFolder entries(TShellIDList{}, desktop);
        // 0 would mean no limit, so a used-up limit must not get this far: the two checks above
        // return first. Starting from an empty list, a limit of 3 leaves 1 for the desktop's
        // files.
        const size_t left = limit ? limit - items.size() : 0;
        return entries.EnumObjects(flags, items, cancel, left);
    }

    // Home and Computer first, then the desktop's entries by name.
    int CompareItems(const TShellEnumItem& a, const TShellEnumItem& b) const override {
        auto rank = [](const std::string& e) { return e == HomeElement ? 0 : e == ComputerElement ? 1 : 2; };
        const int ra = rank(a.Element), rb = rank(b.Element);
        if (ra != rb || ra < 2)
            return ra - rb;
        return TNamespaceFolder::CompareItems(a, b);
    }
    int CompareIDs(int column, const TShellIDList& a, const TShellIDList& b) const override {
        if (a.Count() == 1 && b.Count() == 1 && (IsVirtualElement(a.Items[0]) || IsVirtualElement(b.Items[0])))
            return CompareItems({a.Items[0]}, {b.Items[0]});
        return TNamespaceFolder::CompareIDs(column, a, b);
    }

protected:
    std::string ElementName(const std::string& element, uint32_t flags) const override {
        if (element.empty())
            return (flags & 0x8000) ? FileSystemPath() : "Desktop";
        if (element == HomeElement)
            return (flags & 0x8000) ? NamespaceHomeFolder() : "Persönlicher Ordner";
        if (element == ComputerElement)
            return (flags & 0x8000) ? std::string("::") + CLSID_MyComputer : "Computer";
        return TNamespaceFolder::ElementName(element, flags);
    }
    uint32_t ElementAttributes(const std::string& element) const override {
        if (element.empty())
            return SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_FILESYSANCESTOR | SFGAO_HASPROPSHEET;
        if (element == ComputerElement)
            return SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_FILESYSANCESTOR | SFGAO_HASPROPSHEET;
        if (element == HomeElement)
            return SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR | SFGAO_DROPTARGET | SFGAO_CANCOPY |
                   SFGAO_CANLINK | SFGAO_HASPROPSHEET;
        // The subfolder bit is taken out of the mask because the outer GetAttributesOf looks for
        // it itself, and only when asked. With the bit left in, each query about a desktop folder
        // would open that folder.
        return DesktopEntries().GetAttributesOf(TShellIDList{{element}}, 0xFFFFFFFF & ~SFGAO_HASSUBFOLDER);
    }
    PNamespaceFolder BindElement(const std::string& element, bool knownFolder) const override {
        if (element.empty())
            return GetDesktopNamespaceFolder();
        if (element == ComputerElement)
            return std::make_shared<TComputerFolder>();
        if (element == HomeElement) {
            const std::string home = NamespaceHomeFolder();
            return IsDirectory(home) ? std::make_shared<TFileSystemFolder>(TShellIDList{{HomeElement}}, home)
                                     : nullptr;
        }
        const std::string path = ElementPath(element);
        if (!knownFolder && !IsDirectory(path))
            return nullptr;
        return std::make_shared<TFileSystemFolder>(TShellIDList{{element}}, path);
    }
    std::string ElementPath(const std::string& element) const override {
        if (element.empty())
            return FileSystemPath();
        if (element == HomeElement)
            return NamespaceHomeFolder();
        if (element == ComputerElement)
            return {};
        return NamespaceDesktopFolder() + "/" + element;
    }
    TShellItemKind ElementKind(const std::string& element, bool knownFolder) const override {
        if (element.empty())
            return TShellItemKind::Desktop;
        if (element == HomeElement)
            return TShellItemKind::Home;
        if (element == ComputerElement)
            return TShellItemKind::Computer;
        return TNamespaceFolder::ElementKind(element, knownFolder);
    }
    std::optional<std::string> RenameElement(const std::string& element, const std::string& newName,
                                             std::string* error) const override {
        if (IsVirtualElement(element)) {
            if (error)
                *error = "this item cannot be renamed";
            return std::nullopt;
        }
        // A plain file-system folder for the same directory does the renaming; the list it returns
        // holds just the renamed element.
        TFileSystemFolder entries(TShellIDList{}, NamespaceDesktopFolder());
        auto renamed = entries.SetNameOf(TShellIDList{{element}}, newName, error);
        if (!renamed)
            return std::nullopt;
        return renamed->Items.back();
    }

private:
    TFileSystemFolder DesktopEntries() const { return TFileSystemFolder(TShellIDList{}, NamespaceDesktopFolder()); }
};

}  // namespace

// --- Lists ---------------------------------------------------------------------------

std::string TShellIDList::Key() const {
    // Each element is closed with a zero byte, which can't occur in a file name. {"a", "bc"} and
    // {"ab", "c"} therefore give different keys.
    std::string key;
    for (const auto& item : Items) {
        key += item;
        key.push_back('\0');
    }
    return key;
}

uint32_t GetShellIDCount(const TShellIDList& list) { return static_cast<uint32_t>(list.Items.size()); }

uint32_t GetShellIDSize(const TShellIDList& list) {
    // Counts 2 bytes for the end mark and a 2-byte length before each element, as in a shell item
    // list: {"/home"} gives 2 + 2 + 5 = 9.
    uint32_t size = 2;
    for (const auto& item : list.Items)
        size += 2 + static_cast<uint32_t>(item.size());
    return size;
}

TShellIDList ConcatShellIDs(const TShellIDList& first, const TShellIDList& second) {
    TShellIDList result = first;
    result.Items.insert(result.Items.end(), second.Items.begin(), second.Items.end());
    return result;
}

TShellIDList StripLastShellID(const TShellIDList& list) {
    TShellIDList result = list;
    if (!result.Items.empty())
        result.Items.pop_back();
    return result;
}

TShellIDList CopyLastShellID(const TShellIDList& list) {
    if (list.Items.empty())
        return {};
    return TShellIDList{{list.Items.back()}};
}

// Lists the ancestors from the top down, without the list itself: {a, b, c} gives {}, {a} and {a,
// b}. The empty list has none.
std::vector<TShellIDList> GetShellIDPrefixes(const TShellIDList& list) {
    std::vector<TShellIDList> prefixes;
    for (size_t n = 0; n < list.Items.size(); ++n)
        prefixes.push_back(TShellIDList{{list.Items.begin(), list.Items.begin() + static_cast<long>(n)}});
    return prefixes;
}

// A list is a prefix of itself, and the empty list is a prefix of any list. The length is tested
// first because std::equal reads as many elements of list as prefix has.
bool ShellIDStartsWith(const TShellIDList& list, const TShellIDList& prefix) {
    return prefix.Items.size() <= list.Items.size() &&
           std::equal(prefix.Items.begin(), prefix.Items.end(), list.Items.begin());
}

// --- Elements ----------------------------------------------------------------------------

bool IsVirtualElement(const std::string& element) { return !element.empty() && element[0] == '/'; }

// The mount point brings its own slash: "/media/usb" becomes "/volume/media/usb", and the root
// becomes "/volume/".
std::string VolumeElement(const std::string& mountPoint) { return VolumePrefix + mountPoint; }

bool IsVolumeElement(const std::string& element, std::string* mountPoint) {
    // The slash test keeps an element such as "/volumes" out. The mount point is the text from
    // that slash on, so "/volume/" gives "/".
    if (element.size() <= VolumePrefix.size() || element.compare(0, VolumePrefix.size(), VolumePrefix) != 0 ||
        element[VolumePrefix.size()] != '/')
        return false;
    if (mountPoint)
        *mountPoint = element.substr(VolumePrefix.size());
    return true;
}

// The id must not hold a slash, since IsProviderElement splits at the first one after the prefix;
// the key may. "/provider/cam/a/b" is id "cam" and key "a/b".
std::string ProviderElement(const std::string& providerId, const std::string& key) {
    return ProviderPrefix + providerId + "/" + key;
}

bool IsProviderElement(const std::string& element, std::string* providerId, std::string* key) {
    if (element.compare(0, ProviderPrefix.size(), ProviderPrefix) != 0)
        return false;
    const size_t slash = element.find('/', ProviderPrefix.size());
    if (slash == std::string::npos)
        return false;
    if (providerId)
        *providerId = element.substr(ProviderPrefix.size(), slash - ProviderPrefix.size());
    if (key)
        *key = element.substr(slash + 1);
    return true;
}

std::string GetItemClassID(const TShellIDList& absolute) {
    if (absolute.Count() == 1 && absolute.Items[0] == ComputerElement)
        return CLSID_MyComputer;
    if (absolute.Count() == 1 && absolute.Items[0] == HomeElement)
        return CLSID_MyDocuments;
    return {};
}

// --- Folders ------------------------------------------------------------------------------

const TNamespaceFolder* TNamespaceFolder::Resolve(const TShellIDList& child, std::shared_ptr<TNamespaceFolder>& keep,
                                                  std::string& last) const {
    // Binds the elements before the last and hands that one back in last, so callers ask the
    // folder that holds the item. The result points to this object or to the folder in keep, and
    // in the second case is valid only while keep lives. An empty child gives this folder and an
    // empty last. Null means that a folder on the way could not be bound.
    const TNamespaceFolder* folder = this;
    for (size_t i = 0; i + 1 < child.Items.size(); ++i) {
        keep = folder->BindElement(child.Items[i], false);
        if (!keep)
            return nullptr;
        folder = keep.get();
    }
    last = child.Items.empty() ? std::string() : child.Items.back();
    return folder;
}

std::string TNamespaceFolder::GetDisplayNameOf(const TShellIDList& child, uint32_t flags) const {
    PNamespaceFolder keep;
    std::string last;
    const TNamespaceFolder* folder = Resolve(child, keep, last);
    if (!folder)
        return {};
    // An empty last means this folder itself. Its name is known to its parent, so the parent is
    // bound and asked for this folder's own element. The desktop has no parent and answers for
    // itself in ElementName, which is why it is excluded here.
    if (last.empty() && this != GetDesktopNamespaceFolder().get()) {
        // The folder itself.
        if (flags & 0x8000)
            return ParsingName();
        const TShellIDList& abs = AbsoluteID();
        // A folder object with an empty ID stands for the desktop's directory; TDesktopFolder
        // makes such objects for its entries.
        if (abs.Empty())
            return GetDesktopNamespaceFolder()->GetDisplayNameOf({}, flags);
        PNamespaceFolder parent = BindAbsolute(StripLastShellID(abs));
        return parent ? parent->GetDisplayNameOf(CopyLastShellID(abs), flags) : std::string();
    }
    return folder->ElementName(last, flags);
}

std::string TNamespaceFolder::ElementName(const std::string& element, uint32_t flags) const {
    if (flags & 0x8000) {
        const std::string path = ElementPath(element);
        return path.empty() ? element : path;
    }
    return platform::shell::DisplayText(element);
}

uint32_t TNamespaceFolder::GetAttributesOf(const TShellIDList& child, uint32_t mask) const {
    PNamespaceFolder keep;
    std::string last;
    const TNamespaceFolder* folder = Resolve(child, keep, last);
    if (!folder)
        return 0;
    uint32_t a = folder->ElementAttributes(last);
    // Whether there is a subfolder is found out only on request, as the folder must be opened for
    // it. The listing asks for folders, hidden ones too, and the limit of 1 stops it at the first
    // hit. An item that already claims subfolders needs no look.
    if ((mask & SFGAO_HASSUBFOLDER) && (a & SFGAO_FOLDER) && !(a & SFGAO_HASSUBFOLDER)) {
        if (auto sub = folder->BindElement(last, true)) {
            std::vector<TShellEnumItem> items;
            if (sub->EnumObjects(0x20 | 0x80, items, nullptr, 1) && !items.empty())
                a |= SFGAO_HASSUBFOLDER;
        }
    }
    return a & mask;
}

PNamespaceFolder TNamespaceFolder::BindToObject(const TShellIDList& child, bool knownFolder) const {
    PNamespaceFolder keep;
    std::string last;
    const TNamespaceFolder* folder = Resolve(child, keep, last);
    if (!folder)
        return nullptr;
    // The folder itself is bound anew from the desktop by its full ID, as no shared pointer to
    // this object is at hand.
    if (child.Empty())
        return BindAbsolute(AbsoluteID());
    return folder->BindElement(last, knownFolder);
}

std::string TNamespaceFolder::ChildPath(const TShellIDList& child) const {
    PNamespaceFolder keep;
    std::string last;
    const TNamespaceFolder* folder = Resolve(child, keep, last);
    if (!folder)
        return {};
    if (child.Empty())
        return FileSystemPath();
    return folder->ElementPath(last);
}

TShellItemKind TNamespaceFolder::KindOf(const TShellIDList& child, bool knownFolder) const {
    PNamespaceFolder keep;
    std::string last;
    const TNamespaceFolder* folder = Resolve(child, keep, last);
    if (!folder)
        return TShellItemKind::File;
    return folder->ElementKind(last, knownFolder);
}

TShellItemKind TNamespaceFolder::ElementKind(const std::string& element, bool knownFolder) const {
    if (knownFolder)
        return TShellItemKind::Folder;
    return (ElementAttributes(element) & SFGAO_FOLDER) ? TShellItemKind::Folder : TShellItemKind::File;
}

std::optional<TShellIDList> TNamespaceFolder::SetNameOf(const TShellIDList& child, const std::string& newName,
                                                        std::string* error) const {
    PNamespaceFolder keep;
    std::string last;
    const TNamespaceFolder* folder = Resolve(child, keep, last);
    if (!folder || last.empty()) {
        if (error)
            *error = "no item to rename";
        return std::nullopt;
    }
    auto renamed = folder->RenameElement(last, newName, error);
    if (!renamed)
        return std::nullopt;
    // The parents stay as given; only the last element takes the name that RenameElement reports.
    // The old list no longer leads to the item.
    TShellIDList result = child;
    result.Items.back() = *renamed;
    return result;
}

std::optional<std::string> TNamespaceFolder::RenameElement(const std::string&, const std::string&,
                                                           std::string* error) const {
    if (error)
        *error = "this item cannot be renamed";
    return std::nullopt;
}

int TNamespaceFolder::CompareIDs(int, const TShellIDList& a, const TShellIDList& b) const {
    // The first pair that differs decides: CompareNames gives 0 only for identical bytes, so no
    // later pair is needed. If one list is the start of the other, the shorter comes first, a
    // parent before its children.
    const size_t n = std::min(a.Count(), b.Count());
    for (size_t i = 0; i < n; ++i) {
        if (a.Items[i] == b.Items[i])
            continue;
        return CompareNames(a.Items[i], b.Items[i]);
    }
    return a.Count() == b.Count() ? 0 : (a.Count() < b.Count() ? -1 : 1);
}

int TNamespaceFolder::CompareItems(const TShellEnumItem& a, const TShellEnumItem& b) const {
    return CompareNames(a.Element, b.Element);
}

// --- File-system folders ------------------------------------------------------------------

bool TFileSystemFolder::EnumObjects(uint32_t flags, std::vector<TShellEnumItem>& items,
                                    const std::atomic<bool>* cancel, size_t limit) const {
    // Entries come in directory order; sorting is left to the caller. False means that the folder
    // could not be opened. A listing ended by limit or cancel still returns true, with what it has
    // found so far.
    const bool folders = flags & 0x20, nonFolders = flags & 0x40, hidden = flags & 0x80;
    // O_DIRECTORY|O_NOFOLLOW is not used: a folder may be reached through a link.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // From here dir owns fd, and closedir closes both. Only a failed fdopendir leaves fd to be
    // closed by hand.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    size_t found = 0;
    const std::vector<std::string> pseudo = folders ? PseudoMountNamesIn(path_) : std::vector<std::string>();
    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        if (name[0] == '.' && !hidden)
            continue;
        if (!pseudo.empty() && std::find(pseudo.begin(), pseudo.end(), name) != pseudo.end())
            continue;
        bool isFolder = entry->d_type == DT_DIR;
        const bool isLink = entry->d_type == DT_LNK;
        // d_type saves a stat for plain files and folders. Links are followed so that their target
        // decides, and some file systems report no type at all. A broken link fails the stat and
        // counts as a file.
        if (entry->d_type == DT_UNKNOWN || isLink) {
            struct stat st {};
            isFolder = ::fstatat(fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (isFolder ? !folders : !nonFolders)
            continue;
        items.push_back({name, isFolder, isLink});
        ++found;
        // Counts what this call added, not what items held before; the desktop passes its
        // remainder on that basis.
        if (limit && found >= limit)
            break;
        if (cancel && (found & 255) == 0 && cancel->load())
            break;
    }
    ::closedir(dir);
    return true;
}

uint32_t TFileSystemFolder::ElementAttributes(const std::string& element) const {
    const std::string path = ElementPath(element);
    struct stat lst {};
    // lstat sees the link itself, the stat below its target: a link to a folder gets both the
    // folder and the link bits. 0 means that the item is gone or out of reach.
    if (::lstat(path.c_str(), &lst) != 0)
        return 0;
    struct stat st = lst;
    const bool link = S_ISLNK(lst.st_mode);
    if (link && ::stat(path.c_str(), &st) != 0)
        st = lst;  // a broken link is an item of its own
    uint32_t a = SFGAO_FILESYSTEM | SFGAO_CANCOPY | SFGAO_CANMOVE | SFGAO_CANLINK | SFGAO_CANRENAME |
                 SFGAO_CANDELETE | SFGAO_HASPROPSHEET;
    if (S_ISDIR(st.st_mode))
        a |= SFGAO_FOLDER | SFGAO_FILESYSANCESTOR | SFGAO_DROPTARGET;
    if (link)
        a |= SFGAO_LINK;
    // The mode bits are tested as well as access, because access lets the superuser through even
    // when nobody has write permission. A read-only mount shows up in access alone.
    if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) || ::access(path.c_str(), W_OK) != 0)
        a |= SFGAO_READONLY;
    if (!element.empty() && element[0] == '.')
        a |= SFGAO_HIDDEN | SFGAO_GHOSTED;
    return a;
}

PNamespaceFolder TFileSystemFolder::BindElement(const std::string& element, bool knownFolder) const {
    if (element.empty())
        return std::make_shared<TFileSystemFolder>(AbsoluteID(), path_);
    const std::string path = ElementPath(element);
    // With knownFolder set the caller vouches for the element, which saves a stat for each folder
    // that a listing has just found.
    if (!knownFolder && !IsDirectory(path))
        return nullptr;
    return std::make_shared<TFileSystemFolder>(ConcatShellIDs(AbsoluteID(), TShellIDList{{element}}), path);
}

std::string TFileSystemFolder::ElementPath(const std::string& element) const {
    if (element.empty())
        return path_;
    return path_ == "/" ? "/" + element : path_ + "/" + element;
}

std::optional<std::string> TFileSystemFolder::RenameElement(const std::string& element, const std::string& newName,
                                                            std::string* error) const {
    // The platform layer does the renaming and writes its reason to error when it refuses. The
    // element passed on is the one it reports, not newName itself.
    auto folder = platform::shell::Folder::BindPath(path_);
    if (!folder) {
        if (error)
            *error = "the folder is gone";
        return std::nullopt;
    }
    auto renamed = folder->Rename(platform::shell::ItemIdList{{element}}, newName, error);
    if (!renamed)
        return std::nullopt;
    return renamed->Items.back();
}

// --- The namespace ---------------------------------------------------------------------------

PNamespaceFolder GetDesktopNamespaceFolder() {
    // One object for the whole process, since GetDisplayNameOf recognises the desktop by comparing
    // pointers.
    static PNamespaceFolder desktop = std::make_shared<TDesktopFolder>();
    return desktop;
}

PNamespaceFolder BindAbsolute(const TShellIDList& absolute) {
    // Walks from the desktop one element at a time, each folder binding the next: {"/computer",
    // "/volume/", "etc"} goes through Computer and the root volume to "/etc". One failure gives
    // null; the empty list gives the desktop.
    PNamespaceFolder folder = GetDesktopNamespaceFolder();
    for (const auto& element : absolute.Items) {
        folder = folder->BindToObject(TShellIDList{{element}});
        if (!folder)
            return nullptr;
    }
    return folder;
}

std::string NamespaceHomeFolder() {
    // Canonical like the paths in RoutesToPath, or the text comparison there would miss a home
    // folder reached through a link.
    return Canonical(platform::files::SpecialFolderPath(platform::files::SpecialFolder::Home).string());
}

std::string NamespaceDesktopFolder() {
    const std::string desktop =
        platform::files::SpecialFolderPath(platform::files::SpecialFolder::Desktop).string();
    return desktop.empty() ? std::string() : Canonical(desktop);
}

std::vector<TShellIDList> RoutesToPath(const std::string& text) {
    // One path can stand at several places of the tree. With home "/h", desktop "/h/Desktop" and a
    // volume at "/", the path "/h/Desktop/a" gives {"a"}, {"/home", "Desktop", "a"} and
    // {"/computer", "/volume/", "h", "Desktop", "a"}, in this order; ParseDisplayName takes the
    // first. Relative and missing paths give no route.
    std::vector<TShellIDList> routes;
    if (text.empty() || text[0] != '/')
        return routes;
    struct stat st {};
    if (::lstat(text.c_str(), &st) != 0)
        return routes;
    const std::string path = Canonical(text);
    std::vector<std::string> parts;
    // Puts the current parts behind the head. The PartsBelow calls all write to the same parts, so
    // each add must directly follow its own call.
    auto add = [&](TShellIDList head) {
        head.Items.insert(head.Items.end(), parts.begin(), parts.end());
        if (std::find(routes.begin(), routes.end(), head) == routes.end())
            routes.push_back(std::move(head));
    };
    const std::string home = NamespaceHomeFolder();
    const std::string desktop = NamespaceDesktopFolder();
    if (!desktop.empty() && desktop != home && PartsBelow(path, desktop, parts))
        add(TShellIDList{});
    if (PartsBelow(path, home, parts))
        add(TShellIDList{{HomeElement}});
    // The volume with the longest mount point that holds the path.
    std::string best;
    for (const auto& v : CurrentVolumes())
        if (PartsBelow(path, v.MountPoint, parts) && v.MountPoint.size() > best.size())
            best = v.MountPoint;
    // Called again because the loop has left the parts of the last volume that matched, which need
    // not be the best one.
    if (!best.empty() && PartsBelow(path, best, parts))
        add(TShellIDList{{ComputerElement, VolumeElement(best)}});
    return routes;
}

std::optional<TShellIDList> ParseDisplayName(const std::string& text) {
    if (text.rfind("::{", 0) == 0) {
        const std::string clsid = text.substr(2);
        if (clsid == CLSID_MyComputer)
            return TShellIDList{{ComputerElement}};
        if (clsid == CLSID_MyDocuments)
            return TShellIDList{{HomeElement}};
        return std::nullopt;
    }
    auto routes = RoutesToPath(text);
    if (routes.empty())
        return std::nullopt;
    return routes.front();
}

// --- Providers ---------------------------------------------------------------------------------

void RegisterShellProvider(std::shared_ptr<TShellProvider> provider) {
    {
        std::lock_guard<std::mutex> guard(TheRegistry().lock);
        // A provider with the same id is replaced. The lock ends with this block, before the
        // listeners are called: they may look up providers, and the mutex is not recursive.
        TheRegistry().providers[provider->Id()] = std::move(provider);
    }
    NotifyShellProvidersChanged();
}

void UnregisterShellProvider(const std::string& id) {
    {
        std::lock_guard<std::mutex> guard(TheRegistry().lock);
        TheRegistry().providers.erase(id);
    }
    NotifyShellProvidersChanged();
}

std::shared_ptr<TShellProvider> FindShellProvider(const std::string& id) {
    std::lock_guard<std::mutex> guard(TheRegistry().lock);
    auto it = TheRegistry().providers.find(id);
    return it == TheRegistry().providers.end() ? nullptr : it->second;
}

void NotifyShellProvidersChanged() { CallComputerListeners(); }

int AddComputerChangeListener(std::function<void()> listener) {
    Registry& r = TheRegistry();
    int id;
    bool first;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        id = r.nextId++;
        // The volume monitor is listened to only while someone listens here: the first listener
        // starts that, and the removal of the last one ends it.
        first = r.listeners.empty();
        r.listeners[id] = std::make_shared<std::function<void()>>(std::move(listener));
    }
    if (first && r.volumeListener == 0)
        r.volumeListener =
            devices::VolumeMonitor::Instance().AddListener([](const devices::VolumeChange&) { CallComputerListeners(); });
    return id;
}

// Once this returns, the listener is not running and will not be called again, so what it refers
// to may go. It must not be called from within a listener: the same thread holds callLock there,
// and the wait would not end.
void RemoveComputerChangeListener(int id) {
    Registry& r = TheRegistry();
    bool last;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        r.listeners.erase(id);
        last = r.listeners.empty();
    }
    if (last && r.volumeListener != 0) {
        devices::VolumeMonitor::Instance().RemoveListener(r.volumeListener);
        r.volumeListener = 0;
    }
    // Wait until a call that may still hold the listener is over.
    std::lock_guard<std::mutex> calling(r.callLock);
}

// --- Collation -----------------------------------------------------------------------------------

// Runs of digits compare by their value, other runs as text with case
// ignored (through the locale's collation where it has one); the stored bytes
// settle what is still equal. The C library's collation knows no numbers, so
// the runs are split here.
int CompareNames(const std::string& a, const std::string& b) {
    thread_local QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    const QString qa = QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()));
    const QString qb = QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size()));
    qsizetype i = 0, j = 0;
    while (i < qa.size() && j < qb.size()) {
        const bool da = qa[i].isDigit(), db = qb[j].isDigit();
        // ei and ej mark the ends of the runs that start at i and j. The first character belongs
        // to its own run, so both move on at each turn. "Bild 2" and "Bild 10" split into an equal
        // text run and the digits 2 and 10.
        qsizetype ei = i, ej = j;
        while (ei < qa.size() && qa[ei].isDigit() == da)
            ++ei;
        while (ej < qb.size() && qb[ej].isDigit() == db)
            ++ej;
        const QStringView ra = QStringView(qa).mid(i, ei - i), rb = QStringView(qb).mid(j, ej - j);
        int r = 0;
        if (da && db) {
            // Leading zeros go but the last digit stays, so "000" is compared as "0". Without them
            // the longer run is the larger number: 2 comes before 10 on length alone, and no
            // conversion can overflow on a long run.
            qsizetype za = 0, zb = 0;
            while (za + 1 < ra.size() && ra[za] == u'0')
                ++za;
            while (zb + 1 < rb.size() && rb[zb] == u'0')
                ++zb;
            const QStringView va = ra.mid(za), vb = rb.mid(zb);
            if (va.size() != vb.size())
                r = va.size() < vb.size() ? -1 : 1;
            else
                r = va.compare(vb);
        } else if (da != db) {
            r = da ? -1 : 1;  // numbers before text
        } else if (ra != rb) {  // the same text collates equal: no need to ask
            r = collator.compare(ra, rb);
            if (r == 0)
                r = ra.compare(rb, Qt::CaseInsensitive);
        }
        if (r != 0)
            return r < 0 ? -1 : 1;
        i = ei;
        j = ej;
    }
    if (i < qa.size() || j < qb.size())
        return i < qa.size() ? 1 : -1;
    // "a1" and "A01" are still equal at this point. The byte order gives a fixed answer, and 0
    // stays reserved for identical names.
    return a < b ? -1 : (a == b ? 0 : 1);
}

namespace {

// One name taken apart as CompareNames does it, once: its text and its runs of digits (their value's
// digits: without leading zeros) and of other characters.
struct TNameKey {
    // Positions in Text rather than views, so that the runs stay right when a key is moved.
    struct TRun {
        qsizetype Start = 0;
        qsizetype Length = 0;
        bool Digits = false;
    };
    QString Text;
    std::vector<TRun> Runs;

    QStringView Run(const TRun& run) const { return QStringView(Text).mid(run.Start, run.Length); }
};

// "a007b" gives the runs "a", "7" and "b": start skips the zeros but leaves at least one digit,
// while i goes on from the run's real end.
TNameKey MakeNameKey(const std::string& name) {
    TNameKey key;
    key.Text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    const QString& q = key.Text;
    qsizetype i = 0;
    while (i < q.size()) {
        const bool digits = q[i].isDigit();
        qsizetype end = i;
        while (end < q.size() && q[end].isDigit() == digits)
            ++end;
        qsizetype start = i;
        if (digits)
            while (start + 1 < end && q[start] == u'0')
                ++start;
        key.Runs.push_back({start, end - start, digits});
        i = end;
    }
    return key;
}

// CompareNames on two taken-apart names (the stored bytes left to the caller).
int CompareNameKeys(const TNameKey& a, const TNameKey& b, const QCollator& collator) {
    // Must stay in step with CompareNames, or names sorted through NameOrder would stand in
    // another order than those sorted by CompareItems. 0 can still mean a difference in case or
    // leading zeros.
    const size_t n = std::min(a.Runs.size(), b.Runs.size());
    for (size_t k = 0; k < n; ++k) {
        const TNameKey::TRun& ra = a.Runs[k];
        const TNameKey::TRun& rb = b.Runs[k];
        const QStringView va = a.Run(ra), vb = b.Run(rb);
        int r = 0;
        if (ra.Digits && rb.Digits) {
            if (va.size() != vb.size())
                r = va.size() < vb.size() ? -1 : 1;
            else
                r = va.compare(vb);
        } else if (ra.Digits != rb.Digits) {
            r = ra.Digits ? -1 : 1;
        } else if (va != vb) {
            r = collator.compare(va, vb);
            if (r == 0)
                r = va.compare(vb, Qt::CaseInsensitive);
        }
        if (r != 0)
            return r < 0 ? -1 : 1;
    }
    if (a.Runs.size() != b.Runs.size())
        return a.Runs.size() > b.Runs.size() ? 1 : -1;
    return 0;
}

}  // namespace

// Returns positions, not names: {"b10", "b2", "a"} gives 2, 1, 0. Each name is taken apart once
// beforehand, because a sort compares it many times.
std::vector<size_t> NameOrder(const std::vector<std::string>& names) {
    // Made once for each thread: making a collator costs more than sorting a folder.
    thread_local const QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    std::vector<TNameKey> keys;
    keys.reserve(names.size());
    for (const std::string& name : names)
        keys.push_back(MakeNameKey(name));
    std::vector<size_t> order(names.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int r = CompareNameKeys(keys[a], keys[b], collator);
        // The byte comparison settles ties as CompareNames does; this matters since std::sort
        // keeps no order among equals.
        return r != 0 ? r < 0 : names[a] < names[b];
    });
    return order;
}
