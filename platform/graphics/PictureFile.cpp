#include "platform/graphics/PictureFile.h"

#include "platform/graphics/BmpCodec.h"
#include "platform/graphics/GifCodec.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/graphics/PngCodec.h"
#include "platform/graphics/Resample.h"
#include "platform/graphics/RowDecode.h"
#include "platform/graphics/TiffCodec.h"

#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstring>

namespace platform::graphics {

namespace {

std::atomic<int64_t> gDecodeByteCap{kDefaultDecodeByteCap};

// The shared budget: what the decodes of all threads hold. Never destroyed: first reached on a worker,
// it would go at exit before the workers that decode are stopped.
struct Budget {
    std::mutex lock;
    std::condition_variable freed;
    int64_t used = 0;
    int64_t peak = 0;
    int waiting = 0;
};

Budget& TheBudget() {
    static Budget* budget = new Budget;
    return *budget;
}

// The share of the current thread's outermost scope.
thread_local int64_t tShare = 0;
thread_local int tScopes = 0;
thread_local bool tGaveWay = false;
thread_local const DecodeCancelScope* tCancel = nullptr;

void GiveBack(int64_t bytes) {
    if (bytes <= 0)
        return;
    Budget& budget = TheBudget();
    {
        std::lock_guard guard(budget.lock);
        budget.used -= bytes;
    }
    budget.freed.notify_all();
}

bool OnMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

int64_t BytesOf(int64_t width, int64_t height, int bytesPerPixel) {
    if (width <= 0 || height <= 0 || bytesPerPixel <= 0 || !IsAcceptableSize(width, height))
        return -1;
    return width * height * bytesPerPixel;
}

// How often a waiting decode looks at its cancel scopes without being woken.
constexpr std::chrono::milliseconds kCancelLook{100};
// The main thread's wait in all: a window must not freeze behind the workers.
constexpr std::chrono::milliseconds kMainThreadWait{500};

}  // namespace

int64_t DecodeByteCap() { return gDecodeByteCap.load(); }

void SetDecodeByteCap(int64_t bytes) {
    gDecodeByteCap.store(bytes > 0 ? bytes : kDefaultDecodeByteCap);
    // A larger cap may leave room for a decode that waits.
    TheBudget().freed.notify_all();
}

bool FitsDecodeBudget(int64_t width, int64_t height, int bytesPerPixel) {
    const int64_t bytes = BytesOf(width, height, bytesPerPixel);
    return bytes >= 0 && bytes <= DecodeByteCap();
}

DecodeScope::DecodeScope() : outer_(tScopes++ == 0) {
    if (outer_)
        tGaveWay = false;
}

DecodeScope::~DecodeScope() {
    --tScopes;
    if (outer_) {
        GiveBack(tShare);
        tShare = 0;
    }
}

DecodeCancelScope::DecodeCancelScope(std::function<bool()> cancelled)
    : cancelled_(std::move(cancelled)), outer_(tCancel) {
    tCancel = this;
}

DecodeCancelScope::~DecodeCancelScope() { tCancel = outer_; }

bool DecodeCancelScope::Cancelled() const {
    for (const DecodeCancelScope* scope = this; scope; scope = scope->outer_)
        if (scope->cancelled_ && scope->cancelled_())
            return true;
    return false;
}

void WakeDecodeWaiters() {
    Budget& budget = TheBudget();
    // Taken so that a decode between its look and its wait cannot miss the call.
    { std::lock_guard guard(budget.lock); }
    budget.freed.notify_all();
}

bool DecodeGaveWay() { return tGaveWay; }

bool ReserveDecodeBytes(int64_t bytes) {
    const int64_t cap = DecodeByteCap();
    if (bytes < 0 || bytes > cap)
        return false;
    if (tScopes == 0 || bytes <= tShare)
        return true;
    // The share held so far goes back first: a decode never waits while it holds
    // memory that another waiting decode might need.
    GiveBack(tShare);
    tShare = 0;
    Budget& budget = TheBudget();
    // A worker waits until room comes back, however long the decodes before it take on a slow
    // machine: only the end of its request (its cancel scope) ends the wait. The main thread
    // waits half a second at most.
    const bool onMain = OnMainThread();
    const auto deadline = std::chrono::steady_clock::now() + kMainThreadWait;
    std::unique_lock guard(budget.lock);
    if (budget.used + bytes > DecodeByteCap()) {
        ++budget.waiting;
        while (budget.used + bytes > DecodeByteCap()) {
            const auto now = std::chrono::steady_clock::now();
            bool giveWay = onMain && now >= deadline;
            if (!giveWay && tCancel) {
                // Asked without the lock: the scope may look at locks of its own.
                guard.unlock();
                giveWay = tCancel->Cancelled();
                guard.lock();
            }
            if (giveWay && budget.used + bytes > DecodeByteCap()) {
                --budget.waiting;
                tGaveWay = true;
                return false;
            }
            if (giveWay)
                break;
            auto look = kCancelLook;
            if (onMain)
                look = std::min(look, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                                          std::chrono::milliseconds(1));
            budget.freed.wait_for(guard, look);
        }
        --budget.waiting;
    }
    budget.used += bytes;
    budget.peak = std::max(budget.peak, budget.used);
    tShare = bytes;
    return true;
}

bool ReserveDecodeMemory(int64_t width, int64_t height, int bytesPerPixel) {
    const int64_t bytes = BytesOf(width, height, bytesPerPixel);
    return bytes >= 0 && ReserveDecodeBytes(bytes);
}

int64_t DecodeMemoryInUse() {
    Budget& budget = TheBudget();
    std::lock_guard guard(budget.lock);
    return budget.used;
}

int64_t DecodeMemoryPeak() {
    Budget& budget = TheBudget();
    std::lock_guard guard(budget.lock);
    return budget.peak;
}

void ResetDecodeMemoryPeak() {
    Budget& budget = TheBudget();
    std::lock_guard guard(budget.lock);
    budget.peak = budget.used;
}

int DecodeWaiters() {
    Budget& budget = TheBudget();
    std::lock_guard guard(budget.lock);
    return budget.waiting;
}

int NormalisedBitDepth(int bitsPerPixel) {
    switch (bitsPerPixel) {
    case 1: case 4: case 8: case 16: case 24: case 32:
        return bitsPerPixel;
    default:
        return 0;
    }
}

PictureFormat DetectPictureFormat(const std::string& file) {
    FILE* f = OpenPictureFile(file);
    if (!f)
        return PictureFormat::Unknown;
    unsigned char magic[8] = {};
    const size_t n = std::fread(magic, 1, sizeof magic, f);
    std::fclose(f);
    if (n >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF)
        return PictureFormat::Jpeg;
    if (n >= 8 && std::memcmp(magic, "\x89PNG\r\n\x1a\n", 8) == 0)
        return PictureFormat::Png;
    if (n >= 4 && (std::memcmp(magic, "II*\0", 4) == 0 || std::memcmp(magic, "MM\0*", 4) == 0))
        return PictureFormat::Tiff;
    if (n >= 2 && magic[0] == 'B' && magic[1] == 'M')
        return PictureFormat::Bmp;
    if (n >= 6 && (std::memcmp(magic, "GIF87a", 6) == 0 || std::memcmp(magic, "GIF89a", 6) == 0))
        return PictureFormat::Gif;
    return n > 0 ? PictureFormat::Other : PictureFormat::Unknown;
}

namespace {

// The formats that Qt's readers take for us (drawings, icons, the plain bitmap
// formats of Unix), each opened from the file we checked and read by its content.
class OtherReading {
public:
    explicit OtherReading(const std::string& file) : f_(OpenPictureFile(file, &bytes_)) {
        if (f_ && device_.open(f_, QIODevice::ReadOnly))
            reader_ = std::make_unique<QImageReader>(&device_);
    }
    ~OtherReading() {
        reader_.reset();
        device_.close();
        if (f_)
            std::fclose(f_);
    }
    OtherReading(const OtherReading&) = delete;
    OtherReading& operator=(const OtherReading&) = delete;
    QImageReader* Reader() const { return reader_.get(); }
    int64_t Bytes() const { return bytes_; }

private:
    int64_t bytes_ = -1;
    FILE* f_ = nullptr;
    QFile device_;
    std::unique_ptr<QImageReader> reader_;
};

// The most pixels a byte of the file can stand for in the format: the plain
// bitmap formats write every pixel (a character each at best in their text
// forms), an icon's pictures are bitmaps or PNGs; a drawing has no such bound.
double BestPixelsPerByte(const QByteArray& format, const unsigned char* magic, size_t n) {
    if (n >= 2 && magic[0] == 'P' && magic[1] >= '1' && magic[1] <= '6') {
        switch (magic[1]) {
        case '1': return 1;        // plain bitmap: a character a pixel
        case '2': return 1 / 2.0;  // plain grey: a digit and a blank a pixel
        case '3': return 1 / 6.0;  // plain colour: three of them
        case '4': return 8;        // raw bitmap: a bit a pixel
        case '5': return 1;        // raw grey: a byte a pixel
        default: return 1 / 3.0;   // raw colour: three bytes a pixel
        }
    }
    if (format == "xpm")
        return 1;  // a character a pixel at least
    if (format == "xbm")
        return 8 / 3.0;  // eight pixels in "0x0" at least
    if (format == "ico" || format == "cur")
        return 8 * 1032.0;  // a PNG inside of a bit a pixel at deflate's best
    return 0;
}

bool ReadOtherHeader(const std::string& file, PictureHeader& header) {
    OtherReading reading(file);
    QImageReader* reader = reading.Reader();
    if (!reader)
        return false;
    // Asked first: a reader that has read its size may no longer find its format at the device's position.
    if (!reader->canRead())
        return false;
    const QSize size = reader->size();
    if (size.width() <= 0 || size.height() <= 0)
        return false;
    header.Width = size.width();
    header.Height = size.height();
    header.BitDepth = 0;
    switch (reader->imageFormat()) {
    case QImage::Format_Mono: case QImage::Format_MonoLSB: header.BitDepth = 1; break;
    case QImage::Format_Indexed8: case QImage::Format_Grayscale8: header.BitDepth = 8; break;
    case QImage::Format_RGB888: header.BitDepth = 24; break;
    case QImage::Format_RGB32: case QImage::Format_ARGB32: case QImage::Format_ARGB32_Premultiplied:
        header.BitDepth = 32; break;
    default: break;
    }
    unsigned char magic[2] = {};
    if (FILE* f = OpenPictureFile(file)) {
        (void)std::fread(magic, 1, sizeof magic, f);
        std::fclose(f);
    }
    const double best = BestPixelsPerByte(reader->format(), magic, sizeof magic);
    if (best > 0 && !CanHold(file, reading.Bytes(), header.Width, header.Height,
                             double(header.Width) * header.Height, best))
        return false;
    return true;
}

// The picture at the size its header gives (or at scaledTo, for a reader that
// draws at any size), composed over white where it has alpha. Qt's bitmap (up to
// 8 bytes a pixel for deep formats) and our copy are taken from the budget first;
// a reader that makes another size than it declared gives nothing, so that the
// information, the thumbnails and the whole load see one picture.
QImage DecodeOther(const std::string& file, PictureHeader* header, int64_t extraBytes = 0,
                   QSize scaledTo = QSize()) {
    PictureHeader own;
    if (!ReadOtherHeader(file, own))
        return {};
    if (header)
        *header = own;
    OtherReading reading(file);
    QImageReader* reader = reading.Reader();
    if (!reader)
        return {};
    QSize size(own.Width, own.Height);
    if (scaledTo.isValid() && reader->supportsOption(QImageIOHandler::ScaledSize)) {
        reader->setScaledSize(scaledTo);
        size = scaledTo;
    }
    if (!IsAcceptableSize(size.width(), size.height()) ||
        !ReserveDecodeBytes(int64_t(size.width()) * size.height() * (8 + 3) + extraBytes))
        return {};
    RunDecodeHook(file);
    QImage image = reader->read();
    if (image.isNull())
        return {};
    if (image.size() != size) {
        RecordRefusal(file + " reads as " + std::to_string(image.width()) + " x " + std::to_string(image.height()) +
                      " pixels, its header says " + std::to_string(size.width()) + " x " +
                      std::to_string(size.height()));
        return {};
    }
    CountDecodedRows(image.height());
    if (image.hasAlphaChannel()) {
        QImage opaque(image.size(), QImage::Format_RGB888);
        QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < argb.height(); ++y) {
            const QRgb* src = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
            uchar* dst = opaque.scanLine(y);
            for (int x = 0; x < argb.width(); ++x) {
                const int a = qAlpha(src[x]);
                dst[3 * x] = static_cast<uchar>((qRed(src[x]) * a + 255 * (255 - a)) / 255);
                dst[3 * x + 1] = static_cast<uchar>((qGreen(src[x]) * a + 255 * (255 - a)) / 255);
                dst[3 * x + 2] = static_cast<uchar>((qBlue(src[x]) * a + 255 * (255 - a)) / 255);
            }
        }
        return opaque;
    }
    return image.convertToFormat(QImage::Format_RGB888);
}

}  // namespace

bool ReadPictureHeader(const std::string& file, PictureHeader& header) {
    header = {};
    RecordRefusal({});
    bool ok = false;
    switch (DetectPictureFormat(file)) {
    case PictureFormat::Jpeg: ok = ReadJpegHeader(file, header); break;
    case PictureFormat::Png: ok = ReadPngHeader(file, header); break;
    case PictureFormat::Tiff: ok = ReadTiffHeader(file, header); break;
    case PictureFormat::Bmp: ok = ReadBmpHeader(file, header); break;
    case PictureFormat::Gif: ok = ReadGifHeader(file, header); break;
    case PictureFormat::Other: ok = ReadOtherHeader(file, header); break;
    case PictureFormat::Unknown: break;
    }
    if (!ok || !IsAcceptableSize(header.Width, header.Height)) {
        header = {};
        return false;
    }
    return true;
}

QImage DecodePicture(const std::string& file, int minWidth, int minHeight, PictureHeader* header) {
    DecodeScope scope;
    if (header)
        *header = {};
    switch (DetectPictureFormat(file)) {
    case PictureFormat::Jpeg: return DecodeJpeg(file, minWidth, minHeight, header);
    case PictureFormat::Png: return DecodePng(file, header);
    case PictureFormat::Tiff: return DecodeTiff(file, header);
    case PictureFormat::Bmp: return DecodeBmp(file, header);
    case PictureFormat::Gif: return DecodeGif(file, header);
    case PictureFormat::Other: return DecodeOther(file, header);
    case PictureFormat::Unknown: break;
    }
    return {};
}

QImage DecodePictureFitted(const std::string& file, int width, int height, PictureHeader* header,
                           const QRect& region) {
    DecodeScope scope;
    if (header)
        *header = {};
    if (width < 1 || height < 1)
        return {};
    const QRect part = region.isNull() ? QRect(0, 0, width, height) : region.intersected(QRect(0, 0, width, height));
    if (part.isEmpty())
        return {};
    const auto fitted = [&](const QImage& picture) {
        if (picture.isNull())
            return QImage();
        if (picture.width() == width && picture.height() == height) {
            const QImage cut = part.size() == picture.size() ? picture : picture.copy(part);
            return cut.format() == QImage::Format_RGB888 ? cut : cut.convertToFormat(QImage::Format_RGB888);
        }
        return ResampleRGBRegion(picture, width, height, part);
    };
    switch (DetectPictureFormat(file)) {
    case PictureFormat::Jpeg: {
        // The reduced picture and the result beside it.
        QImage picture = DecodeJpeg(file, width, height, header, int64_t(part.width()) * part.height() * 3);
        return fitted(picture);
    }
    case PictureFormat::Png: {
        ScaleSink sink(width, height, region);
        return ReadPngRows(file, sink, header);
    }
    case PictureFormat::Tiff: {
        ScaleSink sink(width, height, region);
        return ReadTiffRows(file, sink, header);
    }
    case PictureFormat::Bmp: {
        ScaleSink sink(width, height, region);
        return ReadBmpRows(file, sink, header);
    }
    case PictureFormat::Gif: {
        ScaleSink sink(width, height, region);
        return ReadGifRows(file, sink, header);
    }
    case PictureFormat::Other:
        // A drawing is drawn at the size asked for; a bitmap is scaled from its own.
        return fitted(DecodeOther(file, header, int64_t(part.width()) * part.height() * 3, QSize(width, height)));
    case PictureFormat::Unknown: break;
    }
    return {};
}

}  // namespace platform::graphics
