#pragma once
// What the platform sides of the folder choice share with it.

#include <filesystem>
#include <string>

namespace zantiro::session::detail {

// An XDG base directory: the variable's value when absolute, else HOME/fallback.
std::filesystem::path xdg_base(const std::string& variable_value, const std::string& home, const char* fallback);

// Whether this user may make files in `folder`.
bool is_writable_folder(const std::filesystem::path& folder);

}  // namespace zantiro::session::detail
