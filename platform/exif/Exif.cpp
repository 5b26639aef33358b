#include "platform/exif/Exif.h"

#include "platform/base/Error.h"
#include "platform/files/Files.h"
#include "platform/graphics/PictureFile.h"

#include <QImage>

#include <cstring>
#include <exiv2/exiv2.hpp>
#include <exiv2/jp2image.hpp>
#include <exiv2/jpgimage.hpp>
#include <exiv2/pngimage.hpp>
#include <exiv2/tiffimage.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>

namespace platform::exif {

namespace {

// The XMP toolkit must be set up once before threads use the library.
void InitLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
    });
}

std::string StoredText(const Exiv2::Metadatum& m) {
    std::string s = m.toString();
    while (!s.empty() && s.back() == '\0')
        s.pop_back();
    return s;
}

bool IsValidUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra < 0 || i + extra >= s.size())
            return false;
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2)
                return false;
        i += extra + 1;
    }
    return true;
}

// Windows-1252 to UTF-8; the five unused codes pass as their Latin-1 values.
std::string FromWindows1252(const std::string& s) {
    static const char16_t k80[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                     0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string out;
    for (unsigned char c : s) {
        char32_t u = c >= 0x80 && c < 0xA0 ? k80[c - 0x80] : c;
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

bool IsAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

constexpr const char* kUtf8Marker = "\x1b%G";


// At most max bytes of a UTF-8 text, never ending inside a character.
std::string CutAtCharacter(const std::string& s, size_t max) {
    if (s.size() <= max)
        return s;
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
        --end;
    return s.substr(0, end);
}

bool IsMarkedUtf8(const Exiv2::IptcData& iptc) {
    auto it = iptc.findKey(Exiv2::IptcKey("Iptc.Envelope.CharacterSet"));
    return it != iptc.end() && StoredText(*it) == kUtf8Marker;
}

// The texts of a block written in the single-byte form, moved to UTF-8 (texts
// that already are UTF-8 stay, as the reader takes them so too).
void ConvertTextsToUtf8(Exiv2::IptcData& iptc) {
    for (auto& d : iptc) {
        if (d.typeId() != Exiv2::string)
            continue;
        const std::string text = StoredText(d);
        if (!IsAscii(text) && !IsValidUtf8(text))
            d.setValue(FromWindows1252(text));
    }
}

uint32_t Big32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// A Photoshop segment's resources without the IPTC digest (resource 0x0425): the
// digest tells readers whether the IPTC block changed since the XMP was written,
// and once we change the block it would tell them wrong. Empty when nothing is
// left; the segment as it was when it cannot be parsed.
std::string WithoutDigestResource(const std::string& resources) {
    std::string kept;
    size_t pos = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(resources.data());
    while (pos < resources.size()) {
        if (resources.size() - pos < 12 || resources.compare(pos, 4, "8BIM") != 0)
            return resources;
        const unsigned id = (p[pos + 4] << 8) | p[pos + 5];
        size_t at = pos + 6;
        const size_t nameLength = p[at];
        at += (nameLength + 2) & ~size_t(1);  // length byte and name, padded to even
        if (at + 4 > resources.size())
            return resources;
        const size_t dataLength = Big32(p + at);
        at += 4;
        const size_t end = at + ((dataLength + 1) & ~size_t(1));
        if (dataLength > resources.size() - at || end > resources.size() + 1)
            return resources;
        if (id != 0x0425)
            kept.append(resources, pos, std::min(end, resources.size()) - pos);
        pos = end;
    }
    return kept;
}

// JPEG data with the IPTC digest removed from its Photoshop segments (APP13).
std::string WithoutIptcDigest(const std::string& jpeg) {
    static const std::string kPhotoshop("Photoshop 3.0\0", 14);
    if (jpeg.size() < 4 || static_cast<unsigned char>(jpeg[0]) != 0xFF || static_cast<unsigned char>(jpeg[1]) != 0xD8)
        return jpeg;
    std::string out = jpeg.substr(0, 2);
    size_t pos = 2;
    while (pos + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[pos]) == 0xFF) {
        const unsigned marker = static_cast<unsigned char>(jpeg[pos + 1]);
        if (marker == 0xDA || marker == 0xD9)  // the picture data: no segments after it
            break;
        const size_t length = (size_t(static_cast<unsigned char>(jpeg[pos + 2])) << 8) |
                              static_cast<unsigned char>(jpeg[pos + 3]);
        if (length < 2 || pos + 2 + length > jpeg.size())
            return jpeg;
        const std::string segment = jpeg.substr(pos + 4, length - 2);
        if (marker == 0xED && segment.compare(0, kPhotoshop.size(), kPhotoshop) == 0) {
            const std::string resources = WithoutDigestResource(segment.substr(kPhotoshop.size()));
            if (!resources.empty()) {
                const size_t newLength = 2 + kPhotoshop.size() + resources.size();
                out += '\xFF';
                out += '\xED';
                out += static_cast<char>(newLength >> 8);
                out += static_cast<char>(newLength & 0xFF);
                out += kPhotoshop + resources;
            }
        } else {
            out.append(jpeg, pos, 2 + length);
        }
        pos += 2 + length;
    }
    out.append(jpeg, pos, std::string::npos);
    return out;
}

// The formats whose metadata is read and written here, told by their first bytes:
// the library is handed only pictures the program reads, and only as the format
// their content says. Anything else (a video under a picture's name, a damaged
// card's leftovers) never reaches it, so none of its other readers can run away.
enum class MetaFormat {
    None,       // no picture the program reads
    Jpeg,
    Png,
    Tiff,
    Jp2,
    TakesNone,  // a picture whose format carries no metadata of ours (BMP, GIF)
};

MetaFormat FormatOf(const unsigned char* p, size_t n) {
    if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF)
        return MetaFormat::Jpeg;
    if (n >= 8 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0)
        return MetaFormat::Png;
    if (n >= 4 && (std::memcmp(p, "II*\0", 4) == 0 || std::memcmp(p, "MM\0*", 4) == 0))
        return MetaFormat::Tiff;
    if (n >= 12 && std::memcmp(p, "\0\0\0\x0cjP  \r\n\x87\n", 12) == 0)
        return MetaFormat::Jp2;
    if ((n >= 2 && p[0] == 'B' && p[1] == 'M') ||
        (n >= 6 && (std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0)))
        return MetaFormat::TakesNone;
    return MetaFormat::None;
}

MetaFormat FormatOf(const std::string& data) {
    return FormatOf(reinterpret_cast<const unsigned char*>(data.data()), data.size());
}

MetaFormat FormatOfFile(const std::string& file, int64_t& bytes) {
    bytes = 0;
    FILE* f = std::fopen(file.c_str(), "rbe");
    if (!f)
        return MetaFormat::None;
    unsigned char magic[12] = {};
    const size_t n = std::fread(magic, 1, sizeof magic, f);
    if (std::fseek(f, 0, SEEK_END) == 0)
        bytes = std::max<int64_t>(0, std::ftell(f));
    std::fclose(f);
    return FormatOf(magic, n);
}

// What one read of a file's metadata may cost: every byte read and every call
// counts, so that a structure that sends a reader round in circles ends after a
// few times the file's own size.
int64_t ReadBudget(int64_t fileBytes) { return 16 * fileBytes + (int64_t(4) << 20); }

template <class Io>
class BoundedIo : public Io {
public:
    template <class... Args>
    explicit BoundedIo(int64_t budget, Args&&... args) : Io(std::forward<Args>(args)...), left_(budget) {}
    Exiv2::DataBuf read(long count) override {
        Spend(count);
        return Io::read(count);
    }
    long read(Exiv2::byte* buf, long count) override {
        Spend(count);
        return Io::read(buf, count);
    }
    int getb() override {
        Spend(1);
        return Io::getb();
    }

private:
    void Spend(long count) {
        left_ -= std::max<long>(count, 0) + 8;
        if (left_ < 0)
            throw Exiv2::Error(Exiv2::kerCorruptedMetadata);
    }
    int64_t left_;
};

Exiv2::Image::AutoPtr MakeImage(MetaFormat format, Exiv2::BasicIo::AutoPtr io) {
    switch (format) {
    case MetaFormat::Jpeg: return Exiv2::Image::AutoPtr(new Exiv2::JpegImage(io, false));
    case MetaFormat::Png: return Exiv2::Image::AutoPtr(new Exiv2::PngImage(io, false));
    case MetaFormat::Tiff: return Exiv2::Image::AutoPtr(new Exiv2::TiffImage(io, false));
    case MetaFormat::Jp2: return Exiv2::Image::AutoPtr(new Exiv2::Jp2Image(io, false));
    case MetaFormat::TakesNone: throw Error("a picture whose format takes no metadata");
    case MetaFormat::None: break;
    }
    throw Error("no picture");
}

Exiv2::Image::AutoPtr OpenFile(const std::string& file) {
    InitLibrary();
    int64_t bytes = 0;
    const MetaFormat format = FormatOfFile(file, bytes);
    if (format == MetaFormat::None || format == MetaFormat::TakesNone)
        throw Error("no picture with metadata of ours: " + file);
    Exiv2::Image::AutoPtr image =
        MakeImage(format, Exiv2::BasicIo::AutoPtr(new BoundedIo<Exiv2::FileIo>(ReadBudget(bytes), file)));
    image->readMetadata();
    return image;
}

Exiv2::Image::AutoPtr OpenData(const std::string& data) {
    InitLibrary();
    Exiv2::Image::AutoPtr image = MakeImage(
        FormatOf(data), Exiv2::BasicIo::AutoPtr(new BoundedIo<Exiv2::MemIo>(
                            ReadBudget(int64_t(data.size())), reinterpret_cast<const Exiv2::byte*>(data.data()),
                            static_cast<long>(data.size()))));
    image->readMetadata();
    return image;
}

// A profile that describes RGB pixels (its header says so at bytes 16-19): the
// pictures written here are RGB whatever the source was stored in.
bool IsRgbProfile(const Exiv2::DataBuf& profile) {
    return profile.size_ >= 20 && std::memcmp(profile.pData_ + 16, "RGB ", 4) == 0;
}

// The picture's bytes after writeMetadata on an image opened from memory.
std::string ContentOf(Exiv2::Image& image) {
    Exiv2::BasicIo& io = image.io();
    io.open();
    io.seek(0, Exiv2::BasicIo::beg);
    Exiv2::DataBuf buf = io.read(static_cast<long>(io.size()));
    io.close();
    return std::string(reinterpret_cast<const char*>(buf.pData_), static_cast<size_t>(buf.size_));
}

// Why a file that could not be read or replaced was not: it went, or its rights.
MetadataFailure FileFailureReason(const std::string& file, const FileError& e) {
    std::error_code ec;
    if (!files::fs::exists(file, ec) && !ec)
        return MetadataFailure::Gone;
    return e.Failure() == FileFailure::NoAccess ? MetadataFailure::NoAccess : MetadataFailure::Other;
}

// The boxes of a JPEG 2000 file that make its pixels: the header box (size,
// components, colours) and the codestream, each with its type. Empty when the
// box structure is broken or holds no codestream.
std::string Jp2PictureBoxes(const std::string& data) {
    std::string kept;
    bool codestream = false;
    size_t pos = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    while (pos + 8 <= data.size()) {
        uint64_t length = Big32(p + pos);
        size_t header = 8;
        if (length == 1) {
            if (pos + 16 > data.size())
                return {};
            length = (uint64_t(Big32(p + pos + 8)) << 32) | Big32(p + pos + 12);
            header = 16;
        } else if (length == 0) {
            length = data.size() - pos;
        }
        if (length < header || length > data.size() - pos)
            return {};
        const std::string type = data.substr(pos + 4, 4);
        if (type == "jp2h" || type == "jp2c") {
            kept += type;
            kept.append(data, pos + header, size_t(length) - header);
            codestream = codestream || type == "jp2c";
        }
        pos += size_t(length);
    }
    return codestream ? kept : std::string();
}

// What the original shows, as the program decodes it: its pixels, or for a JPEG
// 2000 file (which the program decodes through its converter) the boxes that make
// them. Throws MetadataWriteError when it is no picture the program decodes.
struct ShownPicture {
    QImage Pixels;
    std::string Boxes;
};

ShownPicture DecodeOriginal(const std::string& file, const std::string& original) {
    namespace gfx = platform::graphics;
    ShownPicture shown;
    if (FormatOf(original) == MetaFormat::Jp2) {
        shown.Boxes = Jp2PictureBoxes(original);
        if (shown.Boxes.empty())
            throw MetadataWriteError("no picture to be read: " + file, MetadataFailure::NoPicture);
        return shown;
    }
    shown.Pixels = gfx::DecodePicture(file);
    if (shown.Pixels.isNull()) {
        if (gfx::DecodeGaveWay())
            throw MetadataWriteError("the picture " + file + " could not be compared now: no memory free for it",
                                     MetadataFailure::Other);
        throw MetadataWriteError("no picture to be read: " + file, MetadataFailure::NoPicture);
    }
    return shown;
}

// The rewritten picture (data, and the same in the file written beside the
// original, not yet in its place) must show what the original showed: the same
// size and pixels, or the same JPEG 2000 header and codestream. Throws MetadataWriteError.
void CheckSamePicture(const std::string& file, const ShownPicture& before, const std::string& rewrittenFile,
                      const std::string& rewritten) {
    namespace gfx = platform::graphics;
    if (!before.Boxes.empty()) {
        if (Jp2PictureBoxes(rewritten) != before.Boxes)
            throw MetadataWriteError("the rewritten " + file + " would not keep its picture", MetadataFailure::Changed);
        return;
    }
    const QImage after = gfx::DecodePicture(rewrittenFile);
    if (after.isNull() && gfx::DecodeGaveWay())
        throw MetadataWriteError("the picture " + file + " could not be compared now: no memory free for it",
                                 MetadataFailure::Other);
    if (after.isNull() || after.size() != before.Pixels.size() || after != before.Pixels)
        throw MetadataWriteError("the rewritten " + file + " would not decode to the same picture",
                                 MetadataFailure::Changed);
}

// Rewrites a file with changed metadata: the work happens on a copy in memory,
// and the result replaces the file atomically only once it reads back: the
// change is there (readsBack) and the picture decodes as before. Any failure
// leaves the file as it was, byte for byte. Throws MetadataWriteError with the reason.
// Without readsBack the rewrite is one of the files that tests and benchmarks
// make (WriteExifFields), which may turn the picture: no check.
template <typename Change>
void RewriteFile(const std::string& file, Change change, std::string (*finish)(const std::string&) = nullptr,
                 const std::function<bool(Exiv2::Image&)>& readsBack = {}) {
    std::string data;
    try {
        data = files::ReadWholeFile(file);
    } catch (const FileError& e) {
        throw MetadataWriteError(e.what(), FileFailureReason(file, e), e.Failure());
    }
    if (FormatOf(data) == MetaFormat::TakesNone)
        throw MetadataWriteError("the format of " + file + " takes no metadata", MetadataFailure::NotTaken);
    Exiv2::Image::AutoPtr image;
    try {
        image = OpenData(data);
    } catch (const Exiv2::AnyError& e) {
        throw MetadataWriteError("no picture to be read: " + file + ": " + e.what(), MetadataFailure::NoPicture);
    } catch (const Error& e) {
        throw MetadataWriteError("no picture to be read: " + file + ": " + e.what(), MetadataFailure::NoPicture);
    }
    std::string written;
    try {
        change(*image);
        image->writeMetadata();
        written = ContentOf(*image);
    } catch (const Exiv2::AnyError& e) {
        // Writing into memory fails on the format or on a picture whose structure is broken.
        const bool notTaken = e.code() == Exiv2::kerWritingImageFormatUnsupported ||
                              e.code() == Exiv2::kerInvalidSettingForImage;
        throw MetadataWriteError("metadata of " + file + " cannot be written: " + e.what(),
                                 notTaken ? MetadataFailure::NotTaken : MetadataFailure::NoPicture);
    }
    if (finish)
        written = finish(written);
    if (readsBack) {
        bool back = false;
        try {
            Exiv2::Image::AutoPtr again = OpenData(written);
            back = readsBack(*again);
        } catch (const Exiv2::AnyError&) {
        } catch (const Error&) {
        }
        if (!back) {
            DecodeOriginal(file, data);  // a file that is no picture of ours is told as such
            throw MetadataWriteError("the metadata written into " + file + " would not read back",
                                     MetadataFailure::NotReadBack);
        }
    }
    const ShownPicture before = readsBack ? DecodeOriginal(file, data) : ShownPicture{};
    try {
        files::AtomicFile writer(file);
        writer.Write(written);
        if (readsBack)
            CheckSamePicture(file, before, writer.TempPath().string(), written);
        writer.Commit();
    } catch (const MetadataWriteError&) {
        throw;
    } catch (const FileError& e) {
        throw MetadataWriteError(e.what(), FileFailureReason(file, e), e.Failure());
    }
}

// The IPTC keywords (2:25) in file order, empty ones left out, as UTF-8.
std::vector<std::string> KeywordsOf(const Exiv2::IptcData& iptc) {
    std::vector<std::string> keywords;
    const char* charset = iptc.detectCharset();
    const bool utf8 = charset && std::string(charset) == "UTF-8";
    for (const auto& d : iptc) {
        if (d.record() != Exiv2::IptcDataSets::application2 || d.tag() != Exiv2::IptcDataSets::Keywords)
            continue;
        std::string k = StoredText(d);
        if (k.empty())
            continue;
        keywords.push_back(utf8 || IsValidUtf8(k) ? k : FromWindows1252(k));
    }
    return keywords;
}

}  // namespace

bool ReadMetadata(const std::string& file, PictureMetadata& meta) {
    meta = {};
    try {
        Exiv2::Image::AutoPtr image = OpenFile(file);
        const Exiv2::ExifData& exif = image->exifData();
        meta.HasExif = !exif.empty();
        auto text = [&](const char* key) -> std::optional<std::string> {
            auto it = exif.findKey(Exiv2::ExifKey(key));
            if (it == exif.end())
                return std::nullopt;
            return StoredText(*it);
        };
        meta.Make = text("Exif.Image.Make").value_or("");
        meta.Model = text("Exif.Image.Model").value_or("");
        meta.DateTime = text("Exif.Image.DateTime");
        meta.DateTimeOriginal = text("Exif.Photo.DateTimeOriginal");
        auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (orientation != exif.end() && orientation->count() > 0)
            meta.Orientation = static_cast<int>(orientation->toLong());

        const Exiv2::IptcData& iptc = image->iptcData();
        meta.HasIptc = !iptc.empty();
        meta.Keywords = KeywordsOf(iptc);
        return true;
    } catch (const Exiv2::AnyError&) {
        return false;
    } catch (const Error&) {
        return false;
    }
}

void WriteIptcKeywords(const std::string& file, const std::vector<std::string>& keywords) {
    std::vector<std::string> stored;
    for (const auto& k : keywords)
        if (!k.empty())
            stored.push_back(CutAtCharacter(k, MaxKeywordBytes));
    RewriteFile(
        file,
        [&](Exiv2::Image& image) {
            Exiv2::IptcData& iptc = image.iptcData();
            for (auto it = iptc.begin(); it != iptc.end();) {
                if (it->record() == Exiv2::IptcDataSets::application2 && it->tag() == Exiv2::IptcDataSets::Keywords)
                    it = iptc.erase(it);
                else
                    ++it;
            }
            bool ascii = true;
            for (const auto& k : stored)
                ascii = ascii && IsAscii(k);
            if (!ascii && !IsMarkedUtf8(iptc)) {
                // The marker speaks for the whole block: its other texts move along.
                ConvertTextsToUtf8(iptc);
                iptc["Iptc.Envelope.CharacterSet"] = std::string(kUtf8Marker);
            }
            for (const auto& k : stored) {
                Exiv2::StringValue value(k);
                iptc.add(Exiv2::IptcKey("Iptc.Application2.Keywords"), &value);
            }
            // Readers that prefer XMP find the same keywords there.
            Exiv2::XmpData& xmp = image.xmpData();
            for (auto it = xmp.findKey(Exiv2::XmpKey("Xmp.dc.subject")); it != xmp.end();
                 it = xmp.findKey(Exiv2::XmpKey("Xmp.dc.subject")))
                xmp.erase(it);
            if (!stored.empty()) {
                Exiv2::XmpArrayValue bag(Exiv2::xmpBag);
                for (const auto& k : stored)
                    bag.read(k);
                xmp.add(Exiv2::XmpKey("Xmp.dc.subject"), &bag);
            }
        },
        WithoutIptcDigest,
        // The keywords read back as written (none: the block may go, or stay without them).
        [&](Exiv2::Image& written) { return KeywordsOf(written.iptcData()) == stored; });
}

std::string ReadExifThumbnail(const std::string& file) {
    try {
        Exiv2::Image::AutoPtr image = OpenFile(file);
        Exiv2::ExifThumbC thumb(image->exifData());
        if (std::string(thumb.mimeType()) != "image/jpeg")
            return {};
        Exiv2::DataBuf buf = thumb.copy();
        return std::string(reinterpret_cast<const char*>(buf.pData_), static_cast<size_t>(buf.size_));
    } catch (const Exiv2::AnyError&) {
        return {};
    } catch (const Error&) {
        return {};
    }
}

std::string WithMetadataOf(const std::string& sourceFile, const std::string& jpegData, int width, int height) {
    try {
        Exiv2::Image::AutoPtr source = OpenFile(sourceFile);
        const bool profile = source->iccProfileDefined() && IsRgbProfile(*source->iccProfile());
        if (source->exifData().empty() && source->iptcData().empty() && source->xmpData().empty() && !profile)
            return jpegData;
        Exiv2::Image::AutoPtr target = OpenData(jpegData);
        Exiv2::ExifData exif = source->exifData();
        Exiv2::ExifThumb(exif).erase();
        auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (orientation != exif.end())
            exif["Exif.Image.Orientation"] = static_cast<uint16_t>(1);
        if (exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelXDimension")) != exif.end())
            exif["Exif.Photo.PixelXDimension"] = static_cast<uint32_t>(width);
        if (exif.findKey(Exiv2::ExifKey("Exif.Photo.PixelYDimension")) != exif.end())
            exif["Exif.Photo.PixelYDimension"] = static_cast<uint32_t>(height);
        target->setExifData(exif);
        target->setIptcData(source->iptcData());

        // The XMP says the same as the EXIF: upright, the new size, no old thumbnail.
        Exiv2::XmpData xmp = source->xmpData();
        const auto setIfPresent = [&](const char* key, const std::string& value) {
            if (xmp.findKey(Exiv2::XmpKey(key)) != xmp.end())
                xmp[key] = value;
        };
        setIfPresent("Xmp.tiff.Orientation", "1");
        setIfPresent("Xmp.exif.PixelXDimension", std::to_string(width));
        setIfPresent("Xmp.exif.PixelYDimension", std::to_string(height));
        setIfPresent("Xmp.tiff.ImageWidth", std::to_string(width));
        setIfPresent("Xmp.tiff.ImageLength", std::to_string(height));
        for (auto it = xmp.begin(); it != xmp.end();) {
            if (it->key().rfind("Xmp.xmp.Thumbnails", 0) == 0)
                it = xmp.erase(it);
            else
                ++it;
        }
        target->setXmpData(xmp);

        // The pixels are still in the colours the profile describes.
        if (profile) {
            const Exiv2::DataBuf* profile = source->iccProfile();
            Exiv2::DataBuf copy(profile->pData_, profile->size_);
            target->setIccProfile(copy);
        }
        target->writeMetadata();
        return ContentOf(*target);
    } catch (const Exiv2::AnyError&) {
        return jpegData;
    } catch (const Error&) {
        return jpegData;
    }
}

std::string ReadIccProfile(const std::string& file) {
    try {
        Exiv2::Image::AutoPtr image = OpenFile(file);
        if (!image->iccProfileDefined() || !IsRgbProfile(*image->iccProfile()))
            return {};
        const Exiv2::DataBuf* profile = image->iccProfile();
        return std::string(reinterpret_cast<const char*>(profile->pData_), static_cast<size_t>(profile->size_));
    } catch (const Exiv2::AnyError&) {
        return {};
    } catch (const Error&) {
        return {};
    }
}

std::string ReadEmbeddedProfile(const std::string& file) {
    try {
        Exiv2::Image::AutoPtr image = OpenFile(file);
        if (!image->iccProfileDefined())
            return {};
        const Exiv2::DataBuf* profile = image->iccProfile();
        return std::string(reinterpret_cast<const char*>(profile->pData_), static_cast<size_t>(profile->size_));
    } catch (const Exiv2::AnyError&) {
        return {};
    } catch (const Error&) {
        return {};
    }
}

void WriteExifFields(const std::string& file, const ExifFields& fields) {
    RewriteFile(file, [&](Exiv2::Image& image) {
        Exiv2::ExifData& exif = image.exifData();
        if (!fields.Make.empty())
            exif["Exif.Image.Make"] = fields.Make;
        if (!fields.Model.empty())
            exif["Exif.Image.Model"] = fields.Model;
        if (!fields.DateTime.empty())
            exif["Exif.Image.DateTime"] = fields.DateTime;
        if (!fields.DateTimeOriginal.empty())
            exif["Exif.Photo.DateTimeOriginal"] = fields.DateTimeOriginal;
        if (fields.Orientation > 0)
            exif["Exif.Image.Orientation"] = static_cast<uint16_t>(fields.Orientation);
        if (!fields.ThumbnailJpeg.empty())
            Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(fields.ThumbnailJpeg.data()),
                                                    static_cast<long>(fields.ThumbnailJpeg.size()));
    });
}

}  // namespace platform::exif
