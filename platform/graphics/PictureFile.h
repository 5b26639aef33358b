#pragma once
// Picture files of every supported format: the header without decoding, and a
// 24-bit decode, optionally reduced while decoding where the format allows it.
#include <QImage>

#include <cstdint>
#include <functional>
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
// reduced in the decoder counts at its reduced size, and a PNG, TIFF or BMP scaled
// while its rows arrive counts at the result and the few rows in work, so big
// pictures still give thumbnails side by side. A decode larger than the whole cap
// is refused before anything is allocated. One that does not fit beside the others
// waits until they give their share back: a worker for as long as it takes, until
// its request is cancelled (DecodeCancelScope); the main thread half a second at
// most. A decode that gave way so is not a broken picture (DecodeGaveWay).
constexpr int64_t kDefaultDecodeByteCap = int64_t(512) << 20;
int64_t DecodeByteCap();
void SetDecodeByteCap(int64_t bytes);  // 0 or less restores the default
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
// than the cap, or it gave way while waiting for room. Outside any scope it only checks the cap.
bool ReserveDecodeMemory(int64_t width, int64_t height, int bytesPerPixel);
bool ReserveDecodeBytes(int64_t bytes);
// What the decodes hold now, and the most they held at once since the last reset.
int64_t DecodeMemoryInUse();
int64_t DecodeMemoryPeak();
void ResetDecodeMemoryPeak();
// Decodes waiting for room now.
int DecodeWaiters();

// While it lives, a decode of this thread that waits for room asks cancelled()
// now and then (and whenever WakeDecodeWaiters is called) and gives way once it
// answers true: the request it decodes for is gone. Scopes nest; any of them cancels.
class DecodeCancelScope {
public:
    explicit DecodeCancelScope(std::function<bool()> cancelled);
    ~DecodeCancelScope();
    DecodeCancelScope(const DecodeCancelScope&) = delete;
    DecodeCancelScope& operator=(const DecodeCancelScope&) = delete;
    bool Cancelled() const;

private:
    std::function<bool()> cancelled_;
    const DecodeCancelScope* outer_;
};
// The waiting decodes ask their cancel scopes again at once.
void WakeDecodeWaiters();
// The last decode of this thread gave way (cancelled, or the main thread's wait
// ran out) rather than failing for the file: asking again later may well succeed.
// Cleared when the thread's next outermost DecodeScope begins.
bool DecodeGaveWay();

// Rows read by all decoders since the program started (for tests and measurements).
int64_t DecodedRows();
// Why the last header of this thread was refused for its size ("" when none was).
std::string LastDecodeRefusal();

// For tests: called with the file's name by every decode once it holds its share
// of the budget, before its first row (a slow or hanging decode). Empty: none.
void SetDecodeHookForTests(std::function<void(const std::string& file)> hook);

// Bits per pixel in the form callers know it; layouts outside the usual set give 0.
int NormalisedBitDepth(int bitsPerPixel);

enum class PictureFormat { Unknown, Bmp, Jpeg, Png, Tiff, Gif, Other };

// By content, not by the name: a renamed file still decodes.
PictureFormat DetectPictureFormat(const std::string& file);

// False (header zeroed) when the file is missing, unknown, broken or too large, or
// when it declares more pixels than its bytes can hold at its format's best
// compression (LastDecodeRefusal tells so).
bool ReadPictureHeader(const std::string& file, PictureHeader& header);

// The whole picture as Format_RGB888, upright by its orientation tag. With minWidth
// and minHeight above 0 (sides of the upright picture) a JPEG is reduced in the
// decoder to the smallest size that still covers that box; other formats come at
// full size. A null image when the file cannot be decoded, its header is refused or
// the decode would pass the memory cap; header (when given) receives the file's
// own (upright) size.
QImage DecodePicture(const std::string& file, int minWidth = 0, int minHeight = 0,
                     PictureHeader* header = nullptr);

// The picture scaled to exactly width x height (sides of the upright picture): the
// pixels of ResampleRGB over DecodePicture(file, width, height). A PNG, TIFF, BMP or
// GIF is scaled while its rows are read, in the memory of the result and a few rows;
// a JPEG is reduced in the decoder first; a drawing (SVG) is drawn at that size. Null as for DecodePicture. With a
// region only that part of the scaled picture is made and returned (the same
// pixels as cutting it from the whole): a picture scaled to cover a box costs the box.
QImage DecodePictureFitted(const std::string& file, int width, int height, PictureHeader* header = nullptr,
                           const QRect& region = QRect());

// Writes a 24-bit BMP through the atomic replacement; false on failure. A colour
// profile (ICC data) is embedded when given.
bool SaveBmp(const QImage& image, const std::string& file, const std::string& iccProfile = {});

}  // namespace platform::graphics
