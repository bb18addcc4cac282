/*
 * Table tests for SniffPictureType and HexSignature. SniffPictureType returns an extension when
 * the data's header matches a known format. Otherwise it returns the fixed failure prefix followed
 * by HexSignature of at most the first ten bytes. HexSignature writes each byte in uppercase hex
 * and drops a leading zero digit, but writes a zero byte as "00". is_picture_extension tells an
 * extension apart from the failure text.
 */
#include "package/picture_type.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zantiro::package {
namespace {

// Fixed prefix of the failure text. The hex signature of the unrecognised bytes follows it, and
// for empty data nothing follows.
const std::string kFailure = "你杯具了 无法识别 特征码:";

// Builds byte strings that hold zero bytes and bytes above 0x7F without char-literal escapes or
// truncation at a zero.
std::string bytes(std::initializer_list<unsigned char> values) {
  return std::string(values.begin(), values.end());
}

struct SniffCase {
  const char* name;
  std::string data;
  std::string expected;
};

class SniffPictureTypeTest : public ::testing::TestWithParam<SniffCase> {};

TEST_P(SniffPictureTypeTest, ChoosesTheExtension) {
  EXPECT_EQ(SniffPictureType(GetParam().data), GetParam().expected);
}

// Every RIFF header counts as ani unless a form tag fits at offset 8: 11 bytes are one short of
// WEBP, so that case stays ani. A lone "G" is only a prefix of a GIF header and does not match.
// The cursor-like header shows the failure hex: bytes 00 00 02 00 00 give "000020000".
INSTANTIATE_TEST_SUITE_P(
    Table, SniffPictureTypeTest,
    ::testing::ValuesIn(std::vector<SniffCase>{
        {"Jpeg", bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00}), "jpg"},
        {"HtmlPageIsNoPicture", "<!DOCTYPE html><html>", kFailure + "3C21444F435459504520"},
        {"Tga", bytes({0x00, 0x00, 0x10, 0x00, 0x00, 0x01}), "tga"},
        {"Gif89a", "GIF89a\x01\x00", "gif"},
        {"Gif87a", "GIF87a\x01\x00", "gif"},
        {"Png", bytes({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}), "png"},
        {"Bmp", "BM6\x0C", "bmp"},
        {"TiffBigEndian", "MM\x00\x2A", "tiff"},
        {"TiffLittleEndian", std::string("II*\0", 4), "tiff"},
        {"Icon", bytes({0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x20, 0x20, 0x10, 0x00}), "ico"},
        {"Iff", "FORM\x00\x00", "iff"},
        {"Ani", "RIFF\x10\x00", "ani"},
        {"WebP", std::string("RIFF\x24\0\0\0WEBPVP8 ", 16), "webp"},
        {"RiffWithoutRoomForAForm", std::string("RIFF\x24\0\0\0WEB", 11), "ani"},
        {"Empty", "", kFailure},
        {"CursorLikeHeaderMatchesNoRow", bytes({0x00, 0x00, 0x02, 0x00, 0x00}),
         kFailure + "000020000"},
        {"ShortPrefixOfARowIsNoMatch", "G", kFailure + "47"},
        {"Text", "hello", kFailure + "68656C6C6F"},
    }),
    [](const auto& info) { return std::string(info.param.name); });

struct SignatureCase {
  const char* name;
  std::string data;
  std::string expected;
};

class HexSignatureTest : public ::testing::TestWithParam<SignatureCase> {};

// Worked examples: 0x0A, 0x41 gives "A41", because the leading 0 of 0A is dropped. 0x00 always
// gives "00". Twelve 0xAB bytes give ten pairs, 20 digits, because only the first ten bytes count.
TEST_P(HexSignatureTest, WritesZeroAsTwoDigitsAndDropsOtherLeadingZeros) {
  EXPECT_EQ(HexSignature(GetParam().data), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HexSignatureTest,
    ::testing::ValuesIn(std::vector<SignatureCase>{
        {"Png", bytes({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}), "89504E47DA1AA"},
        {"Icon", bytes({0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x20, 0x20}), "00001001002020"},
        {"LineFeedFirst", bytes({0x0A, 0x41}), "A41"},
        {"Empty", "", ""},
        {"OnlyTenBytes", std::string(12, '\xAB'), "ABABABABABABABABABAB"},
    }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SniffPictureType, TellsPicturesFromTheFailureText) {
  // Both headers sniff as a picture: a GIF89a start, and a RIFF header with WEBP at offset 8.
  EXPECT_TRUE(is_picture_extension(SniffPictureType("GIF89a\x01\x00")));
  EXPECT_TRUE(is_picture_extension(SniffPictureType(std::string("RIFF\0\0\0\0WEBP", 12))));
  EXPECT_FALSE(is_picture_extension(SniffPictureType("status 404")));
  EXPECT_FALSE(is_picture_extension(SniffPictureType("")));
}

// A 100-byte string must give the same result as its first ten bytes alone. This shows that the
// bytes after the tenth never reach the signature.
TEST(SniffPictureType, LooksOnlyAtTheFirstTenBytes) {
  std::string unknown = "0123456789";
  std::string hundred = unknown + std::string(90, '\xFF');
  EXPECT_EQ(SniffPictureType(hundred), SniffPictureType(unknown));
  EXPECT_EQ(SniffPictureType(hundred), kFailure + "30313233343536373839");
}

}  // namespace
}  // namespace zantiro::package
