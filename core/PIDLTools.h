#pragma once
// Shell namespace helpers: item lists, folders bound from paths or lists,
// display and parsing names, a folder's files, renaming, and the verbs
// "copy", "cut", "paste" and "delete" that the picture views, the folder tree
// and the folder lists run on files. Every routine is a free function and
// keeps no state.
//
// Item lists stand for paths (platform/shell/ItemIdList.h): an absolute list
// names an entry from the root folder "/", whose list is empty; a relative
// list names an entry below a folder and may have several names ("sub/a.jpg").
// A list is held by PItemIDList; nullptr is the empty handle that routines
// return on failure.
//
// The verbs:
// - "copy" and "cut" put the items on the system clipboard so that desktop
//   file managers take them (and we take theirs).
// - "paste" on a folder copies, or for a cut moves, what the clipboard holds
//   into it. Only local files that exist are taken; a folder never goes into
//   itself or below itself; an item pasted into its own folder is copied under
//   a numbered name ("a (2).jpg"), and cutting it there changes nothing. A cut
//   item's source goes only after its copy was written and checked.
// - "delete" moves the items to the desktop trash after a confirmation; where
//   an item has no trash, the user is asked again before it is deleted for good.
// - "open" opens each item with the desktop's program for it.
// The file work runs through RunFileOperation (core/FileOperations.h): with the
// application's observer the progress dialog shows it and conflicts are asked.
// A verb returns 0 once everything was done, ShellVerbCancelled when the user
// cancelled or declined, 1 when there was nothing to run it on, and
// ShellVerbFailed when something could not be done (the observer told the user
// what).
#include "platform/shell/Folder.h"
#include "platform/shell/ItemIdList.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using TItemIDList = platform::shell::ItemIdList;
using PItemIDList = std::unique_ptr<TItemIDList>;
using IShellFolder = platform::shell::Folder;
using PShellFolder = std::shared_ptr<IShellFolder>;

// Name flags.
constexpr uint32_t SHGDN_NORMAL = platform::shell::NameNormal;
constexpr uint32_t SHGDN_INFOLDER = platform::shell::NameInFolder;
constexpr uint32_t SHGDN_FORPARSING = platform::shell::NameForParsing;
// Enumeration flags.
constexpr uint32_t SHCONTF_FOLDERS = platform::shell::EnumFolders;
constexpr uint32_t SHCONTF_NONFOLDERS = platform::shell::EnumNonFolders;
constexpr uint32_t SHCONTF_INCLUDEHIDDEN = platform::shell::EnumHidden;

// Verb results besides 0 (done) and 1 (nothing to run it on).
constexpr int32_t ShellVerbFailed = static_cast<int32_t>(0x80004005);
constexpr int32_t ShellVerbCancelled = static_cast<int32_t>(0x800704C7);

// --- Item lists ------------------------------------------------------------------

// Names in the list; 0 for nullptr.
uint32_t GetPIDLItemCount(const TItemIDList* pidl);
// The bytes of the list as counted items with their terminator: 0 for
// nullptr, 2 for the empty list.
uint32_t GetPIDLSize(const TItemIDList* pidl);
PItemIDList CopyPIDL(const TItemIDList* pidl);  // nullptr for nullptr
// first's names followed by second's; either may be nullptr (both: nullptr).
PItemIDList ConcatPIDLs(const TItemIDList* first, const TItemIDList* second);
// Both absolute lists name the same entry (same canonical path); false with a nullptr.
bool SamePIDL(const TItemIDList* a, const TItemIDList* b);
void FreePIDL(PItemIDList& pidl);
void FreePIDLs(std::vector<PItemIDList>& pidls);
// The last name as a one-name relative list; nullptr for nullptr or the empty list.
PItemIDList CopyLastPIDLItem(const TItemIDList* pidl);

// --- Folders and paths ---------------------------------------------------------------

// The root folder "/". Raises EUVOException when it cannot be bound.
PShellFolder GetDesktopFolder();
// The absolute list of an existing item's absolute path; nullptr otherwise.
PItemIDList PathToPIDL(const std::string& path);
// The path of an absolute list ("/" for the empty list); "" for nullptr.
std::string PIDLToPath(const TItemIDList* pidl);
PShellFolder GetShellFolderOfPath(const std::string& path);  // nullptr unless an existing folder
PShellFolder GetShellFolderOfPIDL(const TItemIDList* pidl);  // the root for the empty list
// The folder that holds path; the root folder holds itself.
PShellFolder GetParentShellFolder(const std::string& path);

// The folder's items with the SHCONTF flags (hidden names only with
// SHCONTF_INCLUDEHIDDEN); false when the folder cannot be bound or read.
bool EnumPIDLFolder(const TItemIDList* pidl, std::vector<TItemIDList>& items, uint32_t flags);
bool EnumShellFolder(const std::string& path, std::vector<TItemIDList>& items, uint32_t flags);

// Adds the folder's files (not folders, not hidden names) to list: full paths
// with fullNames, else the names inside the folder. extensions: {"*.*"} first
// takes every file; otherwise an entry must equal the file's extension
// without its dot in upper case ("JPG" takes "a.jpg"; "jpg" takes nothing).
void ListShellFolderFiles(const TItemIDList* folderPidl, std::vector<std::string>& list,
                          const std::vector<std::string>& extensions, bool fullNames);

// The relative list of a name inside a folder; nullptr when it does not exist.
PItemIDList ParseChildName(const TItemIDList* folderPidl, const std::string& name);
// Gives a child a new name in its folder; the new relative list, or nullptr
// when the name is taken (nothing is ever replaced), holds "/" or NUL, is
// "." or "..", or the rename fails.
PItemIDList RenameShellItem(const TItemIDList* folderPidl, const TItemIDList* child, const std::string& newName);

// Names: SHGDN_FORPARSING gives the full path, with SHGDN_INFOLDER the path
// inside the folder (the stored bytes, so the item is found again); without
// SHGDN_FORPARSING the name for showing: the stored name, with U+FFFD for
// bytes that are not UTF-8. "" on failure.
std::string GetShellDisplayName(const PShellFolder& folder, const TItemIDList* child, uint32_t flags);
std::string GetShellDisplayNameOfChild(const PShellFolder& folder, const std::string& name, uint32_t flags);

// --- Verbs ---------------------------------------------------------------------------

// The verbs on a set of items of one folder.
class IContextMenu {
public:
    IContextMenu(PShellFolder folder, std::vector<TItemIDList> children);
    // Runs a verb (see the top of this file); "paste" needs exactly one item, a folder.
    int32_t InvokeCommand(const std::string& verb);
    const PShellFolder& Folder() const { return folder_; }
    std::vector<std::string> Paths() const;

private:
    PShellFolder folder_;
    std::vector<TItemIDList> children_;
};
using PContextMenu = std::shared_ptr<IContextMenu>;

// The verbs of children of a folder; nullptr without a folder or children, or
// when a child does not exist.
PContextMenu GetChildrenContextMenu(const std::vector<const TItemIDList*>& children, const PShellFolder& folder);
PContextMenu GetItemsContextMenu(const std::vector<const TItemIDList*>& children, const TItemIDList* folderPidl);

// Runs a verb on children of a folder: 1 without a folder or children.
int32_t InvokeShellVerb(const PShellFolder& folder, const std::vector<const TItemIDList*>& children,
                        const std::string& verb);
// Runs a verb on files named inside one folder (paths relative to it, such as
// "sub/a.jpg"); names that do not parse are left out. 1 when the folder does
// not exist or no name parses, and then nothing runs.
int32_t InvokeShellVerbOnFiles(const std::string& folderPath, const std::vector<std::string>& fileNames,
                               const std::string& verb);
// Pastes what the clipboard holds into the folder: 1 when the folder does not
// exist or the clipboard holds no files.
int32_t PasteIntoFolder(const std::string& folderPath);

// The clipboard holds files a paste would take (main thread).
bool ClipboardHoldsFiles();
