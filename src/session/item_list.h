#pragma once
// ItemList: the rows a session holds (name, price, address, id), with change
// events that a table model can adapt. Rows are appended only at the end;
// removals and resets are announced before and after they happen, so a Qt
// model can call its begin/end pairs. Appends are announced after they
// happen (they may come from crawl threads: an adapter on another thread
// keeps its own visible count and catches up when the event reaches it).
//
// Threads: every member may be called from any thread (one mutex); listener
// calls run on the thread that made the change, outside the mutex, in the
// order of the changes, never two at once. A listener may read the list but
// must not change it, and must not read it from rows_about_to_be_removed /
// about_to_reset expecting the new rows. Fast at 20,000
// rows and more: a scattered delete is one pass over the rows.
//
// The last remove(), clear() or successful import_file() can be taken back
// once with undo(); another of them replaces what undo() would restore, and
// any other change that moves rows (removing duplicates, replace()) drops it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/item_row.h"
#include "store/item_list_file.h"

namespace zantiro::session {

class ItemListListener {
 public:
  virtual ~ItemListListener() = default;
  // Rows [first, first + count) were appended.
  virtual void rows_appended(std::size_t first, std::size_t count) { (void)first, (void)count; }
  // Rows [first, first + count) are about to go / went.
  virtual void rows_about_to_be_removed(std::size_t first, std::size_t count) {
    (void)first, (void)count;
  }
  virtual void rows_removed(std::size_t first, std::size_t count) { (void)first, (void)count; }
  // Every row is about to change / changed (clear, import, a delete of many
  // scattered rows).
  virtual void about_to_reset() {}
  virtual void reset() {}
};

struct ListFileResult {
  std::string error;               // "" on success: why the file could not be read or written
  std::vector<int> skipped_lines;  // import: 1-based numbers of lines that were not rows
  std::size_t rows = 0;            // rows read or written
  bool ok() const { return error.empty(); }
};

class ItemList {
 public:
  // The listener (may be null) must outlive the list or be replaced first.
  void set_listener(ItemListListener* listener);

  std::size_t size() const;
  model::ItemRow row(std::size_t index) const;  // an empty row outside the list
  std::vector<model::ItemRow> snapshot() const;

  void append(std::vector<model::ItemRow> rows);
  void clear();
  // Removes exactly the rows at these indexes (any order, duplicates and
  // indexes past the end ignored).
  void remove(std::vector<std::size_t> indexes);
  // Removes every row whose item id an earlier row already has, keeping the
  // first; rows without an id are kept. Announced as remove() announces it.
  // Returns how many rows went.
  int remove_duplicate_ids();
  // Every row at once (a resumed run's list); nothing to undo afterwards.
  void replace(std::vector<model::ItemRow> rows);

  bool can_undo() const;
  // Puts back the rows the last remove(), clear() or import took away, in
  // their places, followed by the rows appended since; announced as a reset.
  // False when there is nothing to undo.
  bool undo();

  // Counts every change; a copy kept elsewhere is current while it matches.
  std::uint64_t generation() const;

  // The item-list file (GBK on write; GBK or UTF-8 on read). An import
  // replaces the rows only when the file could be read.
  ListFileResult import_file(const std::filesystem::path& path);
  // The second half of import_file, for a file read on another thread.
  ListFileResult take_import(store::ItemListImport imported);
  ListFileResult export_file(const std::filesystem::path& path) const;

 private:
  // What undo() puts back.
  struct Undo {
    bool removal = false;  // rows: the removed rows, indexes: where they stood;
                           // else rows: the whole list before the change
    std::vector<model::ItemRow> rows;
    std::vector<std::size_t> indexes;
    std::size_t size_after = 0;  // the list's size right after the change
  };

  // Every row at once, announced as a reset; `undoable` keeps the old rows.
  void replace_rows(std::vector<model::ItemRow> rows, bool undoable);
  // remove() with listener_mutex_ held and `indexes` sorted, unique and
  // inside the list.
  void remove_sorted(const std::vector<std::size_t>& indexes, ItemListListener* listener,
                     bool undoable);
  // With mutex_ held, after a removal: counts the change and keeps `removed`
  // for undo() when `undoable`.
  void keep_removal(Undo removed, bool undoable);

  mutable std::mutex mutex_;
  std::vector<model::ItemRow> rows_;
  std::optional<Undo> undo_;
  std::uint64_t generation_ = 0;
  ItemListListener* listener_ = nullptr;
  std::mutex listener_mutex_;  // keeps listener calls in order, never two at once
};

}  // namespace zantiro::session
