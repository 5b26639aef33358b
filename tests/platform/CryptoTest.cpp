/*
 * Checks the digests and the DES block function against known results, and DES in CFB mode with
 * 8-bit feedback by a round trip.
 */
#include "platform/crypto/Crypto.h"

#include <gtest/gtest.h>

using namespace platform::crypto;

namespace {
// Puts the highest byte first, as the constants are read: 0x0123456789ABCDEF gives b[0] = 0x01
// (shift 56) and b[7] = 0xEF (shift 0).
DesBlock Block(uint64_t v) {
    DesBlock b;
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
    return b;
}
}  // namespace

TEST(Crypto, DigestsKnownAnswers) {
    EXPECT_EQ(ToHex(Sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(ToHex(Sha1("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(ToHex(Md5("abc")), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(ToHex(Md5("")), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Crypto, DesBlockKnownAnswer) {
    // The classic worked example of the DES standard.
    EXPECT_EQ(DesEncryptBlock(Block(0x133457799BBCDFF1), Block(0x0123456789ABCDEF)), Block(0x85E813540F0AB405));
    // Parity bits do not matter.
    EXPECT_EQ(DesEncryptBlock(Block(0x123557789ABCDEF0), Block(0x0123456789ABCDEF)),
              DesEncryptBlock(Block(0x133457799BBCDFF1), Block(0x0123456789ABCDEF)));
}

// The text has 43 bytes, no multiple of the 8-byte block, so padding to whole blocks would show.
// Both calls work in place, and decrypting starts from the same key and iv.
TEST(Crypto, DesCfb8RoundTripKeepsLength) {
    auto key = Block(0x0123456789ABCDEF), iv = Block(0x1234567890ABCDEF);
    std::string text = "The quick brown fox jumps over the lazy dog";
    std::string data = text;
    DesCfb8Encrypt(key, iv, reinterpret_cast<uint8_t*>(data.data()), data.size());
    EXPECT_EQ(data.size(), text.size());
    EXPECT_NE(data, text);
    DesCfb8Decrypt(key, iv, reinterpret_cast<uint8_t*>(data.data()), data.size());
    EXPECT_EQ(data, text);
}
