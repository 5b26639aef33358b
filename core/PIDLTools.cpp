/*
 * Wraps item lists and folders in null-tolerant free functions and runs the file verbs on top of
 * them. A verb on names or lists first becomes an IContextMenu, which holds its own copies of the
 * items, and InvokeCommand then turns these into paths for the clipboard, a file operation or the
 * desktop's opener. Clipboard and opener calls are handed to the main thread, while copying,
 * moving and trashing go through RunFileOperation. Exceptions raised while a verb runs end in an
 * error code and do not reach the caller.
 */
#include "core/PIDLTools.h"

#include "core/DebugUtils.h"
#include "core/FileOperations.h"
#include "core/UVOErrors.h"
#include "platform/messages/Messages.h"
#include "platform/shell/Clipboard.h"

#include <QDesktopServices>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <sys/stat.h>

namespace shell = platform::shell;

namespace {

PItemIDList Own(const TItemIDList& list) { return std::make_unique<TItemIDList>(list); }

std::string UpperAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

// Takes what follows the last dot: "a.tar.gz" gives "gz", while "a" and "a." both give an empty
// text.
std::string ExtensionOf(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// An operation that did not succeed yet lists no failure counts as cancelled by the user.
int32_t ResultCode(const shell::FileOperationResult& result) {
    if (result.Succeeded())
        return 0;
    if (result.Failures.empty())
        return ShellVerbCancelled;
    return ShellVerbFailed;
}

int32_t PutOnClipboard(const std::vector<std::string>& paths, bool cut) {
    bool done = false;
    // The flag is captured by reference and read right after the call, so this relies on
    // RunOnMainThread returning only once the lambda has run. The other clipboard calls here rely
    // on the same.
    platform::messages::RunOnMainThread([&] { done = shell::SetClipboardFiles(paths, cut); });
    return done ? 0 : ShellVerbFailed;
}

// Copies or moves the clipboard's files into an existing folder. It catches nothing itself, so
// both callers wrap it in a try block.
int32_t PasteInto(const std::string& folder) {
    shell::ClipboardFiles files;
    platform::messages::RunOnMainThread([&] { files = shell::ReadClipboardFiles(); });
    // Refused entries are only reported; the paste goes on with the paths that were taken.
    for (const std::string& refused : files.Refused)
        WriteReport("PIDLTools.PasteIntoFolder: clipboard entry not taken: " + shell::DisplayText(refused));
    if (files.Paths.empty())
        return 1;
    shell::FileOperation op;
    op.Kind = files.Cut ? shell::FileOperationKind::Move : shell::FileOperationKind::Copy;
    op.Sources = files.Paths;
    op.TargetFolder = folder;
    op.Conflicts = shell::ConflictPolicy::Ask;
    const shell::FileOperationResult result = RunFileOperation(op);
    // A cut is used up only by a complete move. After a cancelled or partly failed one the
    // clipboard keeps its files. The paths are passed along so that the clearing is tied to the
    // files just moved.
    if (files.Cut && result.Succeeded())
        platform::messages::RunOnMainThread([&] { shell::ClearClipboardIfFiles(files.Paths); });
    return ResultCode(result);
}

int32_t MoveToTrash(const std::vector<std::string>& paths) {
    shell::FileOperation op;
    op.Kind = shell::FileOperationKind::Trash;
    op.Sources = paths;
    op.Confirm = true;
    return ResultCode(RunFileOperation(op));
}

// Every path is tried, and a single failure makes the whole verb fail.
int32_t OpenItems(const std::vector<std::string>& paths) {
    bool all = true;
    platform::messages::RunOnMainThread([&] {
        for (const std::string& path : paths)
            all = QDesktopServices::openUrl(QUrl::fromEncoded(QByteArray::fromStdString(shell::FileUri(path)))) && all;
    });
    return all ? 0 : ShellVerbFailed;
}

}  // namespace

// --- Item lists ------------------------------------------------------------------

uint32_t GetPIDLItemCount(const TItemIDList* pidl) { return pidl ? static_cast<uint32_t>(pidl->Count()) : 0; }

uint32_t GetPIDLSize(const TItemIDList* pidl) { return pidl ? shell::ItemListSize(*pidl) : 0; }

PItemIDList CopyPIDL(const TItemIDList* pidl) { return pidl ? Own(*pidl) : nullptr; }

// The result is a new list in each case, also when only one side is given, so the caller owns it
// independently of both inputs.
PItemIDList ConcatPIDLs(const TItemIDList* first, const TItemIDList* second) {
    if (!first && !second)
        return nullptr;
    if (!first)
        return Own(*second);
    if (!second)
        return Own(*first);
    return Own(shell::ConcatItems(*first, *second));
}

bool SamePIDL(const TItemIDList* a, const TItemIDList* b) { return a && b && shell::SameItem(*a, *b); }

void FreePIDL(PItemIDList& pidl) { pidl.reset(); }

void FreePIDLs(std::vector<PItemIDList>& pidls) { pidls.clear(); }

// The result has meaning only below the parent folder: for "/a/b.jpg" it holds just "b.jpg".
PItemIDList CopyLastPIDLItem(const TItemIDList* pidl) {
    if (!pidl || pidl->Empty())
        return nullptr;
    return Own(TItemIDList{{pidl->Items.back()}});
}

// --- Folders and paths ---------------------------------------------------------------

PShellFolder GetDesktopFolder() {
    PShellFolder root = shell::Folder::Bind({});
    if (!root)
        throw EUVOException(1, "PIDLTools.GetDesktopFolder", "the root folder cannot be read");
    return root;
}

// Checks the path rebuilt from the list, not the text passed in, so the entry tested is the one
// the result names.
PItemIDList PathToPIDL(const std::string& path) {
    TItemIDList list;
    if (!shell::PathToItems(path, list))
        return nullptr;
    struct stat st {};
    // lstat does not follow links, so a symbolic link with a missing target still counts as an
    // existing item.
    if (::lstat(shell::ItemsToPath(list).c_str(), &st) != 0)
        return nullptr;
    return Own(list);
}

std::string PIDLToPath(const TItemIDList* pidl) { return pidl ? shell::ItemsToPath(*pidl) : std::string(); }

PShellFolder GetShellFolderOfPath(const std::string& path) { return shell::Folder::BindPath(path); }

PShellFolder GetShellFolderOfPIDL(const TItemIDList* pidl) { return pidl ? shell::Folder::Bind(*pidl) : nullptr; }

// Drops the last name and binds what is left, so path itself need not exist. The root's empty list
// has nothing to drop and binds to the root again.
PShellFolder GetParentShellFolder(const std::string& path) {
    TItemIDList list;
    if (!shell::PathToItems(path, list))
        return nullptr;
    if (!list.Empty())
        list.Items.pop_back();
    return shell::Folder::Bind(list);
}

// On failure items keeps its earlier content; on success it is replaced, not added to.
bool EnumPIDLFolder(const TItemIDList* pidl, std::vector<TItemIDList>& items, uint32_t flags) {
    const PShellFolder folder = GetShellFolderOfPIDL(pidl);
    if (!folder)
        return false;
    auto listed = folder->Enumerate(flags);
    if (!listed)
        return false;
    items = std::move(*listed);
    return true;
}

bool EnumShellFolder(const std::string& path, std::vector<TItemIDList>& items, uint32_t flags) {
    const PItemIDList pidl = PathToPIDL(path);
    return pidl && EnumPIDLFolder(pidl.get(), items, flags);
}

void ListShellFolderFiles(const TItemIDList* folderPidl, std::vector<std::string>& list,
                          const std::vector<std::string>& extensions, bool fullNames) {
    const PShellFolder folder = GetShellFolderOfPIDL(folderPidl);
    if (!folder)
        return;
    const auto items = folder->Enumerate(SHCONTF_NONFOLDERS);
    if (!items)
        return;
    // "*.*" counts only as the first entry. With an empty extensions list nothing is taken.
    const bool all = !extensions.empty() && extensions.front() == "*.*";
    const uint32_t nameFlags = fullNames ? SHGDN_FORPARSING : SHGDN_INFOLDER | SHGDN_FORPARSING;
    for (const TItemIDList& item : *items) {
        const std::string name = folder->DisplayName(item, nameFlags);
        if (!all) {
            // The extension comes from the stored name, not from the display name, so nameFlags
            // has no influence on the filter. A file without a dot matches only an empty entry.
            const std::string ext = UpperAscii(ExtensionOf(item.Items.back()));
            if (std::find(extensions.begin(), extensions.end(), ext) == extensions.end())
                continue;
        }
        list.push_back(name);
    }
}

PItemIDList ParseChildName(const TItemIDList* folderPidl, const std::string& name) {
    const PShellFolder folder = GetShellFolderOfPIDL(folderPidl);
    if (!folder)
        return nullptr;
    auto child = folder->ParseName(name);
    return child ? Own(*child) : nullptr;
}

// A refused rename is reported with the folder's error text; a missing folder or child returns
// nullptr without a report.
PItemIDList RenameShellItem(const TItemIDList* folderPidl, const TItemIDList* child, const std::string& newName) {
    const PShellFolder folder = GetShellFolderOfPIDL(folderPidl);
    if (!folder || !child)
        return nullptr;
    std::string error;
    auto renamed = folder->Rename(*child, newName, &error);
    if (!renamed) {
        WriteReport("PIDLTools.RenameShellItem: " + shell::DisplayText(error));
        return nullptr;
    }
    return Own(*renamed);
}

std::string GetShellDisplayName(const PShellFolder& folder, const TItemIDList* child, uint32_t flags) {
    return folder && child ? folder->DisplayName(*child, flags) : std::string();
}

std::string GetShellDisplayNameOfChild(const PShellFolder& folder, const std::string& name, uint32_t flags) {
    if (!folder)
        return {};
    auto child = folder->ParseName(name);
    return child ? folder->DisplayName(*child, flags) : std::string();
}

// --- Verbs ---------------------------------------------------------------------------

IContextMenu::IContextMenu(PShellFolder folder, std::vector<TItemIDList> children)
    : folder_(std::move(folder)), children_(std::move(children)) {}

// Uses folder_ unchecked, so with children present the folder must not be null; InvokeCommand
// tests that before it calls this.
std::vector<std::string> IContextMenu::Paths() const {
    std::vector<std::string> paths;
    for (const TItemIDList& child : children_)
        paths.push_back(folder_->ChildPath(child));
    return paths;
}

// The verb must match exactly, in lower case. An unknown one falls through to ShellVerbFailed at
// the end, as does a verb that raised an exception.
int32_t IContextMenu::InvokeCommand(const std::string& verb) {
    if (!folder_ || children_.empty())
        return 1;
    try {
        const std::vector<std::string> paths = Paths();
        if (verb == "copy" || verb == "cut")
            return PutOnClipboard(paths, verb == "cut");
        if (verb == "delete")
            return MoveToTrash(paths);
        if (verb == "paste") {
            struct stat st {};
            // stat follows links, unlike the lstat used for existence, so a link to a folder can
            // take a paste.
            if (paths.size() != 1 || ::stat(paths[0].c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                return 1;
            return PasteInto(paths[0]);
        }
        if (verb == "open")
            return OpenItems(paths);
    } catch (...) {
        TUVOError error;
        CurrentExceptionToError("PIDLTools.InvokeShellVerb", error);
    }
    return ShellVerbFailed;
}

// All or nothing: one null, empty or missing child refuses the whole set, so a verb does not start
// on part of a selection whose rest was already gone.
PContextMenu GetChildrenContextMenu(const std::vector<const TItemIDList*>& children, const PShellFolder& folder) {
    if (!folder || children.empty())
        return nullptr;
    std::vector<TItemIDList> items;
    for (const TItemIDList* child : children) {
        struct stat st {};
        if (!child || child->Empty() || ::lstat(folder->ChildPath(*child).c_str(), &st) != 0)
            return nullptr;
        // Copied because the menu may outlive the caller's lists.
        items.push_back(*child);
    }
    return std::make_shared<IContextMenu>(folder, std::move(items));
}

PContextMenu GetItemsContextMenu(const std::vector<const TItemIDList*>& children, const TItemIDList* folderPidl) {
    return GetChildrenContextMenu(children, GetShellFolderOfPIDL(folderPidl));
}

int32_t InvokeShellVerb(const PShellFolder& folder, const std::vector<const TItemIDList*>& children,
                        const std::string& verb) {
    const PContextMenu menu = GetChildrenContextMenu(children, folder);
    return menu ? menu->InvokeCommand(verb) : 1;
}

int32_t InvokeShellVerbOnFiles(const std::string& folderPath, const std::vector<std::string>& fileNames,
                               const std::string& verb) {
    const PShellFolder folder = GetShellFolderOfPath(folderPath);
    if (!folder)
        return 1;
    std::vector<TItemIDList> parsed;
    for (const std::string& name : fileNames)
        if (auto child = folder->ParseName(name))
            parsed.push_back(std::move(*child));
    // Pointers are taken in a second loop, once parsed has stopped growing; an earlier push_back
    // could move the elements and leave them dangling. If no name was parsed, children is empty
    // and the call below returns 1.
    std::vector<const TItemIDList*> children;
    for (const TItemIDList& child : parsed)
        children.push_back(&child);
    return InvokeShellVerb(folder, children, verb);
}

// Runs "paste" on the folder as a child of its parent: for "/a/b" the parent is "/a" and the item
// "b".
int32_t PasteIntoFolder(const std::string& folderPath) {
    const PShellFolder parent = GetParentShellFolder(folderPath);
    const PItemIDList folder = PathToPIDL(folderPath);
    if (!parent || !folder)
        return 1;
    // The root holds itself: its verbs run on the root as one item.
    if (folder->Empty()) {
        struct stat st {};
        if (::stat("/", &st) != 0)
            return 1;
        // This branch bypasses InvokeCommand and so needs its own handler to keep exceptions from
        // the caller.
        try {
            return PasteInto("/");
        } catch (...) {
            TUVOError error;
            CurrentExceptionToError("PIDLTools.PasteIntoFolder", error);
            return ShellVerbFailed;
        }
    }
    // Not null here, since the empty list was handled above. It must live through the call, which
    // receives only its raw pointer.
    const PItemIDList last = CopyLastPIDLItem(folder.get());
    return InvokeShellVerb(parent, {last.get()}, "paste");
}

bool ClipboardHoldsFiles() {
    bool holds = false;
    platform::messages::RunOnMainThread([&] { holds = shell::ClipboardHasFiles(); });
    return holds;
}
