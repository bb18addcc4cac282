#pragma once
// Small but valid PNG, JPEG and GIF files for the sandbox's picture hosts,
// built in code and varied by a seed value so that different addresses get
// different bytes. Pure functions, thread-safe, never throw.

#include <cstdint>
#include <string>
#include <string_view>

namespace zantiro::sandbox {

enum class PictureType { png, jpeg, gif };

std::string make_png(std::uint64_t variant);
std::string make_jpeg(std::uint64_t variant);
std::string make_gif(std::uint64_t variant);

// The picture for a request path under /img/: the type follows the path's
// extension, except for a deterministic few whose bytes differ from their
// name (clients must sniff). The same path always gives the same bytes;
// escaped and raw forms of a path give the same picture.
struct Picture {
  PictureType type = PictureType::png;
  std::string bytes;
  std::string content_type;
};
Picture picture_for_path(std::uint64_t seed, std::string_view path);

}  // namespace zantiro::sandbox
