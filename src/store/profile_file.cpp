/*
 * Keeps an INI-style profile as a list of GBK lines, each with its own line ending, so lines left
 * untouched are written back byte for byte. from_bytes splits the file, converting a UTF-8 file to
 * GBK first. Lookups find a section header by case-folded name, let the section run to the next
 * header, and match keys by the text before '='. Callers pass and receive UTF-8: section, key and
 * value are converted to GBK on the way in and values back to UTF-8 on the way out. set_value
 * edits a line in place, adds a key to its section or appends a new section; save writes the
 * joined lines atomically.
 */
#include "store/profile_file.h"

#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "text/atomic_file.h"
#include "text/text_codec.h"
#include "text/text_helpers.h"

namespace zantiro::store {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The file's blanks are spaces and tabs only: a line break ends the line.
std::string_view trim_blanks(std::string_view text) { return text::trim(text, " \t"); }

bool is_gbk_lead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Compares GBK texts folding ASCII letters only; the second byte of a
// two-byte character may look like an ASCII letter and is compared exactly.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // A lead byte and its next byte are compared as a pair, so lead 0xB0 followed by 'a' does not
    // match 0xB0 followed by 'A'.
    if (is_gbk_lead(static_cast<unsigned char>(a[i])) && i + 1 < a.size()) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      ++i;
    } else if (text::fold_ascii(a[i]) != text::fold_ascii(b[i])) {
      return false;
    }
  }
  return true;
}

// The name of a section header line ("[name]", blanks allowed around it), or
// nothing for any other line.
std::optional<std::string_view> section_of(std::string_view line) {
  line = trim_blanks(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  line.remove_prefix(1);
  std::size_t i = 0;
  while (i < line.size() && line[i] != ']') {
    // Two-byte characters are stepped over whole, so a trail byte equal to ']' does not end the
    // name; without any ']' the rest of the line is the name, so "[abc" still reads as section
    // "abc".
    i += (is_gbk_lead(static_cast<unsigned char>(line[i])) && i + 1 < line.size()) ? 2 : 1;
  }
  return trim_blanks(line.substr(0, i));
}

// '=' is below the range of GBK second bytes, so a plain search is safe.
std::string_view key_of(std::string_view line) {
  // A line without '=' yields its whole trimmed text as the key.
  return trim_blanks(line.substr(0, line.find('=')));
}

std::string_view value_of(std::string_view line) {
  const std::size_t equals = line.find('=');
  // No '=' means an empty value.
  if (equals == std::string_view::npos) return {};
  return trim_blanks(line.substr(equals + 1));
}

// Cuts GBK text to at most `limit` bytes without leaving half a character.
std::string_view cut_gbk(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = 0;
  // Example: limit 3 over two two-byte characters: the first step takes end to 2, the next would
  // reach 4 > 3, so two bytes are kept.
  while (end < limit) {
    const std::size_t step =
        (is_gbk_lead(static_cast<unsigned char>(text[end])) && end + 1 < text.size()) ? 2 : 1;
    if (end + step > limit) break;
    end += step;
  }
  return text.substr(0, end);
}

std::string_view first_line(std::string_view text) {
  // Only the text before the first CR or LF is used, so a value cannot add lines to the file.
  return text.substr(0, text.find_first_of("\r\n"));
}

}  // namespace

ProfileFile ProfileFile::from_bytes(std::string_view bytes) {
  // Lines are kept as GBK so that a GBK file is written back byte for byte.
  const bool utf8 = text::is_utf8_file_text(bytes);
  const std::string converted = utf8 ? text::utf8_to_gbk(text::decode_file_text(bytes)) : "";
  std::string_view gbk = utf8 ? std::string_view(converted) : bytes;
  ProfileFile file;
  while (!gbk.empty()) {
    const std::size_t newline = gbk.find('\n');
    Line line;
    // The last line without a newline keeps an empty ending, so bytes() reproduces a file that
    // lacked a final line break.
    if (newline == std::string_view::npos) {
      line.text = std::string(gbk);
      gbk = {};
    } else {
      std::string_view text = gbk.substr(0, newline);
      line.ending = "\n";
      if (!text.empty() && text.back() == '\r') {
        text.remove_suffix(1);
        line.ending = "\r\n";
      }
      line.text = std::string(text);
      gbk.remove_prefix(newline + 1);
    }
    file.lines_.push_back(std::move(line));
  }
  return file;
}

ProfileLoad load_profile(const std::filesystem::path& path) {
  ProfileLoad result;
  text::ReadResult content = text::read_file_bytes(path);
  if (content.ok()) {
    result.file = ProfileFile::from_bytes(content.bytes);
    return result;
  }
  // Absent file or folder reads as empty; anything else is worth telling.
  std::error_code looked;
  const std::filesystem::file_status status = std::filesystem::status(path, looked);
  // Only a missing file or folder is silent; any other read failure keeps its error and leaves the
  // file empty.
  if (status.type() != std::filesystem::file_type::not_found) {
    result.error = std::move(content.error);
  }
  return result;
}

std::size_t ProfileFile::find_section(std::string_view section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const auto name = section_of(lines_[i].text);
    if (name && equal_ignoring_case(*name, section)) return i;
  }
  // lines_.size() means not found, and callers compare against it; with duplicate headers the
  // first one wins.
  return lines_.size();
}

std::size_t ProfileFile::section_end(std::size_t header) const {
  std::size_t i = header + 1;
  while (i < lines_.size() && !section_of(lines_[i].text)) ++i;
  return i;
}

std::size_t ProfileFile::find_key(std::size_t header, std::size_t end, std::string_view key) const {
  for (std::size_t i = header + 1; i < end; ++i) {
    // The first matching line wins; comment lines are scanned too, but a key like ";gateway" does
    // not equal "gateway".
    if (equal_ignoring_case(key_of(lines_[i].text), key)) return i;
  }
  return end;
}

std::string ProfileFile::value(std::string_view section, std::string_view key) const {
  const std::string gbk_section = text::utf8_to_gbk(section);
  const std::string gbk_key = text::utf8_to_gbk(key);
  const std::size_t header = find_section(gbk_section);
  if (header == lines_.size()) return {};
  const std::size_t end = section_end(header);
  const std::size_t line = find_key(header, end, gbk_key);
  if (line == end) return {};
  // The value is cut to kMaxValueBytes GBK bytes before conversion, so no half character reaches
  // gbk_to_utf8.
  return text::gbk_to_utf8(cut_gbk(value_of(lines_[line].text), kMaxValueBytes));
}

bool ProfileFile::has_section(std::string_view section) const {
  return find_section(text::utf8_to_gbk(section)) != lines_.size();
}

std::vector<std::string> ProfileFile::keys(std::string_view section) const {
  std::vector<std::string> result;
  const std::size_t header = find_section(text::utf8_to_gbk(section));
  if (header == lines_.size()) return result;
  const std::size_t end = section_end(header);
  for (std::size_t i = header + 1; i < end; ++i) {
    const std::string_view line = trim_blanks(lines_[i].text);
    // Blank and comment lines give no key, but any other line does, even one without '=', and
    // duplicates are kept.
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    result.push_back(text::gbk_to_utf8(key_of(line)));
  }
  return result;
}

void ProfileFile::ensure_last_line_ended() {
  // Gives the last line an ending before anything is appended, so the new line is not joined to
  // it.
  if (!lines_.empty() && lines_.back().ending.empty()) lines_.back().ending = "\r\n";
}

void ProfileFile::set_value(std::string_view section, std::string_view key,
                            std::string_view value) {
  const std::string gbk_section = text::utf8_to_gbk(section);
  const std::string gbk_key = text::utf8_to_gbk(key);
  const std::string gbk_value = text::utf8_to_gbk(first_line(value));

  const std::size_t header = find_section(gbk_section);
  if (header == lines_.size()) {
    // A missing section is added at the end of the file with its one key, both lines ending in CR
    // LF.
    ensure_last_line_ended();
    lines_.push_back({"[" + gbk_section + "]", "\r\n"});
    lines_.push_back({gbk_key + "=" + gbk_value, "\r\n"});
    return;
  }

  const std::size_t end = section_end(header);
  const std::size_t found = find_key(header, end, gbk_key);
  if (found != end) {
    std::string& text = lines_[found].text;
    const std::size_t equals = text.find('=');
    // A line matched by its whole text (no '=') gets "=" added before the value.
    if (equals == std::string::npos) {
      text += "=";
    } else {
      // The key's own spelling and the blanks after '=' are kept: "gateway = old" becomes "gateway
      // = " plus the new value.
      std::size_t value_start = equals + 1;
      while (value_start < text.size() && is_blank(text[value_start])) ++value_start;
      text.erase(value_start);
    }
    text += gbk_value;
    return;
  }

  // After the section's last non-blank line, so a blank line that sets the
  // next section apart stays where it is.
  std::size_t insert_at = end;
  while (insert_at > header + 1 && trim_blanks(lines_[insert_at - 1].text).empty()) --insert_at;
  // insert_at never drops below header + 1, so this line exists. Example: "[s]", "a=1", "", "[t]"
  // gives end 3 and insert_at 2, after "a=1"; a last line of the file without an ending gets CR LF
  // first.
  if (lines_[insert_at - 1].ending.empty()) lines_[insert_at - 1].ending = "\r\n";
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert_at),
                Line{gbk_key + "=" + gbk_value, "\r\n"});
}

std::string ProfileFile::bytes() const {
  std::string content;
  for (const Line& line : lines_) {
    content += line.text;
    content += line.ending;
  }
  return content;
}

text::WriteResult ProfileFile::save(const std::filesystem::path& path) const {
  return text::write_file_atomically(path, bytes());
}

std::string read_profile_string(const std::filesystem::path& path, std::string_view section,
                                std::string_view key) {
  // A file that could not be read gives an empty profile, so this returns "" and the error is
  // lost.
  return load_profile(path).file.value(section, key);
}

}  // namespace zantiro::store
