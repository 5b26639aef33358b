/*
 * Keeps dragged picture files in two parallel lists, plain names and full records, and answers for
 * them during a drag: which cursor to show and what other programs receive. Names go out as file
 * URLs plus text, and a URL list from outside comes back as a new object filled through AddFile.
 * The cursor rests on the held keys and on DropDriveRelation, which is only read here;
 * DriveRelationTo computes a value in the same 0, 1, 2 scheme.
 */
#include "pictures/dragdrop/DragObjects.h"

#include "platform/shell/Clipboard.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

TPhotoFileDragObject::TPhotoFileDragObject(QObject* control) : TDragObject(control) {}

TPhotoFileDragObject::~TPhotoFileDragObject() = default;

void TPhotoFileDragObject::AddFile(const std::string& fileName, const std::string& sourceFileName, uint8_t flag,
                                   bool isTemp, const std::string& uneditedFileName) {
    auto data = std::make_unique<TPhotoFileData>();
    data->FileName = fileName;
    data->SourceFileName = sourceFileName;
    data->UneditedFileName = uneditedFileName;
    data->IsTemp = isTemp;
    data->Flag = flag;
    Files.Add(std::move(data));
    FileNames.push_back(fileName);
}

// Both lists lose the same index so that they stay in step. Each has its own range check because
// both are public and may differ in length; an index out of range is ignored.
void TPhotoFileDragObject::RemoveFile(int index) {
    if (index < 0) return;
    if (index < Files.Count()) Files.Delete(index);
    if (index < FileCount()) FileNames.erase(FileNames.begin() + index);
}

TCursor TPhotoFileDragObject::GetDragCursor(bool accepted, int x, int y) {
    if (!accepted) return crDragNoDrop;
    // Ctrl is tested before Shift, so holding both shows copy.
    if (ShiftState() & Qt::ControlModifier) return crDragCopy;
    // Below 2 covers 0 as well: a relation nobody has set counts as the same drive and shows the
    // move cursor.
    if (DropDriveRelation < 2 || (ShiftState() & Qt::ShiftModifier)) return crDrag;
    return crDragCopy;
}

void TPhotoFileDragObject::KeyEvent(const QKeyEvent& event) {
    // Over a target that refuses the drop the no-drop cursor stays.
    if (event.type() == QEvent::KeyPress && event.key() == Qt::Key_Shift && Accepted()) ShowCursorNow(crDrag);
}

std::unique_ptr<QMimeData> TPhotoFileDragObject::ExportMimeData() const {
    if (FileNames.empty() || IsShellDrag) return nullptr;
    QList<QUrl> urls;
    QString text;
    for (const std::string& name : FileNames) {
        // Only absolute paths can become file URLs; if no name qualifies, the result is null as
        // for an empty list.
        if (name.empty() || name.front() != '/') continue;
        urls.append(QUrl(QString::fromStdString(platform::shell::FileUri(name))));
        if (!text.isEmpty()) text += '\n';
        text += QString::fromStdString(name);
    }
    if (urls.isEmpty()) return nullptr;
    auto mime = std::make_unique<QMimeData>();
    mime->setUrls(urls);
    mime->setText(text);
    return mime;
}

uint8_t TPhotoFileDragObject::DriveRelationTo(const std::string& folder) const {
    if (FileNames.empty() || folder.empty()) return 0;
    struct stat file {};
    struct stat target {};
    if (::stat(FileNames.front().c_str(), &file) != 0 || ::stat(folder.c_str(), &target) != 0) return 0;
    // Equal device numbers mean one file system, so two mounts on the same disk count as different
    // drives.
    return file.st_dev == target.st_dev ? 1 : 2;
}

std::unique_ptr<TPhotoFileDragObject> PhotoFileDragFromMime(const QMimeData& mime) {
    if (!mime.hasUrls()) return nullptr;
    auto object = std::make_unique<TPhotoFileDragObject>();
    for (const QUrl& url : mime.urls()) {
        std::string path;
        // Only local files that exist: another program's list may name anything.
        if (!platform::shell::FileUriToPath(url.toEncoded().toStdString(), path)) continue;
        // The error code overload reports a failed lookup as not existing instead of throwing.
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) continue;
        object->AddFile(path, path);
    }
    if (object->FileCount() == 0) return nullptr;
    return object;
}
