#pragma once
// Whole-file writes that never leave a half-written file in place of a good
// one: the bytes go to a fresh temporary file beside the target, are flushed
// to disk and renamed over the target. Failures are returned as readable
// UTF-8 reasons, never thrown. Safe from any thread (no shared state); two
// writers of the same target race only as to which complete file wins.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zantiro::text {

// Returns "" on success, else why the write failed; on failure the target is
// untouched and no temporary file is left behind.
std::string write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// The whole content of a file, or nullopt (with the reason in *error when
// given) when it cannot be opened or read.
std::optional<std::string> read_file_bytes(const std::filesystem::path& path,
                                           std::string* error = nullptr);

}  // namespace zantiro::text
