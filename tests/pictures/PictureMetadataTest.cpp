// EXIF dates, keyword storage and the picture hint text.
#include "pictures/ImageUtils.h"
#include "pictures/ImageUtilsImpl.h"
#include "pictures/Jpeg2000.h"
#include "pictures/PictureDates.h"
#include "platform/exif/Exif.h"
#include "platform/process/Process.h"
#include "tests/common/TestSupport.h"
#include "tests/pictures/PictureFixtures.h"

#include <gtest/gtest.h>

#include <QColorSpace>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>

using Lines = std::vector<std::string>;

static TStringList KeywordList(const Lines& lines) {
    TStringList list;
    for (const auto& l : lines)
        list.Add(l);
    return list;
}

namespace gfx = platform::graphics;
namespace exif = platform::exif;
namespace fs = std::filesystem;

namespace {

using testsupport::InSandbox;

// A metadata fixture copied into the sandbox.
std::string CopyOfFixture(const std::string& name) {
    const std::string file = InSandbox(name);
    fs::copy_file(testsupport::FixturesFolder() / "metadata" / name, file);
    return file;
}

// What exiftool reads from the file: the named tags, grouped as "Group:Tag".
QJsonObject ReadWithExiftool(const std::string& file, const std::vector<std::string>& tags, bool numbers = false) {
    std::vector<std::string> args = {"exiftool", "-j", "-G1", "-a", "-struct"};
    if (numbers)
        args.push_back("-n");
    for (const auto& t : tags)
        args.push_back("-" + t);
    args.push_back(file);
    int rc = -1;
    const std::string out = fixtures::RunTool(args, &rc);
    const QJsonArray all = QJsonDocument::fromJson(QByteArray::fromStdString(out)).array();
    return all.isEmpty() ? QJsonObject{} : all.first().toObject();
}

Lines TextsOf(const QJsonValue& value) {
    Lines lines;
    if (value.isArray())
        for (const auto& v : value.toArray())
            lines.push_back(v.toVariant().toString().toStdString());
    else if (!value.isUndefined())
        lines.push_back(value.toVariant().toString().toStdString());
    return lines;
}

std::string TextOf(const QJsonObject& o, const char* key) { return o.value(key).toVariant().toString().toStdString(); }

}  // namespace

TEST(PictureMetadata, KeywordsRoundTripWithUmlautsAndKeepTheRestOfTheFile) {
    const std::string file = fixtures::WriteCameraJpeg(InSandbox("camera.jpg"));
    const std::string thumbnailBefore = exif::ReadExifThumbnail(file);
    ASSERT_FALSE(thumbnailBefore.empty());

    TImageUtils::WriteKeywords(file, KeywordList({"Urlaub", "Müller", "", "Strand"}));
    const auto keywords = TImageUtils::ReadKeywords(file);
    ASSERT_TRUE(keywords.has_value());
    EXPECT_EQ(keywords->Lines(), (Lines{"Urlaub", "Müller", "Strand"}));
    // Readers of IPTC learn that the texts are UTF-8.
    EXPECT_NE(testsupport::ReadFile(file).find("\x1b%G"), std::string::npos);
    // A file that had no XMP gets the same keywords there too.
    const QJsonObject tags = ReadWithExiftool(file, {"IPTC:Keywords", "XMP-dc:Subject"});
    EXPECT_EQ(TextsOf(tags.value("IPTC:Keywords")), (Lines{"Urlaub", "Müller", "Strand"}));
    EXPECT_EQ(TextsOf(tags.value("XMP-dc:Subject")), (Lines{"Urlaub", "Müller", "Strand"}));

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
    TImageUtils::WriteKeywords(file, KeywordList({"Berg"}));
    EXPECT_EQ(TImageUtils::ReadKeywords(file).value_or(TStringList{}).Lines(), Lines{"Berg"});
    TImageUtils::WriteKeywords(file, TStringList{});
    EXPECT_TRUE(TImageUtils::ReadKeywords(file).value_or(TStringList{}).Empty());
    ASSERT_TRUE(exif::ReadMetadata(file, meta));
    EXPECT_EQ(meta.Make, "Albaro Optics");
}

TEST(PictureMetadata, WritingKeywordsToAnUnreadableFileRaisesAndLeavesItAlone) {
    const std::string file = InSandbox("notes.jpg");
    testsupport::WriteFile(file, "plain text");
    EXPECT_THROW(TImageUtils::WriteKeywords(file, KeywordList({"a"})), std::exception);
    EXPECT_EQ(testsupport::ReadFile(file), "plain text");
    EXPECT_THROW(TImageUtils::WriteKeywords(InSandbox("missing.jpg"), KeywordList({"a"})), std::exception);
    EXPECT_FALSE(TImageUtils::ReadKeywords(file).has_value());
}

TEST(PictureMetadata, TheHintListsCameraDateAndWrappedKeywords) {
    const std::string file = fixtures::WriteCameraJpeg(InSandbox("camera.jpg"));
    TImageUtils::WriteKeywords(file, KeywordList({"a9", "a2", "a1", "a3", "a4", "a5", "a6", "a7", "a8"}));
    const auto lines = TImageUtils::GetPictureInfoText(file);
    ASSERT_TRUE(lines.has_value());
    const Lines expected = {"Hersteller: Albaro Optics", "Kameramodell: Test Camera 1",
                                  "Aufgenommen am: 2007:08:01 10:00:00",
                                  "Stichworte: a1, a2, a3, a4, a5, a6, a7, a8, ", "   a9"};
    EXPECT_EQ(lines->Lines(), expected);
    testsupport::WriteFile(InSandbox("x.jpg"), "nothing");
    EXPECT_FALSE(TImageUtils::GetPictureInfoText(InSandbox("x.jpg")).has_value());
}

TEST(PictureMetadata, TheKeywordHintWrapsAtFortyCharactersNotBytes) {
    const std::string file = fixtures::WriteCameraJpeg(InSandbox("umlauts.jpg"));
    Lines keywords;
    for (int i = 1; i <= 9; ++i)
        keywords.push_back("\u00e4" + std::to_string(i));  // two characters, three bytes
    TImageUtils::WriteKeywords(file, KeywordList(keywords));
    const auto lines = TImageUtils::GetPictureInfoText(file);
    ASSERT_TRUE(lines.has_value());
    ASSERT_GE(lines->Lines().size(), 2u);
    const Lines tail(lines->Lines().end() - 2, lines->Lines().end());
    EXPECT_EQ(tail, (Lines{"Stichworte: \u00e41, \u00e42, \u00e43, \u00e44, \u00e45, \u00e46, \u00e47, \u00e48, ",
                           "   \u00e49"}));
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
    TImageUtils::WriteKeywords(source, KeywordList({"Familie"}));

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

// A file whose IPTC texts are in the old single-byte form: the keywords mark the
// block UTF-8 and its other texts move along, the XMP gets the same keywords, the
// digest that no longer matches goes, and a keyword over 64 bytes is cut whole.
TEST(PictureMetadata, KeywordsOnALatin1IptcFileReadBackRightByExiftool) {
    const std::string file = CopyOfFixture("latin1-iptc.jpg");
    std::string umlauts = "a";
    for (int i = 0; i < 40; ++i)
        umlauts += "\u00c4";  // 81 bytes; byte 64 is the first half of an umlaut
    const std::string cut = umlauts.substr(0, 63);
    TImageUtils::WriteKeywords(file, KeywordList({"K\u00e4se", "Gr\u00fcn", umlauts, "plain"}));

    const QJsonObject tags = ReadWithExiftool(
        file, {"IPTC:all", "XMP-dc:Subject", "Photoshop:IPTCDigest", "Warning"});
    EXPECT_EQ(TextOf(tags, "IPTC:City"), "M\u00fcnchen");
    EXPECT_EQ(TextOf(tags, "IPTC:Caption-Abstract"), "Stra\u00dfe am Flu\u00df");
    EXPECT_EQ(TextOf(tags, "IPTC:By-line"), "J\u00f6rg");
    const Lines expected = {"K\u00e4se", "Gr\u00fcn", cut, "plain"};
    EXPECT_EQ(TextsOf(tags.value("IPTC:Keywords")), expected);
    EXPECT_EQ(TextsOf(tags.value("XMP-dc:Subject")), expected);
    EXPECT_FALSE(tags.contains("Photoshop:IPTCDigest"));
    EXPECT_FALSE(tags.contains("ExifTool:Warning")) << TextOf(tags, "ExifTool:Warning");
    EXPECT_EQ(TImageUtils::ReadKeywords(file).value_or(TStringList{}).Lines(), expected);

    // Removing them all empties the XMP's list too.
    TImageUtils::WriteKeywords(file, TStringList{});
    const QJsonObject none = ReadWithExiftool(file, {"IPTC:all", "XMP-dc:Subject"});
    EXPECT_FALSE(none.contains("IPTC:Keywords"));
    EXPECT_FALSE(none.contains("XMP-dc:Subject"));
    EXPECT_EQ(TextOf(none, "IPTC:City"), "M\u00fcnchen");
}

// Plain keywords need no marker: the block stays in its single-byte form, readable as before.
TEST(PictureMetadata, PlainKeywordsLeaveASingleByteBlockAsItIs) {
    const std::string file = CopyOfFixture("latin1-iptc.jpg");
    TImageUtils::WriteKeywords(file, KeywordList({"Berg", "See"}));
    const QJsonObject tags = ReadWithExiftool(file, {"IPTC:all", "XMP-dc:Subject"});
    EXPECT_FALSE(tags.contains("IPTC:CodedCharacterSet"));
    EXPECT_EQ(TextOf(tags, "IPTC:City"), "M\u00fcnchen");
    EXPECT_EQ(TextsOf(tags.value("XMP-dc:Subject")), (Lines{"Berg", "See"}));
    EXPECT_EQ(TImageUtils::ReadKeywords(file).value_or(TStringList{}).Lines(), (Lines{"Berg", "See"}));
}

// An edited picture keeps its colour profile and its XMP (which, like the EXIF,
// now says upright).
TEST(PictureMetadata, SavingAnEditedPictureKeepsItsProfileAndXmp) {
    const std::string source = CopyOfFixture("profile-xmp.jpg");
    TImageUtilsGDIPlus* impl = GetImageUtilsGDIPlus();
    const std::string edited = InSandbox("edited.jpg");
    ASSERT_TRUE(impl->SaveGPByExtension(impl->LoadGPBitmap(source), edited, source));

    const std::vector<std::string> wanted = {"ICC_Profile:ProfileDescription", "XMP-dc:all", "XMP-xmp:Rating",
                                             "XMP-tiff:Orientation", "IFD0:Orientation", "IFD0:Make"};
    const QJsonObject tags = ReadWithExiftool(edited, wanted, true);
    EXPECT_EQ(TextOf(tags, "ICC_Profile:ProfileDescription"), "sRGB");
    EXPECT_EQ(TextsOf(tags.value("XMP-dc:Creator")), Lines{"J\u00f6rg Gr\u00fcn"});
    EXPECT_EQ(TextOf(tags, "XMP-dc:Title"), "Am Flu\u00df");
    EXPECT_EQ(TextOf(tags, "XMP-xmp:Rating"), "4");
    EXPECT_EQ(TextOf(tags, "XMP-tiff:Orientation"), "1");
    EXPECT_EQ(TextOf(tags, "IFD0:Orientation"), "1");
    EXPECT_EQ(TextOf(tags, "IFD0:Make"), "Albaro Optics");
    // The profile is carried byte for byte.
    EXPECT_EQ(fixtures::RunTool({"exiftool", "-b", "-ICC_Profile", edited}),
              fixtures::RunTool({"exiftool", "-b", "-ICC_Profile", source}));
}

// A picture in a wide-gamut space, as a camera set to Adobe RGB writes it: the
// profile (Qt's rendering of Adobe RGB), a maker, an XMP title.
std::string WideGamutJpeg(const std::string& file) {
    QImage picture = fixtures::Solid(64, 48, gfx::MakeColor(200, 60, 30));
    picture.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    if (!picture.save(QString::fromStdString(file), "JPEG", 90))
        return {};
    fixtures::RunTool({"exiftool", "-q", "-overwrite_original", "-EXIF:Make=Albaro Optics",
                       "-XMP-dc:Title=Weit", file});
    return file;
}

// The editor's JPEG 2000 and BMP saves keep what their formats can carry: the
// JPEG 2000 file the colour profile (its colour box no longer says sRGB), the
// EXIF and the XMP; the BMP the profile, embedded after its pixels.
TEST(PictureMetadata, JpegTwoThousandAndBmpSavesKeepTheProfileAndWhatElseTheyCarry) {
    SetJP2ConverterFolder(platform::process::ProgramFolder().parent_path() / "bin");
    const std::string source = WideGamutJpeg(InSandbox("wide.jpg"));
    ASSERT_FALSE(source.empty());
    const std::string profile = fixtures::RunTool({"exiftool", "-b", "-ICC_Profile", source});
    ASSERT_GT(profile.size(), 128u) << "the source has no profile";
    ASSERT_EQ(exif::ReadIccProfile(source), profile);

    TImageUtilsGDIPlus* impl = GetImageUtilsGDIPlus();
    const QImage picture = impl->LoadGPBitmap(source);
    const std::string jp2 = InSandbox("edited.jp2"), bmp = InSandbox("edited.bmp");
    ASSERT_TRUE(impl->SaveGPByExtension(picture, jp2, source));
    ASSERT_TRUE(impl->SaveGPByExtension(picture, bmp, source));
    SetJP2ConverterFolder({});

    const QJsonObject tags = ReadWithExiftool(
        jp2, {"Jpeg2000:ColorSpecMethod", "Jpeg2000:ColorSpace", "ICC_Profile:all", "IFD0:Make", "XMP-dc:Title"});
    EXPECT_EQ(TextOf(tags, "Jpeg2000:ColorSpecMethod"), "Restricted ICC");
    EXPECT_FALSE(tags.contains("Jpeg2000:ColorSpace")) << TextOf(tags, "Jpeg2000:ColorSpace");
    EXPECT_TRUE(tags.contains("ICC_Profile:ProfileDescription") || tags.contains("ICC-header:ColorSpaceData"));
    EXPECT_EQ(fixtures::RunTool({"exiftool", "-b", "-ICC_Profile", jp2}), profile);
    EXPECT_EQ(TextOf(tags, "IFD0:Make"), "Albaro Optics");
    EXPECT_EQ(TextOf(tags, "XMP-dc:Title"), "Weit");
    int w = 0, h = 0, bits = 0;
    ASSERT_TRUE(GetJP2Info(jp2, w, h, bits));
    EXPECT_EQ(QSize(w, h), QSize(64, 48));

    // The BMP embeds the profile, which ImageMagick finds; the pixels are as they were.
    EXPECT_EQ(fixtures::RunTool({"/usr/bin/convert", bmp, "icc:-"}), profile);
    EXPECT_LT(fixtures::MeanChannelError(impl->LoadGPBitmap(bmp), picture), 0.01);
    EXPECT_LT(fixtures::MeanChannelError(QImage(QString::fromStdString(bmp)).convertToFormat(QImage::Format_RGB888),
                                         picture),
              0.01);
}

namespace {

// A picture of tests/fixtures/keywords copied into the sandbox, and its bytes.
std::string CopyOfKeywordFixture(const std::string& name, std::string& bytes) {
    const std::string file = InSandbox(name);
    fs::copy_file(testsupport::FixturesFolder() / "keywords" / name, file, fs::copy_options::overwrite_existing);
    bytes = testsupport::ReadFile(file);
    return file;
}

}  // namespace

// Pictures the metadata library would read without end, or rewrite into something
// else: each keyword save is refused with its reason and leaves the file byte for
// byte, the next one as well; reading their keywords ends at once with none.
TEST(PictureMetadata, KeywordsGoIntoAPictureOnlyWhenItReadsBackAsTheSamePicture) {
    using exif::MetadataFailure;
    struct Case {
        const char* file;
        MetadataFailure reason;
    };
    const Case cases[] = {
        {"ftyp.jpg", MetadataFailure::NoPicture},
        {"no-strip-byte-counts.tif", MetadataFailure::Changed},
        {"app2-length.jpg", MetadataFailure::NoPicture},
        {"broken-header.png", MetadataFailure::NoPicture},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string before;
        const std::string file = CopyOfKeywordFixture(c.file, before);
        EXPECT_FALSE(TImageUtils::ReadKeywords(file).has_value());
        for (const char* keyword : {"Familie", "Urlaub"}) {
            try {
                TImageUtils::WriteKeywords(file, KeywordList({keyword}));
                ADD_FAILURE() << "the keywords were taken";
            } catch (const exif::MetadataWriteError& e) {
                EXPECT_EQ(e.Reason(), c.reason) << e.what();
            }
            EXPECT_EQ(testsupport::ReadFile(file), before);
        }
        // Nothing is left beside it either.
        for (const auto& entry : fs::directory_iterator(fs::path(file).parent_path()))
            EXPECT_EQ(entry.path().filename().string().find(std::string(".") + c.file + ".tmp"), std::string::npos)
                << entry.path();
    }
}

// The check lets every sound picture through: a TIFF with its strip sizes, a PNG
// and a JPEG take the keywords and show the same pixels as before.
TEST(PictureMetadata, SoundPicturesOfEveryKindTakeKeywordsAndKeepTheirPixels) {
    QImage picture(24, 16, QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixelColor(x, y, QColor(x * 10, y * 15, (x + y) * 6));
    struct Case {
        const char* file;
        const char* format;
    };
    for (const Case& c : {Case{"sound.tif", nullptr}, Case{"sound.png", "PNG"}, Case{"sound.jpg", "JPG"}}) {
        SCOPED_TRACE(c.file);
        const std::string file = InSandbox(c.file);
        if (c.format)
            ASSERT_TRUE(picture.save(QString::fromStdString(file), c.format, 95));
        else
            fixtures::WriteTiff(file, 24, 16, 8, 200, 120, 40);
        const QImage before = gfx::DecodePicture(file);
        ASSERT_FALSE(before.isNull());
        TImageUtils::WriteKeywords(file, KeywordList({"Familie", "Müller"}));
        EXPECT_EQ(TImageUtils::ReadKeywords(file).value_or(TStringList{}).Lines(), (Lines{"Familie", "Müller"}));
        EXPECT_EQ(gfx::DecodePicture(file), before);
    }
}
