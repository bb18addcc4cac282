#pragma once
// Paths that hold outside text (titles, addresses, the folders and files a
// user names) are made from UTF-8 and shown as UTF-8 through these two, never
// through a narrow std::string, which on Windows is the ANSI code page.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace zantiro::text {

// Invalid UTF-8 never throws: on Windows it becomes U+FFFD, elsewhere the
// bytes pass as they are.
std::filesystem::path path_from_utf8(std::string_view utf8);
std::string path_to_utf8(const std::filesystem::path& path);

// The longest path the system opens: MAX_PATH less its terminator on Windows
// (UTF-16 units), PATH_MAX's worth of bytes elsewhere.
std::size_t max_path_length();

// How long a name inside `folder` may be so that the folder, the name and
// `tail` more units after it stay within max_path_length(). Never below
// `floor`, so a deep folder still gets a name (its files then fail visibly).
std::size_t name_room(const std::filesystem::path& folder, std::size_t tail, std::size_t floor);

#ifdef _WIN32
std::wstring utf8_to_wide(std::string_view utf8);
std::string wide_to_utf8(std::wstring_view wide);
// The system's own words for a GetLastError() code, in UTF-8.
std::string system_error_text(unsigned long code);
#endif

}  // namespace zantiro::text
