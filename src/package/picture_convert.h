#pragma once
// webp_to_jpeg: turns a WebP picture into JPEG bytes (quality 90, 4:2:0),
// because the importer reads JPEG, PNG and GIF only and the picture hosts
// answer WebP to some requests whatever the address's name says. A
// transparent picture is laid on white first (JPEG has no alpha).
//
// Errors: the result's error says why (not decodable, animated, larger than
// kMaxWebpPixels, the encoder failed); its bytes are empty then. Never
// throws. Threads: any thread, several at once (no shared state).

#include <cstdint>
#include <string>
#include <string_view>

namespace zantiro::package {

// A decoded picture takes four bytes a pixel: a few hundred bytes of WebP
// may announce a picture far larger than any item shows.
inline constexpr std::uint64_t kMaxWebpPixels = 25'000'000;

struct JpegResult {
  std::string jpeg;   // the JPEG bytes; empty on failure
  std::string error;  // "" once converted, else why not
  bool ok() const { return error.empty(); }
};

JpegResult webp_to_jpeg(std::string_view webp);

}  // namespace zantiro::package
