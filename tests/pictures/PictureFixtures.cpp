/*
 * Makes picture files and raw codestreams for tests, runs outside programs and compares pixels.
 * Most writers return the path they were given, so a call can stand inside another one. Pictures
 * are compared as 8-bit RGB, and pictures that cannot be compared count as wholly different. Two
 * scoped helpers load a processor or narrow the calling thread to one, and undo this when they are
 * destroyed.
 */
#include "tests/pictures/PictureFixtures.h"

#include "platform/exif/Exif.h"
#include "platform/graphics/JpegCodec.h"

#include "tests/common/TestSupport.h"

#include <tiffio.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>

extern char** environ;

namespace gfx = platform::graphics;

namespace fixtures {

QImage Solid(int width, int height, TColor color) {
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(gfx::ToQColor(color));
    return image;
}

std::string WriteJpeg(const std::string& path, const QImage& image, int quality) {
    if (!gfx::SaveJpeg(image, path, quality))
        throw std::runtime_error("cannot write " + path);
    return path;
}

// The picture is blue and its embedded thumbnail red, so one pixel tells which of them was read;
// the two dates differ for the same use. The JPEG has to be on disk before the EXIF fields are
// written to it.
std::string WriteCameraJpeg(const std::string& path) {
    WriteJpeg(path, Solid(4000, 3000, gfx::MakeColor(0, 0, 255)), 75);
    platform::exif::ExifFields fields;
    fields.Make = "Albaro Optics";
    fields.Model = "Test Camera 1";
    fields.DateTime = "2007:08:01 10:00:00";
    fields.DateTimeOriginal = "2006:07:15 13:05:09";
    fields.ThumbnailJpeg = gfx::EncodeJpeg(Solid(160, 120, gfx::MakeColor(255, 0, 0)), 90);
    platform::exif::WriteExifFields(path, fields);
    return path;
}

// An RGB TIFF of 8 or 16 bits per sample in one colour.
std::string WriteTiff(const std::string& path, int width, int height, int bits, uint8_t r, uint8_t g, uint8_t b) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8);
    // One row serves the whole picture, as each line is the same: 10 pixels of 16 bits take 10 * 3
    // * 16 / 8 = 60 bytes.
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3 * bits / 8);
    for (int x = 0; x < width; ++x) {
        const uint8_t c[3] = {r, g, b};
        for (int k = 0; k < 3; ++k) {
            if (bits == 16) {
                // Times 257 repeats the byte in both halves, so 255 becomes 65535 and 0x12 becomes
                // 0x1212. The sample is stored in the machine's own byte order, which libtiff
                // expects.
                const uint16_t v = static_cast<uint16_t>(c[k] * 257);
                std::memcpy(&row[(x * 3 + k) * 2], &v, 2);
            } else {
                row[x * 3 + k] = c[k];
            }
        }
    }
    for (int y = 0; y < height; ++y)
        TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0);
    TIFFClose(tif);
    return path;
}

namespace {
std::string Big32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string Big16(uint16_t v) { return {char(v >> 8), char(v)}; }
}  // namespace

// Without the tile the stream stops after its main header, with no end marker. Strings holding
// zero bytes are given their length, since a plain literal would end at the first zero.
std::string Jpeg2000Codestream(uint32_t width, uint32_t height, uint32_t tile, bool withTile, uint16_t components) {
    std::string siz = Big16(0) + Big32(width) + Big32(height) + Big32(0) + Big32(0) + Big32(tile) + Big32(tile) +
                      Big32(0) + Big32(0) + Big16(components);
    for (int c = 0; c < components; ++c)
        siz += std::string("\x07\x01\x01", 3);
    // One layer, five decompositions, code-blocks of 64 x 64, the reversible transform; no quantisation.
    const std::string cod = std::string("\x00\x00", 2) + Big16(1) + std::string("\x00\x05\x04\x04\x00\x01", 6);
    // Five decompositions have 3 * 5 + 1 = 16 subbands, with one byte for each.
    const std::string qcd = std::string("\x40", 1) + std::string(16, '\x48');
    // A segment's length counts its own two bytes but not the marker: three components make siz 36
    // + 9 = 45 bytes, written as 47.
    std::string stream = "\xFF\x4F" + std::string("\xFF\x51") + Big16(uint16_t(siz.size() + 2)) + siz + "\xFF\x52" +
                         Big16(uint16_t(cod.size() + 2)) + cod + "\xFF\x5C" + Big16(uint16_t(qcd.size() + 2)) + qcd;
    // The tile-part length runs from its first marker: 12 bytes of header, 2 of the start-of-data
    // marker and 1 of data.
    if (withTile)
        stream += "\xFF\x90" + Big16(10) + Big16(0) + Big32(14 + 1) + std::string("\x00\x01", 2) + "\xFF\x93" +
                  std::string(1, '\0') + "\xFF\xD9";
    return stream;
}

TColor PixelAt(const QImage& image, int x, int y) {
    const QColor c = image.pixelColor(x, y);
    return gfx::MakeColor(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()),
                          static_cast<uint8_t>(c.blue()));
}

bool IsNear(const QImage& image, int x, int y, TColor color, int tolerance) {
    const TColor p = PixelAt(image, x, y);
    return std::abs(gfx::RedOf(p) - gfx::RedOf(color)) <= tolerance &&
           std::abs(gfx::GreenOf(p) - gfx::GreenOf(color)) <= tolerance &&
           std::abs(gfx::BlueOf(p) - gfx::BlueOf(color)) <= tolerance;
}

// Needs at least the program's name in arguments. A failing exit code does not throw, so callers
// that care must pass exitCode; only a failed start throws, and exitCode is then left as it was.
std::string RunTool(const std::vector<std::string>& arguments, int* exitCode) {
    static std::atomic<int> counter{0};
    const std::string out = (testsupport::SandboxFolder() / ("tool-" + std::to_string(++counter) + ".out")).string();
    std::vector<std::string> store = arguments;
    std::vector<char*> argv;
    for (auto& a : store)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Output goes to a numbered file, not a pipe, so a tool that writes much cannot block while
    // waitpid waits for it.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + arguments.front() + " (scripts/bootstrap installs it)");
    int status = 0;
    waitpid(pid, &status, 0);
    // A tool ended by a signal has no exit code and gives -1.
    if (exitCode)
        *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return testsupport::ReadFile(out);
}

// A size mismatch gives 255, the largest possible mean. Two 2 x 1 pictures that differ by 6 in one
// channel give 6 / (2 * 1 * 3) = 1.
double MeanChannelError(const QImage& a, const QImage& b) {
    if (a.isNull() || b.isNull() || a.size() != b.size())
        return 255;
    const QImage x = a.convertToFormat(QImage::Format_RGB888), y = b.convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar* p = x.constScanLine(row);
        const uchar* q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 3; ++i)
            sum += std::abs(int(p[i]) - int(q[i]));
    }
    return sum / (double(x.width()) * x.height() * 3);
}

void WriteNoisyPictures(const std::filesystem::path& folder, int count, int width, int height) {
    std::filesystem::create_directories(folder);
    QImage image(width, height, QImage::Format_RGB888);
    // The fixed seed gives the same pictures on each run, while the sequence runs on from one
    // picture to the next.
    std::minstd_rand noise(7);
    for (int i = 0; i < count; ++i) {
        for (int y = 0; y < height; ++y) {
            uchar* row = image.scanLine(y);
            for (int x = 0; x < width; ++x) {
                const int n = static_cast<int>(noise() % 32);
                // Sums above 255 wrap: 254 + 31 is stored as 29.
                row[3 * x] = static_cast<uchar>(x * 255 / width + n + i * 20);
                row[3 * x + 1] = static_cast<uchar>(y * 255 / height + n);
                row[3 * x + 2] = static_cast<uchar>(((x ^ y) >> 2) + n);
            }
        }
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
        WriteJpeg((folder / name).string(), image, 92);
    }
}

TBusyThread::TBusyThread()
    : thread_([this] {
          while (!stop_.load(std::memory_order_relaxed)) {
          }
      }) {}

TBusyThread::~TBusyThread() {
    // Must come before the join, which would otherwise wait forever on the spinning loop.
    stop_ = true;
    thread_.join();
}

// The mask belongs to the calling thread, so the object must be destroyed on the thread that made
// it. Threads started from it meanwhile inherit the single processor.
TOneCore::TOneCore() {
    sched_getaffinity(0, sizeof before_, &before_);
    cpu_set_t one;
    CPU_ZERO(&one);
    // Takes the first processor already allowed, as processor 0 may not be: a mask of 2 and 3
    // gives 2.
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &before_)) {
            CPU_SET(c, &one);
            break;
        }
    sched_setaffinity(0, sizeof one, &one);
}

TOneCore::~TOneCore() { sched_setaffinity(0, sizeof before_, &before_); }

}  // namespace fixtures
