#pragma once
// The namespace that the shell controls show: the Desktop at its top, below it
// the home folder (where the user's documents live), Computer with the
// mounted volumes and the folders of registered providers (cameras), and the
// entries of the user's desktop folder; below each file-system folder its
// files and folders.
//
// An item is named by its item-ID list: the chain of elements from the
// Desktop. An element is either a file name (the stored bytes, never "/") or
// a virtual element, which always starts with "/" and so never collides with
// a file name: "/home", "/computer", "/volume<mount point>" and
// "/provider/<provider id>/<key>". The Desktop's list is empty. Relative
// lists name items below a folder; most are one element long.
//
// A folder of the namespace (TNamespaceFolder) lists its children, names them,
// tells their attributes, binds their folders and renames them. Folders are
// immutable values: any thread may use them; listing is meant for workers.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct TShellIDList {
    std::vector<std::string> Items;

    bool Empty() const { return Items.empty(); }
    size_t Count() const { return Items.size(); }
    bool operator==(const TShellIDList& other) const = default;
    // One text for the whole list, for maps and sets.
    std::string Key() const;
};

// --- Item-ID list routines ------------------------------------------------------------

uint32_t GetShellIDCount(const TShellIDList& list);
// As a chain of counted elements: each two count bytes and its text, two bytes after the last.
uint32_t GetShellIDSize(const TShellIDList& list);
TShellIDList ConcatShellIDs(const TShellIDList& first, const TShellIDList& second);
TShellIDList StripLastShellID(const TShellIDList& list);
// The last element as a relative list (empty for the empty list).
TShellIDList CopyLastShellID(const TShellIDList& list);
// Every proper prefix, shortest first: the empty list, one element, ... up to the parent.
std::vector<TShellIDList> GetShellIDPrefixes(const TShellIDList& list);
// True when prefix is list or one of its proper prefixes.
bool ShellIDStartsWith(const TShellIDList& list, const TShellIDList& prefix);

// --- Elements ---------------------------------------------------------------------------

extern const char* const HomeElement;
extern const char* const ComputerElement;
bool IsVirtualElement(const std::string& element);
std::string VolumeElement(const std::string& mountPoint);
bool IsVolumeElement(const std::string& element, std::string* mountPoint = nullptr);
std::string ProviderElement(const std::string& providerId, const std::string& key);
bool IsProviderElement(const std::string& element, std::string* providerId = nullptr, std::string* key = nullptr);

// The class identifiers of the virtual folders, as the shell names them.
constexpr const char* CLSID_MyComputer = "{20D04FE0-3AEA-1069-A2D8-08002B30309D}";
constexpr const char* CLSID_MyDocuments = "{450D8FBA-AD25-11D0-98A8-0800361B1103}";
// The class identifier of an item (absolute list); "" for ordinary items.
std::string GetItemClassID(const TShellIDList& absolute);

// --- Attributes (the shell's SFGAO values) ---------------------------------------------

constexpr uint32_t SFGAO_CANCOPY = 0x00000001;
constexpr uint32_t SFGAO_CANMOVE = 0x00000002;
constexpr uint32_t SFGAO_CANLINK = 0x00000004;
constexpr uint32_t SFGAO_CANRENAME = 0x00000010;
constexpr uint32_t SFGAO_CANDELETE = 0x00000020;
constexpr uint32_t SFGAO_HASPROPSHEET = 0x00000040;
constexpr uint32_t SFGAO_DROPTARGET = 0x00000100;
constexpr uint32_t SFGAO_GHOSTED = 0x00008000;
constexpr uint32_t SFGAO_LINK = 0x00010000;
constexpr uint32_t SFGAO_SHARE = 0x00020000;
constexpr uint32_t SFGAO_READONLY = 0x00040000;
constexpr uint32_t SFGAO_HIDDEN = 0x00080000;
constexpr uint32_t SFGAO_VALIDATE = 0x01000000;
constexpr uint32_t SFGAO_REMOVABLE = 0x02000000;
constexpr uint32_t SFGAO_FILESYSANCESTOR = 0x10000000;
constexpr uint32_t SFGAO_FOLDER = 0x20000000;
constexpr uint32_t SFGAO_FILESYSTEM = 0x40000000;
constexpr uint32_t SFGAO_HASSUBFOLDER = 0x80000000;

// What an item is, for its icon and its verbs.
enum class TShellItemKind {
    File,
    Folder,
    Desktop,
    Computer,
    Home,
    SystemVolume,
    FixedVolume,
    RemovableVolume,
    OpticalVolume,
    NetworkVolume,
    Device,  // a provider's item: a camera and its folders
};

// One child as a listing found it.
struct TShellEnumItem {
    std::string Element;
    bool Folder = false;
    bool Link = false;
};

class TNamespaceFolder {
public:
    explicit TNamespaceFolder(TShellIDList absolute) : absolute_(std::move(absolute)) {}
    virtual ~TNamespaceFolder() = default;
    TNamespaceFolder(const TNamespaceFolder&) = delete;
    TNamespaceFolder& operator=(const TNamespaceFolder&) = delete;

    const TShellIDList& AbsoluteID() const { return absolute_; }
    // The folder's own path in the file system; "" for a virtual folder.
    virtual std::string FileSystemPath() const { return {}; }
    // The folder's own parsing name: its path, or its class identifier in "::{...}".
    virtual std::string ParsingName() const { return FileSystemPath(); }

    // Lists the children of the kinds the SHCONTF flags ask for, one element
    // each, in the order the source gives them. A listing stops early when
    // cancel turns true or limit items were found (limit 0: no limit). False
    // when the folder cannot be read.
    virtual bool EnumObjects(uint32_t flags, std::vector<TShellEnumItem>& items,
                             const std::atomic<bool>* cancel = nullptr, size_t limit = 0) const = 0;

    // The rest takes relative lists; a list of several elements is resolved
    // through the folders on its way. An empty list names the folder itself.
    // SHGDN flags: SHGDN_FORPARSING gives the parsing name (a path for
    // file-system items), otherwise the name for showing.
    std::string GetDisplayNameOf(const TShellIDList& child, uint32_t flags) const;
    uint32_t GetAttributesOf(const TShellIDList& child, uint32_t mask) const;
    // The child's folder; nullptr for a non-folder. knownFolder: a listing
    // found it to be a folder, so it is not looked up again.
    std::shared_ptr<TNamespaceFolder> BindToObject(const TShellIDList& child, bool knownFolder = false) const;
    // The child's path in the file system; "" for a virtual item.
    std::string ChildPath(const TShellIDList& child) const;
    TShellItemKind KindOf(const TShellIDList& child, bool knownFolder = false) const;
    // Gives a child (one element) a new name; never replaces an existing
    // item. The new relative list, or nothing with the reason in error.
    std::optional<TShellIDList> SetNameOf(const TShellIDList& child, const std::string& newName,
                                          std::string* error) const;
    // Orders two children (column 0: by name): negative, 0 or positive.
    virtual int CompareIDs(int column, const TShellIDList& a, const TShellIDList& b) const;
    // The same with what a listing found, so that nothing is looked up.
    virtual int CompareItems(const TShellEnumItem& a, const TShellEnumItem& b) const;

protected:
    virtual std::string ElementName(const std::string& element, uint32_t flags) const;
    virtual uint32_t ElementAttributes(const std::string& element) const = 0;
    virtual std::shared_ptr<TNamespaceFolder> BindElement(const std::string& element, bool knownFolder) const = 0;
    virtual std::string ElementPath(const std::string& element) const = 0;
    virtual TShellItemKind ElementKind(const std::string& element, bool knownFolder) const;
    virtual std::optional<std::string> RenameElement(const std::string& element, const std::string& newName,
                                                     std::string* error) const;

private:
    // The folder that holds the last element of child, and that element.
    const TNamespaceFolder* Resolve(const TShellIDList& child, std::shared_ptr<TNamespaceFolder>& keep,
                                    std::string& last) const;

    TShellIDList absolute_;
};
using PNamespaceFolder = std::shared_ptr<TNamespaceFolder>;

// A folder of the file system. Its children are the folder's entries.
class TFileSystemFolder : public TNamespaceFolder {
public:
    TFileSystemFolder(TShellIDList absolute, std::string path)
        : TNamespaceFolder(std::move(absolute)), path_(std::move(path)) {}
    std::string FileSystemPath() const override { return path_; }
    bool EnumObjects(uint32_t flags, std::vector<TShellEnumItem>& items, const std::atomic<bool>* cancel,
                     size_t limit) const override;

protected:
    uint32_t ElementAttributes(const std::string& element) const override;
    PNamespaceFolder BindElement(const std::string& element, bool knownFolder) const override;
    std::string ElementPath(const std::string& element) const override;
    std::optional<std::string> RenameElement(const std::string& element, const std::string& newName,
                                             std::string* error) const override;

private:
    std::string path_;
};

// The namespace's top folder.
PNamespaceFolder GetDesktopNamespaceFolder();
// The folder of an absolute list; nullptr when it is no folder (or gone).
PNamespaceFolder BindAbsolute(const TShellIDList& absolute);

// The ways to a file-system path (made canonical first) through the
// namespace, the preferred first: through the Desktop's own entries when it
// lies in the desktop folder, through the home item when it lies in the home
// folder, through the volume that holds it. Empty when the path is not
// absolute or does not exist.
std::vector<TShellIDList> RoutesToPath(const std::string& path);
// The Desktop's parsing of a text: a class identifier in "::{...}" names its
// virtual folder; any other text must be an absolute path of an existing item
// (nothing is looked up in the current folder or given to a shell).
std::optional<TShellIDList> ParseDisplayName(const std::string& text);

// The home folder and the desktop folder as the namespace shows them (canonical).
std::string NamespaceHomeFolder();
std::string NamespaceDesktopFolder();

// --- Providers --------------------------------------------------------------------------

struct TShellProviderItem {
    std::string Key;  // stable while the item exists
    std::string DisplayName;
};

// Folders outside the file system (cameras): the device-import work registers
// one provider per kind of device. Its items appear under Computer, after the
// volumes; their folders are the provider's own. Any thread may call it.
class TShellProvider {
public:
    virtual ~TShellProvider() = default;
    virtual std::string Id() const = 0;
    virtual std::vector<TShellProviderItem> Items() const = 0;
    // The folder of one of its items, at the given place in the namespace.
    virtual PNamespaceFolder BindItem(const std::string& key, const TShellIDList& absolute) const = 0;
};

void RegisterShellProvider(std::shared_ptr<TShellProvider> provider);
void UnregisterShellProvider(const std::string& id);
std::shared_ptr<TShellProvider> FindShellProvider(const std::string& id);
// A provider calls this when its items changed.
void NotifyShellProvidersChanged();

// Calls listener (on some worker thread) whenever what Computer lists
// changed: a volume came or went, or a provider's items changed. Returns an
// id for RemoveComputerChangeListener, which returns once the listener is not
// running any more.
int AddComputerChangeListener(std::function<void()> listener);
void RemoveComputerChangeListener(int id);

// --- Collation ----------------------------------------------------------------------------

// Orders names as a person expects: digits by their value, case ignored
// (then the stored bytes, so no two names are equal). Any thread.
int CompareNames(const std::string& a, const std::string& b);
// The order CompareNames gives to many names at once (for sorting a folder's
// listing): the indexes of names, first to last. Each name is taken apart and
// collated once instead of at every comparison. Any thread.
std::vector<size_t> NameOrder(const std::vector<std::string>& names);
