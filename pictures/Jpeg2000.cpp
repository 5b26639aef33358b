/*
 * Finds a JPEG 2000 picture's size by walking the nested boxes of the file, and converts pictures
 * by running a separate converter program. Both conversions take the same path: a work name beside
 * the target, a pixel count estimated from the input, a run limited in time by that count, a check
 * that the work file has content, and a rename onto the target. A failed step after the start
 * removes the work file and raises, so an existing target stays as it was until the rename. The
 * folder setting is kept under a mutex, the time limits and the quit flag in atomics, because
 * conversions may run on several threads.
 */
#include "pictures/Jpeg2000.h"

#include "core/ResStrings.h"
#include "core/SysUtils.h"
#include "platform/process/Process.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::mutex gFolderLock;
fs::path gConverterFolder;

struct FileCloser {
    void operator()(FILE* f) const { if (f) std::fclose(f); }
};

// Thrown from any depth of the box walk and caught in GetJP2Info, which turns it into false.
struct FormatError {};  // a broken box structure

class BoxReader {
public:
    BoxReader(FILE* f, int64_t size) : f_(f), size_(size) {}

    // Big-endian, as the box format stores its numbers: the bytes 00 00 01 00 give 256. A file
    // that ends inside the number counts as broken.
    uint64_t ReadBig(int bytes) {
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            const int c = std::fgetc(f_);
            if (c == EOF)
                throw FormatError{};
            v = (v << 8) | static_cast<unsigned>(c);
        }
        return v;
    }
    int64_t Position() const { return static_cast<int64_t>(std::ftell(f_)); }
    void Seek(int64_t pos) {
        // A position equal to the size is allowed, since the last box of a file ends there.
        if (pos < 0 || pos > size_ || std::fseek(f_, static_cast<long>(pos), SEEK_SET) != 0)
            throw FormatError{};
    }

    // Reads the boxes from the current position up to end; true once the image header is read.
    bool ReadBoxes(int64_t end, bool& found, int& width, int& height, int& bitDepth) {
        while (Position() < end) {
            const int64_t start = Position();
            const uint64_t length = ReadBig(4);
            const uint64_t type = ReadBig(4);
            int64_t headerLength = 8;
            int64_t boxSize;
            // A length of 1 means that the real size follows in 8 more bytes, which makes the
            // header 16 bytes long instead of 8.
            if (length == 1) {
                const uint64_t ext = ReadBig(8);
                headerLength = 16;
                if (ext > static_cast<uint64_t>(INT64_MAX))
                    throw FormatError{};
                boxSize = static_cast<int64_t>(ext);
            } else if (length == 0) {
                boxSize = end - start;  // to the end of the enclosing box or file
            } else {
                boxSize = static_cast<int64_t>(length);
            }
            // A content length of zero or more means the box is at least as long as its header, so
            // each round of the loop moves forward. A stated length of 5, for example, gives -3
            // and ends the walk.
            const int64_t contentLength = boxSize - headerLength;
            if (contentLength < 0 || start + boxSize > end)
                throw FormatError{};  // "ReadLen < 0", or a box that overruns its parent
            // The content of this box is boxes again, so the same method reads them with this
            // box's end as the limit. If the header is not among them, the Seek below goes on
            // behind the box.
            if (type == 0x6A703268) {  // "jp2h": a super box
                if (ReadBoxes(start + boxSize, found, width, height, bitDepth))
                    return true;
            } else if (type == 0x69686472) {  // "ihdr"
                if (contentLength < 14)
                    throw FormatError{};
                // The height is stored before the width.
                height = static_cast<int>(ReadBig(4));
                width = static_cast<int>(ReadBig(4));
                ReadBig(2);  // number of components
                // The low seven bits hold the depth less one, so 7 means 8 bits; the top bit is
                // the sign flag and is masked off.
                bitDepth = static_cast<int>(ReadBig(1) & 0x7F) + 1;
                found = true;
                return true;
            }
            Seek(start + boxSize);
        }
        return false;
    }

private:
    FILE* f_;
    int64_t size_;
};

[[noreturn]] void RaiseNotFound() { throw Exception(ResString(311401, "JPG2000 Konvertierer nicht gefunden")); }
[[noreturn]] void RaiseFailed() { throw Exception(ResString(311402, "JPG2000 Konvertierungsfehler")); }

// The error code is tested last because file_size returns a huge value on failure, which would
// pass as content.
bool HasContent(const fs::path& file) {
    std::error_code ec;
    return fs::is_regular_file(file, ec) && fs::file_size(file, ec) > 0 && !ec;
}

// The converter writes beside the target under a name of its own; the rename
// then puts the finished file in place.
fs::path WorkNameFor(const fs::path& outFile) {
    fs::path work = outFile;
    // Process id and counter keep parallel conversions to the same target apart: "a/pic.jpg"
    // becomes "a/.pic~1234-1.jpg". Staying in the target's folder keeps the later rename within
    // one file system.
    static std::atomic<unsigned> counter{0};
    work.replace_filename("." + outFile.stem().string() + "~" + std::to_string(::getpid()) + "-" +
                          std::to_string(++counter) + outFile.extension().string());
    return work;
}

std::atomic<int64_t> gBaseLimitMs{30'000};
std::atomic<int64_t> gPerMegapixelMs{5'000};
std::atomic<bool> gQuitting{false};

// The wait ends when the program quits: a converter left running would keep a
// worker, and with it the program's end, waiting.
bool ProgramQuitting() {
    static std::once_flag watch;
    // The connection is made once, however many conversions ask; the handler only sets a flag that
    // the waiting threads poll.
    std::call_once(watch, [] {
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, [] { gQuitting.store(true); });
    });
    return gQuitting.load() || QCoreApplication::closingDown();
}

std::chrono::milliseconds TimeLimitFor(int64_t pixels) {
    // With the default limits 24,000,000 pixels get 30,000 + 5,000 * 24 = 150,000 ms. Multiplying
    // before dividing keeps fractions of a megapixel in the result.
    return std::chrono::milliseconds(gBaseLimitMs.load() + gPerMegapixelMs.load() * std::max<int64_t>(1, pixels) / 1'000'000);
}

// Runs the converter and waits for it within the limit for a picture of that
// many pixels. False when it could not be started; a converter stopped at the
// limit (or at the program's end) has its output removed by the caller.
enum class TRunResult { NotStarted, Finished, Stopped };
TRunResult RunConverter(const std::vector<std::string>& args, int64_t pixels) {
    int pid;
    try {
        pid = platform::process::StartProgram(JP2ConverterFile(), args);
    } catch (const std::exception&) {
        return TRunResult::NotStarted;
    }
    // The converter's exit code is not looked at here; the callers judge a finished run by the
    // file it left.
    return platform::process::WaitForProgramUntil(pid, TimeLimitFor(pixels), ProgramQuitting) ? TRunResult::Finished
                                                                                             : TRunResult::Stopped;
}

// Only the time limit depends on this count, so an unreadable header is no error here. A file of
// 2,000,000 bytes is then taken as 20,000,000 pixels, which gives 130 s by default.
int64_t PixelsOfJP2(const std::string& file) {
    int w = 0, h = 0, bits = 0;
    try {
        if (GetJP2Info(file, w, h, bits))
            return int64_t(w) * h;
    } catch (const std::exception&) {
    }
    std::error_code ec;
    const auto bytes = fs::file_size(file, ec);
    return ec ? 0 : int64_t(bytes) * 10;  // a guess from a compressed size
}

// Counts three bytes for a pixel: 36,000,000 bytes give 12,000,000 pixels and so 90 s by default.
int64_t PixelsOfBMP(const std::string& file) {
    std::error_code ec;
    const auto bytes = fs::file_size(file, ec);
    return ec ? 0 : int64_t(bytes) / 3;
}

}  // namespace

void SetJP2ConverterTimeLimit(std::chrono::milliseconds base, std::chrono::milliseconds perMegapixel) {
    gBaseLimitMs.store(base.count());
    gPerMegapixelMs.store(perMegapixel.count());
}

void SetJP2ConverterFolder(const fs::path& folder) {
    std::lock_guard<std::mutex> lock(gFolderLock);
    gConverterFolder = folder;
}

// Asked anew for each conversion, so a folder set in between applies from the next one on.
fs::path JP2ConverterFile() {
    std::lock_guard<std::mutex> lock(gFolderLock);
    const fs::path folder = gConverterFolder.empty() ? platform::process::ProgramFolder() : gConverterFolder;
    return folder / "vav_iz2";
}

bool GetJP2Info(const std::string& fileName, int& width, int& height, int& bitDepth) {
    // The sides are cleared before anything can fail; bitDepth is written only on success.
    width = height = 0;
    std::unique_ptr<FILE, FileCloser> f(std::fopen(fileName.c_str(), "rb"));
    if (!f)
        throw EInOutError("cannot open " + fileName);
    try {
        if (std::fseek(f.get(), 0, SEEK_END) != 0)
            return false;
        const int64_t size = std::ftell(f.get());
        std::rewind(f.get());
        BoxReader reader(f.get(), size);
        bool found = false;
        int w = 0, h = 0, bits = 0;
        reader.ReadBoxes(size, found, w, h, bits);
        if (!found)
            return false;
        width = w;
        height = h;
        bitDepth = bits;
        return true;
    } catch (const FormatError&) {
        return false;
    }
}

void ConvertJP2ToJPEGFile(const std::string& inFile, const std::string& outFile, int quality, int reduce) {
    std::error_code ec;
    if (!fs::exists(JP2ConverterFile(), ec))
        RaiseNotFound();
    const fs::path work = WorkNameFor(outFile);
    std::vector<std::string> args = {"-i", inFile, "-o", work.string(), "-q", std::to_string(quality)};
    if (reduce > 0) {
        args.push_back("-d");
        args.push_back(std::to_string(reduce));
    }
    const TRunResult run = RunConverter(args, PixelsOfJP2(inFile));
    if (run == TRunResult::NotStarted)
        return;  // the caller finds no output
    if (run == TRunResult::Stopped || !HasContent(work)) {
        // The work file may not exist at all; the error code overload keeps that from raising in
        // place of the conversion error.
        fs::remove(work, ec);
        RaiseFailed();
    }
    fs::rename(work, outFile, ec);
    if (ec) {
        fs::remove(work, ec);
        RaiseFailed();
    }
}

void ConvertBMPToJP2File(const std::string& inFile, const std::string& outFile, int rate) {
    const fs::path work = WorkNameFor(outFile);
    const TRunResult run =
        RunConverter({"-i", inFile, "-o", work.string(), "-r", std::to_string(rate)}, PixelsOfBMP(inFile));
    // There is no check for the program beforehand in this direction: a failed start is what
    // reports it as missing.
    if (run == TRunResult::NotStarted)
        RaiseNotFound();
    std::error_code ec;
    if (run == TRunResult::Stopped || !HasContent(work)) {
        fs::remove(work, ec);
        RaiseFailed();
    }
    fs::rename(work, outFile, ec);
    if (ec) {
        fs::remove(work, ec);
        RaiseFailed();
    }
}
