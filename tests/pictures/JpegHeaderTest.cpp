// A JPEG's header read from its head in memory (as the image server's scan reads it) is what the
// reading of the whole file gives: size, depth, orientation, and the same refusals, for plain heads,
// heads with every kind of segment before the picture data, and heads damaged one byte at a time.
#include "platform/exif/Exif.h"
#include "platform/graphics/JpegCodec.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>

namespace gfx = platform::graphics;

namespace {

using testsupport::InSandbox;

// The same answer from the file and from its bytes in memory; the file's answer as the trace.
::testing::AssertionResult HeadReadsAsItsFile(const std::string& bytes) {
    // Each call writes over the same sandbox file, so only the last bytes tried remain on disk.
    // The whole byte string goes to both readers, which keeps the comparison about the reader and
    // not about how much it was given.
    const std::string file = InSandbox("head.jpg");
    testsupport::WriteFile(file, bytes);
    gfx::PictureHeader fromFile, fromMemory;
    const bool fileOk = gfx::ReadJpegHeader(file, fromFile);
    const bool memoryOk =
        gfx::ReadJpegHeaderData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), fromMemory);
    auto describe = [](bool ok, const gfx::PictureHeader& h) {
        return ok ? std::to_string(h.Width) + " x " + std::to_string(h.Height) + ", " + std::to_string(h.BitDepth) +
                        " bits, orientation " + std::to_string(h.Orientation)
                  : std::string("refused");
    };
    // Two refusals count as agreement, and the header fields are then left out of the comparison,
    // since a reader that refuses promises nothing about them. When both accept, one differing
    // field is enough to fail.
    if (fileOk != memoryOk || (fileOk && (fromFile.Width != fromMemory.Width || fromFile.Height != fromMemory.Height ||
                                          fromFile.BitDepth != fromMemory.BitDepth ||
                                          fromFile.Orientation != fromMemory.Orientation)))
        return ::testing::AssertionFailure()
               << "the file: " << describe(fileOk, fromFile) << "; in memory: " << describe(memoryOk, fromMemory);
    return ::testing::AssertionSuccess() << describe(fileOk, fromFile);
}

// The drawing is made in RGB888 and converted last, so grey and colour pictures have the same
// layout. The blue corner takes width - width / 2, which reaches the edge for odd sides too: a
// width of 5 gives 2 red and 3 blue columns.
QImage Drawing(int width, int height, QImage::Format format) {
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height / 2, Qt::red);
    painter.fillRect(width / 2, height / 2, width - width / 2, height - height / 2, Qt::blue);
    // Painting must be finished before the image is read for the conversion.
    painter.end();
    return image.convertToFormat(format);
}

// Qt's writer is used for the grey and progressive pictures. A failed write gives an empty string,
// which the test rejects before it uses any of the bytes.
std::string QtJpeg(const QImage& image, bool progressive) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(85);
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(image))
        return {};
    return data.toStdString();
}

// The EXIF writer works on a file, so the JPEG goes out to the sandbox and is read back with its
// new segment. The file name differs from the one the comparison writes to.
std::string WithExifOrientation(const std::string& jpeg, int orientation) {
    const std::string file = InSandbox("exif-head.jpg");
    testsupport::WriteFile(file, jpeg);
    platform::exif::ExifFields fields;
    fields.Orientation = orientation;
    fields.Make = "Albaro Optics";
    platform::exif::WriteExifFields(file, fields);
    return testsupport::ReadFile(file);
}

std::string HeadSegment(uint8_t marker, const std::string& payload) {
    // A JPEG segment's length counts its own two bytes but not the marker, and is stored high byte
    // first. A payload of 300 bytes gives 302, written as 01 2E. The two bytes hold at most 65535,
    // so the payload may have at most 65533 bytes.
    const size_t length = payload.size() + 2;
    return std::string{'\xFF', char(marker), char(length >> 8), char(length & 0xFF)} + payload;
}

// The file with the segment put in after its start marker.
std::string WithSegmentFirst(const std::string& jpeg, const std::string& segment) {
    // The start marker is the first two bytes. With nested calls the segment added last stands
    // first: in the case with a comment and an APP2 segment, the APP2 comes before the comment.
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

// The bytes from the start through the first scan's header.
size_t HeadLength(const std::string& jpeg) {
    const size_t scan = jpeg.find("\xFF\xDA");
    // Without a scan marker, or with one whose length bytes are cut off, the answer is 0. The
    // damage loop asserts against that, as it would otherwise test nothing.
    if (scan == std::string::npos || scan + 4 > jpeg.size())
        return 0;
    // The scan header's length includes its own two bytes, so only the marker's two are added. A
    // marker at 600 followed by 00 0C ends the head at 600 + 2 + 12 = 614.
    return scan + 2 + ((size_t(uint8_t(jpeg[scan + 2])) << 8) | uint8_t(jpeg[scan + 3]));
}

}  // namespace

TEST(JpegHeader, TheHeadInMemoryReadsAsTheFile) {
    const std::string baseline = gfx::EncodeJpeg(Drawing(40, 24, QImage::Format_RGB888), 90);
    const std::string grey = QtJpeg(Drawing(30, 20, QImage::Format_Grayscale8), false);
    const std::string progressive = QtJpeg(Drawing(36, 28, QImage::Format_RGB888), true);
    ASSERT_FALSE(baseline.empty());
    ASSERT_FALSE(grey.empty());
    ASSERT_FALSE(progressive.empty());
    // The offsets below count from the FF of the frame marker: +1 is the marker code, +4 the
    // sample depth, +5 and +6 the height, +7 and +8 the width, +11 the first component's sampling
    // factors. With three components the marker and header take 2 + 17 = 19 bytes, the length
    // copied for the second frame header.
    const size_t frame = baseline.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    // The bytes are taken by value, so the source picture stays whole and calls can be nested to
    // change several bytes.
    auto withByte = [](std::string bytes, size_t at, uint8_t value) {
        bytes[at] = char(value);
        return bytes;
    };
    // No case states whether it should be accepted; only agreement between the two readers is
    // asked for. Payloads with zero bytes are built with an explicit length, because a plain
    // literal would end at the first zero.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"baseline", baseline},
        {"grey", grey},
        {"progressive", progressive},
        {"turned", WithExifOrientation(baseline, 6)},
        {"progressive and turned", WithExifOrientation(progressive, 8)},
        {"a comment and an APP2 segment", WithSegmentFirst(WithSegmentFirst(baseline, HeadSegment(0xFE, "made here")),
                                                            HeadSegment(0xE2, std::string(300, 'x')))},
        {"a restart interval", WithSegmentFirst(baseline, HeadSegment(0xDD, std::string("\x00\x10", 2)))},
        {"a restart interval of the wrong length", WithSegmentFirst(baseline, HeadSegment(0xDD, "\x10"))},
        {"an arithmetic coding table", WithSegmentFirst(baseline, HeadSegment(0xCC, std::string("\x00\x10", 2)))},
        {"a second frame header", WithSegmentFirst(baseline, baseline.substr(frame, 19))},
        {"a second start marker", WithSegmentFirst(baseline, "\xFF\xD8")},
        {"a restart marker before the frame", WithSegmentFirst(baseline, "\xFF\xD0")},
        {"fill bytes before a marker", WithSegmentFirst(baseline, "\xFF\xFF")},
        {"a byte that is no marker", WithSegmentFirst(baseline, std::string(1, '\0'))},
        {"an unknown marker", WithSegmentFirst(baseline, HeadSegment(0xF3, "abc"))},
        {"a 16-bit quantisation table", WithSegmentFirst(baseline, HeadSegment(0xDB, '\x11' + std::string(128, '\1')))},
        {"a quantisation table cut short", WithSegmentFirst(baseline, HeadSegment(0xDB, '\x01' + std::string(20, '\1')))},
        {"a Huffman table counting more than it holds",
         WithSegmentFirst(baseline, HeadSegment(0xC4, '\x01' + std::string(16, '\x20')))},
        {"12-bit samples", withByte(baseline, frame + 4, 12)},
        {"no width", withByte(withByte(baseline, frame + 7, 0), frame + 8, 0)},
        {"a lossless frame", withByte(baseline, frame + 1, 0xC3)},
        {"an extended frame", withByte(baseline, frame + 1, 0xC1)},
        {"an arithmetic frame", withByte(baseline, frame + 1, 0xC9)},
        {"a sampling factor of 5", withByte(baseline, frame + 11, 0x51)},
        {"the head alone", baseline.substr(0, HeadLength(baseline))},
        {"the head cut before the scan", baseline.substr(0, baseline.find("\xFF\xDA"))},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(HeadReadsAsItsFile(c.bytes)) << c.what;

    // Every byte of each head damaged in turn, as a bad card or a broken copy would leave it.
    for (const std::string& picture : {baseline, grey, progressive}) {
        const size_t head = HeadLength(picture);
        ASSERT_GT(head, 0u);
        // The start marker's two bytes are left alone; damage begins with the first segment and
        // ends with the scan header.
        for (size_t at = 2; at < head; ++at) {
            const uint8_t was = uint8_t(picture[at]);
            // The casts wrap around, so 0xFF + 1 becomes 0 and 0 - 1 becomes 0xFF. A value equal
            // to the original is skipped, as it would damage nothing.
            for (const uint8_t value : {uint8_t(0), uint8_t(0xFF), uint8_t(was + 1), uint8_t(was - 1), uint8_t(was ^ 0x80)})
                if (value != was) {
                    // An assertion that ends the test is used here, so one disagreement does not
                    // repeat itself over hundreds of bytes. The message gives the offset and value
                    // needed to build the case again.
                    ASSERT_TRUE(HeadReadsAsItsFile(withByte(picture, at, value))) << "byte " << at << " = " << int(value);
                }
        }
    }
}
