#pragma once
// RunJournal: what a collection run has collected so far, kept on disk so a
// run that was stopped, killed or crashed can be resumed instead of started
// again. The package itself is written only at the end of a run; until then
// the journal holds the save path, the time the run began, the package
// layout, whether the lines go after an existing package's (a retry), the
// run's rows (so a resume needs no list), one record per item that
// succeeded (its 1-based index and its data line), and records of the
// picture files the run saved (their paths relative to the picture folder,
// written as each item's stages end, whether it succeeded or was stopped).
//
// One journal per save path, in a folder of its own (the session's cache
// folder), named by a hash of the absolute save path. Every record is a tag,
// a length and the bytes, so a data line may hold any byte; the head is
// written whole (through a temporary file), each item record with one
// write(), so a kill leaves at most a torn last record, which reading
// ignores and a resume cuts off before appending.
//
// "The pictures only the abandoned run wrote": the files its picture records
// name whose file name (without its extension, as the picture column names
// them) no package sharing the picture folder uses: every *.csv beside the
// package whose picture folder is the same (shop.csv and shop.v2.csv share
// shop/), each read once into one set of names. A file another package
// names stays, whoever wrote it last. A journal of the first format records
// no pictures: starting afresh then removes none and says so.
//
// Errors: failures are values (an error text), never exceptions. Threads:
// the free functions have no shared state; one RunJournal is used from one
// thread at a time (the run calls it under its lock).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/item_row.h"
#include "model/package_layout.h"
#include "text/outcome.h"

namespace zantiro::run {

// The package file a save path names: a file name without "." gains ".csv"
// (else the picture folder would be the package path itself).
std::filesystem::path package_file_path(std::filesystem::path path);

// The journal file of a save path inside `folder`.
std::filesystem::path journal_file(const std::filesystem::path& folder,
                                   const std::filesystem::path& package_path);

// The system clock in nanoseconds since the epoch (JournalHead::started_ns).
std::int64_t now_ns();

// The current time of the file system that holds `folder`, as the
// modification time of a file made there now (nanoseconds since the epoch);
// the system clock when nothing can be made there. For tools that compare
// it with file times; the run itself needs none.
std::int64_t file_system_now(const std::filesystem::path& folder);

struct JournalHead {
  std::filesystem::path package_path;  // absolute
  std::int64_t started_ns = 0;         // when the run began, see now_ns()
  model::PackageLayout layout = model::PackageLayout::v5;
  bool appends = false;  // the lines go after an existing package's
  std::vector<model::ItemRow> rows;
};

struct JournalRecord {
  int index = 0;          // 1-based, into JournalHead::rows
  std::string data_line;  // UTF-8, as the run keeps it
};

struct JournalContent {
  JournalHead head;
  std::vector<JournalRecord> done;  // in the order the items finished
  // The picture files the run saved, relative to the picture folder (generic
  // UTF-8 paths), in the order recorded.
  std::vector<std::string> pictures;
  // False for a journal of the first format, which records no pictures.
  bool pictures_recorded = true;
  std::uint64_t whole_size = 0;     // bytes up to the end of the last whole record
};

struct JournalRead {
  std::optional<JournalContent> content;  // nullopt: none there, or unusable (see error)
  std::string error;                      // why a journal that is there cannot be used
};

JournalRead read_journal(const std::filesystem::path& folder,
                         const std::filesystem::path& package_path);

// "YYYY-MM-DD HH:MM", local time.
std::string started_text(std::int64_t started_ns);

class RunJournal;

struct JournalOpen {
  std::unique_ptr<RunJournal> journal;  // null when it could not be opened
  std::string error;                    // why not
  bool ok() const { return journal != nullptr; }
};

class RunJournal {
 public:
  // A new journal for head.package_path, replacing one that is there.
  static JournalOpen create(const std::filesystem::path& folder, const JournalHead& head);
  // The journal read by read_journal, cut to `whole_size` and opened to go on.
  static JournalOpen reopen(const std::filesystem::path& folder,
                            const std::filesystem::path& package_path, std::uint64_t whole_size);
  // Takes `fd`, open for appending to `path`; use create() or reopen().
  RunJournal(int fd, std::filesystem::path path);
  ~RunJournal();
  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;

  // Appends one finished item.
  text::Outcome record(int index, std::string_view data_line);
  // Appends the picture files an item saved (relative to the picture folder).
  text::Outcome record_pictures(const std::vector<std::string>& names);
  // Removes the file; fails when it is still there.
  text::Outcome remove();

 private:
  // Appends whole records; on failure the file is cut back to before them.
  text::Outcome append(std::string_view bytes);

  int fd_ = -1;
  std::filesystem::path path_;
};

struct DiscardResult {
  int pictures_removed = 0;
  std::string error;  // "" when the journal and the abandoned pictures are gone
  // For the log, Chinese: why pictures were left although the journal went
  // (a journal of the first format); "" otherwise.
  std::string note;
  bool ok() const { return error.empty(); }
};

// Starting afresh: removes the abandoned run's pictures, then its journal.
// Nothing is removed when a package sharing the picture folder cannot be
// read (its pictures could not be told apart). No journal: nothing to do, ok.
DiscardResult discard_journal(const std::filesystem::path& folder,
                              const std::filesystem::path& package_path);

}  // namespace zantiro::run
