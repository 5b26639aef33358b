#pragma once
// Zip archives made byte for byte for the tests: written as a stream (sizes in a
// data descriptor after each entry's data), and entries that inflate far beyond
// their packed size. Deflated with zlib directly.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

struct TZipEntry {
    std::string name;
    std::string content;     // taken as it is when zeros is 0
    uint64_t zeros = 0;      // else the content is this many zero bytes, deflated as they come
};

namespace zipdetail {

inline void Put16(std::string& out, uint32_t v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

inline void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Raw deflate of the entry's content; its CRC-32 and size on the way.
inline std::string Deflate(const TZipEntry& entry, uint32_t& crc, uint64_t& size) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out;
    std::vector<unsigned char> zeros(entry.zeros ? 1 << 20 : 0, 0);
    std::vector<unsigned char> buffer(1 << 16);
    crc = uint32_t(crc32(0, nullptr, 0));
    size = 0;
    uint64_t left = entry.zeros;
    bool contentGiven = false;
    for (;;) {
        int flush = Z_NO_FLUSH;
        if (entry.zeros) {
            const uint64_t chunk = std::min<uint64_t>(left, zeros.size());
            z.next_in = zeros.data();
            z.avail_in = uInt(chunk);
            crc = uint32_t(crc32(crc, zeros.data(), uInt(chunk)));
            size += chunk;
            left -= chunk;
            flush = left ? Z_NO_FLUSH : Z_FINISH;
        } else {
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(entry.content.data()));
            z.avail_in = contentGiven ? 0 : uInt(entry.content.size());
            if (!contentGiven) {
                crc = uint32_t(crc32(crc, z.next_in, z.avail_in));
                size = entry.content.size();
            }
            contentGiven = true;
            flush = Z_FINISH;
        }
        int rc = Z_OK;
        do {
            z.next_out = buffer.data();
            z.avail_out = uInt(buffer.size());
            rc = deflate(&z, flush);
            out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
        if (flush == Z_FINISH)
            break;
    }
    deflateEnd(&z);
    return out;
}

}  // namespace zipdetail

// A deflated archive. With streamed, every local header says "sizes follow"
// (flag bit 3) and carries zeros; a data descriptor with its signature follows the data.
inline std::string MakeZip(const std::vector<TZipEntry>& entries, bool streamed) {
    using namespace zipdetail;
    std::string out, central;
    for (const TZipEntry& e : entries) {
        uint32_t crc = 0;
        uint64_t size = 0;
        const std::string data = Deflate(e, crc, size);
        const uint32_t offset = uint32_t(out.size());
        const uint32_t flags = streamed ? 0x08 : 0;
        out += std::string("PK\x03\x04", 4);
        Put16(out, 20);
        Put16(out, flags);
        Put16(out, 8);  // deflate
        Put16(out, 0);
        Put16(out, 0x21);
        Put32(out, streamed ? 0 : crc);
        Put32(out, streamed ? 0 : uint32_t(data.size()));
        Put32(out, streamed ? 0 : uint32_t(size));
        Put16(out, uint32_t(e.name.size()));
        Put16(out, 0);
        out += e.name;
        out += data;
        if (streamed) {
            out += std::string("PK\x07\x08", 4);
            Put32(out, crc);
            Put32(out, uint32_t(data.size()));
            Put32(out, uint32_t(size));
        }
        central += std::string("PK\x01\x02", 4);
        Put16(central, 20);
        Put16(central, 20);
        Put16(central, flags);
        Put16(central, 8);
        Put16(central, 0);
        Put16(central, 0x21);
        Put32(central, crc);
        Put32(central, uint32_t(data.size()));
        Put32(central, uint32_t(size));
        Put16(central, uint32_t(e.name.size()));
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put32(central, 0);
        Put32(central, offset);
        central += e.name;
    }
    const uint32_t centralOffset = uint32_t(out.size());
    out += central;
    out += std::string("PK\x05\x06", 4);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, uint32_t(entries.size()));
    Put16(out, uint32_t(entries.size()));
    Put32(out, uint32_t(central.size()));
    Put32(out, centralOffset);
    Put16(out, 0);
    return out;
}

}  // namespace testsupport
