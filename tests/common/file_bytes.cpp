#include "common/file_bytes.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace zantiro::testing {

std::string file_bytes(const std::filesystem::path& path) {
  // A folder opens as a stream but reads as nothing.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return kUnreadable;
  std::ifstream in(path, std::ios::binary);
  if (!in) return kUnreadable;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace zantiro::testing
