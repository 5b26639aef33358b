#pragma once
// Photo-book files ("pbf"): the book's XML (root "photobook_def") in a data-file
// container, with a picture folder "<name>-Dateien" beside it that holds copies
// of the book's pictures.
#include "core/DataFiles.h"
#include "core/SysUtils.h"
#include "core/UVOErrors.h"
#include "photobook/ProductDef.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Raised when a photo-book file cannot be read as a book; the page switcher
// shows its message.
class EInvalidPhotobookFormatException : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EInvalidPhotobookFormatException"; }
};

// Every photo of a page: its background's, each print's, and its pictures' and text
// fields' below it.
void ForEachPhoto(const TPageDef& page, const std::function<void(const TPhotoDef&)>& visit);

// The resource id of the picture folder's name pattern "%s-Dateien".
constexpr int kResDocFilesFolder = 410701;

// The folder of fileName (with its delimiter) followed by the picture folder's
// name; no trailing delimiter.
std::string GetDocFilesFolder(const std::string& fileName);

// A document's picture folder that is a link: a save refuses it. Its detail
// tells the user why.
class EDocFolderRefused : public EUVOException {
public:
    using EUVOException::EUVOException;
    const char* ClassName() const noexcept override { return "EDocFolderRefused"; }
};

// The picture folder of a document that a save is about to write: made (one
// level) when missing. A link in its place is refused (EDocFolderRefused), as is
// anything but a folder (EUVOException), both with place: the save deletes and
// marks files in it and must never do so in the link's target.
void PrepareDocFilesFolder(const std::string& folder, const char* place);

// The pictures directly in folder that the "file" elements below root name.
void CollectDocFolderFiles(const XMLNode& root, const std::string& folder, std::set<std::filesystem::path>& files);

// Removes those of files that lie directly in folder: regular files only,
// relative to the folder opened without following a link. Nothing happens when
// the folder is a link.
void RemoveDocFolderFiles(const std::string& folder, const std::set<std::filesystem::path>& files);

// The copies a save makes in a document's picture folder, and the copies the
// document it replaces names but the new one does not, noted in a hidden file
// there (through PBNoteNewFile while the journal lives): each before it is made
// or before the new document is written. A save that is killed or fails half-way
// leaves its notes; the next save of the document, once its file is written,
// removes the noted copies the document does not name (Earlier, with the stale
// copies it finds itself) and what killed copies left half-written, and then the
// notes (Finish). The notes stay only for copies a save kept although the
// document does not name them (an undo may bring them back), so that a later
// save still knows them.
class TDocCopyJournal {
public:
    explicit TDocCopyJournal(const std::string& folder);
    ~TDocCopyJournal();
    TDocCopyJournal(const TDocCopyJournal&) = delete;
    TDocCopyJournal& operator=(const TDocCopyJournal&) = delete;

    static constexpr const char* kFileName = ".albaro-copies";

    // The copies noted by saves of this folder that did not finish, or that kept them.
    const std::set<std::filesystem::path>& Earlier() const { return earlier_; }
    // The copies noted by this save.
    const std::set<std::filesystem::path>& Noted() const { return noted_; }
    void Note(const std::string& file);
    // After the document is written and its stale copies removed: the
    // temporary files of killed copies go, and the notes hold only the copies
    // in kept (none: the notes go).
    void Finish(const std::set<std::filesystem::path>& kept = {});

    // Reads the notes of folder (copies directly in it).
    static std::set<std::filesystem::path> Read(const std::string& folder);

private:
    std::string folder_;
    std::set<std::filesystem::path> earlier_;
    std::set<std::filesystem::path> noted_;
    std::function<void(const std::string&)> previousHook_;
    int fd_ = -1;
};

// The temporary files that killed saves of a document left beside it (".<name>.tmp"
// and six letters) go once a save of it is complete.
void RemoveTempFilesOfDocument(const std::string& fileName);

// Reads a book from its file, or from the "photobook_def" child of node when a
// node is given. Null when the file does not exist or is no readable book (the
// failure is recorded as the last error); a file that the data-file reader
// refuses raises with "UVOProdCls_2_0.LoadPhotoBookDef".
std::unique_ptr<TPhotoBookDef> LoadPhotoBookDef(const std::string& fileName, XMLNode node = {}, double from = -1,
                                                double to = -1);

// Writes a book with copies of its pictures into its picture folder; into a
// "photobook_def" child of node when one is given, else into fileName itself
// (atomically, encrypted unless the debug switch disables it). A later save
// deletes the copies that the previous save of this file wrote and that the book
// no longer uses. Raises with "UVOProdCls_2_0.SavePhotoBookDef".
// Files of the picture folder in keep stay although the book no longer names
// them (the editor's undo history may bring them back). A picture used several
// times is copied once. With onlyTemp the book names its pictures where they
// lie and only temporary (edited) pictures are copied: the program's own copy
// of a book, which needs no copy of an original.
void SavePhotoBookDef(TPhotoBookDef* book, const std::string& fileName, XMLNode node = {}, double from = -1,
                      double to = -1, bool renderPictures = false, bool encrypted = true,
                      const std::vector<std::string>& keep = {}, bool onlyTemp = false);

// The pictures the book names whose files are not there (its fields show them empty), each
// once, by the name the customer gave it (the original file where the book keeps a copy).
std::vector<std::string> MissingBookPictures(const TPhotoBookDef& book);

// The text that tells which pictures of the book are missing, the names escaped for the message box.
std::string MissingBookPicturesText(const std::vector<std::string>& names);

// The bytes a save into folder would need: the pictures not yet there and the XML.
int64_t GetPhotoBookDefSaveSize(TPhotoBookDef& book, const std::string& folder, bool renderPictures);
