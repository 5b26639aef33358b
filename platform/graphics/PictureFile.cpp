#include "platform/graphics/PictureFile.h"

#include "platform/graphics/BmpCodec.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/graphics/PngCodec.h"
#include "platform/graphics/TiffCodec.h"

#include <QCoreApplication>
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
constexpr std::chrono::milliseconds kDefaultWorkerWait{60'000};
std::atomic<int64_t> gWorkerWaitMs{kDefaultWorkerWait.count()};

// The shared budget: what the decodes of all threads hold. Never destroyed: first reached on a worker,
// it would go at exit before the workers that decode are stopped.
struct Budget {
    std::mutex lock;
    std::condition_variable freed;
    int64_t used = 0;
    int64_t peak = 0;
    uint64_t returns = 0;  // how often a share was given back
};

Budget& TheBudget() {
    static Budget* budget = new Budget;
    return *budget;
}

// The share of the current thread's outermost scope.
thread_local int64_t tShare = 0;
thread_local int tScopes = 0;

void GiveBack(int64_t bytes) {
    if (bytes <= 0)
        return;
    Budget& budget = TheBudget();
    {
        std::lock_guard guard(budget.lock);
        budget.used -= bytes;
        ++budget.returns;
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

}  // namespace

int64_t DecodeByteCap() { return gDecodeByteCap.load(); }

void SetDecodeByteCap(int64_t bytes) { gDecodeByteCap.store(bytes > 0 ? bytes : kDefaultDecodeByteCap); }

void SetDecodeWaitLimit(std::chrono::milliseconds limit) {
    gWorkerWaitMs.store(limit.count() > 0 ? limit.count() : kDefaultWorkerWait.count());
}

bool FitsDecodeBudget(int64_t width, int64_t height, int bytesPerPixel) {
    const int64_t bytes = BytesOf(width, height, bytesPerPixel);
    return bytes >= 0 && bytes <= DecodeByteCap();
}

DecodeScope::DecodeScope() : outer_(tScopes++ == 0) {}

DecodeScope::~DecodeScope() {
    --tScopes;
    if (outer_) {
        GiveBack(tShare);
        tShare = 0;
    }
}

bool ReserveDecodeMemory(int64_t width, int64_t height, int bytesPerPixel) {
    const int64_t bytes = BytesOf(width, height, bytesPerPixel);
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
    // The main thread waits half a second at most. A worker waits while the others' decodes go on:
    // it gives up only after a minute in which no share came back (a decode that hangs), not
    // after a minute behind a queue of large pictures that a slow machine decodes in turn.
    const bool onMain = OnMainThread();
    const auto limit = onMain ? std::chrono::milliseconds(500) : std::chrono::milliseconds(gWorkerWaitMs.load());
    std::unique_lock guard(budget.lock);
    auto deadline = std::chrono::steady_clock::now() + limit;
    uint64_t seen = budget.returns;
    while (budget.used + bytes > DecodeByteCap()) {
        const bool timedOut = budget.freed.wait_until(guard, deadline) == std::cv_status::timeout;
        if (!onMain && budget.returns != seen) {
            seen = budget.returns;
            deadline = std::chrono::steady_clock::now() + limit;
        } else if (timedOut) {
            if (budget.used + bytes <= DecodeByteCap())
                break;
            return false;
        }
    }
    budget.used += bytes;
    budget.peak = std::max(budget.peak, budget.used);
    tShare = bytes;
    return true;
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

int NormalisedBitDepth(int bitsPerPixel) {
    switch (bitsPerPixel) {
    case 1: case 4: case 8: case 16: case 24: case 32:
        return bitsPerPixel;
    default:
        return 0;
    }
}

PictureFormat DetectPictureFormat(const std::string& file) {
    FILE* f = std::fopen(file.c_str(), "rb");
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
    return n > 0 ? PictureFormat::Other : PictureFormat::Unknown;
}

namespace {

bool ReadOtherHeader(const std::string& file, PictureHeader& header) {
    QImageReader reader(QString::fromStdString(file));
    const QSize size = reader.size();
    if (!reader.canRead() || size.width() <= 0 || size.height() <= 0)
        return false;
    header.Width = size.width();
    header.Height = size.height();
    header.BitDepth = 0;
    switch (reader.imageFormat()) {
    case QImage::Format_Mono: case QImage::Format_MonoLSB: header.BitDepth = 1; break;
    case QImage::Format_Indexed8: case QImage::Format_Grayscale8: header.BitDepth = 8; break;
    case QImage::Format_RGB888: header.BitDepth = 24; break;
    case QImage::Format_RGB32: case QImage::Format_ARGB32: case QImage::Format_ARGB32_Premultiplied:
        header.BitDepth = 32; break;
    default: break;
    }
    return true;
}

QImage DecodeOther(const std::string& file, PictureHeader* header) {
    PictureHeader own;
    if (!ReadOtherHeader(file, own))
        return {};
    if (header)
        *header = own;
    // The reader's own bitmap (up to 8 bytes a pixel for deep formats) and our copy.
    if (!ReserveDecodeMemory(own.Width, own.Height, 8 + 3))
        return {};
    QImageReader reader(QString::fromStdString(file));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (image.hasAlphaChannel()) {
        QImage opaque(image.size(), QImage::Format_RGB888);
        opaque.fill(Qt::white);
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
    bool ok = false;
    switch (DetectPictureFormat(file)) {
    case PictureFormat::Jpeg: ok = ReadJpegHeader(file, header); break;
    case PictureFormat::Png: ok = ReadPngHeader(file, header); break;
    case PictureFormat::Tiff: ok = ReadTiffHeader(file, header); break;
    case PictureFormat::Bmp: ok = ReadBmpHeader(file, header); break;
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
    case PictureFormat::Other: return DecodeOther(file, header);
    case PictureFormat::Unknown: break;
    }
    return {};
}

}  // namespace platform::graphics
