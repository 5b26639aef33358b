// EXIF dates, keyword storage and the picture hint text.
#include "pictures/ImageUtils.h"
#include "pictures/ImageUtilsImpl.h"
#include "pictures/PictureDates.h"
#include "platform/exif/Exif.h"
#include "tests/common/TestSupport.h"
#include "tests/pictures/PictureFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

using Lines = std::vector<std::string>;

static TStringList ListOf(const Lines& lines) {
    TStringList list;
    for (const auto& l : lines)
        list.Add(l);
    return list;
}

namespace gfx = platform::graphics;
namespace exif = platform::exif;
namespace fs = std::filesystem;

namespace {

std::string InSandbox(const std::string& name) { return (testsupport::SandboxFolder() / name).string(); }

}  // namespace

TEST(PictureMetadata, KeywordsRoundTripWithUmlautsAndKeepTheRestOfTheFile) {
    const std::string file = fixtures::WriteCameraJpeg(InSandbox("camera.jpg"));
    const std::string thumbnailBefore = exif::ReadExifThumbnail(file);
    ASSERT_FALSE(thumbnailBefore.empty());

    TImageUtils::WriteKeywords(file, ListOf({"Urlaub", "Müller", "", "Strand"}));
    const auto keywords = TImageUtils::ReadKeywords(file);
    ASSERT_TRUE(keywords.has_value());
    EXPECT_EQ(keywords->Lines(), (Lines{"Urlaub", "Müller", "Strand"}));
    // Readers of IPTC learn that the texts are UTF-8.
    EXPECT_NE(testsupport::ReadFile(file).find("\x1b%G"), std::string::npos);

    exif::PictureMetadata meta;
    ASSERT_TRUE(exif::ReadMetadata(file, meta));
    EXPECT_EQ(meta.Make, "Albaro Optics");
    EXPECT_EQ(meta.Model, "Test Camera 1");
    EXPECT_EQ(meta.DateTimeOriginal.value_or(""), "2006:07:15 13:05:09");
    EXPECT_EQ(exif::ReadExifThumbnail(file), thumbnailBefore);
    int w = 0, h = 0;
    const QImage picture = GetImageUtils()->LoadScaledBitmap(file, 400, 400, w, h);
    ASSERT_EQ(picture.size(), QSize(400, 300));
    EXPECT_TRUE(fixtures::IsNear(picture, 200, 150, gfx::MakeColor(0, 0, 255)));

    // Replacing and then removing them all.
    TImageUtils::WriteKeywords(file, ListOf({"Berg"}));
    EXPECT_EQ(TImageUtils::ReadKeywords(file).value_or(TStringList{}).Lines(), Lines{"Berg"});
    TImageUtils::WriteKeywords(file, TStringList{});
    EXPECT_TRUE(TImageUtils::ReadKeywords(file).value_or(TStringList{}).Empty());
    ASSERT_TRUE(exif::ReadMetadata(file, meta));
    EXPECT_EQ(meta.Make, "Albaro Optics");
}

TEST(PictureMetadata, WritingKeywordsToAnUnreadableFileRaisesAndLeavesItAlone) {
    const std::string file = InSandbox("notes.jpg");
    testsupport::WriteFile(file, "plain text");
    EXPECT_THROW(TImageUtils::WriteKeywords(file, ListOf({"a"})), std::exception);
    EXPECT_EQ(testsupport::ReadFile(file), "plain text");
    EXPECT_THROW(TImageUtils::WriteKeywords(InSandbox("missing.jpg"), ListOf({"a"})), std::exception);
    EXPECT_FALSE(TImageUtils::ReadKeywords(file).has_value());
}

TEST(PictureMetadata, TheHintListsCameraDateAndWrappedKeywords) {
    const std::string file = fixtures::WriteCameraJpeg(InSandbox("camera.jpg"));
    TImageUtils::WriteKeywords(file, ListOf({"a9", "a2", "a1", "a3", "a4", "a5", "a6", "a7", "a8"}));
    const auto lines = TImageUtils::GetPictureInfoText(file);
    ASSERT_TRUE(lines.has_value());
    const Lines expected = {"Hersteller: Albaro Optics", "Kameramodell: Test Camera 1",
                                  "Aufgenommen am: 2007:08:01 10:00:00",
                                  "Stichworte: a1, a2, a3, a4, a5, a6, a7, a8, ", "   a9"};
    EXPECT_EQ(lines->Lines(), expected);
    testsupport::WriteFile(InSandbox("x.jpg"), "nothing");
    EXPECT_FALSE(TImageUtils::GetPictureInfoText(InSandbox("x.jpg")).has_value());
}

TEST(PictureMetadata, ExifDatesPreferTheDateTakenAndReportUnreadableOnesAsZero) {
    TImageUtils* utils = GetImageUtils();
    const std::string file = fixtures::WriteCameraJpeg(InSandbox("camera.jpg"));
    EXPECT_EQ(utils->GetEXIFDate(file, true), EncodeDateTimeValue(2006, 7, 15, 13, 5, 9));
    EXPECT_EQ(utils->GetEXIFDate(file, false), EncodeDateTimeValue(2007, 8, 1, 10, 0, 0));
    EXPECT_EQ(utils->GetPictureDate(file), EncodeDateTimeValue(2006, 7, 15, 13, 5, 9));

    exif::ExifFields garbled;
    garbled.DateTimeOriginal = "kaputt";
    exif::WriteExifFields(file, garbled);
    EXPECT_EQ(utils->GetEXIFDate(file, true), 0);  // the date-time tag is not tried then
    EXPECT_EQ(utils->GetPictureDate(file), FileModificationDateTime(file));

    const std::string plain = fixtures::WriteJpeg(InSandbox("plain.jpg"), fixtures::Solid(8, 8, 0));
    EXPECT_EQ(utils->GetEXIFDate(plain, true), -1);
    EXPECT_EQ(utils->GetPictureDate(plain), FileModificationDateTime(plain));
}

// An edited picture keeps its camera data; the orientation is reset (the pixels
// are already turned) and the old thumbnail, which shows the unedited picture, goes.
TEST(PictureMetadata, SavingAnEditedPictureKeepsItsMetadata) {
    const std::string source = fixtures::WriteCameraJpeg(InSandbox("camera.jpg"));
    exif::ExifFields turned;
    turned.Orientation = 6;
    exif::WriteExifFields(source, turned);
    TImageUtils::WriteKeywords(source, ListOf({"Familie"}));

    const std::string edited = InSandbox("edited.jpg");
    ASSERT_TRUE(GetImageUtilsGDIPlus()->SaveGPByExtension(fixtures::Solid(300, 400, 0), edited, source));
    exif::PictureMetadata meta;
    ASSERT_TRUE(exif::ReadMetadata(edited, meta));
    EXPECT_EQ(meta.Make, "Albaro Optics");
    EXPECT_EQ(meta.DateTimeOriginal.value_or(""), "2006:07:15 13:05:09");
    EXPECT_EQ(meta.Orientation, 1);
    EXPECT_EQ(meta.Keywords, Lines{"Familie"});
    EXPECT_TRUE(exif::ReadExifThumbnail(edited).empty());
    int w, h, bits;
    ASSERT_TRUE(GetImageUtils()->GetPictureInfo(edited, w, h, bits));
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 400);
}
