#pragma once
// One item of the shell namespace as the shell controls hold it (TShellFolder:
// the data of every tree node, combo-box item and list item), the special
// roots a control may be rooted at, the shell images, and the verb hook that
// controls implement around the shell context menu's commands.
#include "pictures/shelltree/ShellNamespace.h"
#include "core/SysUtils.h"

#include <QIcon>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;
class QPoint;
class QMenu;

// A path that cannot be set or whose details cannot be read.
class EInvalidPath : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EInvalidPath"; }
};

enum class TRootFolder {
    rfDesktop, rfMyComputer, rfNetwork, rfRecycleBin, rfAppData, rfCommonDesktopDirectory, rfCommonPrograms,
    rfCommonStartMenu, rfCommonStartup, rfControlPanel, rfDesktopDirectory, rfFavorites, rfFonts, rfInternet,
    rfPersonal, rfPrinters, rfPrintHood, rfPrograms, rfRecent, rfSendTo, rfStartMenu, rfStartup, rfTemplates,
};
// The stored name of a root ("rfDesktop") and back (case-insensitive); false for any other text.
std::string RootFolderName(TRootFolder root);
bool RootFolderFromName(const std::string& text, TRootFolder& root);
// The shell folder number of a root (CSIDL).
int RootFolderCSIDL(TRootFolder root);

// A root text: a TRootFolder name or a path.
using TRoot = std::string;

enum TShellObjectType : uint32_t { otFolders = 0x1, otNonFolders = 0x2, otHidden = 0x4 };
using TShellObjectTypes = uint32_t;  // a set of TShellObjectType
// The SHCONTF flags of a set: by bit position from 0x20.
uint32_t ObjectTypesToFlags(TShellObjectTypes types);

// Capability bits (GetCapabilities).
constexpr uint32_t caCopy = 0x01, caDelete = 0x02, caLink = 0x04, caMove = 0x08, caRename = 0x10,
                   caDropTarget = 0x20, caPropSheet = 0x40;
// Property bits (GetItemProperties).
constexpr uint32_t ipGhosted = 0x01, ipLink = 0x02, ipReadOnly = 0x04, ipShared = 0x08, ipFileSystem = 0x10,
                   ipFileSysAncestor = 0x20, ipRemovable = 0x40, ipValidate = 0x80;

class TShellFolder {
public:
    // parent null: the global desktop item. shellFolder: the item's own folder (null for a non-folder).
    TShellFolder(TShellFolder* parent, PNamespaceFolder shellFolder, const TShellIDList& relative);
    ~TShellFolder();
    TShellFolder(const TShellFolder&) = delete;
    TShellFolder& operator=(const TShellFolder&) = delete;

    const TShellIDList& RelativeID() const { return relative_; }
    const TShellIDList& AbsoluteID() const { return absolute_; }
    TShellFolder* Parent() const { return parent_; }
    const PNamespaceFolder& ShellFolder() const { return shellFolder_; }
    int Level() const { return level_; }

    // The parsing name: the full path of a file-system item, "::{...}" for a virtual folder.
    std::string GetPath() const;
    // The in-folder name of the last element of the relative list, for showing.
    std::string GetDisplayText() const;
    PNamespaceFolder GetParentIShellFolder() const;
    bool IsFolderItem() const;
    bool HasSubFolders() const;
    uint32_t GetCapabilities() const;
    uint32_t GetItemProperties() const;
    TShellItemKind Kind() const;
    // The index of the item's picture in the shell image list (ShellImage).
    int GetShellImageIndex(bool large, bool open = false) const;

    // Only for items that can be renamed (else false); never replaces an item
    // of the new name. Raises Exception "Umbenennen nach %s ist fehlgeschlagen".
    bool RenameItem(const std::string& newName);
    // The item's default verb: a folder is opened in the desktop's file
    // manager, a regular file that is not executable with the desktop's
    // handler for its type; nothing is ever executed. False when nothing ran.
    bool RunDefaultVerb();
    // A verb of the context menu ("open", "copy", "cut", "paste", "delete", ...); true when done.
    bool InvokeVerb(const std::string& verb);

    // Detail columns 1..columnCount: size (-1 for a folder), extension,
    // modification time (none for a folder), attribute bits. Raises
    // EInvalidPath when the item cannot be read.
    void LoadColumnDetails(TShellFolder* rootFolder, uintptr_t viewHandle, int columnCount);
    // The text of a 1-based column; raises Exception without LoadColumnDetails.
    std::string GetDetail(int column) const;
    const std::vector<std::string>& Details() const { return details_; }

    // Set by the picture folder tree when it shows a node as having children the listing did not report.
    bool ForcedChildren = false;
    // What a listing found out, so that it is not asked again (for the tree's probes).
    bool KnownFolder = false;

private:
    TShellIDList relative_;
    TShellIDList absolute_;
    TShellFolder* parent_;
    PNamespaceFolder shellFolder_;
    int level_ = 0;
    uintptr_t viewHandle_ = 0;
    std::vector<std::string> details_;
};

// Where RunDefaultVerb hands documents and folders (tests); null: the desktop's handler.
void SetShellOpenHandler(std::function<void(const std::string&)> handler);

// The item of the whole namespace's top (the Desktop), created on first use.
TShellFolder* GetDesktopShellFolder();

// The name of a child as the folder gives it: "parentfolder = nil" without a
// folder; names like "?1..." lose every "?"; a "::{" name gives the normal name.
std::string GetItemDisplayName(const TNamespaceFolder* folder, const TShellIDList& child, uint32_t flags);
// A child's own folder; null for a non-folder.
PNamespaceFolder BindItemShellFolder(const TNamespaceFolder* parentFolder, const TShellIDList& child);

// Opens a root text: a TRootFolder name opens that special folder (Desktop,
// Computer, rfPersonal the home folder, rfDesktopDirectory the desktop
// folder, rfAppData the data folder, rfTemplates the templates folder,
// rfRecycleBin the trash's files); any other text is an absolute path. On
// failure rootText goes back to oldRootText and EInvalidPath "Fehler beim
// Festlegen des Pfades: "%s"" is raised and the caller keeps its old root;
// on success the caller replaces it with the new one returned.
std::unique_ptr<TShellFolder> CreateRootShellFolder(const TShellFolder* oldRootFolder, const std::string& oldRootText,
                                                    std::string& rootText);

// --- Shell images -----------------------------------------------------------------------

// The picture of an index from GetShellImageIndex (a null icon for an unknown index).
QIcon ShellImage(int index);
int ShellImageCount();

// --- Context menus ------------------------------------------------------------------------

// Implemented by controls that take part in the context menu's commands.
// Interface identifier {7D2A7245-2376-4D33-8008-A130935A2E8B}.
class IShellVerbHook {
public:
    virtual ~IShellVerbHook() = default;
    virtual void BeforeVerb(const std::string& verb, bool& handled) = 0;
    virtual void AfterVerb(const std::string& verb, bool succeeded) = 0;
};

// The menu for an item: "Öffnen", "Ausschneiden", "Kopieren", "Einfügen",
// "Löschen", "Umbenennen", "Eigenschaften"; each action's data is its verb.
// Actions the item does not allow are disabled.
QMenu* BuildShellContextMenu(QWidget* parent, TShellFolder* folder);
// Runs a chosen verb for control: BeforeVerb, the verb unless handled,
// AfterVerb with the outcome (a handled verb counts as succeeded).
bool RunShellMenuVerb(QWidget* control, TShellFolder* folder, const std::string& verb);
// Shows the menu at a point of control and runs what is chosen.
void ShowShellContextMenu(QWidget* control, TShellFolder* folder, const QPoint& point);
// The shell context menu open at the moment (null otherwise).
QMenu* OpenShellContextMenu();
// The details box of "properties".
void ShowShellProperties(QWidget* parent, TShellFolder* folder);
