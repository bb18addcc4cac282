/*
 * Holds the shared half of atomic writes: how temporary files are named, how failures read, and
 * the overloads that all end in the platform's write_file_atomically_checked. The string-view
 * overload wraps its bytes in a one-piece producer, and the piecewise overload wraps its producer
 * in one that always reports success, so all three share the platform's temporary-file, flush and
 * rename steps. remove_stale_temporaries rebuilds the same prefix to find the leftovers of killed
 * writes, comparing against the start time taken when the module loads.
 */
#include "text/atomic_file.h"

#include <algorithm>
#include <chrono>

#include "text/atomic_file_detail.h"
#include "text/path_text.h"

namespace zantiro::text {

namespace detail {

// For target "data/a.ini" this gives ".a.ini.tmp-"; only the file name is used, since the
// temporary sits beside the target.
std::string temporary_prefix(const std::filesystem::path& target) {
  return "." + path_to_utf8(target.filename()) + std::string(kTemporaryInfix);
}

// Checked byte by byte, so any non-ASCII byte makes a name unlike a temporary file.
bool is_temporary_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string failure(std::string_view what, const std::filesystem::path& path, std::string_view why) {
  std::string text(what);
  text += ' ';
  text += path_to_utf8(path);
  text += ": ";
  text += why;
  return text;
}

}  // namespace detail

namespace {

// Set during static initialisation, so it marks module load, not the first call to
// program_start_time.
const std::filesystem::file_time_type kProgramStart = std::filesystem::file_time_type::clock::now();

}  // namespace

WriteResult write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  // Only the view is captured; it is used within this call alone.
  return write_file_atomically(
      target, [bytes](const std::function<void(std::string_view)>& put) { put(bytes); });
}

WriteResult write_file_atomically(
    const std::filesystem::path& target,
    const std::function<void(const std::function<void(std::string_view)>& put)>& produce) {
  return write_file_atomically_checked(
      target, [&produce](const std::function<void(std::string_view)>& put) {
        produce(put);
        // The empty text tells the checked writer that this source never fails.
        return std::string();
      });
}

std::filesystem::file_time_type program_start_time() { return kProgramStart; }

int remove_stale_temporaries(const std::filesystem::path& target,
                             std::filesystem::file_time_type older_than) {
  namespace fs = std::filesystem;
  // A bare file name means the current folder.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string prefix = detail::temporary_prefix(target);
  int removed = 0;
  std::error_code error;
  // A folder that cannot be opened, or an error while stepping, ends the scan with the count so
  // far.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = path_to_utf8(it->path().filename());
    // A name must be exactly the prefix plus six letters: with ".a.ini.tmp-" (11 characters) only
    // 17-character names pass, so ".a.ini.tmp-abc" is skipped.
    if (name.size() != prefix.size() + detail::kTemporaryLetters || !name.starts_with(prefix) ||
        !std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     detail::is_temporary_letter)) {
      continue;
    }
    std::error_code status;
    // Entries whose status cannot be read count as not regular and are skipped, as are symbolic
    // links.
    if (!it->is_regular_file(status) || it->is_symlink(status)) continue;
    const fs::file_time_type modified = it->last_write_time(status);
    // File times come from the kernel's coarse clock, which may lag the
    // program's own by a tick: a file written just after the start must not
    // pass for one written before it.
    if (status || modified >= older_than - std::chrono::seconds(2)) continue;
    // A file that cannot be removed is left and not counted.
    if (fs::remove(it->path(), status)) ++removed;
  }
  return removed;
}

}  // namespace zantiro::text
