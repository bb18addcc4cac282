#pragma once
// The journal's open file, one source file per platform: a descriptor on
// POSIX, a C runtime descriptor over a Windows handle on Windows.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace zantiro::run::detail {

// Opens `path` to append to it, cut to `whole_size` bytes; -1 and why not.
int open_journal(const std::filesystem::path& path, std::uint64_t whole_size, std::string& error);
void close_journal(int fd);
// Writes all of `bytes` at the end; on failure the
// file is cut back to where it ended, so no torn record sits in front of
// later ones, and the reason comes back.
std::string append_to_journal(int fd, const std::filesystem::path& path, std::string_view bytes);

// The modification time of a file made in `folder` now, in nanoseconds since
// the epoch; false when nothing can be made there.
bool probe_file_time(const std::filesystem::path& folder, std::int64_t& ns);

std::tm local_time(std::time_t seconds);

}  // namespace zantiro::run::detail
