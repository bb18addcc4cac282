/*
 * Reads and writes item-list and failure-list text. Rows are joined with "||" into CR LF lines,
 * built as UTF-8 and converted to GBK at the end; input bytes are decoded first, then cut into
 * lines and fields, and each line of exactly four fields becomes a row. One walker serves both
 * parsers: the plain parser ignores comment lines, while the failure parser keeps the latest
 * comment as the reason of the next row. The failure writer puts a reason comment before each row,
 * so its output parses back into the same pairs.
 */
#include "store/item_list_file.h"

#include "acquire/item_id.h"
#include "text/atomic_file.h"
#include "text/text_codec.h"
#include "text/text_helpers.h"

namespace zantiro::store {

namespace {

constexpr std::string_view kSeparator = "||";

// Splits at every "||" from left to right; a line ending in "||" yields one
// part less.
std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = line.find(kSeparator, start);
    if (at == std::string_view::npos) break;
    parts.push_back(line.substr(start, at - start));
    start = at + kSeparator.size();
  }
  // Only a non-empty tail is kept: for "a||b||c||d||" start reaches the size after the last
  // separator, so four parts come back, not five with an empty one, while "a||||b" keeps its empty
  // middle part.
  if (start < line.size()) parts.push_back(line.substr(start));
  return parts;
}

constexpr std::string_view kCommentMark = "#";
constexpr std::string_view kReasonPrefix = "# ";

void append_row(std::string& text, const model::ItemRow& row) {
  text += row.name;
  text += kSeparator;
  text += row.id;
  text += kSeparator;
  text += row.price;
  text += kSeparator;
  text += row.address;
  text += "\r\n";
}

// Walks the rows of a list file; `comment` gets the text of every comment
// line, `row` every row, in file order.
template <class OnComment, class OnRow>
void walk_item_list(std::string_view bytes, std::vector<int>* skipped_lines,
                    const OnComment& comment, const OnRow& row_found) {
  // Split after decoding: '|' can be the second byte of a GBK character, and
  // a UTF-8 file read as GBK would lose a '|' to the character before it.
  const std::string text = text::decode_file_text(bytes);
  std::string_view rest = text;
  // number counts every physical line, blank and comment lines included, so the skipped numbers
  // match an editor's 1-based lines; a final line break adds no extra line because the loop stops
  // on an empty rest.
  for (int number = 1; !rest.empty(); ++number) {
    const std::size_t newline = rest.find('\n');
    std::string_view line = rest.substr(0, newline);
    // Without a newline the whole remainder is this last line.
    rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    const auto parts = split_fields(line);
    // A four-field line is a row even when it starts with "#"; only lines that are not rows are
    // tested for the comment mark.
    if (parts.size() != 4) {
      if (line.starts_with(kCommentMark)) {
        comment(line.substr(kCommentMark.size()));
        continue;
      }
      // Lines of only spaces and tabs are dropped silently, neither rows nor skipped.
      const bool blank = line.find_first_not_of(" \t") == std::string_view::npos;
      if (skipped_lines != nullptr && !blank) skipped_lines->push_back(number);
      continue;
    }
    std::string_view id = parts[1];
    while (!id.empty() && (id.front() == ' ' || id.front() == '\t')) id.remove_prefix(1);
    model::ItemRow row;
    row.name = std::string(parts[0]);
    row.id = std::string(acquire::item_id_digits(id));
    row.price = std::string(parts[2]);
    row.address = std::string(parts[3]);
    row_found(std::move(row));
  }
}

// A reason as one comment line that can never split into four fields.
std::string reason_comment(std::string_view reason) {
  std::string line(kReasonPrefix);
  for (const char c : text::single_line(reason)) {
    // A '|' right after another gets a space between them, so "a||b" becomes "# a| |b" and no
    // reason can split into four fields.
    if (c == '|' && line.back() == '|') line += ' ';
    line += c;
  }
  return line + "\r\n";
}

}  // namespace

std::string format_item_list(const std::vector<model::ItemRow>& rows) {
  std::string text;
  for (const model::ItemRow& row : rows) append_row(text, row);
  return text::utf8_to_gbk(text);
}

std::vector<model::ItemRow> parse_item_list(std::string_view bytes,
                                            std::vector<int>* skipped_lines) {
  std::vector<model::ItemRow> rows;
  walk_item_list(
      bytes, skipped_lines, [](std::string_view) {},
      [&](model::ItemRow row) { rows.push_back(std::move(row)); });
  return rows;
}

std::string format_failed_list(const std::vector<model::FailedItem>& failures) {
  std::string text;
  for (const model::FailedItem& failure : failures) {
    text += reason_comment(failure.reason);
    append_row(text, failure.row);
  }
  return text::utf8_to_gbk(text);
}

std::vector<model::FailedItem> parse_failed_list(std::string_view bytes) {
  std::vector<model::FailedItem> failures;
  std::string reason;
  walk_item_list(
      bytes, nullptr,
      [&](std::string_view comment) {
        // One space after "#" is dropped so the "# " that reason_comment writes does not end up in
        // the reason.
        if (comment.starts_with(' ')) comment.remove_prefix(1);
        reason = std::string(comment);
      },
      [&](model::ItemRow row) {
        // The reason is moved and cleared, so it belongs only to the next row: a row with no
        // comment above it gets "", and of several comments in a row only the last counts.
        failures.push_back({std::move(row), std::move(reason)});
        reason.clear();
      });
  return failures;
}

text::WriteResult export_item_list(const std::filesystem::path& path,
                                   const std::vector<model::ItemRow>& rows) {
  return text::write_file_atomically(path, format_item_list(rows));
}

ItemListImport import_item_list(const std::filesystem::path& path) {
  ItemListImport result;
  const text::ReadResult content = text::read_file_bytes(path);
  result.error = content.error;
  // The read error is copied either way; rows are parsed only when the read succeeded.
  if (content.ok()) result.rows = parse_item_list(content.bytes, &result.skipped_lines);
  return result;
}

}  // namespace zantiro::store
