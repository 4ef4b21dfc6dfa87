/*
 * Draws ids, tokens and passwords from libsodium's random generator, calling SodiumReady first so
 * the library is started before use; TokenDigest and Base64 only transform their input.
 */
#include "account/secrets.h"

#include <sodium.h>

#include <array>
#include <cstdio>

namespace vantorix::account {

bool SodiumReady() {
  // The function-local static is set once even when first calls overlap; sodium_init returns 1
  // when already started, which also counts as ready.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string NewUserId() {
  (void)SodiumReady();
  std::array<unsigned char, 16> b{};
  randombytes_buf(b.data(), b.size());
  // Sets the high nibble of byte 6 to 4 and the top two bits of byte 8 to 10, the UUID version 4
  // layout.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  // 32 hex digits, 4 dashes and the NUL.
  char out[37];
  std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

std::string NewToken() {
  (void)SodiumReady();
  std::array<unsigned char, 32> b{};
  randombytes_buf(b.data(), b.size());
  // The encoded length counts the NUL: 43 characters plus one.
  char out[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(out, sizeof out, b.data(), b.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  sodium_memzero(b.data(), b.size());
  return out;
}

std::string TokenDigest(const std::string& token) {
  std::array<unsigned char, crypto_generichash_BYTES> d{};
  crypto_generichash(d.data(), d.size(), reinterpret_cast<const unsigned char*>(token.data()), token.size(), nullptr,
                     0);
  char hex[crypto_generichash_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, d.data(), d.size());
  return hex;
}

std::string RandomPassword(std::size_t length) {
  (void)SodiumReady();
  static constexpr char kAlphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  constexpr std::uint32_t kSize = sizeof kAlphabet - 1;
  std::string out;
  out.reserve(length);
  // randombytes_uniform picks each of the 57 characters with equal chance, without modulo bias.
  for (std::size_t i = 0; i < length; ++i) out.push_back(kAlphabet[randombytes_uniform(kSize)]);
  return out;
}

std::string Base64(const std::string& bytes) {
  if (bytes.empty()) return "";
  // The length includes room for the NUL; for example, 3 bytes need 4 characters, so the buffer is
  // 5.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

}  // namespace vantorix::account
