#pragma once
// Small but valid PNG, JPEG, GIF and WebP files for the sandbox's picture
// hosts, built in code and varied by a seed value so that different addresses
// get different bytes, and the way picture addresses are written into gateway
// answers. Pure functions, thread-safe, never throw.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zantiro::sandbox {

enum class PictureType { png, jpeg, gif, webp };

std::string make_png(std::uint64_t variant);
// `side` (1..8) is the width and height in pixels.
std::string make_jpeg(std::uint64_t variant, int side = 8);
std::string make_gif(std::uint64_t variant);
// Lossy WebP of width x height pixels (1..64 each).
std::string make_webp(std::uint64_t variant, int width, int height);

// The size and format variants a picture host serves when one of these
// follows a picture's address (".../x.jpg_400x400.jpg").
inline constexpr std::array<std::string_view, 3> kPictureSuffixes = {"_400x400.jpg", "_.webp",
                                                                     "_Q90.jpg"};

// The picture for a request path under /img/: the type follows the path's
// extension, except for a deterministic few whose bytes differ from their
// name (clients must sniff). A path ending in a host suffix answers a
// different, 4x4 picture: WebP for "_.webp", JPEG for the others. The same
// path always gives the same bytes; escaped and raw forms of a path give the
// same picture.
struct Picture {
  PictureType type = PictureType::png;
  std::string bytes;
  std::string content_type;
};
Picture picture_for_path(std::uint64_t seed, std::string_view path);
// A WebP picture for that path, whatever its name says.
Picture webp_for_path(std::uint64_t seed, std::string_view path);

// How the gateway writes the generated picture addresses
// ("http://HOST:@PORT@/img/...") into an answer.
struct PictureAddressing {
  int port = 0;
  std::uint64_t seed = 1;
  // Main and property pictures get a host suffix at this rate (by address).
  double suffixed_rate = 0;
  // Addresses at this rate (by address) become "//127.0.0.1:TLS_PORT/img/...";
  // only when tls_port > 0.
  double protocol_relative_rate = 0;
  int tls_port = 0;
};
// One address as served; `may_suffix` for main and property pictures.
std::string served_picture_address(const PictureAddressing& how, std::string_view address,
                                   bool may_suffix);
// Description HTML with every picture address in it as served.
std::string served_description(const PictureAddressing& how, std::string_view html);

}  // namespace zantiro::sandbox
