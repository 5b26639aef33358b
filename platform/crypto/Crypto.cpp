// The low-level DES calls of libcrypto are deprecated in OpenSSL 3 but still
// shipped; they spare us the legacy provider for a cipher we need only for data files.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "platform/crypto/Crypto.h"

#include "platform/base/Error.h"

#include <openssl/crypto.h>
#include <openssl/des.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <vector>

namespace platform::crypto {
namespace {

// N must be the digest length of md: the length libcrypto reports is compared with it, so pairing
// Digest<20> with EVP_md5() throws instead of returning 16 bytes and four zeros.
template <size_t N>
std::array<uint8_t, N> Digest(const EVP_MD* md, std::string_view data) {
    std::array<uint8_t, N> out{};
    unsigned len = 0;
    if (!EVP_Digest(data.data(), data.size(), out.data(), &len, md, nullptr) || len != N)
        throw Error("digest failed");
    return out;
}

// Holds the expanded key for one operation. The destructor wipes it on the way out, also when an
// exception leaves the scope; the pointer from get() is good for as long as the object lives.
class Schedule {
public:
    explicit Schedule(const DesBlock& key) {
        DES_cblock k;
        std::memcpy(k, key.data(), 8);
        // The unchecked form tests neither parity nor weak keys, so no 8-byte value is turned down
        // here.
        DES_set_key_unchecked(&k, &ks_);
        Wipe(k, sizeof k);
    }
    ~Schedule() { Wipe(&ks_, sizeof ks_); }
    DES_key_schedule* get() { return &ks_; }

private:
    DES_key_schedule ks_;
};

// Works on a copy of the IV, because the call moves ivec forward as it feeds back ciphertext
// bytes; the caller's IV stays as it was. Nothing is read or written when count is 0.
void Cfb8(const DesBlock& key, const DesBlock& iv, uint8_t* data, size_t count, int direction) {
    if (count == 0)
        return;
    Schedule ks(key);
    DES_cblock ivec;
    std::memcpy(ivec, iv.data(), 8);
    std::vector<uint8_t> out(count);
    // The 8 is the number of bits fed back in a step, while count is in bytes. With 8 bits a step
    // handles one byte, so no padding is needed and a length such as 5 works.
    DES_cfb_encrypt(data, out.data(), 8, static_cast<long>(count), ks.get(), &ivec, direction);
    std::memcpy(data, out.data(), count);
    // After decryption this buffer holds plaintext, so it is wiped before the vector gives the
    // memory back.
    Wipe(out.data(), out.size());
    Wipe(ivec, sizeof ivec);
}

}  // namespace

Sha1Digest Sha1(std::string_view data) {
    return Digest<20>(EVP_sha1(), data);
}

Md5Digest Md5(std::string_view data) {
    return Digest<16>(EVP_md5(), data);
}

// The header keeps the context as void*, which spares its users the OpenSSL headers; hence the
// casts in the methods here.
Md5Stream::Md5Stream() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || !EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_md5(), nullptr)) throw Error("digest failed");
}

Md5Stream::~Md5Stream() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Md5Stream::Update(const void* data, size_t count) {
    if (!EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data, count)) throw Error("digest failed");
}

Md5Digest Md5Stream::Final() {
    Md5Digest out{};
    unsigned len = 0;
    if (!EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), out.data(), &len) || len != out.size())
        throw Error("digest failed");
    return out;
}

// The high half of a byte comes first: 0xa5 gives 10 and then 5, so "a5".
std::string ToHex(const uint8_t* bytes, size_t count) {
    static const char Digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        out += Digits[bytes[i] >> 4];
        out += Digits[bytes[i] & 15];
    }
    return out;
}

DesBlock DesEncryptBlock(const DesBlock& key, const DesBlock& block) {
    Schedule ks(key);
    DES_cblock in, out;
    std::memcpy(in, block.data(), 8);
    DES_ecb_encrypt(&in, &out, ks.get(), DES_ENCRYPT);
    DesBlock result;
    std::memcpy(result.data(), out, 8);
    return result;
}

void DesCfb8Encrypt(const DesBlock& key, const DesBlock& iv, uint8_t* data, size_t count) {
    Cfb8(key, iv, data, count, DES_ENCRYPT);
}

void DesCfb8Decrypt(const DesBlock& key, const DesBlock& iv, uint8_t* data, size_t count) {
    Cfb8(key, iv, data, count, DES_DECRYPT);
}

// OPENSSL_cleanse is used because a plain memset on memory that is not read again may be optimised
// away.
void Wipe(void* data, size_t count) {
    OPENSSL_cleanse(data, count);
}

std::string Base64Encode(std::string_view data) {
    // Three bytes, or a begun group of three, become four characters: 4 bytes give 4 * (6 / 3) =
    // 8. The NUL that EVP_EncodeBlock adds falls on the string's own terminator and is not part of
    // the count it returns.
    std::string text(4 * ((data.size() + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                        reinterpret_cast<const unsigned char*>(data.data()),
                                        static_cast<int>(data.size()));
    text.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return text;
}

bool Base64Decode(std::string_view text, std::string& bytes) {
    // The plain alphabet only; EVP_DecodeBlock does not report the padding it decodes.
    std::string clean;
    clean.reserve(text.size());
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t')
            continue;
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                              c == '+' || c == '/' || c == '=';
        if (!alphabet)
            return false;
        clean.push_back(c);
    }
    // bytes is not touched until the text has passed this check and the padding check below.
    if (clean.size() % 4 != 0)
        return false;
    size_t padding = 0;
    while (padding < clean.size() && clean[clean.size() - 1 - padding] == '=')
        ++padding;
    // The padding may be one or two signs at the very end. "AB=C" has none at the end, but its '='
    // at index 2 lies before 4 - 0, so it is refused.
    if (padding > 2 || clean.find('=') < clean.size() - padding)
        return false;
    bytes.assign(clean.size() / 4 * 3, '\0');
    if (clean.empty())
        return true;
    const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                        reinterpret_cast<const unsigned char*>(clean.data()),
                                        static_cast<int>(clean.size()));
    if (written < 0)
        return false;
    // The decoder counts padding as zero bytes: "TQ==" yields 3 bytes, and taking off the padding
    // of 2 leaves the one byte "M".
    bytes.resize(static_cast<size_t>(written) - padding);
    return true;
}

}  // namespace platform::crypto
