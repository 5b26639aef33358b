#include "platform/graphics/GifCodec.h"

#include "platform/graphics/RowDecode.h"

#include <array>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace platform::graphics {

namespace {

// A code of at most 12 bits stands for at most 4096 pixels (a string grows by one
// pixel with each code the table gains, and the table holds 4096).
constexpr double kGifBestPixelsPerByte = 4096.0 * 8 / 12;

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

uint16_t Little16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

using Palette = std::array<std::array<uint8_t, 3>, 256>;

// The first picture of a file and what it needs to be drawn.
struct GifFrame {
    int width = 0, height = 0;
    bool interlaced = false;
    int minCodeSize = 0;
    int transparent = -1;  // the index shown as background, from the control block before the picture
    Palette palette{};     // its own table, or the file's; without either a grey ramp
    int64_t dataAt = 0;    // the first block of its coded data
    int64_t fileBytes = 0;
};

bool ReadTable(ByteStream& in, int entries, Palette& palette) {
    std::array<uint8_t, 768> bytes{};
    if (!in.Read(bytes.data(), size_t(entries) * 3))
        return false;
    for (int i = 0; i < entries; ++i)
        palette[size_t(i)] = {bytes[size_t(3 * i)], bytes[size_t(3 * i + 1)], bytes[size_t(3 * i + 2)]};
    return true;
}

bool SkipBlocks(ByteStream& in) {
    for (uint8_t length = 0;;) {
        if (!in.Next(length))
            return false;
        if (length == 0)
            return true;
        in.Skip(length);
    }
}

// The signature, the logical screen (whose size is passed over) and its table, then
// blocks up to the first picture's descriptor, its table and its code size.
bool ReadFirstFrame(int fd, int64_t fileBytes, GifFrame& frame) {
    frame = {};
    frame.fileBytes = fileBytes;
    ByteStream in(fd, 0);
    uint8_t head[13];
    if (!in.Read(head, sizeof head) || std::memcmp(head, "GIF", 3) != 0 ||
        (std::memcmp(head + 3, "87a", 3) != 0 && std::memcmp(head + 3, "89a", 3) != 0))
        return false;
    for (int i = 0; i < 256; ++i)
        frame.palette[size_t(i)] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    if (head[10] & 0x80 && !ReadTable(in, 2 << (head[10] & 7), frame.palette))
        return false;
    for (uint8_t kind = 0;;) {
        if (!in.Next(kind))
            return false;
        if (kind == 0x21) {  // an extension: a label and blocks
            uint8_t label = 0;
            if (!in.Next(label))
                return false;
            if (label == 0xF9) {  // graphic control: its transparency holds for the next picture
                uint8_t length = 0;
                if (!in.Next(length))
                    return false;
                uint8_t block[4];
                if (length == 4) {
                    if (!in.Read(block, sizeof block))
                        return false;
                    frame.transparent = (block[0] & 1) ? block[3] : -1;
                } else {
                    in.Skip(length);  // of another length than it should be: passed over
                    frame.transparent = -1;
                }
            }
            if (!SkipBlocks(in))
                return false;
        } else if (kind == 0x2C) {
            uint8_t d[9];
            if (!in.Read(d, sizeof d))
                return false;
            frame.width = Little16(d + 4);
            frame.height = Little16(d + 6);
            frame.interlaced = (d[8] & 0x40) != 0;
            if (d[8] & 0x80 && !ReadTable(in, 2 << (d[8] & 7), frame.palette))
                return false;
            uint8_t codeSize = 0;
            if (!in.Next(codeSize) || codeSize < 1 || codeSize > 11)
                return false;
            frame.minCodeSize = codeSize;
            frame.dataAt = in.Position();
            return frame.width > 0 && frame.height > 0;
        } else {
            return false;  // the trailer before any picture, or something that is no block
        }
    }
}

bool ReadHeaderOf(const std::string& file, GifFrame& frame) {
    int64_t bytes = 0;
    const Descriptor fd{OpenPictureDescriptor(file, &bytes)};
    if (fd.fd < 0 || !ReadFirstFrame(fd.fd, bytes, frame))
        return false;
    return CanHold(file, frame.fileBytes - frame.dataAt, frame.width, frame.height,
                   double(frame.width) * frame.height, kGifBestPixelsPerByte);
}

// The coded data as a stream of bits, lowest first, across its blocks.
class CodeReader {
public:
    explicit CodeReader(ByteStream& in) : in_(in) {}
    // False at the end of the data (its terminating block, or the file's end).
    bool Next(int width, int& code) {
        while (bits_ < width) {
            if (left_ == 0) {
                uint8_t length = 0;
                if (ended_ || !in_.Next(length) || length == 0) {
                    ended_ = true;
                    return false;
                }
                left_ = length;
            }
            uint8_t byte = 0;
            if (!in_.Next(byte)) {
                ended_ = true;
                return false;
            }
            --left_;
            buffer_ |= uint32_t(byte) << bits_;
            bits_ += 8;
        }
        code = int(buffer_ & ((1u << width) - 1));
        buffer_ >>= width;
        bits_ -= width;
        return true;
    }

private:
    ByteStream& in_;
    uint32_t buffer_ = 0;
    int bits_ = 0;
    int left_ = 0;
    bool ended_ = false;
};

}  // namespace

bool ReadGifHeader(const std::string& file, PictureHeader& header) {
    header = {};
    GifFrame frame;
    if (!ReadHeaderOf(file, frame))
        return false;
    header.Width = frame.width;
    header.Height = frame.height;
    header.BitDepth = 8;
    return true;
}

QImage ReadGifRows(const std::string& file, RowSink& sink, PictureHeader* header) {
    DecodeScope scope;
    PictureHeader own;
    GifFrame frame;
    const bool known = ReadHeaderOf(file, frame);
    if (known) {
        own.Width = frame.width;
        own.Height = frame.height;
        own.BitDepth = 8;
    }
    if (header)
        *header = own;
    if (!known || !IsAcceptableSize(frame.width, frame.height))
        return {};
    const int w = frame.width, h = frame.height;
    // An interlaced picture comes in four passes over its rows: its indices are held until the last.
    const int64_t held = frame.interlaced ? int64_t(w) * h : w;
    if (!sink.Begin(w, h, 1, held + int64_t(ByteStream::kBufferBytes) + 4096 * 4))
        return {};
    const Descriptor fd{OpenPictureDescriptor(file)};
    if (fd.fd < 0)
        return {};
    RunDecodeHook(file);
    std::vector<uint8_t> indices;
    try {
        indices.assign(size_t(held), 0);
    } catch (const std::bad_alloc&) {
        return {};
    }
    Palette colours = frame.palette;
    if (frame.transparent >= 0)
        colours[size_t(frame.transparent)] = {255, 255, 255};
    int emitted = 0;
    const auto emitRow = [&](const uint8_t* row) {
        uint8_t* out = sink.Row(emitted);
        for (int x = 0; x < w; ++x, out += 3)
            std::memcpy(out, colours[row[x]].data(), 3);
        CountDecodedRows(1);
        return sink.RowDone(emitted++);
    };
    // Where pixel n of the data goes: interlaced rows 0, 8, 16, ..., then 4, 12, ..., then 2, 6, ..., then the odd ones.
    const auto interlacedRow = [h](int n) {
        static constexpr int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
            const int rows = h > start[pass] ? (h - start[pass] + step[pass] - 1) / step[pass] : 0;
            if (n < rows)
                return start[pass] + n * step[pass];
            n -= rows;
        }
        return -1;
    };

    ByteStream in(fd.fd, frame.dataAt);
    CodeReader codes(in);
    const int clear = 1 << frame.minCodeSize, end = clear + 1;
    std::array<uint16_t, 4096> prefix{};
    std::array<uint8_t, 4096> suffix{};
    std::array<uint8_t, 4097> stack{};
    for (int i = 0; i < clear; ++i)
        suffix[size_t(i)] = uint8_t(i);
    int width = frame.minCodeSize + 1, next = clear + 2, old = -1;
    uint8_t first = 0;
    const int64_t total = int64_t(w) * h;
    int64_t done = 0;
    int x = 0, row = 0;
    bool ended = false;
    while (done < total) {
        int code = 0;
        if (!codes.Next(width, code))
            return {};  // cut off before its last pixel
        if (code == clear) {
            width = frame.minCodeSize + 1;
            next = clear + 2;
            old = -1;
            continue;
        }
        if (code == end) {
            ended = true;
            break;
        }
        int depth = 0;
        if (old < 0) {
            if (code >= clear)
                return {};
            first = suffix[size_t(code)];
            stack[size_t(depth++)] = first;
        } else {
            int walk = code;
            if (code >= next) {
                if (code > next)
                    return {};
                // The string being made: the last one and, at its end, its own first pixel.
                stack[size_t(depth++)] = first;
                walk = old;
            }
            while (walk >= clear) {
                stack[size_t(depth++)] = suffix[size_t(walk)];
                walk = prefix[size_t(walk)];
            }
            stack[size_t(depth++)] = suffix[size_t(walk)];
            first = suffix[size_t(walk)];
            if (next < 4096) {
                prefix[size_t(next)] = uint16_t(old);
                suffix[size_t(next)] = first;
                ++next;
                if (next == (1 << width) && width < 12)
                    ++width;
            }
        }
        old = code;
        while (depth > 0 && done < total) {
            const uint8_t index = stack[size_t(--depth)];
            if (frame.interlaced) {
                const int y = interlacedRow(row);
                indices[size_t(int64_t(y) * w + x)] = index;
            } else {
                indices[size_t(x)] = index;
            }
            ++done;
            if (++x == w) {
                x = 0;
                if (!frame.interlaced && !emitRow(indices.data()))
                    return {};
                ++row;
            }
        }
    }
    // Ended early by its end code: the rest is background.
    if (ended && done < total) {
        const uint8_t background = frame.transparent >= 0 ? uint8_t(frame.transparent) : 0;
        if (frame.interlaced) {
            for (; done < total; ++done) {
                const int y = interlacedRow(row);
                indices[size_t(int64_t(y) * w + x)] = background;
                if (++x == w)
                    x = 0, ++row;
            }
        } else {
            std::fill(indices.begin() + x, indices.end(), background);
            for (; row < h; ++row) {
                if (!emitRow(indices.data()))
                    return {};
                std::fill(indices.begin(), indices.end(), background);
            }
        }
    }
    if (frame.interlaced)
        for (int y = 0; y < h; ++y)
            if (!emitRow(indices.data() + size_t(int64_t(y) * w)))
                return {};
    return sink.Finish();
}

QImage DecodeGif(const std::string& file, PictureHeader* header) {
    FullSink sink;
    return ReadGifRows(file, sink, header);
}

}  // namespace platform::graphics
