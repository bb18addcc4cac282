#pragma once
// Picks a file extension for a downloaded picture from its first bytes.
// Unknown or empty data is not an error: it yields the failure text
// "你杯具了 无法识别 特征码:" followed by the signature, which callers use in
// place of an extension. Pure functions, callable from any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace zantiro::package {

// Up to the first ten bytes as upper-case hex, "00" for a zero byte and no
// leading zero otherwise: 89 50 4E 47 0D 0A -> "89504E47DA".
std::string HexSignature(std::string_view bytes);

// SniffPictureType looks at no more than the first this many bytes.
inline constexpr std::size_t kSniffedBytes = 16;

// "jpg", "tga", "gif", "png", "bmp", "tiff", "ico", "iff", "webp" (RIFF....WEBP),
// "ani" (any other RIFF) or the failure text. Text such as an HTML page is
// never taken for a picture.
std::string SniffPictureType(std::string_view bytes);

// Whether a SniffPictureType result names a picture rather than the failure text.
bool is_picture_extension(std::string_view sniffed);

}  // namespace zantiro::package
