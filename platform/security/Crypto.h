#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

// The ciphers and digests the service envelopes rely on, on OpenSSL's EVP interface.
//
// Texts are encrypted with AES-256 in CBC mode, an all-zero initialisation vector and PKCS #7
// padding, and travel as standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks). The
// 256-bit key is the 32 bytes of a passphrase of 32 characters from a-z, 0-9 and "_". This is the
// format stored credentials already have; it hides them from a casual look and no more (the zero
// IV makes equal texts encrypt equally, and nothing checks integrity).
//
// Nothing here logs: keys, passphrases and plaintexts never reach diagnostics, and no failure
// text repeats its input.

namespace security {

// Exactly 32 characters, each a lower-case letter, a digit or "_".
bool isValidPassphrase(std::string_view passphrase);

// The passphrase this build was configured with (the build setting KNS_AUTH_PASSPHRASE).
std::string_view authPassphrase();

// The UTF-8 bytes of `text`, encrypted under `passphrase`, in Base64. Fails only for a passphrase
// that isValidPassphrase refuses (a shorter one is never padded out).
foundation::Result<std::string> encryptText(std::string_view text, std::string_view passphrase);

// The reverse of encryptText. Fails for text that is not strict Base64, is not a whole number of
// cipher blocks, does not decrypt to valid padding under this passphrase, or decrypts to bytes
// that are not UTF-8; and for an invalid passphrase.
foundation::Result<std::string> decryptText(std::string_view base64, std::string_view passphrase);

// Standard Base64 of the bytes, with "=" padding and no line breaks.
std::string base64Encode(std::string_view bytes);

// The bytes of strict Base64: the RFC 4648 alphabet only, a length that is a multiple of four,
// "=" only as the last one or two characters, and unused bits of the last group zero. Anything
// else (blanks, line breaks, the URL-safe alphabet, missing padding) fails.
foundation::Result<std::string> base64Decode(std::string_view text);

// The MD5 digest of the bytes as 32 lower-case hexadecimal digits.
std::string md5Hex(std::string_view bytes);

// The SHA-256 digest of the bytes as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

}  // namespace security
