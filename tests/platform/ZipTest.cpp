#include "platform/zip/Zip.h"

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
