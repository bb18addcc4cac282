/*
 * Text helpers for the sandbox: GBK conversion passed to the platform layer, MD5 through OpenSSL's
 * EVP interface, percent decoding and XML escaping. A seeded hash chain (mix64, then hash_text,
 * then rate_hit) gives yes-or-no choices that repeat for the same seed, salt and key. Nothing is
 * shared between calls.
 */
#include "sandbox_text.h"

#include <memory>

#include <openssl/evp.h>

#include "platform.h"

namespace zantiro::sandbox {

namespace {

// -1 marks a character that is not a hex digit; percent_decode checks for it before using the
// value.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string to_gbk(std::string_view utf8) { return platform::utf8_to_gbk(utf8); }

std::string from_gbk(std::string_view gbk) { return platform::gbk_to_utf8(gbk); }

std::string md5_upper_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
    return {};
  // Each byte gives two digits, high nibble first: 0x3A becomes "3A", so MD5's 16 bytes give 32
  // digits. A failed EVP step returns "" instead.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits are checked before decoding: "a%2Fb" becomes "a/b", while "%zz", or a "%" with
    // fewer than two characters after it, is copied unchanged.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::uint64_t mix64(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

std::uint64_t hash_text(std::uint64_t seed, std::string_view text) {
  // FNV-1a over the bytes, with its starting value salted by the mixed seed, then mixed once more
  // so that nearby texts spread over all 64 bits.
  std::uint64_t h = 0xCBF29CE484222325ULL ^ mix64(seed);
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001B3ULL;
  }
  return mix64(h);
}

bool rate_hit(std::uint64_t seed, std::string_view salt, std::string_view key, double rate) {
  if (rate <= 0.0) return false;
  if (rate >= 1.0) return true;
  std::string text(salt);
  text.push_back('|');
  text.append(key);
  // The top 53 bits divided by 2^53 give a fraction in [0, 1). With rate 0.25, about a quarter of
  // keys fall below it. The salt keeps different switches' choices for the same key apart.
  const double unit = static_cast<double>(hash_text(seed, text) >> 11) / 9007199254740992.0;
  return unit < rate;
}

}  // namespace zantiro::sandbox
