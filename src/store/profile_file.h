#pragma once
// An INI ("profile") document that behaves like the Windows profile-string
// functions on which the settings formats rely: [sections], key=value lines,
// case-insensitive (ASCII) lookup, values read back trimmed of blanks and cut
// to 10239 bytes, an existing key's value replaced in place (every other byte
// of the file kept), a new key appended to the end of its section and a new
// section to the end of the file, new lines ending in CR LF. On disk the text
// is GBK; the API speaks UTF-8. A file another editor saved as UTF-8 (see
// text::decode_file_text) is read as such and written back as GBK. The whole document is held in
// memory so that many writes become one atomic save, with the same bytes that one profile write per
// key would have produced.
//
// Errors are values: load_profile() and save() return results whose error is
// "" or a readable reason; a missing file or folder reads as an empty document. A ProfileFile is a
// plain value without shared state: use one object from one thread at a time.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "text/atomic_file.h"

namespace zantiro::store {

class ProfileFile {
 public:
  // The longest value a read gives back, in GBK bytes (the 10240-byte
  // profile buffer less its terminating zero).
  static constexpr std::size_t kMaxValueBytes = 10239;

  ProfileFile() = default;
  // A document over the given file content (GBK or UTF-8 bytes, CR LF or LF
  // lines).
  static ProfileFile from_bytes(std::string_view gbk);

  // The value of `key` in `section`, or "" when either is absent.
  std::string value(std::string_view section, std::string_view key) const;

  // Whether a header of `section` stands in the document.
  bool has_section(std::string_view section) const;
  // The keys of the lines of `section` (its first header), in file order, as
  // written: a line without "=" gives its whole text. Blank lines and
  // comments (";" or "#" first) give none.
  std::vector<std::string> keys(std::string_view section) const;

  // Sets `key` in `section`, creating either when absent. A value is one
  // line: it is cut at its first CR or LF so it cannot add lines of its own.
  // Section names must not contain ']' and keys must not contain '=' or start
  // with '['; both must be single lines.
  void set_value(std::string_view section, std::string_view key, std::string_view value);

  // The file content (GBK bytes).
  std::string bytes() const;

  // Writes the document atomically over `path`. The folder must exist.
  text::WriteResult save(const std::filesystem::path& path) const;

 private:
  struct Line {
    std::string text;    // GBK, without its line end
    std::string ending;  // "\r\n", "\n", or "" for a last line without one
  };

  // Index of the first header line of `section` (GBK), or lines_.size().
  std::size_t find_section(std::string_view section) const;
  // End (exclusive) of the section whose header is at `header`.
  std::size_t section_end(std::size_t header) const;
  // Index of the first line of `key` (GBK) in (header, end), or `end`.
  std::size_t find_key(std::size_t header, std::size_t end, std::string_view key) const;
  void ensure_last_line_ended();

  std::vector<Line> lines_;
};

struct ProfileLoad {
  ProfileFile file;   // empty when the file is missing or could not be read
  std::string error;  // "" when read or missing (a normal first start), else why not
  bool ok() const { return error.empty(); }
};

ProfileLoad load_profile(const std::filesystem::path& path);

// One read of a file, like the profile-string lookup with an empty default: a
// missing or unreadable file, section or key reads as "".
std::string read_profile_string(const std::filesystem::path& path, std::string_view section,
                                std::string_view key);

}  // namespace zantiro::store
