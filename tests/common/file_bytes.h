#pragma once
// A whole file as it is on disk, for comparing what a program wrote. A file
// that cannot be read gives "<unreadable>", so it never passes for an empty
// one. For tests only; links no part of the core (the sandbox's tests use it).

#include <filesystem>
#include <string>

namespace zantiro::testing {

inline constexpr const char* kUnreadable = "<unreadable>";

std::string file_bytes(const std::filesystem::path& path);

}  // namespace zantiro::testing
