#pragma once
// Small text helpers of the sandbox (GBK edge, MD5, escapes, seeded hashing).
// The sandbox keeps its own copies on purpose: it must not share code with the
// program it tests. All functions are pure and thread-safe; none throws.

#include <cstdint>
#include <string>
#include <string_view>

namespace zantiro::sandbox {

// UTF-8 -> GBK; characters GBK cannot hold become "?".
std::string to_gbk(std::string_view utf8);
// GBK -> UTF-8; undecodable bytes become "?".
std::string from_gbk(std::string_view gbk);
// 32 upper-case hexadecimal digits of the MD5 of the bytes.
std::string md5_upper_hex(std::string_view bytes);
// Decodes %XX escapes (an escape that is not two hex digits stays as it is);
// "+" stays "+".
std::string percent_decode(std::string_view text);
// Escapes & < > " for XML and HTML text and attributes.
std::string xml_escape(std::string_view text);

// Seeded 64-bit hash of a text (stable across runs and machines).
std::uint64_t hash_text(std::uint64_t seed, std::string_view text);
// splitmix64 step, for deterministic sequences.
std::uint64_t mix64(std::uint64_t x);
// True for a fraction `rate` of keys, decided by the key's hash.
bool rate_hit(std::uint64_t seed, std::string_view salt, std::string_view key, double rate);

}  // namespace zantiro::sandbox
