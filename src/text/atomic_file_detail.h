#pragma once
// What the platform sides of atomic_file share: how a temporary file is
// named (remove_stale_temporaries must recognise each side's files) and how a
// failure reads.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace zantiro::text::detail {

inline constexpr std::string_view kTemporaryInfix = ".tmp-";
inline constexpr std::size_t kTemporaryLetters = 6;  // mkstemp's XXXXXX

// "." + the target's name + ".tmp-": what every temporary file of it starts with.
std::string temporary_prefix(const std::filesystem::path& target);
// The letters that follow the prefix: ASCII letters and digits.
bool is_temporary_letter(char c);

// "<what> <path>: <why>", the path in UTF-8.
std::string failure(std::string_view what, const std::filesystem::path& path, std::string_view why);

}  // namespace zantiro::text::detail
