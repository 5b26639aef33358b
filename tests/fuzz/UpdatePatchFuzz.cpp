// The update's binary patches (BDIFF) on arbitrary patch files, applied to a
// fixed installed file. Besides the sanitizers' findings, a run fails when the
// patch's outcome differs from the format's meaning (worked out here record by
// record), when a refused patch changed its target, when a patch that was
// taken wrote anything but its result, or when temporary files stay behind.
#include "core/SysUtils.h"
#include "ordering/update/BDiff.h"
#include "platform/crypto/Crypto.h"
#include "platform/files/Files.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace fs = std::filesystem;
using namespace fuzzsupport;

namespace {

// The fixed installed file: 3000 bytes from a generator with a constant seed, the same in each
// run, so an input that carries this file's MD5 keeps matching. Every seventh byte, from the first
// on, is a line break; the others are lower-case letters.
const std::string& Source() {
    static const std::string bytes = [] {
        std::string s;
        uint32_t x = 12345;
        for (int i = 0; i < 3000; ++i) {
            x = x * 1103515245u + 12345u;
            s += static_cast<char>(i % 7 == 0 ? '\n' : 'a' + (x >> 16) % 26);
        }
        return s;
    }();
    return bytes;
}

const std::string kOldTarget = "the target before the patch\n";

// The result the format gives for a patch, or nothing when it is refused.
std::optional<std::string> Expected(std::string_view patch) {
    size_t at = 0;
    // Cuts the request at the patch's end and moves on by what it got: with 2 bytes left, take(16)
    // returns those 2. Callers that need the full length must check the size.
    auto take = [&](size_t n) {
        const std::string_view part = patch.substr(std::min(at, patch.size()), n);
        at += part.size();
        return part;
    };
    // Big-endian: 00 00 01 02 gives 258. With fewer than four bytes left it leaves the value
    // alone, but the bytes are used up.
    auto number = [&](uint32_t& value) {
        const std::string_view b = take(4);
        if (b.size() != 4) return false;
        value = (uint32_t(uint8_t(b[0])) << 24) | (uint32_t(uint8_t(b[1])) << 16) | (uint32_t(uint8_t(b[2])) << 8) |
                uint32_t(uint8_t(b[3]));
        return true;
    };
    if (take(5) != "BDIFF" || take(1) != "a") return std::nullopt;
    // These four header bytes must be present, but their value decides nothing.
    uint32_t ignored = 0;
    if (!number(ignored)) return std::nullopt;
    const auto sourceDigest = platform::crypto::Md5(Source());
    std::string out;
    std::optional<platform::crypto::Md5Digest> resultDigest;
    // An offset at or past the source's end adds nothing, and a longer run is cut there: offset
    // 2990 with length 50 gives 10 bytes.
    auto copy = [&](uint64_t offset, uint64_t length) {
        if (offset < Source().size()) out += Source().substr(offset, length);
    };
    while (at < patch.size()) {
        const uint8_t command = uint8_t(patch[at++]);
        uint32_t offset = 0, length = 0;
        if (command == 0x00) {
            // A record cut short ends the reading without a refusal; the digest check after the
            // loop still decides on the output so far.
            if (!number(offset) || !number(length)) break;
            copy(offset, length);
        } else if (command <= 0x3F) {
            if (!number(offset)) break;
            // The short form holds the length in the command: 0x01 copies 6 bytes, 0x3F copies 68.
            copy(offset, (command & 0x3F) + 5);
        } else if (command == 0x40 || command == 0x41) {
            const std::string_view d = take(16);
            if (d.size() != 16) break;
            platform::crypto::Md5Digest digest{};
            std::memcpy(digest.data(), d.data(), 16);
            // A wrong source digest refuses at once, while the result digest is only kept until
            // the output is complete; a later one replaces an earlier one.
            if (command == 0x40 && digest != sourceDigest) return std::nullopt;
            if (command == 0x41) resultDigest = digest;
        } else if (command == 0x80) {
            if (!number(length)) break;
            // Literal bytes; a length beyond the patch's end takes what is left.
            out += take(length);
        } else if (command >= 0x81 && command <= 0xBF) {
            out += take((command & 0x3F) + 5);
        } else {
            // Commands 0x42 to 0x7F and 0xC0 to 0xFF have no meaning here.
            return std::nullopt;
        }
    }
    // The result digest is required, the source digest is not: a patch without a 0x41 record is
    // refused whatever it produced.
    if (!resultDigest || platform::crypto::Md5(out) != *resultDigest) return std::nullopt;
    return out;
}

// Gives a text instead of raising, so a file that vanished shows up as a difference in the
// comparisons.
std::string Read(const fs::path& file) {
    try {
        return platform::files::ReadWholeFile(file);
    } catch (const std::exception&) {
        return "(missing)";
    }
}

void CheckFolder(const fs::path& folder, size_t files) {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        (void)entry;
        ++count;
    }
    if (count != files) Fail("a patch left temporary files beside its target");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path folder = Scratch() / "patch";
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
    const fs::path source = folder / "albaro";
    const fs::path patch = folder / "albaro.diff";
    const fs::path target = folder / "albaro.new";
    platform::files::WriteFileAtomically(source, Source(), platform::files::Durability::ToSystem);
    platform::files::WriteFileAtomically(target, kOldTarget, platform::files::Durability::ToSystem);
    WriteBytes(patch, data, size);

    // Worked out from the input bytes alone, so it holds for both rounds. The round in place comes
    // last because a patch that is taken overwrites the source.
    const std::optional<std::string> expected =
        Expected(std::string_view(reinterpret_cast<const char*>(data), size));
    // Beside a target, and in place of the source itself.
    for (const fs::path& to : {target, source}) {
        const std::string before = Read(to);
        bool taken = true;
        try {
            ApplyBinaryPatch(source.string(), patch.string(), to.string());
        } catch (const Exception&) {
            taken = false;
        }
        if (taken != expected.has_value())
            Fail(taken ? "a patch the format refuses was taken" : "a patch the format takes was refused");
        if (taken && Read(to) != *expected) Fail("a patch gave another result than its records say");
        if (!taken && Read(to) != before) Fail("a refused patch changed its target");
        // In place the source is the target and may change.
        if (Read(source) != Source() && to != source) Fail("a patch changed its source");
        // Source, patch and target; the first round's target is still there in the second.
        CheckFolder(folder, 3);
        if (to == source) break;
    }
    return 0;
}
