#pragma once
// A small BDIFF patch writer for the tests: short forms for lengths 6 to 68, long forms otherwise.
#include "platform/crypto/Crypto.h"

#include <cstdint>
#include <string>

namespace bdifftest {

inline std::string Be32(uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

inline std::string Md5Bytes(const std::string& data) {
    const auto d = platform::crypto::Md5(data);
    return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

struct Patch {
    std::string Bytes;
    explicit Patch(uint32_t bufferSize = 4096, const std::string& magic = "BDIFFa") : Bytes(magic + Be32(bufferSize)) {}
    Patch& SourceDigest(const std::string& source) { return Raw("\x40" + Md5Bytes(source)); }
    Patch& ResultDigest(const std::string& result) { return Raw("\x41" + Md5Bytes(result)); }
    Patch& Copy(uint32_t offset, uint32_t length) {
        if (length >= 6 && length <= 68) return Raw(std::string(1, static_cast<char>(length - 5)) + Be32(offset));
        return Raw(std::string(1, '\0') + Be32(offset) + Be32(length));
    }
    Patch& Literal(const std::string& data) {
        if (data.size() >= 6 && data.size() <= 68)
            return Raw(std::string(1, static_cast<char>(0x80 | (data.size() - 5))) + data);
        return Raw("\x80" + Be32(static_cast<uint32_t>(data.size())) + data);
    }
    Patch& Raw(const std::string& bytes) {
        Bytes += bytes;
        return *this;
    }
};

}  // namespace bdifftest
