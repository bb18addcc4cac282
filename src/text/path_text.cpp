/*
 * Turns UTF-8 text into filesystem paths and back: through UTF-16 on Windows, as unchanged bytes
 * elsewhere. It also works out how much of the system's path limit is left for a name inside a
 * folder.
 */
#include "text/path_text.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#endif

namespace zantiro::text {

#ifdef _WIN32

std::wstring utf8_to_wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  // The first call only measures the result. A count of 0 means failure, and an empty string is
  // returned rather than partial text.
  const int units = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(units, 0)), L'\0');
  if (units > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), units);
  return wide;
}

std::string wide_to_utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(std::max(bytes, 0)), '\0');
  if (bytes > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), bytes, nullptr, nullptr);
  return utf8;
}

std::string system_error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system stores the address of a buffer it allocates
  // into `buffer`, hence the cast of its address and the LocalFree below.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length > 0 ? wide_to_utf8(std::wstring_view(buffer, length)) : std::string();
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text.empty() ? "error " + std::to_string(code) : text;
}

std::filesystem::path path_from_utf8(std::string_view utf8) { return std::filesystem::path(utf8_to_wide(utf8)); }

std::string path_to_utf8(const std::filesystem::path& path) { return wide_to_utf8(path.native()); }

std::size_t max_path_length() { return MAX_PATH - 1; }

#else

// The native form is bytes, taken as UTF-8 as they are.
std::filesystem::path path_from_utf8(std::string_view utf8) { return std::filesystem::path(utf8); }

std::string path_to_utf8(const std::filesystem::path& path) { return path.native(); }

std::size_t max_path_length() { return 4095; }

#endif

// On Windows, where the limit is 259, a 200-unit folder with tail 10 uses 211 units, leaving 48. A
// 255-unit folder uses 266, past the limit, so the room is 0 and `floor` is returned.
std::size_t name_room(const std::filesystem::path& folder, std::size_t tail, std::size_t floor) {
  const std::size_t used = folder.native().size() + 1 + tail;  // + the separator
  return std::max(floor, used < max_path_length() ? max_path_length() - used : 0);
}

}  // namespace zantiro::text
