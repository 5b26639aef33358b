#pragma once
// EXIF and IPTC metadata of picture files: the fields the system shows and sorts
// by, the IPTC keywords, the embedded thumbnail, and carrying metadata over to an
// edited copy. Texts are UTF-8; keywords stored in the old single-byte form are
// read as Windows-1252.
#include "platform/base/Error.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform::exif {

struct PictureMetadata {
    bool HasExif = false;
    bool HasIptc = false;
    std::string Make;
    std::string Model;
    std::optional<std::string> DateTime;          // the picture's date-time tag, as stored
    std::optional<std::string> DateTimeOriginal;  // date taken, as stored
    int Orientation = 0;                          // 0 when absent
    std::vector<std::string> Keywords;            // IPTC 2:25 in file order, empty ones left out
};

// False when the file cannot be opened, is no JPEG, PNG, TIFF or JPEG 2000 picture
// by its content, or its metadata cannot be read within a few times the file's
// size of reading.
bool ReadMetadata(const std::string& file, PictureMetadata& meta);

// IPTC's limit for one keyword (dataset 2:25), in bytes of its UTF-8 text.
inline constexpr size_t MaxKeywordBytes = 64;

// Why metadata could not be written into a picture file.
enum class MetadataFailure {
    Other,      // writing failed otherwise (a full drive, ...)
    Gone,       // the file is not there (any more)
    NoPicture,  // the file holds no picture that can be read: empty, cut short, something else
    NotTaken,   // the picture's format takes no metadata of ours (BMP, GIF)
    NoAccess,   // no right to write the file or its folder
    Changed,      // the rewritten file would not decode to the same picture: the original stays
    NotReadBack,  // what was written would not read back from the rewritten file: the original stays
};

class MetadataWriteError : public FileError {
public:
    MetadataWriteError(const std::string& message, MetadataFailure reason, FileFailure failure = FileFailure::Other)
        : FileError(message, failure), reason_(reason) {}
    MetadataFailure Reason() const noexcept { return reason_; }

private:
    MetadataFailure reason_;
};

// Replaces every IPTC keyword (an IPTC block is made when there is none) and keeps
// all other metadata. The file is rewritten through a temporary copy and a rename.
// A keyword over MaxKeywordBytes is cut at a character boundary. A keyword outside
// ASCII marks the IPTC character set as UTF-8, and the block's other texts stored
// in the single-byte form are converted with it. The same keywords go into XMP as
// its dc:subject (an XMP packet is made when there is none and keywords are
// written); the IPTC digest, which no longer matches, is removed. The rewritten
// file replaces the original only when its keywords read back and it decodes to
// the same size and pixels; otherwise the original stays as it was, byte for byte.
// Only pictures the program reads are handed to the metadata library, as the
// format their content says.
// Throws MetadataWriteError.
void WriteIptcKeywords(const std::string& file, const std::vector<std::string>& keywords);

// The embedded EXIF thumbnail as JPEG data; empty when there is none.
std::string ReadExifThumbnail(const std::string& file);

// JPEG or JPEG 2000 data with the EXIF, IPTC and XMP blocks and the ICC profile
// of sourceFile added: orientation reset to normal, the embedded thumbnail
// dropped, the pixel dimensions set to width x height (in EXIF and XMP alike). A
// JPEG 2000 file's colour box then names the profile instead of sRGB. A profile
// of other than RGB pixels (CMYK, grey) is not carried: the data is RGB.
// The data comes back unchanged when the source has no metadata or cannot be read.
std::string WithMetadataOf(const std::string& sourceFile, const std::string& jpegData, int width, int height);

// The RGB colour profile embedded in a picture file; empty when there is none.
std::string ReadIccProfile(const std::string& file);
// The colour profile embedded in a picture file, whatever pixels it describes (a
// CMYK JPEG's as well): JPEG APP2 markers, PNG iCCP, the TIFF tag, the JPEG 2000
// colour box. Empty when there is none.
std::string ReadEmbeddedProfile(const std::string& file);

// Sets EXIF fields of a JPEG in place (through a temporary copy); empty fields are
// left as they are. Used by tests and benchmarks that build camera-like files: a
// changed orientation turns the picture, so the result is not checked as keywords are.
struct ExifFields {
    std::string Make;
    std::string Model;
    std::string DateTime;
    std::string DateTimeOriginal;
    int Orientation = 0;
    std::string ThumbnailJpeg;
};
void WriteExifFields(const std::string& file, const ExifFields& fields);

}  // namespace platform::exif
