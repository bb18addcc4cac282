/*
 * Maps the address of a resized picture back to its original by cutting the variant suffix from
 * the last path segment. Host, directories and any query or fragment are kept as they were.
 * path_start finds where the path begins, so the host and the query are never searched.
 */
#include "package/picture_address.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "text/text_helpers.h"

namespace zantiro::package {
namespace {

constexpr std::array<std::string_view, 4> kOriginalExtensions = {".jpg", ".jpeg", ".png", ".gif"};
// An original's name ends in one of the first four extensions, and a variant's suffix may also end
// in ".webp"; both are compared ignoring ASCII case.
constexpr std::array<std::string_view, 5> kVariantExtensions = {".jpg", ".jpeg", ".png", ".gif",
                                                                ".webp"};

template <std::size_t N>
bool ends_with_one_of(std::string_view text, const std::array<std::string_view, N>& endings) {
  for (const std::string_view ending : endings) {
    // The text has to be longer than the ending, so a name that is only ".jpg" does not count.
    if (text.size() > ending.size() &&
        text::equal_ignoring_ascii_case(text.substr(text.size() - ending.size()), ending)) {
      return true;
    }
  }
  return false;
}

// Where the path of `address` begins (after "scheme://host" or "//host"),
// npos when it has none.
std::size_t path_start(std::string_view address, std::size_t path_end) {
  std::size_t host = 0;
  if (const std::size_t scheme = address.find("://");
      scheme != std::string_view::npos && scheme < path_end) {
    host = scheme + 3;
  } else if (address.starts_with("//")) {
    host = 2;
  }
  const std::size_t slash = address.find('/', host);
  return slash < path_end ? slash : std::string_view::npos;
}

}  // namespace

std::string original_picture_address(std::string_view address) {
  const std::size_t path_end = std::min(address.find_first_of("?#"), address.size());
  const std::size_t path = path_start(address, path_end);
  if (path == std::string_view::npos) return std::string(address);
  const std::size_t segment = address.rfind('/', path_end - 1) + 1;
  const std::string_view name = address.substr(segment, path_end - segment);
  // The first extension followed by "_" ends the original's name.
  for (std::size_t underscore = name.find('_'); underscore != std::string_view::npos;
       underscore = name.find('_', underscore + 1)) {
    const std::string_view original = name.substr(0, underscore);
    // Example: "//host/a/b.jpg_400x400.jpg?x=1" has original "b.jpg" and suffix "_400x400.jpg",
    // and becomes "//host/a/b.jpg?x=1".
    if (!ends_with_one_of(original, kOriginalExtensions)) continue;
    const std::string_view suffix = name.substr(underscore);
    // The first underscore that follows an original extension decides. If its suffix has no
    // variant extension, the address comes back unchanged and later underscores are not tried.
    if (!ends_with_one_of(suffix, kVariantExtensions)) return std::string(address);
    std::string stripped(address.substr(0, segment));
    stripped.append(original);
    stripped.append(address.substr(path_end));
    return stripped;
  }
  return std::string(address);
}

}  // namespace zantiro::package
