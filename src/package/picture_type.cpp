#include "package/picture_type.h"

#include <algorithm>
#include <initializer_list>

namespace zantiro::package {
namespace {

constexpr std::size_t kSignatureBytes = 10;
constexpr std::string_view kUnknownPicture = "你杯具了 无法识别 特征码:";

struct SignatureRow {
  std::initializer_list<std::string_view> prefixes;
  std::string_view extension;
};

// Tested in this order; the first row with a matching prefix wins. The
// one-digit rule of HexSignature makes some rows look odd (tga, ico). An HTML
// page is no picture, however it starts: error pages served with status 200
// must not be stored as one.
const SignatureRow kRows[] = {
    {{"FFD8"}, "jpg"},           {{"0000100000"}, "tga"}, {{"474946383961", "474946383761"}, "gif"},
    {{"89504E47"}, "png"},       {{"424D"}, "bmp"},       {{"4D4D", "4949"}, "tiff"},
    {{"00001001002020"}, "ico"}, {{"464F524D"}, "iff"},   {{"52494646"}, "ani"},
};

// RIFF, four bytes of size, then the form type.
bool is_webp(std::string_view bytes) {
  return bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP";
}

}  // namespace

std::string HexSignature(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string signature;
  const std::size_t count = std::min(bytes.size(), kSignatureBytes);
  for (std::size_t i = 0; i < count; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == 0) {
      signature += "00";
      continue;
    }
    if (b >= 0x10) signature.push_back(kHex[b >> 4]);
    signature.push_back(kHex[b & 0x0F]);
  }
  return signature;
}

std::string SniffPictureType(std::string_view bytes) {
  if (is_webp(bytes)) return "webp";
  const std::string signature = HexSignature(bytes);
  for (const SignatureRow& row : kRows) {
    for (const std::string_view prefix : row.prefixes) {
      // A signature shorter than the prefix is compared whole, so it never matches.
      if (std::string_view(signature).substr(0, prefix.size()) == prefix) {
        return std::string(row.extension);
      }
    }
  }
  return std::string(kUnknownPicture) + signature;
}

bool is_picture_extension(std::string_view sniffed) {
  return std::string_view(sniffed).substr(0, kUnknownPicture.size()) != kUnknownPicture;
}

}  // namespace zantiro::package
