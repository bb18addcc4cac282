// WebP answers become JPEG: the size survives, transparency lands on white,
// colours stay where they were, and bytes that are no usable WebP (garbage,
// cut short, animated, or announcing a picture far too large to decode)
// give an error instead of a file.

#include "package/picture_convert.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include "common/picture_codecs.h"
#include "package/picture_type.h"

namespace zantiro::package {
namespace {

using testing::encode_webp;

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// A decoded JPEG held as packed RGB, three bytes per pixel, row after row, so rgb holds width *
// height * 3 bytes.
struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  Rgb at(int x, int y) const {
    // Widening to size_t before multiplying keeps large pictures from overflowing int. On width
    // 37, pixel (9, 11) starts at 3 * (11 * 37 + 9) = 1248. There is no bounds check, so x must
    // stay below width and y below height.
    const std::size_t i = 3 * (static_cast<std::size_t>(y) * width + x);
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// Lets unique_ptr destroy the TurboJPEG handle on every return path, including the early return
// after a bad header.
struct TjDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};

// Reads the header for the size first, then decompresses into a buffer of exactly that size. A bad
// header records a non-fatal failure and returns a zero-sized result.
Decoded decode_jpeg(const std::string& jpeg) {
  Decoded out;
  const std::unique_ptr<void, TjDeleter> decoder(tjInitDecompress());
  const auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.data());
  int subsampling = 0;
  int colorspace = 0;
  if (tjDecompressHeader3(decoder.get(), bytes, jpeg.size(), &out.width, &out.height, &subsampling,
                          &colorspace) != 0) {
    ADD_FAILURE() << "not a JPEG: " << tjGetErrorStr2(decoder.get());
    return {};
  }
  out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
  // A pitch of 0 makes TurboJPEG use width * 3 bytes per row, which is the layout at() indexes.
  if (tjDecompress2(decoder.get(), bytes, jpeg.size(), out.rgb.data(), out.width, 0, out.height,
                    TJPF_RGB, 0) != 0) {
    ADD_FAILURE() << "JPEG does not decode: " << tjGetErrorStr2(decoder.get());
  }
  return out;
}

// Compares each channel within a tolerance, because JPEG is lossy. `where` names the sample in the
// failure message.
void expect_near(const Rgb& got, const Rgb& want, int tolerance, const char* where) {
  EXPECT_NEAR(got.r, want.r, tolerance) << where;
  EXPECT_NEAR(got.g, want.g, tolerance) << where;
  EXPECT_NEAR(got.b, want.b, tolerance) << where;
}

struct OpaqueCase {
  const char* name;
  int width;
  int height;
  bool lossless;
};

// Odd sizes, a one-pixel width and a larger picture check that width and height come back exact in
// each shape.
const OpaqueCase kOpaqueCases[] = {
    {"LossyOddSize", 37, 23, false},
    {"LosslessOddSize", 41, 17, true},
    {"OnePixelWide", 1, 9, true},
    {"Large", 800, 600, false},
};

class WebpToJpeg : public ::testing::TestWithParam<OpaqueCase> {};

TEST_P(WebpToJpeg, KeepsSizeAndColours) {
  const OpaqueCase& c = GetParam();
  const std::string webp = testing::sample_webp(c.width, c.height, c.lossless);
  // Checks that the input really is WebP, so the test exercises conversion rather than bytes
  // passed through unchanged.
  ASSERT_EQ(SniffPictureType(webp), "webp");
  const JpegResult converted = webp_to_jpeg(webp);
  ASSERT_TRUE(converted.ok()) << converted.error;
  const std::string& jpeg = converted.jpeg;
  EXPECT_EQ(SniffPictureType(jpeg), "jpg");
  const Decoded decoded = decode_jpeg(jpeg);
  EXPECT_EQ(decoded.width, c.width);
  EXPECT_EQ(decoded.height, c.height);
  // Colour is sampled only when the picture is at least 8 wide, at a quarter and three quarters of
  // the width on the middle row. For 37 x 23 that is (9, 11) and (27, 11). The expected colours
  // assume sample_webp paints its left half red and its right half blue.
  if (c.width >= 8) {
    expect_near(decoded.at(c.width / 4, c.height / 2), {220, 20, 20}, 24, "left half");
    expect_near(decoded.at(3 * c.width / 4, c.height / 2), {20, 20, 220}, 24, "right half");
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, WebpToJpeg, ::testing::ValuesIn(kOpaqueCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WebpToJpegAlpha, TransparencyIsLaidOnWhite) {
  // Top rows transparent, middle rows half-transparent black, bottom rows
  // opaque green.
  constexpr int kWidth = 16;
  constexpr int kHeight = 24;
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (y < 8) {
        rgba.insert(rgba.end(), {0, 0, 0, 0});
      } else if (y < 16) {
        rgba.insert(rgba.end(), {0, 0, 0, 128});
      } else {
        rgba.insert(rgba.end(), {0, 200, 0, 255});
      }
    }
  }
  const JpegResult converted = webp_to_jpeg(encode_webp(rgba, kWidth, kHeight, true));
  ASSERT_TRUE(converted.ok()) << converted.error;
  const std::string& jpeg = converted.jpeg;
  const Decoded decoded = decode_jpeg(jpeg);
  ASSERT_EQ(decoded.width, kWidth);
  ASSERT_EQ(decoded.height, kHeight);
  // Each band is sampled in column 8, mid-band. Laid on white, alpha 0 gives 255. Black at alpha
  // 128 gives about 255 * (1 - 128/255) = 127. Opaque green stays {0, 200, 0}.
  expect_near(decoded.at(8, 3), {255, 255, 255}, 8, "transparent");
  expect_near(decoded.at(8, 12), {127, 127, 127}, 12, "half-transparent black");
  expect_near(decoded.at(8, 20), {0, 200, 0}, 16, "opaque green");
}

// Writes the lowest byte first and drops bits above `bytes`. For example, 0x0102 written with 2
// bytes becomes "\x02\x01".
void put_le(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::string riff(const std::string& chunks) {
  std::string out = "RIFF";
  // The size field counts the four "WEBP" bytes plus the chunks, so riff("") is a 12-byte header
  // that declares a size of 4.
  put_le(out, static_cast<std::uint32_t>(4 + chunks.size()), 4);
  return out + "WEBP" + chunks;
}

// A lossless header announcing 16383 x 16383 pixels (a gigabyte decoded)
// followed by a few bytes of nothing.
std::string announced_huge() {
  std::string chunk;
  constexpr std::uint32_t kSide = 16383;
  // Both sides are stored minus one, 16382 each, packed side by side into 28 bits. That announces
  // 16383 * 16383 = 268,402,689 pixels.
  const std::uint32_t bits = (kSide - 1) | ((kSide - 1) << 14);
  chunk.push_back('\x2F');
  put_le(chunk, bits, 4);
  // After the one-byte prefix and the four packed bytes, this padding makes the chunk 16 bytes,
  // enough to read a header but with no picture data.
  chunk.append(11, '\0');
  std::string out = "VP8L";
  put_le(out, static_cast<std::uint32_t>(chunk.size()), 4);
  return riff(out + chunk);
}

// An extended header whose flags say "animation".
std::string animated() {
  // A 10-byte chunk (one flag byte, three zero bytes, then two 3-byte fields) is followed by a
  // 6-byte ANIM chunk of zeros.
  std::string chunk;
  chunk.push_back('\x02');
  chunk.append(3, '\0');
  put_le(chunk, 9, 3);
  put_le(chunk, 9, 3);
  std::string out = "VP8X";
  put_le(out, static_cast<std::uint32_t>(chunk.size()), 4);
  std::string anim = "ANIM";
  put_le(anim, 6, 4);
  anim.append(6, '\0');
  return riff(out + chunk + anim);
}

// Keeps the first half of a valid 64 x 64 WebP, so the start is intact but the data stops partway.
std::string cut_short() {
  const std::string whole = testing::sample_webp(64, 64);
  return whole.substr(0, whole.size() / 2);
}

struct BadCase {
  const char* name;
  // A std::string rather than a C string, because the built inputs contain NUL bytes.
  std::string bytes;
  const char* error;
};

// The table is built during static initialization by calling the builders above. Error texts must
// match exactly, including the size formatted into the too-large message.
const BadCase kBadCases[] = {
    {"Empty", "", "WebP not decodable"},
    {"Text", "<html>not found</html>", "WebP not decodable"},
    {"HeaderOnly", riff(""), "WebP not decodable"},
    {"CutShort", cut_short(), "WebP not decodable"},
    {"Animated", animated(), "animated WebP"},
    {"AnnouncesAGigabyte", announced_huge(), "WebP of 16383x16383 pixels is too large"},
};

class WebpToJpegRefuses : public ::testing::TestWithParam<BadCase> {};

TEST_P(WebpToJpegRefuses, WithAReasonAndNoBytes) {
  const BadCase& c = GetParam();
  const JpegResult converted = webp_to_jpeg(c.bytes);
  EXPECT_FALSE(converted.ok());
  EXPECT_EQ(converted.error, c.error);
  // A refusal must leave jpeg empty, with no partial output alongside the error.
  EXPECT_EQ(converted.jpeg, "");
}

INSTANTIATE_TEST_SUITE_P(Bytes, WebpToJpegRefuses, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zantiro::package
