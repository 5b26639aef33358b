#include "platform/exif/Exif.h"

#include "platform/base/Error.h"
#include "platform/files/Files.h"

#include <cstring>
#include <exiv2/exiv2.hpp>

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

Exiv2::Image::AutoPtr OpenFile(const std::string& file) {
    InitLibrary();
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(file);
    if (!image.get())
        throw Error("no picture: " + file);
    image->readMetadata();
    return image;
}

Exiv2::Image::AutoPtr OpenData(const std::string& data) {
    InitLibrary();
    Exiv2::Image::AutoPtr image =
        Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(data.data()), static_cast<long>(data.size()));
    if (!image.get())
        throw Error("no picture data");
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

// Rewrites a file with changed metadata: the work happens on a copy in memory and
// the result replaces the file atomically, so a failure leaves the file as it was.
// Throws MetadataWriteError with the reason.
template <typename Change>
void RewriteFile(const std::string& file, Change change, std::string (*finish)(const std::string&) = nullptr) {
    std::string data;
    try {
        data = files::ReadWholeFile(file);
    } catch (const FileError& e) {
        throw MetadataWriteError(e.what(), FileFailureReason(file, e), e.Failure());
    }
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
    try {
        files::WriteFileAtomically(file, finish ? finish(written) : written);
    } catch (const FileError& e) {
        throw MetadataWriteError(e.what(), FileFailureReason(file, e), e.Failure());
    }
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
        const char* charset = iptc.detectCharset();
        const bool utf8 = charset && std::string(charset) == "UTF-8";
        for (const auto& d : iptc) {
            if (d.record() != Exiv2::IptcDataSets::application2 || d.tag() != Exiv2::IptcDataSets::Keywords)
                continue;
            std::string k = StoredText(d);
            if (k.empty())
                continue;
            meta.Keywords.push_back(utf8 || IsValidUtf8(k) ? k : FromWindows1252(k));
        }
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
        WithoutIptcDigest);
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
