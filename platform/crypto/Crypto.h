#pragma once
// Digests and the single-DES cipher the stored data of the system needs.
// Keys and data are byte strings.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::crypto {

using Sha1Digest = std::array<uint8_t, 20>;
using Md5Digest = std::array<uint8_t, 16>;
using DesBlock = std::array<uint8_t, 8>;

Sha1Digest Sha1(std::string_view data);
Md5Digest Md5(std::string_view data);
// MD5 of data that arrives piece by piece (files too large to hold at once).
class Md5Stream {
public:
    Md5Stream();
    ~Md5Stream();
    Md5Stream(const Md5Stream&) = delete;
    Md5Stream& operator=(const Md5Stream&) = delete;
    void Update(const void* data, size_t count);
    Md5Digest Final();  // once; the stream is spent afterwards

private:
    void* ctx_;
};

// Lower-case hexadecimal text of any digest.
std::string ToHex(const uint8_t* bytes, size_t count);
template <size_t N>
std::string ToHex(const std::array<uint8_t, N>& digest) { return ToHex(digest.data(), N); }

// Single DES, one block in electronic code book mode. The key's parity bits are ignored.
DesBlock DesEncryptBlock(const DesBlock& key, const DesBlock& block);

// Base64 (RFC 4648, with padding). Decoding skips line breaks and blanks;
// false for any other character outside the alphabet or a broken end.
std::string Base64Encode(std::string_view data);
bool Base64Decode(std::string_view text, std::string& bytes);

// DES in CFB mode with 8-bit feedback, in place; the output has the input's length.
void DesCfb8Encrypt(const DesBlock& key, const DesBlock& iv, uint8_t* data, size_t count);
void DesCfb8Decrypt(const DesBlock& key, const DesBlock& iv, uint8_t* data, size_t count);

// Overwrites memory that held key material.
void Wipe(void* data, size_t count);

}  // namespace platform::crypto
