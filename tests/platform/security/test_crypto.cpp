/*
 * Pins the text encryption, Base64 and MD5 helpers to fixed answers, and the inputs they must
 * refuse to clear failures. Encryption and decryption are each compared with ciphertexts made
 * elsewhere, so a mistake shared by both directions would still show. Decryption passes several
 * gates, from strict Base64 through whole blocks and padding to UTF-8, and the failure table holds
 * inputs aimed at each. The passphrase rule is tested separately, and the build's own passphrase
 * is held to it without being printed.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/foundation/Log.h"
#include "platform/security/Crypto.h"

using security::base64Decode;
using security::base64Encode;
using security::decryptText;
using security::encryptText;
using security::md5Hex;

namespace {

// A passphrase for tests only; the build's own never appears in a test.
constexpr std::string_view kPassphrase = "hub_test_passphrase_0123456789ab";

// Exact comparison works because the IV is fixed, so the same text and passphrase give the same
// output. Padding is added even to an empty text: "" and the 14 bytes of "my-api-key-123" both
// become one 16-byte block, which is 24 Base64 characters.
TEST(CryptoTest, EncryptsToTheKnownAnswersAndBack) {
  foundation::LogCapture capture;
  struct Case {
    std::string text;
    std::string base64;
  };
  // Made with the OpenSSL command line: AES-256-CBC, the passphrase's bytes as the key, zero IV.
  const Case cases[] = {
      {"my-api-key-123", "yQdWFAREkt4CQecUHwGZYf=="},
      {"", "Gi9khurY9zPgbOAkZIhjCQ=="},
      {"\xE6\x81\xAD\xE5\x96\x9C a+b/c=d, a longer text over several blocks",
       "04ZNkUxnIDYFSF/mWdlHCwn95MZ6nGelP3mXPF6U9Pz7A4cCsc9Sr5VGHRKqlQvl4YzCMYyBZ07rn8DDz8ch6w=="},
  };
  for (const auto& c : cases) {
    const auto encrypted = encryptText(c.text, kPassphrase);
    ASSERT_TRUE(encrypted) << encrypted.error();
    EXPECT_EQ(encrypted.value(), c.base64);
    // Decrypts the table's text and not the output of the step before, so each direction stands on
    // its own.
    const auto decrypted = decryptText(c.base64, kPassphrase);
    ASSERT_TRUE(decrypted) << decrypted.error() << " for " << c.base64;
    EXPECT_EQ(decrypted.value(), c.text);
  }
  // Neither the passphrase nor a plaintext reaches the log.
  EXPECT_FALSE(capture.contains(std::string(kPassphrase)));
  // The capture was opened before the loop, so it covers the encrypting and the decrypting of this
  // text.
  EXPECT_FALSE(capture.contains("my-api-key-123"));
}

TEST(CryptoTest, TextThatDoesNotDecryptIsAFailure) {
  // Fifteen bytes encode to twenty characters without padding: valid Base64, so the refusal has to
  // come from the block length.
  const std::string fifteenBytes = base64Encode(std::string(15, 'x'));
  struct Case {
    const char* why;
    std::string text;
    std::string_view passphrase;
  };
  // Most rows spoil one thing only. "Lx==" differs from "Lw==" in the low four bits of x (49,
  // 110001), which belong to no byte and must be zero. The row with a single leading block has a
  // valid length, but its plaintext ends in a blank, 0x20 or 32, which cannot be a padding length
  // in a 16-byte block.
  const Case cases[] = {
      {"empty", "", kPassphrase},
      {"padding missing", "yQrZUVGLnl5NCgmYFbVYQj", kPassphrase},
      {"a blank inside", "yQmXKICHxe8ZVaoQ NiPTLw==", kPassphrase},
      {"a line break at the end", "yQdWFAREkt4CQecUHwGZYf==\n", kPassphrase},
      {"stray bits before the padding", "yQlZCREFsx7AWsnINtNJEv==", kPassphrase},
      {"URL-safe alphabet",
       "04ZNwBfhLOMPFM_eUkqGKpl08EF5bWjgZ4bQAL5D3Ir5G1jIut0Bx9XQJJNdlDvl0YoWBHsMO21vf4JJh3pa7z==", kPassphrase},
      {"not whole blocks", fifteenBytes, kPassphrase},
      {"first block of two only", "04NVoWbiUDZRDP/zBgtPHj==", kPassphrase},
      {"another passphrase", "yQdWFAREkt4CQecUHwGZYf==", "hub_test_passphrase_0123456789ac"},
      {"decrypts to bytes that are not UTF-8 (ff fe)", "2ZFhiZ/A7EXKbjM/VqMp5X==", kPassphrase},
      {"passphrase one short", "yQdWFAREkt4CQecUHwGZYf==", kPassphrase.substr(0, 31)},
  };
  for (const auto& c : cases) {
    const auto decrypted = decryptText(c.text, c.passphrase);
    // A failure still lets value() be read, and it is empty, so no partly decrypted text gets out.
    EXPECT_FALSE(decrypted) << c.why;
    EXPECT_FALSE(decrypted.error().empty()) << c.why;
    EXPECT_TRUE(decrypted.value().empty()) << c.why;
    // A failure never repeats what it was given.
    EXPECT_EQ(decrypted.error().find(c.passphrase.substr(0, 8)), std::string::npos) << c.why;
  }
}

TEST(CryptoTest, OnlyAWholeValidPassphraseEncrypts) {
  // A short passphrase is refused, never zero-filled to 32 bytes.
  const std::string shortOne = "hub_test_passphrase_0123456789a";
  // Has the right length of 32 bytes, so it shows that the content is checked too. The NUL is
  // appended as a counted string because a plain "\0" literal would add nothing.
  const std::string zeroFilled = shortOne + std::string(1, '\0');
  // Lengths of 31, 33 and 0 fail, and so do 32 characters with a NUL, capitals or hyphens.
  const std::string refused[] = {shortOne,
                                 zeroFilled,
                                 std::string(kPassphrase) + "c",
                                 "HUB_test_passphrase_0123456789ab",
                                 "hub-test-passphrase-0123456789ab",
                                 ""};
  for (const auto& passphrase : refused) {
    EXPECT_FALSE(security::isValidPassphrase(passphrase)) << passphrase.size();
    EXPECT_FALSE(encryptText("my-api-key-123", passphrase)) << passphrase.size();
  }
  EXPECT_TRUE(security::isValidPassphrase(kPassphrase));
  // The build's passphrase obeys the same rule (its text stays out of the output).
  EXPECT_TRUE(security::isValidPassphrase(security::authPassphrase()));
}

TEST(CryptoTest, Base64IsStandardAndStrict) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // Lengths 0 to 6 go through each remainder of three and so each form of padding. The last row
  // brings in both "+" and "/"; its length is given because the string would otherwise end at the
  // leading NUL.
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\x00\xff\xfe\x3f", 4), "AP/+Pw=="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64Encode(c.bytes), c.text);
    const auto decoded = base64Decode(c.text);
    ASSERT_TRUE(decoded) << c.text << ": " << decoded.error();
    EXPECT_EQ(decoded.value(), c.bytes) << c.text;
  }
  // A long input stays on one line.
  EXPECT_EQ(base64Encode(std::string(300, 'a')).find('\n'), std::string::npos);

  // Covers wrong padding counts, leftover bits, data after the padding, line breaks, blanks and
  // the URL-safe alphabet. In "Zm9=" the 9 is 61 (111101), whose last two bits should be zero, as
  // they are in the valid "Zm8=".
  const char* refused[] = {
      "Zg", "Zg=", "Zg===", "====", "Z===", "Zh==", "Zm9=", "Zg==Zg==", "Zm9v\r\n", "AP_-Pw==", "Zm 9v", "Zm9v="};
  for (const char* text : refused) EXPECT_FALSE(base64Decode(text)) << text;
}

TEST(CryptoTest, Md5IsLowerCaseHex) {
  EXPECT_EQ(md5Hex("02:FC:00:00:00:01"), "682684c873e6ce52721f1014633bcca1");
  EXPECT_EQ(md5Hex("00:00:00:00:00:00"), "528c8e6cd4a3c6598999a0e9df15ad32");
  EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  // The counted string holds a NUL in the middle; hashing that stopped there would give the digest
  // of "a".
  EXPECT_NE(md5Hex(std::string("a\0b", 3)), md5Hex("a"));
}

}  // namespace
