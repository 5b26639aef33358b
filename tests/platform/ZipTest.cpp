/*
 * Checks building, reading and extracting zip archives, mostly on bytes in memory. Sound archives
 * come from BuildArchive and BuildEntries, while the test helper MakeZip supplies shapes such as
 * streamed archives, repeated names and huge runs of zeros. Extraction is judged by comparing the
 * target folder before and after, since a refused archive must leave no trace. The system's unzip
 * program serves as an independent judge of what the builders write.
 */
#include "platform/zip/Zip.h"
#include "platform/files/Files.h"
#include "tests/common/TestSupport.h"
#include "tests/common/ZipStreams.h"

#include <cstdlib>
#include <filesystem>
#include <map>

#include <sys/wait.h>

#include <gtest/gtest.h>

using platform::zip::Archive;
using platform::zip::BuildArchive;
using platform::zip::FormatError;

TEST(ZipArchive, BuildsAndReadsInMemory) {
    std::string big(100000, 'x');
    auto bytes = BuildArchive({{"first.xml", "<a/>"}, {"Sub\\Pic.JPG", big}, {"empty", ""}});
    EXPECT_EQ(bytes.substr(0, 4), std::string("PK\x03\x04", 4));
    auto zip = Archive::FromBytes(bytes);
    ASSERT_EQ(zip.EntryCount(), 3u);
    EXPECT_EQ(zip.EntryName(0), "first.xml");
    EXPECT_EQ(zip.Read(0), "<a/>");
    EXPECT_EQ(zip.Read(1), big);
    EXPECT_EQ(zip.Read(2), "");
    // With the flag set, the lookup ignores case, and the backslash stored by the builder matches
    // a forward slash. The next line fails on case alone.
    EXPECT_EQ(zip.Find("sub/pic.jpg", true), 1u);
    EXPECT_FALSE(zip.Find("sub/pic.jpg", false).has_value());
    EXPECT_FALSE(zip.Find("missing").has_value());
}

TEST(ZipArchive, NoZipOrDamagedZipRaisesFormatError) {
    EXPECT_THROW(Archive::FromBytes("this is no zip archive at all"), FormatError);
    EXPECT_THROW(Archive::FromBytes(""), FormatError);
    auto bytes = BuildArchive({{"a.txt", std::string(5000, 'a')}});
    // Half the bytes are gone, and with them the central directory at the end of the archive.
    // Opening therefore fails before an entry is read.
    auto cut = bytes.substr(0, bytes.size() / 2);
    EXPECT_THROW(Archive::FromBytes(cut), FormatError);
    // Damage the compressed data: the entry cannot be read back.
    auto damaged = bytes;
    // A local header takes 30 bytes plus the name, so with the five letters of "a.txt" and no
    // extra field the data starts at offset 35. The flipped bytes begin inside it.
    for (size_t i = 40; i < 60; ++i)
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
    EXPECT_THROW(Archive::FromBytes(damaged).Read(0), FormatError);
}

TEST(ZipArchive, ArchivesWrittenAsAStreamAreRead) {
    const std::string text(20000, 'q');
    // The last argument selects the streamed layout, in which an entry's sizes and checksum follow
    // its data instead of standing in the header before it.
    auto bytes = testsupport::MakeZip({{"first.xml", "<a>streamed</a>"}, {"second.txt", text}}, true);
    auto zip = Archive::FromBytes(bytes);
    ASSERT_EQ(zip.EntryCount(), 2u);
    EXPECT_EQ(zip.Read(0), "<a>streamed</a>");
    EXPECT_EQ(zip.Read(1), text);
    // The same archive damaged: its data, its descriptor's checksum.
    auto damaged = bytes;
    // The first entry's data begins after the fixed header of 30 bytes and the nine letters of its
    // name, at offset 39.
    const size_t data = 30 + std::string("first.xml").size();
    damaged[data + 2] = static_cast<char>(damaged[data + 2] ^ 0x5A);
    EXPECT_THROW(Archive::FromBytes(damaged).Read(0), FormatError);
    auto badSum = bytes;
    const size_t central = bytes.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    // The checksum stands 16 bytes into a central directory header, and the first such header
    // belongs to entry 0. The data still inflates properly, so the error has to come from
    // comparing checksums.
    badSum[central + 16] = static_cast<char>(badSum[central + 16] ^ 0x01);
    EXPECT_THROW(Archive::FromBytes(badSum).Read(0), FormatError);
}

TEST(ZipArchive, AnEntryBeyondTheCapIsRefusedBeforeItInflates) {
    // 300 MB of zeros pack into well under a megabyte.
    auto bomb = testsupport::MakeZip({{"bomb.xml", "", uint64_t(300) << 20}}, false);
    // Guards the premise of the test: the archive is under 1 MiB while its entry expands to
    // 314572800 bytes, so the packed size gives no hint of the danger.
    ASSERT_LT(bomb.size(), size_t(1) << 20);
    auto zip = Archive::FromBytes(bomb);
    EXPECT_THROW(zip.Read(0), platform::zip::TooLargeError);
    // A small cap of the caller's own; what fits in it reads.
    auto small = Archive::FromBytes(testsupport::MakeZip({{"z", "", 4096}}, false));
    // The cap is inclusive: 4096 bytes are refused under a cap of 4095 and read under one of 4096.
    EXPECT_THROW(small.Read(0, 4095), platform::zip::TooLargeError);
    EXPECT_EQ(small.Read(0, 4096), std::string(4096, '\0'));
}

namespace {

namespace fs = std::filesystem;

// The folder's files with their contents, relative paths with "/".
std::map<std::string, std::string> FilesBelow(const fs::path& folder) {
    std::map<std::string, std::string> out;
    // The iterator lists links but does not descend into them, so files outside the folder never
    // enter the map.
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        // The link test has to come first, because is_directory() follows links and a link to a
        // folder would otherwise be passed over. Folders get no entry of their own, so an empty
        // one leaves no trace in the map.
        if (it->is_symlink() || !it->is_directory())
            out[fs::relative(it->path(), folder).generic_string()] =
                it->is_symlink() ? "link" : platform::files::ReadWholeFile(it->path());
    }
    return out;
}

}  // namespace

TEST(ZipExtract, EntryNamesAreNormalisedAndNamesThatLeaveTheFolderAreRefused) {
    // Backslashes count as separators, and "." and empty parts vanish. Refused are climbs out of
    // the folder, absolute and drive names, control characters, and parts that end in a dot or
    // hide their dots behind a blank, as in ".. ".
    const struct {
        const char* name;
        const char* path;  // "" refused
    } cases[] = {
        {"a.txt", "a.txt"},         {"Sub\\Pic.JPG", "Sub/Pic.JPG"}, {"./x//y/", "x/y"},
        {"../evil", ""},            {"a/../../evil", ""},           {"a\\..\\evil", ""},
        {"/etc/passwd", ""},        {"\\evil", ""},                  {"C:\\evil", ""},
        {"c:evil", ""},             {"a/.. /b", ""},                 {"a/b.", ""},
        {"a\nb", ""},               {"", ""},                        {"...", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::zip::SafeEntryPath(c.name), c.path) << c.name;
}

TEST(ZipExtract, ExtractsIntoTheTargetFileByFileAndReplacesFiles) {
    const fs::path target = testsupport::SandboxFolder() / "target";
    fs::create_directories(target / "Sub");
    testsupport::WriteFile(target / "Sub" / "old.txt", "keep");
    testsupport::WriteFile(target / "a.txt", "old content");
    auto zip = Archive::FromBytes(BuildArchive({{"a.txt", "new content"}, {"Sub\\b.txt", "b"}, {"Deep/er/c", ""}}));
    const auto result = platform::zip::ExtractAll(zip, target);
    EXPECT_FALSE(result.Cancelled);
    // The list gives the normalised paths in archive order, and the empty file is listed like the
    // others.
    EXPECT_EQ(result.Files, (std::vector<std::string>{"a.txt", "Sub/b.txt", "Deep/er/c"}));
    // Extraction merges into the folder: "a.txt" is overwritten, a missing folder chain is
    // created, and "Sub/old.txt", which the archive does not mention, stays.
    EXPECT_EQ(FilesBelow(target), (std::map<std::string, std::string>{
                                      {"a.txt", "new content"}, {"Sub/b.txt", "b"}, {"Sub/old.txt", "keep"},
                                      {"Deep/er/c", ""}}));
    // Cancelled before anything is placed: nothing changes.
    auto other = Archive::FromBytes(BuildArchive({{"a.txt", "third"}}));
    // The callback asks for cancellation at its first call. This ends in a normal result with the
    // flag set, not in an exception.
    EXPECT_TRUE(platform::zip::ExtractAll(other, target, {}, [] { return true; }).Cancelled);
    EXPECT_EQ(testsupport::ReadFile(target / "a.txt"), "new content");
}

TEST(ZipExtract, HostileArchivesAreRefusedAndChangeNothing) {
    using platform::zip::BuildEntry;
    const fs::path base = testsupport::SandboxFolder();
    fs::create_directories(base / "outside");
    // Each archive starts with a harmless "good.txt", so extracting entry by entry until the bad
    // one would leave that file behind. The octal modes mark a symbolic link (0120777) and a
    // character device (0020644). The repeated name comes from MakeZip because BuildEntries
    // refuses it. In the limits, two files of 600 bytes each stay below 2048 but together exceed
    // 1000, and three entries exceed a count of 2.
    const struct {
        const char* what;
        std::string bytes;
        platform::zip::ExtractLimits limits;
    } cases[] = {
        {"parent name", platform::zip::BuildEntries({{"good.txt", "x"}, {"../evil", "x"}}), {}},
        {"absolute name", platform::zip::BuildEntries({{"good.txt", "x"}, {"/tmp/evil", "x"}}), {}},
        {"dots inside", platform::zip::BuildEntries({{"good.txt", "x"}, {"Sub/../../evil", "x"}}), {}},
        {"link entry", platform::zip::BuildEntries({{"good.txt", "x"}, {"link", "../outside", 0120777}}), {}},
        {"device entry", platform::zip::BuildEntries({{"good.txt", "x"}, {"dev", "", 0020644}}), {}},
        {"one file twice", testsupport::MakeZip({{"good.txt", "x"}, {"b.txt", "y"}, {"good.txt", "z"}}, false), {}},
        {"file and folder", platform::zip::BuildEntries({{"good.txt", "x"}, {"good.txt/inner", "y"}}), {}},
        {"zip bomb", testsupport::MakeZip({{"good.txt", "x"}, {"bomb.xml", "", uint64_t(300) << 20}}, false), {}},
        {"too much in all",
         platform::zip::BuildEntries({{"good.txt", std::string(600, 'a')}, {"b.txt", std::string(600, 'b')}}),
         {2048, 1000, 100}},
        {"too many entries", platform::zip::BuildEntries({{"good.txt", "x"}, {"b", "y"}, {"c", "z"}}), {2048, 4096, 2}},
    };
    for (const auto& c : cases) {
        const fs::path target = base / "target";
        // A fresh folder for each case keeps leftovers of one archive from hiding or faking the
        // result of the next.
        fs::remove_all(target);
        fs::create_directories(target);
        testsupport::WriteFile(target / "mine.txt", "mine");
        auto zip = Archive::FromBytes(c.bytes);
        EXPECT_THROW(platform::zip::ExtractAll(zip, target, c.limits), platform::zip::UnsafeEntryError) << c.what;
        EXPECT_EQ(FilesBelow(target), (std::map<std::string, std::string>{{"mine.txt", "mine"}})) << c.what;
        EXPECT_TRUE(fs::is_empty(base / "outside")) << c.what;
        // This is where "../evil" would land, one level above the target.
        EXPECT_FALSE(fs::exists(base / "evil")) << c.what;
    }
    // A link that already stands in the target is never followed.
    const fs::path target = base / "target";
    // The target left by the last case is used again. Writing "Sub/evil.txt" through this link
    // would put the file into "outside".
    fs::create_directory_symlink(base / "outside", target / "Sub");
    auto zip = Archive::FromBytes(BuildArchive({{"Sub/evil.txt", "x"}}));
    EXPECT_THROW(platform::zip::ExtractAll(zip, target), platform::zip::UnsafeEntryError);
    EXPECT_TRUE(fs::is_empty(base / "outside"));
}

namespace {

// What `unzip -t` says of an archive file, and its exit code.
std::pair<int, std::string> UnzipTest(const std::filesystem::path& file) {
    const auto out = testsupport::SandboxFolder() / "unzip.txt";
    // The paths stand in single quotes, so they must not contain one themselves. The order of the
    // redirections matters: standard error joins standard output after that has been sent to the
    // file.
    const std::string command = "unzip -t '" + file.string() + "' >'" + out.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    // std::system returns a wait status and not the exit code. The result is -1 when the shell did
    // not end normally.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, testsupport::ReadFile(out)};
}

}  // namespace

TEST(ZipBuild, AnEmptyArchiveIsValidAndARepeatedNameIsRefused) {
    ASSERT_EQ(std::system("command -v unzip >/dev/null"), 0) << "unzip is needed";
    const auto empty = testsupport::SandboxFolder() / "empty.zip";
    testsupport::WriteFile(empty, BuildArchive({}));
    const auto [code, said] = UnzipTest(empty);
    // unzip warns (exit 1) that an empty archive is empty, and fails with 9 on one it cannot read.
    EXPECT_EQ(code, 1) << said;
    EXPECT_NE(said.find("zipfile is empty"), std::string::npos) << said;
    EXPECT_EQ(Archive::FromBytes(BuildArchive({})).EntryCount(), 0u);
    // Both builders must agree byte for byte on an archive without entries.
    EXPECT_EQ(platform::zip::BuildEntries({}), BuildArchive({}));

    // The two spellings name the same entry once the backslash is turned into a slash, so the
    // second counts as a repeat as well.
    for (const auto& second : {"a/pic.jpg", "a\\pic.jpg"}) {
        EXPECT_THROW(BuildArchive({{"a/pic.jpg", "one"}, {"b.txt", "b"}, {second, "two"}}), platform::Error) << second;
        EXPECT_THROW(platform::zip::BuildEntries({{"a/pic.jpg", "one", 0}, {second, "two", 0}}), platform::Error);
    }
    // Names that differ are kept side by side, each whole.
    const auto both = testsupport::SandboxFolder() / "both.zip";
    // Names that differ in case alone are no repeat, although Find can be told to ignore case.
    testsupport::WriteFile(both, BuildArchive({{"a/pic.jpg", "one"}, {"a/Pic.jpg", "two"}}));
    const auto [bothCode, bothSaid] = UnzipTest(both);
    EXPECT_EQ(bothCode, 0) << bothSaid;
    EXPECT_NE(bothSaid.find("No errors detected"), std::string::npos) << bothSaid;
    EXPECT_EQ(Archive::FromFile(both).EntryCount(), 2u);
}
