/*
 * Rebuilds a target file from a source file and a patch made of copy and literal records.
 * ApplyBinaryPatch hashes the source, checks the patch's header and then runs the records in
 * order: the patch is read front to back, while copy records may jump to any position in the
 * source. Output bytes go both into a running MD5 and into an atomic target file, which is
 * committed only when that MD5 equals the digest carried in the patch. Errors leave by exception
 * before the commit.
 */
#include "ordering/update/BDiff.h"

#include "core/SysUtils.h"
#include "platform/crypto/Crypto.h"
#include "platform/files/Files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Data moves through buffers of this size, whatever the patch's header asks for.
constexpr size_t ChunkSize = 64 * 1024;

// Owns one descriptor and closes it on destruction, so copying is forbidden: two owners would
// close it twice. When the constructor throws, no destructor runs, and a failed open is never
// closed.
class InputFile {
public:
    explicit InputFile(const std::string& name) : fd_(::open(name.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd_ < 0) {
            throw EInOutError("Cannot open file \"" + name + "\". " + std::strerror(errno));
        }
    }
    ~InputFile() { ::close(fd_); }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Up to `size` bytes at `offset`; fewer only at the end of the file.
    size_t ReadAt(char* buffer, size_t size, uint64_t offset) {
        size_t done = 0;
        // pread may deliver less than was asked, so the loop goes on at offset + done. An
        // interrupted call is repeated; any other end of reading shows up as a short count.
        while (done < size) {
            const ssize_t n = ::pread(fd_, buffer + done, size - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        return done;
    }

private:
    int fd_;
};

// The patch, read front to back.
class PatchReader {
public:
    explicit PatchReader(const std::string& name) : file_(name) {}

    size_t Read(char* buffer, size_t size) {
        const size_t n = file_.ReadAt(buffer, size, position_);
        position_ += n;
        return n;
    }
    // -1 at the end.
    int Byte() {
        char c = 0;
        // The cast keeps bytes from 0x80 up positive: 0xBF comes back as 191, and 0xFF cannot be
        // taken for the -1 that marks the end.
        return Read(&c, 1) == 1 ? static_cast<unsigned char>(c) : -1;
    }
    bool Number(uint32_t& value) {
        unsigned char b[4];
        if (Read(reinterpret_cast<char*>(b), 4) != 4) return false;
        // The first byte weighs most: 00 01 00 02 gives 65538. Each byte is widened before its
        // shift, so a high first byte does not run into the sign bit of an int.
        value = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
        return true;
    }
    bool Digest(platform::crypto::Md5Digest& digest) {
        return Read(reinterpret_cast<char*>(digest.data()), digest.size()) == digest.size();
    }

private:
    InputFile file_;
    uint64_t position_ = 0;
};

// A source that cannot be read gives the digest of no bytes.
platform::crypto::Md5Digest FileDigest(const std::string& name) {
    platform::crypto::Md5Stream md5;
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        std::vector<char> buffer(ChunkSize);
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            md5.Update(buffer.data(), static_cast<size_t>(n));
        }
        ::close(fd);
    }
    return md5.Final();
}

}  // namespace

void ApplyBinaryPatch(const std::string& sourceFile, const std::string& patchFile, const std::string& targetFile) {
    const auto sourceDigest = FileDigest(sourceFile);
    InputFile source(sourceFile);
    PatchReader patch(patchFile);

    char magic[5] = {};
    if (patch.Read(magic, 5) != 5 || std::memcmp(magic, "BDIFF", 5) != 0) throw Exception("Not a bdiff file");
    const int version = patch.Byte();
    if (version != 'a') {
        const std::string shown = version < 0 ? std::string() : std::string(1, static_cast<char>(version));
        throw Exception("Diff file " + shown + " version is not supported.");
    }
    uint32_t bufferSize = 0;
    // The header names the largest record; data moves in fixed chunks whatever it says.
    if (!patch.Number(bufferSize)) throw Exception("Error in diff file");
    (void)bufferSize;

    platform::files::AtomicFile target(targetFile);
    platform::crypto::Md5Stream resultMd5;
    std::vector<char> chunk(ChunkSize);
    bool haveResultDigest = false;
    platform::crypto::Md5Digest resultDigest{};

    // File and digest get the same bytes in the same order, so the result can be judged without
    // reading the target back.
    auto emitChunk = [&](size_t n) {
        target.Write(std::string_view(chunk.data(), n));
        resultMd5.Update(chunk.data(), n);
    };
    // A record that promises more than the file holds moves what is there; the
    // result digest then tells.
    auto copy = [&](uint64_t offset, uint64_t length) {
        // Each read is capped by the buffer's size: a record of 150000 bytes moves as 65536, 65536
        // and 18928.
        while (length > 0) {
            const size_t n = source.ReadAt(chunk.data(), static_cast<size_t>(std::min<uint64_t>(length, ChunkSize)), offset);
            if (n == 0) break;
            emitChunk(n);
            offset += n;
            length -= n;
        }
    };
    auto literal = [&](uint64_t length) {
        while (length > 0) {
            const size_t n = patch.Read(chunk.data(), static_cast<size_t>(std::min<uint64_t>(length, ChunkSize)));
            if (n == 0) break;
            emitChunk(n);
            length -= n;
        }
    };

    // The end of the patch and a record whose numbers are cut short both end the loop without an
    // error; the digest check after it decides.
    for (bool more = true; more;) {
        const int command = patch.Byte();
        if (command < 0) break;
        uint32_t offset = 0;
        uint32_t length = 0;
        if (command == 0x00) {
            more = patch.Number(offset) && patch.Number(length);
            if (more) copy(offset, length);
        } else if (command <= 0x3F) {
            more = patch.Number(offset);
            // The short form covers 6 bytes (command 0x01) to 68 bytes (command 0x3F).
            if (more) copy(offset, (command & 0x3F) + 5);
        } else if (command == 0x40) {
            platform::crypto::Md5Digest digest{};
            more = patch.Digest(digest);
            if (more && digest != sourceDigest) throw Exception("Wrong source file");
        } else if (command == 0x41) {
            platform::crypto::Md5Digest digest{};
            more = patch.Digest(digest);
            if (more) {
                resultDigest = digest;
                haveResultDigest = true;
            }
        } else if (command == 0x80) {
            more = patch.Number(length);
            if (more) literal(length);
        } else if (command >= 0x81 && command <= 0xBF) {
            literal((command & 0x3F) + 5);
        } else {
            throw Exception("Error in diff file");
        }
    }

    // A patch that carried no result digest is refused too, because nothing could then confirm the
    // output.
    if (!haveResultDigest || resultMd5.Final() != resultDigest) throw Exception("File corrupted!");
    target.Commit();
}
