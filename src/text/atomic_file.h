#pragma once
// Whole-file writes that never leave a half-written file in place of a good
// one: the bytes go to a fresh temporary file beside the target, are flushed
// to disk and renamed over the target. Failures are returned as readable
// UTF-8 reasons, never thrown. Safe from any thread (no shared state); two
// writers of the same target race only as to which complete file wins.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "text/outcome.h"

namespace zantiro::text {

// error: "" once the file is written, else why not.
using WriteResult = Outcome;

// On failure the target is untouched and no temporary file is left behind.
WriteResult write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// The same write in pieces, for files too big to build in memory first: every
// piece that `produce` hands to `put` goes to the temporary file at once.
WriteResult write_file_atomically(
    const std::filesystem::path& target,
    const std::function<void(const std::function<void(std::string_view)>& put)>& produce);

// The same again from a source that may fail: `produce` returns "" when it
// handed over every piece, else why not, and the target is then untouched.
WriteResult write_file_atomically_checked(
    const std::filesystem::path& target,
    const std::function<std::string(const std::function<void(std::string_view)>& put)>& produce);

struct ReadResult {
  std::string bytes;  // the whole content; empty on failure
  std::string error;  // "" once the file is read, else why it could not be opened or read
  bool ok() const { return error.empty(); }
};

ReadResult read_file_bytes(const std::filesystem::path& path);

// When this program started (taken as the process loads this module).
std::filesystem::file_time_type program_start_time();

// Removes the temporary files that writes of `target` left behind when the
// program was killed during them: regular files beside it named exactly as
// write_file_atomically names them (".NAME.tmp-" and mkstemp's six letters
// or digits) that were last modified over two seconds before `older_than`
// (file times lag the program's clock by a tick), so a write going on
// meanwhile keeps its file. Returns how many were removed; files that
// cannot be removed are left.
int remove_stale_temporaries(const std::filesystem::path& target,
                             std::filesystem::file_time_type older_than);

}  // namespace zantiro::text
