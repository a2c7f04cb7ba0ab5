/*
 * Turns text into Base64-wrapped AES ciphertext and back, and computes hexadecimal digests.
 * encryptText() and decryptText() share runCipher(), which makes one pass in either direction.
 * Decryption checks the passphrase, the Base64 form, the block count, the padding and the UTF-8 in
 * that order, and stops at the first that fails. No state is kept between calls, and the OpenSSL
 * contexts sit in owning pointers, so early returns free them.
 */
#include "platform/security/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <climits>
#include <cstdint>
#include <memory>

#include "AuthPassphrase.h"
#include "platform/foundation/StringFormat.h"

namespace security {

using foundation::Result;

namespace {

// In bytes: the passphrase's characters are the key itself, with no derivation step.
constexpr std::size_t kKeyLength = 32;
constexpr std::size_t kBlockLength = 16;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// sizeof counts the literal's closing zero, hence the minus one. Only the length is checked at
// build time; the characters are checked by isValidPassphrase() on use.
static_assert(sizeof(KAPP_AUTH_PASSPHRASE) - 1 == kKeyLength, "the build's passphrase has 32 characters");

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

struct DigestContextFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

const unsigned char* bytesOf(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// -1 for a character outside the alphabet ("=" included).
int sextetOf(char c) {
  // The inverse of indexing kAlphabet: "b" gives 1 + 26 = 27 and "7" gives 7 + 52 = 59.
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Runs one whole AES-256-CBC pass (zero IV, PKCS #7) over `input`. The output buffer is wiped
// when the pass fails, so a wrong key leaves no half-decrypted bytes behind.
Result<std::string> runCipher(bool encrypt, std::string_view input, std::string_view passphrase) {
  if (!isValidPassphrase(passphrase)) return Result<std::string>::failure("the passphrase is not 32 of a-z, 0-9 and _");
  // OpenSSL counts in int, and the output may be a block longer than the input, so the sum of both
  // has to fit.
  if (input.size() > static_cast<std::size_t>(INT_MAX) - kBlockLength) {
    return Result<std::string>::failure("the text is too long");
  }
  CipherContext ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return Result<std::string>::failure("no cipher context");
  const std::array<unsigned char, kBlockLength> iv{};
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, bytesOf(passphrase), iv.data(), encrypt ? 1 : 0) != 1) {
    return Result<std::string>::failure("the cipher did not start");
  }
  // Padding adds 1 to 16 bytes: 15 bytes of text become 16, and 16 become 32. The resize below
  // cuts the buffer to what was really written.
  std::string out(input.size() + kBlockLength, '\0');
  auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
  int written = 0;
  int last = 0;
  // The final call writes behind the bytes of the update. When decrypting it also checks the
  // padding, which is where a wrong key usually shows.
  const bool ok =
      EVP_CipherUpdate(ctx.get(), outBytes, &written, bytesOf(input), static_cast<int>(input.size())) == 1 &&
      EVP_CipherFinal_ex(ctx.get(), outBytes + written, &last) == 1;
  if (!ok) {
    OPENSSL_cleanse(out.data(), out.size());
    return Result<std::string>::failure(encrypt ? "the text could not be encrypted"
                                                : "the text does not decrypt under this passphrase");
  }
  out.resize(static_cast<std::size_t>(written + last));
  return out;
}

}  // namespace

bool isValidPassphrase(std::string_view passphrase) {
  if (passphrase.size() != kKeyLength) return false;
  for (char c : passphrase) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

std::string_view authPassphrase() { return KAPP_AUTH_PASSPHRASE; }

Result<std::string> encryptText(std::string_view text, std::string_view passphrase) {
  auto cipher = runCipher(true, text, passphrase);
  if (!cipher) return cipher;
  return base64Encode(cipher.value());
}

Result<std::string> decryptText(std::string_view base64, std::string_view passphrase) {
  // runCipher() checks this too; asking first makes a bad passphrase the reported reason even when
  // the text is malformed as well.
  if (!isValidPassphrase(passphrase)) return Result<std::string>::failure("the passphrase is not 32 of a-z, 0-9 and _");
  auto cipher = base64Decode(base64);
  if (!cipher) return cipher;
  // Even an empty text encrypts to one full block of padding, so no result of encryptText() is
  // empty here.
  if (cipher->empty() || cipher->size() % kBlockLength != 0) {
    return Result<std::string>::failure("the text is not a whole number of cipher blocks");
  }
  auto plain = runCipher(false, cipher.value(), passphrase);
  if (!plain) return plain;
  // A wrong key can yield valid padding by chance, so this is a second test of the result.
  if (!foundation::isValidUtf8(plain.value())) {
    std::string wiped = plain.take();
    OPENSSL_cleanse(wiped.data(), wiped.size());
    return Result<std::string>::failure("the decrypted bytes are not UTF-8 text");
  }
  return plain;
}

// Three bytes make a 24-bit group that is read out as four 6-bit indexes: "Man" becomes "TWFu".
// The reserve rounds up to whole groups, so 4 bytes get 8 characters.
std::string base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                                static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                                static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += kAlphabet[(group >> 6) & 63];
    out += kAlphabet[group & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One or two bytes are left over. The missing low bits count as zero and "=" fills the group:
  // "M" becomes "TQ==" and "Ma" becomes "TWE=".
  if (rest > 0) {
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Result<std::string> base64Decode(std::string_view text) {
  // An empty text passes, and decodes to no bytes.
  if (text.size() % 4 != 0) return Result<std::string>::failure("Base64 text must come in groups of four");
  std::size_t padding = 0;
  // Looks at the last two characters only. A "=" anywhere else counts as data, and sextetOf()
  // refuses it.
  if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool lastGroup = i + 4 == text.size();
    const std::size_t used = lastGroup ? 4 - padding : 4;
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      int sextet = 0;
      if (k < used) {
        sextet = sextetOf(text[i + k]);
        if (sextet < 0) return Result<std::string>::failure("not a Base64 character");
      }
      // Padded places shift in zeros, so the group has its full 24 bits and the byte positions
      // below hold for the last group too.
      group = group << 6 | static_cast<std::uint32_t>(sextet);
    }
    // Bits that the padding leaves unused must be zero, so that each byte string has one text.
    if ((padding == 2 && lastGroup && (group & 0xFFFF) != 0) || (padding == 1 && lastGroup && (group & 0xFF) != 0)) {
      // "TQ==" gives the group 0x4D0000 and passes; "TR==" gives 0x4D1000, which would decode to
      // the same "M", and is refused.
      return Result<std::string>::failure("Base64 text with stray bits before its padding");
    }
    out += static_cast<char>((group >> 16) & 0xFF);
    if (used >= 3) out += static_cast<char>((group >> 8) & 0xFF);
    if (used == 4) out += static_cast<char>(group & 0xFF);
  }
  return out;
}

namespace {

// Returns an empty string when OpenSSL fails at any step; a digest that succeeds is never empty.
std::string digestHex(const EVP_MD* kind, std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  DigestContext ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), kind, nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1) {
    return {};
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first, so that the byte 0x4D reads "4d".
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

}  // namespace

std::string md5Hex(std::string_view bytes) { return digestHex(EVP_md5(), bytes); }

std::string sha256Hex(std::string_view bytes) { return digestHex(EVP_sha256(), bytes); }

}  // namespace security
