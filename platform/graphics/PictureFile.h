#pragma once
// Picture files of every supported format: the header without decoding, and a
// 24-bit decode, optionally reduced while decoding where the format allows it.
#include <QImage>

#include <chrono>
#include <cstdint>
#include <string>

namespace platform::graphics {

// Width and Height are the upright picture's sides: for a picture stored turned
// (orientation 5-8) they are the stored height and width.
struct PictureHeader {
    int Width = 0;
    int Height = 0;
    int BitDepth = 0;     // bits per pixel as stored: 1, 4, 8, 16, 24 or 32; 0 for any other layout
    int Orientation = 1;  // the EXIF orientation tag as stored (1-8), 1 when the file has none
};

// A header that declares more pixels than this is refused before anything is
// allocated for it: a few bytes of a broken or hostile file must not claim gigabytes.
constexpr int64_t kMaxPicturePixels = 250'000'000;

inline bool IsAcceptableSize(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width * height <= kMaxPicturePixels;
}

// Every decode of the process draws on one memory budget (the cap): before a
// decoder allocates, it takes its working memory (the bitmap and what the decoder
// holds beside it) from the budget, so a small file that declares a huge picture,
// or many decoding workers at once, cannot cost the machine its memory. A JPEG
// reduced in the decoder counts at its reduced size, so big photos still give
// thumbnails. A decode larger than the whole cap is refused before anything is
// allocated; one that does not fit beside the others waits until they give their
// share back and is refused when none comes back in time: a worker waits while the
// others give shares back, up to a minute after the last one came back; the main
// thread waits half a second in all.
constexpr int64_t kDefaultDecodeByteCap = int64_t(512) << 20;
int64_t DecodeByteCap();
void SetDecodeByteCap(int64_t bytes);  // 0 or less restores the default
// A worker's wait after the last share came back (a minute; 0 or less restores it).
void SetDecodeWaitLimit(std::chrono::milliseconds limit);
// Whether a decode of that size fits the whole cap at all (takes nothing).
bool FitsDecodeBudget(int64_t width, int64_t height, int bytesPerPixel);

// A decode's share of the budget, on the thread that makes it. The outermost
// scope of a thread holds the share; scopes opened inside it (a loader that
// decodes and then scales, around the decoder itself) use the outer one's, so the
// share lasts until the outermost scope ends. Decoders call ReserveDecodeMemory
// before they allocate.
class DecodeScope {
public:
    DecodeScope();
    ~DecodeScope();
    DecodeScope(const DecodeScope&) = delete;
    DecodeScope& operator=(const DecodeScope&) = delete;

private:
    bool outer_ = false;
};
// Takes width x height x bytesPerPixel for the current decode (or keeps the share
// it holds when that is as large). False when the decode must not go on: larger
// than the cap, or no room came free in time. Outside any scope it only checks the cap.
bool ReserveDecodeMemory(int64_t width, int64_t height, int bytesPerPixel);
// What the decodes hold now, and the most they held at once since the last reset.
int64_t DecodeMemoryInUse();
int64_t DecodeMemoryPeak();
void ResetDecodeMemoryPeak();

// Bits per pixel in the form callers know it; layouts outside the usual set give 0.
int NormalisedBitDepth(int bitsPerPixel);

enum class PictureFormat { Unknown, Bmp, Jpeg, Png, Tiff, Other };

// By content, not by the name: a renamed file still decodes.
PictureFormat DetectPictureFormat(const std::string& file);

// False (header zeroed) when the file is missing, unknown, broken or too large.
bool ReadPictureHeader(const std::string& file, PictureHeader& header);

// The whole picture as Format_RGB888, upright by its orientation tag. With minWidth
// and minHeight above 0 (sides of the upright picture) a JPEG is reduced in the
// decoder to the smallest size that still covers that box; other formats come at
// full size. A null image when the file cannot be decoded, its header is refused or
// the decode would pass the memory cap; header (when given) receives the file's
// own (upright) size.
QImage DecodePicture(const std::string& file, int minWidth = 0, int minHeight = 0,
                     PictureHeader* header = nullptr);

// Writes a 24-bit BMP through the atomic replacement; false on failure. A colour
// profile (ICC data) is embedded when given.
bool SaveBmp(const QImage& image, const std::string& file, const std::string& iccProfile = {});

}  // namespace platform::graphics
