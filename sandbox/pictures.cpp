/*
 * Produces small, valid picture files in memory for the image hosts and rewrites picture addresses
 * as they are served. PNG, baseline JPEG and GIF are written byte by byte with local checksum and
 * chunk helpers, while WebP goes through libwebp. picture_for_path and webp_for_path hash the seed
 * with a key taken from the request path, and the resulting variant picks sizes, colours and
 * sometimes a type that differs from the extension. served_picture_address and served_description
 * apply seeded rates to add suffixes or protocol-relative HTTPS addresses, then fill in @PORT@.
 */
#include "pictures.h"

#include <array>
#include <memory>

#include <webp/encode.h>

#include "market.h"
#include "sandbox_text.h"

namespace zantiro::sandbox {

namespace {

// Big-endian order, as PNG lengths, sizes and checksums need.
void put32be(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

// Big-endian order, as JPEG segment lengths and dimensions need.
void put16be(std::string& out, unsigned v) {
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

// Little-endian order, for GIF dimensions and for the LEN and NLEN of the stored deflate block.
void put16le(std::string& out, unsigned v) {
  out.push_back(static_cast<char>(v));
  out.push_back(static_cast<char>(v >> 8));
}

// Bitwise reflected CRC-32 as PNG uses; 0u - (crc & 1u) is all ones when the low bit is set and
// zero otherwise, which applies the polynomial without a branch.
std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

// Adler-32 over the uncompressed data, the trailer a zlib stream requires; both sums are kept
// below 65521 after every byte.
std::uint32_t adler32(std::string_view bytes) {
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : bytes) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

// The CRC covers the type and the data together, as PNG requires, and type must point at four
// characters.
void png_chunk(std::string& out, const char* type, std::string_view data) {
  put32be(out, static_cast<std::uint32_t>(data.size()));
  std::string typed(type, 4);
  typed.append(data);
  out += typed;
  put32be(out, crc32(typed));
}

}  // namespace

std::string make_png(std::uint64_t variant) {
  // Width and height are 1 to 16, taken from the low two bytes; for example, variant 0x0305 gives
  // 6 by 4 pixels. The next three bytes set base colours, with red rising along x and green along
  // y.
  const unsigned width = 1 + static_cast<unsigned>(variant % 16);
  const unsigned height = 1 + static_cast<unsigned>((variant >> 8) % 16);
  const auto r = static_cast<char>(variant >> 16), g = static_cast<char>(variant >> 24),
             b = static_cast<char>(variant >> 32);
  std::string raw;
  for (unsigned y = 0; y < height; ++y) {
    // Every scanline starts with its filter byte.
    raw.push_back(0);  // filter: none
    for (unsigned x = 0; x < width; ++x) {
      raw.push_back(static_cast<char>(r + static_cast<char>(x * 9)));
      raw.push_back(static_cast<char>(g + static_cast<char>(y * 7)));
      raw.push_back(b);
    }
  }
  // zlib stream holding one stored (uncompressed) deflate block.
  std::string z = {0x78, 0x01, 0x01};
  // A stored block holds at most 65535 bytes, and 16 by 16 pixels need only 16 * (1 + 48) = 784.
  // The header 0x78 0x01 passes the zlib check (0x7801 is a multiple of 31), and the next byte
  // marks a final stored block.
  put16le(z, static_cast<unsigned>(raw.size()));
  // NLEN is the ones' complement of LEN, which decoders check.
  put16le(z, static_cast<unsigned>(~raw.size() & 0xFFFF));
  z += raw;
  put32be(z, adler32(raw));

  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  put32be(ihdr, width);
  put32be(ihdr, height);
  ihdr += std::string{8, 2, 0, 0, 0};  // 8-bit RGB, deflate, no filter, no interlace
  png_chunk(out, "IHDR", ihdr);
  png_chunk(out, "IDAT", z);
  png_chunk(out, "IEND", "");
  return out;
}

std::string make_jpeg(std::uint64_t variant, int side) {
  // One 8x8 grey block coded with a DC-only Huffman table: the smallest
  // honest baseline JPEG.
  const int grey = static_cast<int>(variant % 256);
  // With all-ones quantisation, a flat block's DC is 8 times the level-shifted grey, from -1024 to
  // 1016. category is its bit length: grey 130 gives dc 16 and category 5.
  const int dc = 8 * (grey - 128);
  int category = 0;
  for (int magnitude = dc < 0 ? -dc : dc; magnitude > 0; magnitude >>= 1) ++category;
  // Negative values are sent in category bits as dc plus 2^category minus 1: a dc of -16 with
  // category 5 sends 15.
  const unsigned value_bits =
      dc >= 0 ? static_cast<unsigned>(dc) : static_cast<unsigned>(dc + (1 << category) - 1);

  std::string out = {'\xFF', '\xD8'};
  // APP0 JFIF
  out += std::string{'\xFF', '\xE0'};
  put16be(out, 16);
  out += std::string("JFIF\0", 5);
  out += std::string{1, 1, 0};
  put16be(out, 1);
  put16be(out, 1);
  out += std::string{0, 0};
  // Comment that makes every variant's bytes its own.
  const std::string comment = "zantiro sandbox " + std::to_string(variant);
  out += std::string{'\xFF', '\xFE'};
  put16be(out, static_cast<unsigned>(comment.size() + 2));
  out += comment;
  // DQT: table 0, all ones.
  out += std::string{'\xFF', '\xDB'};
  put16be(out, 67);
  out.push_back(0);
  out += std::string(64, 1);
  // SOF0: 8 bits, side x side (one block either way), one component.
  const auto pixels = static_cast<unsigned>(side < 1 ? 1 : side > 8 ? 8 : side);
  out += std::string{'\xFF', '\xC0'};
  put16be(out, 11);
  out.push_back(8);
  put16be(out, pixels);
  put16be(out, pixels);
  out += std::string{1, 1, 0x11, 0};
  // DHT: DC table 0 with the one category used, AC table 0 with EOB only.
  out += std::string{'\xFF', '\xC4'};
  // Each table is a class/id byte, 16 code-length counts and its symbols. The single code of
  // length 1 stands for the DC category in the DC table and for 0x00, end of block, in the AC
  // table.
  put16be(out, 2 + 17 + 1 + 17 + 1);
  out.push_back(0x00);
  out.push_back(1);
  out += std::string(15, 0);
  out.push_back(static_cast<char>(category));
  out.push_back(0x10);
  out.push_back(1);
  out += std::string(15, 0);
  out.push_back(0x00);
  // SOS
  out += std::string{'\xFF', '\xDA'};
  put16be(out, 8);
  // One component, using DC and AC table 0 over spectral range 0 to 63 with no approximation.
  out += std::string{1, 1, 0x00, 0, 63, 0};
  // Entropy data: DC code "0", the value bits, EOB code "0", padded with ones.
  std::uint32_t bits = 0;
  int count = 0;
  // Appends the low n bits of v, most significant first; at most 13 bits plus padding are written,
  // so 16 bits are enough.
  auto push = [&](unsigned v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      bits = (bits << 1) | ((v >> i) & 1u);
      ++count;
    }
  };
  push(0, 1);
  push(value_bits, category);
  push(0, 1);
  while (count % 8 != 0) push(1, 1);
  // Emits whole bytes from the high end and stuffs a zero after any 0xFF, so the data is not read
  // as a marker.
  for (int i = count / 8 - 1; i >= 0; --i) {
    const auto byte = static_cast<char>((bits >> (8 * i)) & 0xFF);
    out.push_back(byte);
    if (byte == '\xFF') out.push_back(0);
  }
  out += std::string{'\xFF', '\xD9'};
  return out;
}

// A one-pixel GIF whose two-entry palette comes from the variant's low six bytes; the pixel uses
// entry 0.
std::string make_gif(std::uint64_t variant) {
  std::string out = "GIF89a";
  put16le(out, 1);
  put16le(out, 1);
  // Sets the global-table flag with size field 0, which means two entries, then background index 0
  // and aspect 0.
  out += std::string{'\x80', 0, 0};  // global colour table of 2 entries
  for (int i = 0; i < 6; ++i) out.push_back(static_cast<char>(variant >> (8 * i)));
  out.push_back(',');
  put16le(out, 0);
  put16le(out, 0);
  put16le(out, 1);
  put16le(out, 1);
  out.push_back(0);
  // LZW, minimum code size 2: clear, index 0, end.
  out += std::string{2, 2, 0x44, 0x01, 0};
  out.push_back(';');
  return out;
}

std::string make_webp(std::uint64_t variant, int width, int height) {
  // Each side is clamped to 1..64, and the pixels follow the same gradient as make_png.
  width = width < 1 ? 1 : width > 64 ? 64 : width;
  height = height < 1 ? 1 : height > 64 ? 64 : height;
  std::string rgb;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      rgb.push_back(static_cast<char>((variant >> 16) + static_cast<unsigned>(x) * 9));
      rgb.push_back(static_cast<char>((variant >> 24) + static_cast<unsigned>(y) * 7));
      rgb.push_back(static_cast<char>(variant >> 32));
    }
  }
  std::uint8_t* encoded = nullptr;
  const std::size_t size = WebPEncodeRGB(reinterpret_cast<const std::uint8_t*>(rgb.data()), width,
                                         height, width * 3, 80.0F, &encoded);
  // Releases libwebp's buffer with WebPFree on every path; a failed encode yields an empty string.
  const std::unique_ptr<std::uint8_t, void (*)(void*)> owned(encoded, WebPFree);
  return size > 0 && encoded != nullptr ? std::string(reinterpret_cast<const char*>(encoded), size)
                                        : std::string();
}

namespace {

// What tells pictures apart: the decoded path without its non-ASCII bytes, so
// escaped and raw forms of a name meet.
std::string picture_key(std::string_view path) {
  std::string key;
  for (char c : percent_decode(path)) {
    if (static_cast<unsigned char>(c) < 0x80) key.push_back(c);
  }
  return key;
}

// The text must be strictly longer than the suffix, so a key that is only the suffix does not
// match.
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() > suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

Picture webp_for_path(std::uint64_t seed, std::string_view path) {
  // The "webp|" prefix makes this hash a different text from the one picture_for_path hashes for
  // the same path; each side is 1 to 16.
  const std::uint64_t variant = hash_text(seed, "webp|" + picture_key(path));
  Picture p;
  p.type = PictureType::webp;
  p.bytes = make_webp(variant, 1 + static_cast<int>(variant % 16),
                      1 + static_cast<int>((variant >> 8) % 16));
  p.content_type = "image/webp";
  return p;
}

Picture picture_for_path(std::uint64_t seed, std::string_view path) {
  const std::string key = picture_key(path);
  const std::uint64_t variant = hash_text(seed, key);
  // A listed suffix takes precedence over the extension: "_.webp" gives a 4x4 WebP, and any other
  // listed suffix gives a JPEG with side 4.
  for (const std::string_view suffix : kPictureSuffixes) {
    if (!ends_with(key, suffix)) continue;
    Picture p;
    if (suffix == "_.webp") {
      p.type = PictureType::webp;
      p.bytes = make_webp(variant, 4, 4);
      p.content_type = "image/webp";
    } else {
      p.type = PictureType::jpeg;
      p.bytes = make_jpeg(variant, 4);
      p.content_type = "image/jpeg";
    }
    return p;
  }
  // Extensions match regardless of ASCII case, and anything other than .png or .gif becomes a
  // JPEG.
  std::string lower = key;
  for (auto& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  auto ends = [&](std::string_view suffix) {
    return lower.size() >= suffix.size() &&
           lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  PictureType type = ends(".png")   ? PictureType::png
                     : ends(".gif") ? PictureType::gif
                                    : PictureType::jpeg;
  // When (variant >> 40) % 6 is 0, the type moves to the next enum value modulo 3, so the bytes
  // sent differ in type from the one the extension chose.
  if ((variant >> 40) % 6 == 0) {
    // Misnamed on purpose.
    type = static_cast<PictureType>((static_cast<int>(type) + 1) % 3);
  }
  Picture p;
  p.type = type;
  switch (type) {
    case PictureType::png:
      p.bytes = make_png(variant);
      p.content_type = "image/png";
      break;
    case PictureType::jpeg:
      p.bytes = make_jpeg(variant);
      p.content_type = "image/jpeg";
      break;
    case PictureType::gif:
      p.bytes = make_gif(variant);
      p.content_type = "image/gif";
      break;
    case PictureType::webp:
      break;
  }
  return p;
}

std::string served_picture_address(const PictureAddressing& how, std::string_view address,
                                   bool may_suffix) {
  // The path starts at the first slash after "//"; an address with no scheme or no path only gets
  // its port filled in.
  const auto scheme = address.find("//");
  const auto slash = scheme == std::string_view::npos ? scheme : address.find('/', scheme + 2);
  std::string served(address);
  if (slash == std::string_view::npos) return Market::with_port(std::move(served), how.port);
  const std::string path(address.substr(slash));
  // Both the choice and the suffix depend only on seed and path, so a picture is suffixed the same
  // way wherever it appears; may_suffix turns this off.
  if (may_suffix && rate_hit(how.seed, "suffixed-picture", path, how.suffixed_rate))
    served +=
        kPictureSuffixes[hash_text(how.seed, "picture-suffix|" + path) % kPictureSuffixes.size()];
  if (how.tls_port > 0 && rate_hit(how.seed, "protocol-relative", path, how.protocol_relative_rate))
    return "//127.0.0.1:" + std::to_string(how.tls_port) + served.substr(slash);
  return Market::with_port(std::move(served), how.port);
}

std::string served_description(const PictureAddressing& how, std::string_view html) {
  // Without HTTPS, or with a zero rate, only the port is filled in.
  if (how.tls_port <= 0 || how.protocol_relative_rate <= 0)
    return Market::with_port(std::string(html), how.port);
  // Addresses in the generated HTML stand between double quotes.
  std::string out;
  std::size_t at = 0;
  // Copies text up to each opening quote, rewrites the quoted address without suffixes, and
  // resumes at the closing quote so that quote goes out with the next span; an unclosed quote ends
  // the rewriting, and the rest is copied as it is.
  for (auto start = html.find("\"http://"); start != std::string_view::npos;
       start = html.find("\"http://", at)) {
    const auto end = html.find('"', start + 1);
    if (end == std::string_view::npos) break;
    out.append(html.substr(at, start + 1 - at));
    out += served_picture_address(how, html.substr(start + 1, end - start - 1), false);
    at = end;
  }
  out.append(html.substr(at));
  return Market::with_port(std::move(out), how.port);
}

}  // namespace zantiro::sandbox
