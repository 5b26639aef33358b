#include "platform/zip/Zip.h"
#include "tests/common/ZipStreams.h"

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
    EXPECT_EQ(zip.Find("sub/pic.jpg", true), 1u);
    EXPECT_FALSE(zip.Find("sub/pic.jpg", false).has_value());
    EXPECT_FALSE(zip.Find("missing").has_value());
}

TEST(ZipArchive, NoZipOrDamagedZipRaisesFormatError) {
    EXPECT_THROW(Archive::FromBytes("this is no zip archive at all"), FormatError);
    EXPECT_THROW(Archive::FromBytes(""), FormatError);
    auto bytes = BuildArchive({{"a.txt", std::string(5000, 'a')}});
    auto cut = bytes.substr(0, bytes.size() / 2);
    EXPECT_THROW(Archive::FromBytes(cut), FormatError);
    // Damage the compressed data: the entry cannot be read back.
    auto damaged = bytes;
    for (size_t i = 40; i < 60; ++i)
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
    EXPECT_THROW(Archive::FromBytes(damaged).Read(0), FormatError);
}

TEST(ZipArchive, ArchivesWrittenAsAStreamAreRead) {
    const std::string text(20000, 'q');
    auto bytes = testsupport::MakeZip({{"first.xml", "<a>streamed</a>"}, {"second.txt", text}}, true);
    auto zip = Archive::FromBytes(bytes);
    ASSERT_EQ(zip.EntryCount(), 2u);
    EXPECT_EQ(zip.Read(0), "<a>streamed</a>");
    EXPECT_EQ(zip.Read(1), text);
    // The same archive damaged: its data, its descriptor's checksum.
    auto damaged = bytes;
    const size_t data = 30 + std::string("first.xml").size();
    damaged[data + 2] = static_cast<char>(damaged[data + 2] ^ 0x5A);
    EXPECT_THROW(Archive::FromBytes(damaged).Read(0), FormatError);
    auto badSum = bytes;
    const size_t central = bytes.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    badSum[central + 16] = static_cast<char>(badSum[central + 16] ^ 0x01);
    EXPECT_THROW(Archive::FromBytes(badSum).Read(0), FormatError);
}

TEST(ZipArchive, AnEntryBeyondTheCapIsRefusedBeforeItInflates) {
    // 300 MB of zeros pack into well under a megabyte.
    auto bomb = testsupport::MakeZip({{"bomb.xml", "", uint64_t(300) << 20}}, false);
    ASSERT_LT(bomb.size(), size_t(1) << 20);
    auto zip = Archive::FromBytes(bomb);
    EXPECT_THROW(zip.Read(0), platform::zip::TooLargeError);
    // A small cap of the caller's own; what fits in it reads.
    auto small = Archive::FromBytes(testsupport::MakeZip({{"z", "", 4096}}, false));
    EXPECT_THROW(small.Read(0, 4095), platform::zip::TooLargeError);
    EXPECT_EQ(small.Read(0, 4096), std::string(4096, '\0'));
}
