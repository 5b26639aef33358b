#include "ordering/update/BDiff.h"

#include "core/SysUtils.h"
#include "platform/crypto/Crypto.h"
#include "tests/common/TestSupport.h"
#include "tests/ordering/BDiffEncoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>

// The largest single allocation while a patch is applied: a hostile header must
// not make the patcher ask for gigabytes.
namespace {
std::atomic<bool> trackAllocations{false};
std::atomic<size_t> largestAllocation{0};
}  // namespace

void* operator new(std::size_t size) {
    if (trackAllocations) {
        size_t seen = largestAllocation.load();
        while (size > seen && !largestAllocation.compare_exchange_weak(seen, size)) {
        }
    }
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
// The non-throwing forms too: every allocation of this program must come from
// the same heap as the deletes below, or the sanitizer's heap sees a mismatch.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return operator new(size, std::nothrow);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;

using bdifftest::Be32;
using bdifftest::Md5Bytes;
using bdifftest::Patch;

class BDiff : public ::testing::Test {
protected:
    fs::path Source = testsupport::TempFolder() / "source.bin";
    fs::path PatchFile = testsupport::TempFolder() / "target-x-y.diff";
    fs::path Target = testsupport::TempFolder() / "target.bin";

    std::string Apply(const std::string& source, const Patch& patch) {
        testsupport::WriteFile(Source, source);
        testsupport::WriteFile(PatchFile, patch.Bytes);
        ApplyBinaryPatch(Source.string(), PatchFile.string(), Target.string());
        return testsupport::ReadFile(Target);
    }
};

std::string Pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 256) % 256);
    return s;
}

TEST_F(BDiff, ALiteralPatchRebuildsTheFileFromThePatchAlone) {
    const std::string source = "old content";
    const std::string result = Pattern(200000);
    Patch patch;
    patch.SourceDigest(source).Literal(result).ResultDigest(result);
    EXPECT_EQ(patch.Bytes[10 + 17], '\x80');  // the long literal form
    EXPECT_EQ(Apply(source, patch), result);
}

TEST_F(BDiff, ShortAndLongCopiesAndLiteralsInAnyOrder) {
    const std::string source = Pattern(5000);
    // 0x05 copies 10 bytes, 0x85 takes the next 10 bytes; 1 to 5 bytes need the long forms.
    Patch patch;
    patch.SourceDigest(source)
        .Raw(std::string("\x05") + Be32(100))
        .Raw("\x85" "0123456789")
        .Copy(4000, 1000)
        .Copy(0, 3)
        .Literal("abc")
        .Copy(100, 10)
        .Copy(4990, 10);
    const std::string expected = source.substr(100, 10) + "0123456789" + source.substr(4000, 1000) +
                                 source.substr(0, 3) + "abc" + source.substr(100, 10) + source.substr(4990, 10);
    patch.ResultDigest(expected);
    EXPECT_EQ(Apply(source, patch), expected);
}

TEST_F(BDiff, TheLastResultDigestCounts) {
    Patch patch;
    patch.ResultDigest("something else").Literal("new file").ResultDigest("new file");
    EXPECT_EQ(Apply("", patch), "new file");
}

TEST_F(BDiff, ATargetMayBeItsOwnSource) {
    const std::string source = Pattern(1000);
    const std::string expected = source.substr(500) + source.substr(0, 500);
    Patch patch;
    patch.SourceDigest(source).Copy(500, 500).Copy(0, 500).ResultDigest(expected);
    testsupport::WriteFile(Source, source);
    testsupport::WriteFile(PatchFile, patch.Bytes);
    ApplyBinaryPatch(Source.string(), PatchFile.string(), Source.string());
    EXPECT_EQ(testsupport::ReadFile(Source), expected);
}

struct FailureCase {
    const char* what;
    Patch patch;
    const char* message;
};

TEST_F(BDiff, EachFaultHasItsMessageAndLeavesTheOldTargetAlone) {
    const std::string source = Pattern(300);
    const std::string result = "the new file";
    const FailureCase cases[] = {
        {"wrong magic", Patch(4096, "BDIFXa"), "Not a bdiff file"},
        {"too short for the magic", Patch(0, "BD").Raw(""), "Not a bdiff file"},
        {"another version", Patch(4096, "BDIFFb"), "Diff file b version is not supported."},
        {"command 0x42", Patch().Raw("\x42"), "Error in diff file"},
        {"command 0x7F", Patch().Raw("\x7F"), "Error in diff file"},
        {"command 0xC0", Patch().Raw("\xC0"), "Error in diff file"},
        {"command 0xFF", Patch().Raw("\xFF"), "Error in diff file"},
        {"another source", Patch().SourceDigest("not the source").Literal(result).ResultDigest(result),
         "Wrong source file"},
        {"no result digest", Patch().SourceDigest(source).Literal(result), "File corrupted!"},
        {"wrong result", Patch().Literal(result).ResultDigest("another result"), "File corrupted!"},
        {"literal longer than the patch", Patch().ResultDigest(result + "!").Raw("\x80" + Be32(1000) + result),
         "File corrupted!"},
        {"copy past the source's end", Patch().ResultDigest(source.substr(290) + "0000000000").Copy(290, 20),
         "File corrupted!"},
        {"record cut inside its offset", Patch().ResultDigest(result).Raw(std::string("\x00\x00", 2)), "File corrupted!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::WriteFile(Target, "installed file");
        try {
            Apply(source, c.patch);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(testsupport::ReadFile(Target), "installed file");
        size_t files = 0;
        for (const auto& entry : fs::directory_iterator(testsupport::TempFolder())) files += entry.is_regular_file();
        EXPECT_EQ(files, 3u) << "a temporary file was left behind";
    }
}

TEST_F(BDiff, AFourGigabyteBufferInTheHeaderIsNeverAllocated) {
    const std::string source = Pattern(3000);
    const std::string result = source.substr(1000) + Pattern(70000);
    Patch patch(0xFFFFFFFFu);
    patch.SourceDigest(source).Copy(1000, 2000).Literal(Pattern(70000)).ResultDigest(result);
    testsupport::WriteFile(Source, source);
    testsupport::WriteFile(PatchFile, patch.Bytes);

    largestAllocation = 0;
    trackAllocations = true;
    ApplyBinaryPatch(Source.string(), PatchFile.string(), Target.string());
    // A literal that promises 4 GiB but brings little moves what is there and fails on the digest.
    Patch huge(0xFFFFFFFFu);
    huge.Raw("\x80" + Be32(0xFFFFFFFFu) + "short").ResultDigest("x");
    testsupport::WriteFile(PatchFile, huge.Bytes);
    EXPECT_THROW(ApplyBinaryPatch(Source.string(), PatchFile.string(), Target.string()), Exception);
    trackAllocations = false;

    EXPECT_EQ(testsupport::ReadFile(Target), result);
    EXPECT_LT(largestAllocation.load(), 1024u * 1024u);
}

TEST_F(BDiff, AMissingFileIsAFileError) {
    testsupport::WriteFile(PatchFile, Patch().Literal("x").ResultDigest("x").Bytes);
    EXPECT_THROW(ApplyBinaryPatch((testsupport::TempFolder() / "none").string(), PatchFile.string(), Target.string()),
                 EInOutError);
    testsupport::WriteFile(Source, "s");
    EXPECT_THROW(ApplyBinaryPatch(Source.string(), (testsupport::TempFolder() / "none").string(), Target.string()),
                 EInOutError);
}

}  // namespace
