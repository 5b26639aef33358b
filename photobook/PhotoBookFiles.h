#pragma once
// Photo-book files ("pbf"): the book's XML (root "photobook_def") in a data-file
// container, with a picture folder "<name>-Dateien" beside it that holds copies
// of the book's pictures.
#include "core/DataFiles.h"
#include "core/SysUtils.h"
#include "photobook/ProductDef.h"

#include <cstdint>
#include <memory>
#include <string>

// Raised when a photo-book file cannot be read as a book; the page switcher
// shows its message.
class EInvalidPhotobookFormatException : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const noexcept override { return "EInvalidPhotobookFormatException"; }
};

// The resource id of the picture folder's name pattern "%s-Dateien".
constexpr int kResDocFilesFolder = 410701;

// The folder of fileName (with its delimiter) followed by the picture folder's
// name; no trailing delimiter.
std::string GetDocFilesFolder(const std::string& fileName);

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
void SavePhotoBookDef(TPhotoBookDef* book, const std::string& fileName, XMLNode node = {}, double from = -1,
                      double to = -1, bool renderPictures = false, bool encrypted = true);

// The bytes a save into folder would need: the pictures not yet there and the XML.
int64_t GetPhotoBookDefSaveSize(TPhotoBookDef& book, const std::string& folder, bool renderPictures);
