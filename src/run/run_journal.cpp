/*
 * Keeps a run's progress in an append-only file of length-prefixed records. The file starts with a
 * magic line, then the head records (path, start time, layout, appends flag, rows) closed by
 * head-end, then done and pictures records. create writes the head atomically and reopens it
 * through the platform open_journal, which cuts the file to a given size; record and
 * record_pictures each append one whole record. read_journal parses the head, ignores a journal
 * whose stored path is another save path's, and reads records up to the first torn or unknown one,
 * reporting whole_size for reopen. discard_journal combines that content with a scan of the CSV
 * files beside the package to delete only the pictures no package names.
 */
#include "run/run_journal.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <set>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "package/data_package_writer.h"
#include "run/journal_file.h"
#include "text/atomic_file.h"
#include "text/path_text.h"
#include "text/text_codec.h"

namespace zantiro::run {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kMagic = "zantiro journal 2\n";
// The first format: the same records, but none for pictures.
constexpr std::string_view kFirstMagic = "zantiro journal 1\n";
constexpr std::string_view kPathTag = "path";
constexpr std::string_view kStartedTag = "started";
constexpr std::string_view kLayoutTag = "layout";
constexpr std::string_view kAppendsTag = "appends";
constexpr std::string_view kRowTag = "row";
constexpr std::string_view kHeadEndTag = "head-end";
constexpr std::string_view kDoneTag = "done";
constexpr std::string_view kPicturesTag = "pictures";

// tag, blank, length, LF, the bytes, LF: a torn record is told by a missing
// byte or a missing final LF.
void put_record(std::string& out, std::string_view tag, std::string_view payload) {
  out += tag;
  out += ' ';
  out += std::to_string(payload.size());
  out += '\n';
  // The payload goes in raw; the length tells the reader where it ends. Example: tag "done" and
  // payload "3 abc" give "done 5\n3 abc\n".
  out += payload;
  out += '\n';
}

// A field inside a payload: its length, ':', its bytes.
void put_field(std::string& out, std::string_view field) {
  // Example: "ab" gives "2:ab"; since the length comes first, a field may itself hold ':'.
  out += std::to_string(field.size());
  out += ':';
  out += field;
}

// The characters of the picture names runs make (an MD5 in hex): in the
// package such a name stands between other characters (":", "/", ".", a
// quote), so one pass finds every name it uses.
bool picture_name_character(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         c == '-';
}

bool is_picture_name(std::string_view name) {
  // An empty name is rejected, so an empty stem never counts as a picture name.
  return !name.empty() && std::all_of(name.begin(), name.end(), picture_name_character);
}

// Adds every run of picture-name characters in the package to `names`.
void add_picture_names(std::string_view package, std::unordered_set<std::string>& names) {
  std::size_t at = 0;
  while (at < package.size()) {
    while (at < package.size() && !picture_name_character(package[at])) ++at;
    const std::size_t begin = at;
    while (at < package.size() && picture_name_character(package[at])) ++at;
    // Example: `a/1f3e.jpg","x` adds "a", "1f3e", "jpg" and "x"; extra short names only keep more
    // pictures.
    if (at > begin) names.emplace(package.substr(begin, at - begin));
  }
}

// The names every package that shares `package_path`'s picture folder uses
// (the *.csv files beside it whose name agrees up to the first "."), each
// file read once; false and `error` when one of them cannot be read.
bool names_packages_use(const fs::path& package_path, std::unordered_set<std::string>& names,
                        std::string& error) {
  const fs::path pictures = package::image_folder_for(package_path);
  std::error_code walk;
  for (fs::directory_iterator it(package_path.parent_path(), walk), end; !walk && it != end;
       it.increment(walk)) {
    std::string extension = text::path_to_utf8(it->path().extension());
    // The extension is compared without regard to case, so SHOP.CSV counts too.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension != ".csv" || package::image_folder_for(it->path()) != pictures) continue;
    const text::ReadResult package = text::read_file_bytes(it->path());
    if (!package.ok()) {
      error = package.error;
      return false;
    }
    add_picture_names(package.bytes, names);
  }
  return true;
}

// A recorded picture as a path inside `pictures`; empty when the record
// names none there (absolute, or climbing out).
fs::path recorded_file(const fs::path& pictures, std::string_view name) {
  // Building from a u8string reads the bytes as UTF-8 on every system; lexically_normal folds
  // "a/../b" to "b", so only a leading ".." is left to climb out.
  const fs::path relative = fs::path(std::u8string(name.begin(), name.end())).lexically_normal();
  // Examples: "../x.jpg" or "/x.jpg" give an empty path, so discard_journal skips them.
  if (relative.empty() || relative.is_absolute() || relative.has_root_name() ||
      *relative.begin() == "..") {
    return {};
  }
  return pictures / relative;
}

bool take_number(std::string_view& in, char end, std::uint64_t& value) {
  const std::size_t at = in.find(end);
  // at == 0 rejects an empty number before from_chars sees it.
  if (at == std::string_view::npos || at == 0) return false;
  const auto [stop, error] = std::from_chars(in.data(), in.data() + at, value);
  // Every byte before the end character must be a digit: "12a:" fails.
  if (error != std::errc() || stop != in.data() + at) return false;
  in.remove_prefix(at + 1);
  return true;
}

bool take_field(std::string_view& in, std::string& field) {
  std::uint64_t size = 0;
  // A length past the end of the input fails, so substr never reads beyond it.
  if (!take_number(in, ':', size) || size > in.size()) return false;
  field.assign(in.substr(0, size));
  in.remove_prefix(size);
  return true;
}

struct Record {
  std::string_view tag;
  std::string_view payload;
};

// The next whole record of `in`, or nullopt at the end or at a torn one.
std::optional<Record> take_record(std::string_view& in) {
  const std::size_t blank = in.find(' ');
  // More than 16 bytes before the blank is not taken for a tag, and the record counts as torn.
  if (blank == std::string_view::npos || blank == 0 || blank > 16) return std::nullopt;
  Record record{in.substr(0, blank), {}};
  std::string_view rest = in.substr(blank + 1);
  std::uint64_t size = 0;
  // Both the payload and its final LF must be there: "done 5\n3 abc" has no byte at rest[5] and
  // counts as torn.
  if (!take_number(rest, '\n', size) || size >= rest.size() || rest[size] != '\n') {
    return std::nullopt;
  }
  record.payload = rest.substr(0, size);
  in = rest.substr(size + 1);
  return record;
}

std::string head_bytes(const JournalHead& head) {
  std::string out(kMagic);
  const std::u8string path = head.package_path.u8string();
  put_record(out, kPathTag, std::string(path.begin(), path.end()));
  put_record(out, kStartedTag, std::to_string(head.started_ns));
  // Only v4 is written as "4"; any other layout is written as "5".
  put_record(out, kLayoutTag, head.layout == model::PackageLayout::v4 ? "4" : "5");
  put_record(out, kAppendsTag, head.appends ? "1" : "0");
  for (const model::ItemRow& row : head.rows) {
    std::string fields;
    // The field order must match the order read_head_record reads them in.
    for (const std::string* field : {&row.name, &row.id, &row.price, &row.address}) {
      put_field(fields, *field);
    }
    put_record(out, kRowTag, fields);
  }
  put_record(out, kHeadEndTag, "");
  return out;
}

// Applies one head record; false when it makes no sense.
bool read_head_record(const Record& record, JournalHead& head) {
  std::string_view payload = record.payload;
  if (record.tag == kPathTag) {
    head.package_path = fs::path(std::u8string(payload.begin(), payload.end()));
    return true;
  }
  if (record.tag == kStartedTag) {
    const auto [stop, error] =
        std::from_chars(payload.data(), payload.data() + payload.size(), head.started_ns);
    // The whole payload must be the number, with nothing after it.
    return error == std::errc() && stop == payload.data() + payload.size();
  }
  if (record.tag == kLayoutTag) {
    head.layout = payload == "4" ? model::PackageLayout::v4 : model::PackageLayout::v5;
    // The layout is set before the check, but a false result makes the whole head count as
    // damaged.
    return payload == "4" || payload == "5";
  }
  if (record.tag == kAppendsTag) {
    // Any payload other than "1" reads as false.
    head.appends = payload == "1";
    return true;
  }
  if (record.tag == kRowTag) {
    model::ItemRow row;
    for (std::string* field : {&row.name, &row.id, &row.price, &row.address}) {
      if (!take_field(payload, *field)) return false;
    }
    head.rows.push_back(std::move(row));
    // Bytes left over after the four fields make the row invalid.
    return payload.empty();
  }
  // An unknown tag inside the head counts as damage.
  return false;
}

std::optional<JournalRecord> read_done_record(const Record& record, std::size_t rows) {
  std::string_view payload = record.payload;
  std::uint64_t index = 0;
  // The index is 1-based and must lie within the head's rows; the rest of the payload after the
  // blank is the data line, which may be empty.
  if (record.tag != kDoneTag || !take_number(payload, ' ', index) || index < 1 || index > rows) {
    return std::nullopt;
  }
  return JournalRecord{static_cast<int>(index), std::string(payload)};
}

// FNV-1a: stable across builds and platforms, unlike std::hash.
std::uint64_t path_hash(std::string_view bytes) {
  // The 64-bit FNV offset basis and prime.
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

fs::path absolute_normal(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  // When the absolute path cannot be found, the path as given is normalized instead, so a key
  // still results.
  if (error) absolute = path;
  return absolute.lexically_normal();
}

}  // namespace

fs::path package_file_path(fs::path path) {
  // Example: "out" becomes "out.csv"; "out.v2", and a path with no file name such as "dir/", stay
  // as they are.
  if (path.has_filename() && text::path_to_utf8(path.filename()).find('.') == std::string::npos) {
    path += ".csv";
  }
  return path;
}

fs::path journal_file(const fs::path& folder, const fs::path& package_path) {
  // "out", "./out.csv" and the absolute path of out.csv all give the same key, so one save path
  // has one journal.
  const std::u8string key = absolute_normal(package_file_path(package_path)).u8string();
  char name[17];
  const std::uint64_t hash =
      path_hash(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
  // 16 hex digits and the terminating NUL fill name[17] exactly.
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
  return folder / (std::string(name) + ".journal");
}

std::int64_t file_system_now(const fs::path& folder) {
  std::int64_t ns = 0;
  // When no probe file can be made in the folder, the system clock is used instead.
  return detail::probe_file_time(folder, ns) ? ns : now_ns();
}

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string started_text(std::int64_t started_ns) {
  const std::time_t seconds = static_cast<std::time_t>(started_ns / 1'000'000'000);
  const std::tm local = detail::local_time(seconds);
  char text[32];
  // "YYYY-MM-DD HH:MM" is 16 characters, well within the 32-byte buffer.
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

JournalRead read_journal(const fs::path& folder, const fs::path& package_path) {
  JournalRead result;
  const fs::path path = journal_file(folder, package_path);
  std::error_code missing;
  // An absent file, or an error while checking, gives an empty result without an error: no
  // journal.
  if (!fs::exists(path, missing)) return result;
  const text::ReadResult file = text::read_file_bytes(path);
  if (!file.ok()) {
    result.error = file.error;
    return result;
  }
  std::string_view in = file.bytes;
  JournalContent content;
  // The version 2 magic means pictures are recorded; version 1 is still read, with
  // pictures_recorded false.
  content.pictures_recorded = in.starts_with(kMagic);
  if (!content.pictures_recorded && !in.starts_with(kFirstMagic)) {
    result.error = text::path_to_utf8(path) + " is not a journal";
    return result;
  }
  // Both magic lines have the same length, so this skips either of them.
  in.remove_prefix(kMagic.size());
  bool head_done = false;
  while (!head_done) {
    const std::optional<Record> record = take_record(in);
    // The head must end in head-end; a torn or unknown record before it makes the head count as
    // damaged.
    if (!record) break;
    if (record->tag == kHeadEndTag) {
      head_done = true;
    } else if (!read_head_record(*record, content.head)) {
      break;
    }
  }
  if (!head_done) {
    result.error = text::path_to_utf8(path) + ": the journal's head is damaged";
    return result;
  }
  // Another save path with the same hash: not this one's journal.
  if (absolute_normal(content.head.package_path) !=
      absolute_normal(package_file_path(package_path))) {
    // Neither content nor error, just as when no journal is there.
    return result;
  }
  // whole marks the end of the last record that was accepted.
  std::string_view whole = in;
  for (;;) {
    const std::optional<Record> record = take_record(in);
    if (!record) break;
    if (record->tag == kPicturesTag) {
      std::string_view payload = record->payload;
      std::vector<std::string> names;
      // The loop stops at the end of the payload or at a field that does not parse.
      for (std::string name; !payload.empty() && take_field(payload, name);) {
        names.push_back(std::move(name));
      }
      // Bytes left over mean a bad field: reading stops and this record is not counted.
      if (!payload.empty()) break;
      std::move(names.begin(), names.end(), std::back_inserter(content.pictures));
    } else {
      // Any tag other than pictures must be a valid done record, or reading stops here.
      std::optional<JournalRecord> done = read_done_record(*record, content.head.rows.size());
      if (!done) break;
      content.done.push_back(std::move(*done));
    }
    whole = in;
  }
  // Example: a 1000-byte file whose last 40 bytes are a torn record gives 960, and reopen cuts the
  // file there.
  content.whole_size = file.bytes.size() - whole.size();
  result.content = std::move(content);
  return result;
}

RunJournal::RunJournal(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}

RunJournal::~RunJournal() {
  // A negative fd_ means there is nothing to close.
  if (fd_ >= 0) detail::close_journal(fd_);
}

JournalOpen RunJournal::create(const fs::path& folder, const JournalHead& head) {
  std::error_code made;
  // A failure to create the folder is ignored here; the write below reports it.
  fs::create_directories(folder, made);
  const fs::path path = journal_file(folder, head.package_path);
  // An atomic write, so a kill leaves either the old journal or the whole new head.
  const text::WriteResult written = text::write_file_atomically(path, head_bytes(head));
  if (!written.ok()) return {nullptr, written.error};
  // The head's size goes to reopen, so opening cuts nothing off the new file.
  const std::uintmax_t size = fs::file_size(path, made);
  if (made) return {nullptr, text::path_to_utf8(path) + ": " + made.message()};
  return reopen(folder, head.package_path, size);
}

JournalOpen RunJournal::reopen(const fs::path& folder, const fs::path& package_path,
                               std::uint64_t whole_size) {
  const fs::path path = journal_file(folder, package_path);
  std::string error;
  const int fd = detail::open_journal(path, whole_size, error);
  if (fd < 0) return {nullptr, error};
  // From here the RunJournal owns fd and closes it in its destructor.
  return {std::make_unique<RunJournal>(fd, path), ""};
}

text::Outcome RunJournal::record(int index, std::string_view data_line) {
  // The payload is "<index> <data line>", the form read_done_record parses.
  std::string payload = std::to_string(index);
  payload += ' ';
  payload += data_line;
  std::string bytes;
  put_record(bytes, kDoneTag, payload);
  return append(bytes);
}

text::Outcome RunJournal::record_pictures(const std::vector<std::string>& names) {
  // With no names nothing is written, and the result is success.
  if (names.empty()) return {};
  std::string payload;
  for (const std::string& name : names) put_field(payload, name);
  std::string bytes;
  put_record(bytes, kPicturesTag, payload);
  return append(bytes);
}

text::Outcome RunJournal::append(std::string_view bytes) {
  return {detail::append_to_journal(fd_, path_, bytes)};
}

text::Outcome RunJournal::remove() {
  std::error_code removed;
  // Removing an absent file gives false with no error code, so a file already gone counts as
  // success.
  fs::remove(path_, removed);
  if (removed) return {text::path_to_utf8(path_) + ": " + removed.message()};
  return {};
}

DiscardResult discard_journal(const fs::path& folder, const fs::path& package_path) {
  DiscardResult result;
  const JournalRead journal = read_journal(folder, package_path);
  const fs::path journal_path = journal_file(folder, package_path);
  // Another save path's journal under the same name is not ours to remove.
  if (!journal.content && journal.error.empty()) return result;
  // A first-format journal lists no pictures; none are deleted, but the journal itself is still
  // removed below.
  if (journal.content && !journal.content->pictures_recorded) {
    result.note = "未完成运行的续传记录是旧格式，没有记下它写的图片，图片一张也没有删除";
  } else if (journal.content && !journal.content->pictures.empty()) {
    const fs::path& package = journal.content->head.package_path;
    std::unordered_set<std::string> used;
    // If any package beside it cannot be read, nothing at all is deleted.
    if (std::string error; !names_packages_use(package, used, error)) {
      result.error = "无法分辨上次下载留下的图片：" + error;
      return result;
    }
    const fs::path pictures = package::image_folder_for(package);
    std::set<fs::path> emptied;
    for (const std::string& name : journal.content->pictures) {
      const fs::path file = recorded_file(pictures, name);
      // The picture column names main pictures without their extension; a
      // name no run makes could hide in a package's text and stays.
      const std::string stem = text::path_to_utf8(file.stem());
      // Skipped: paths outside the picture folder, stems a run does not make, and names some
      // package uses.
      if (file.empty() || !is_picture_name(stem) || used.contains(stem)) continue;
      std::error_code looked;
      // Only regular files go; symlink_status does not follow links, so a link, a folder or a
      // missing path is left alone.
      if (fs::symlink_status(file, looked).type() != fs::file_type::regular) continue;
      std::error_code removed;
      if (fs::remove(file, removed)) {
        ++result.pictures_removed;
        // Subfolders of the picture folder are remembered so they can be removed once empty.
        if (file.parent_path() != pictures) emptied.insert(file.parent_path());
      } else if (removed) {
        // A failed removal is kept as the error and the loop goes on; a later failure replaces an
        // earlier one.
        result.error = text::path_to_utf8(file) + ": " + removed.message();
      }
    }
    // Item folders the abandoned run filled and that hold nothing now.
    for (const fs::path& item_folder : emptied) {
      std::error_code ignored;
      // A folder goes only when it is empty; errors are ignored.
      if (fs::is_empty(item_folder, ignored)) fs::remove(item_folder, ignored);
    }
    // If any picture could not be removed, the journal is kept, so a later discard can try again.
    if (!result.ok()) return result;
  }
  std::error_code removed;
  fs::remove(journal_path, removed);
  if (removed) result.error = text::path_to_utf8(journal_path) + ": " + removed.message();
  return result;
}

}  // namespace zantiro::run
