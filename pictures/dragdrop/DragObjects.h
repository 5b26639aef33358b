#pragma once
// The drag object of picture files: every drag of pictures between the
// program's controls (picture view, thumbnail lists, the folder tree, the
// picture areas of product and book pages) carries one. It holds the dragged
// files and chooses the drag cursor: copy or move by the Ctrl and Shift keys
// and by whether the target folder lies on the same drive as the files.
#include "pictures/dragdrop/DragManager.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One dragged file.
struct TPhotoFileData {
    std::string FileName;          // the picture file to use
    std::string SourceFileName;    // the user's picture (differs for an edited temporary copy)
    std::string UneditedFileName;  // the unedited picture of an edited copy; empty otherwise
    bool IsTemp = false;           // FileName is a temporary copy
    uint8_t Flag = 0;              // 1 from a picture area of a product page, else 0
};

// The dragged files with their extra data; owns its items.
class TPhotoFileList {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    TPhotoFileData* Items(int index) const { return items_.at(static_cast<size_t>(index)).get(); }
    void Add(std::unique_ptr<TPhotoFileData> item) { items_.push_back(std::move(item)); }
    void Delete(int index) { items_.erase(items_.begin() + index); }
    void Clear() { items_.clear(); }

private:
    std::vector<std::unique_ptr<TPhotoFileData>> items_;
};

// The shell's context menu of dragged shell items: the verbs a drop target may
// run on them (the folder tree copies dragged shell items with "copy").
class IItemsContextMenu {
public:
    virtual ~IItemsContextMenu() = default;
    // Runs a verb on the items with the folder it applies to; false when it failed.
    virtual bool InvokeVerb(const std::string& verb, const std::string& targetFolder) = 0;
};

class TPhotoFileDragObject : public TDragObject {
public:
    explicit TPhotoFileDragObject(QObject* control = nullptr);
    ~TPhotoFileDragObject() override;

    void AddFile(const std::string& fileName, const std::string& sourceFileName, uint8_t flag = 0,
                 bool isTemp = false, const std::string& uneditedFileName = "");
    // Takes a file out of both lists (a target that used it).
    void RemoveFile(int index);
    void SetShellDrag(bool value) { IsShellDrag = value; }
    void SetIsFolder(bool value) { IsFolder = value; }
    int FileCount() const { return static_cast<int>(FileNames.size()); }
    const std::string& FileNameAt(int index) const { return FileNames.at(static_cast<size_t>(index)); }

    // Not accepted: no drop (40). Ctrl: copy (41). Same drive or Shift: the
    // standard drag cursor (move). Another drive: copy.
    TCursor GetDragCursor(bool accepted, int x, int y) override;
    // Shift going down shows the move cursor at once.
    void KeyEvent(const QKeyEvent& event) override;
    // The files as "text/uri-list" (and plain paths) for other programs; null
    // without files.
    std::unique_ptr<QMimeData> ExportMimeData() const override;

    // 1 when folder lies on the drive (file system) of the first dragged file,
    // 2 when on another, 0 when either cannot be looked at.
    uint8_t DriveRelationTo(const std::string& folder) const;

    std::vector<std::string> FileNames;  // one per added file, in order
    bool IsShellDrag = false;            // shell items (the shell-mode folder thumbnail list)
    bool IsFolder = false;               // a folder (the folder tree)
    std::shared_ptr<IItemsContextMenu> ItemsContextMenu;
    uint8_t DropDriveRelation = 0;  // 0 not set, 1 the target folder is on the first file's drive, 2 another
    TPhotoFileList Files;
    bool FromPictureArea = false;  // started from a product page's picture area
};

// The drag object of files that came from another program: every local file
// of the list that exists, each its own source, flag 0. Null when none is left.
std::unique_ptr<TPhotoFileDragObject> PhotoFileDragFromMime(const QMimeData& mime);
