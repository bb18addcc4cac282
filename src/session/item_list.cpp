/*
 * Keeps the rows in one vector behind mutex_, and every change holds listener_mutex_ so listener
 * calls come in change order. A change reads the listener under mutex_, announces "before" events
 * with mutex_ released, changes rows_ and bumps generation_ under mutex_, then announces "after"
 * events. remove_sorted announces one contiguous run as a range and anything else as a reset.
 * remove(), clear() and successful imports store an Undo, which undo() merges back while keeping
 * any rows appended since.
 */
#include "session/item_list.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "store/item_list_file.h"

namespace zantiro::session {

void ItemList::set_listener(ItemListListener* listener) {
  // Every method here takes listener_mutex_ before mutex_, so no listener call is running while
  // the pointer changes.
  std::lock_guard order(listener_mutex_);
  std::lock_guard lock(mutex_);
  listener_ = listener;
}

std::size_t ItemList::size() const {
  std::lock_guard lock(mutex_);
  return rows_.size();
}

model::ItemRow ItemList::row(std::size_t index) const {
  std::lock_guard lock(mutex_);
  return index < rows_.size() ? rows_[index] : model::ItemRow{};
}

std::vector<model::ItemRow> ItemList::snapshot() const {
  std::lock_guard lock(mutex_);
  return rows_;
}

void ItemList::append(std::vector<model::ItemRow> rows) {
  // An empty append neither counts a change nor calls the listener.
  if (rows.empty()) return;
  std::lock_guard order(listener_mutex_);
  std::size_t first = 0;
  ItemListListener* listener = nullptr;
  {
    std::lock_guard lock(mutex_);
    first = rows_.size();
    rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()),
                 std::make_move_iterator(rows.end()));
    ++generation_;
    listener = listener_;
  }
  // Moving the elements out leaves rows with its length, so rows.size() is still the number
  // appended.
  if (listener != nullptr) listener->rows_appended(first, rows.size());
}

void ItemList::clear() { replace_rows({}, true); }

void ItemList::replace(std::vector<model::ItemRow> rows) { replace_rows(std::move(rows), false); }

void ItemList::replace_rows(std::vector<model::ItemRow> rows, bool undoable) {
  std::lock_guard order(listener_mutex_);
  ItemListListener* listener = nullptr;
  {
    std::lock_guard lock(mutex_);
    listener = listener_;
  }
  // Called with mutex_ released, so the listener can still read the old rows.
  if (listener != nullptr) listener->about_to_reset();
  {
    std::lock_guard lock(mutex_);
    // size_after is the new size: clearing 50 rows keeps those 50 with size_after 0, so undo()
    // after 3 appends yields the 50 and then the 3.
    if (undoable) {
      // The old rows move aside rather than being copied: clearing stays cheap.
      undo_ = Undo{false, std::move(rows_), {}, rows.size()};
    } else {
      undo_.reset();
    }
    rows_ = std::move(rows);
    ++generation_;
  }
  if (listener != nullptr) listener->reset();
}

void ItemList::remove(std::vector<std::size_t> indexes) {
  std::lock_guard order(listener_mutex_);
  ItemListListener* listener = nullptr;
  {
    std::lock_guard lock(mutex_);
    listener = listener_;
    const std::size_t size = rows_.size();
    // Indexes past the end are dropped under the lock; sorting after the lock is released still
    // holds because listener_mutex_ keeps other changes out.
    std::erase_if(indexes, [size](std::size_t i) { return i >= size; });
  }
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  remove_sorted(indexes, listener, true);
}

int ItemList::remove_duplicate_ids() {
  std::lock_guard order(listener_mutex_);
  ItemListListener* listener = nullptr;
  std::vector<std::size_t> duplicates;
  {
    std::lock_guard lock(mutex_);
    listener = listener_;
    // These views point into rows_ and stay valid only while mutex_ is held.
    std::unordered_set<std::string_view> seen;
    seen.reserve(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      // A row without an id names no item, so it cannot repeat one.
      if (rows_[i].id.empty()) continue;
      // A failed insert means an earlier row had this id; i rises, so duplicates comes out sorted
      // and unique, as remove_sorted needs.
      if (!seen.insert(rows_[i].id).second) duplicates.push_back(i);
    }
  }
  // The rows an earlier delete took would no longer go back to their places.
  if (!duplicates.empty()) {
    std::lock_guard lock(mutex_);
    undo_.reset();
  }
  remove_sorted(duplicates, listener, false);
  return static_cast<int>(duplicates.size());
}

void ItemList::remove_sorted(const std::vector<std::size_t>& indexes, ItemListListener* listener,
                             bool undoable) {
  if (indexes.empty()) return;
  Undo removed{true, {}, {}, 0};
  if (undoable) {
    removed.rows.reserve(indexes.size());
    removed.indexes = indexes;
  }
  // Every change holds listener_mutex_, so no row moved since the indexes
  // were taken.
  const bool contiguous = indexes.back() - indexes.front() + 1 == indexes.size();
  // Indexes {4, 5, 6} give 6 - 4 + 1 == 3, one run announced as rows_removed(4, 3); {4, 6} gives 3
  // != 2 and falls through to a reset.
  if (contiguous) {
    const std::size_t first = indexes.front();
    if (listener != nullptr) listener->rows_about_to_be_removed(first, indexes.size());
    {
      std::lock_guard lock(mutex_);
      const auto begin = rows_.begin() + static_cast<std::ptrdiff_t>(first);
      const auto end = begin + static_cast<std::ptrdiff_t>(indexes.size());
      if (undoable) {
        removed.rows.assign(std::make_move_iterator(begin), std::make_move_iterator(end));
      }
      rows_.erase(begin, end);
      keep_removal(std::move(removed), undoable);
    }
    if (listener != nullptr) listener->rows_removed(first, indexes.size());
    return;
  }
  if (listener != nullptr) listener->about_to_reset();
  {
    // One compaction pass: every kept row moves down at most once.
    std::lock_guard lock(mutex_);
    // Removing {1, 3} from six rows moves rows 2, 4 and 5 to 1, 2 and 3, then resizes to 4;
    // removed rows gather in index order, matching removed.indexes.
    std::size_t write = indexes.front();
    std::size_t next_gone = 0;
    for (std::size_t read = indexes.front(); read < rows_.size(); ++read) {
      if (next_gone < indexes.size() && indexes[next_gone] == read) {
        ++next_gone;
        if (undoable) removed.rows.push_back(std::move(rows_[read]));
        continue;
      }
      if (write != read) rows_[write] = std::move(rows_[read]);
      ++write;
    }
    rows_.resize(write);
    keep_removal(std::move(removed), undoable);
  }
  if (listener != nullptr) listener->reset();
}

void ItemList::keep_removal(Undo removed, bool undoable) {
  ++generation_;
  if (!undoable) return;
  // undo() uses this size to tell the rows the change left from those appended after it.
  removed.size_after = rows_.size();
  undo_ = std::move(removed);
}

bool ItemList::can_undo() const {
  std::lock_guard lock(mutex_);
  return undo_.has_value();
}

bool ItemList::undo() {
  std::lock_guard order(listener_mutex_);
  ItemListListener* listener = nullptr;
  {
    std::lock_guard lock(mutex_);
    // With nothing to undo it returns without announcing anything.
    if (!undo_) return false;
    listener = listener_;
  }
  if (listener != nullptr) listener->about_to_reset();
  {
    std::lock_guard lock(mutex_);
    Undo taken = std::move(*undo_);
    undo_.reset();
    // Only appends can have come since (anything else drops the undo), so
    // the rows before size_after are the ones the change left.
    const auto appended = rows_.begin() + static_cast<std::ptrdiff_t>(taken.size_after);
    std::vector<model::ItemRow> restored;
    if (taken.removal) {
      restored.reserve(rows_.size() + taken.rows.size());
      // whole is the size before the removal: with indexes {1, 3} and size_after 4, whole is 6 and
      // the loop takes kept, removed, kept, removed, kept, kept.
      const std::size_t whole = taken.size_after + taken.rows.size();
      std::size_t kept = 0;
      std::size_t next = 0;
      for (std::size_t i = 0; i < whole; ++i) {
        if (next < taken.indexes.size() && taken.indexes[next] == i) {
          restored.push_back(std::move(taken.rows[next++]));
        } else {
          restored.push_back(std::move(rows_[kept++]));
        }
      }
    } else {
      // The whole earlier list comes back and the rows the reset brought are dropped: importing 10
      // rows over 50, then appending 2, undoes to the 50 and then the 2.
      restored = std::move(taken.rows);
    }
    restored.insert(restored.end(), std::make_move_iterator(appended),
                    std::make_move_iterator(rows_.end()));
    rows_ = std::move(restored);
    ++generation_;
  }
  if (listener != nullptr) listener->reset();
  return true;
}

std::uint64_t ItemList::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

ListFileResult ItemList::import_file(const std::filesystem::path& path) {
  return take_import(store::import_item_list(path));
}

ListFileResult ItemList::take_import(store::ItemListImport imported) {
  ListFileResult result;
  result.error = imported.error;
  result.skipped_lines = std::move(imported.skipped_lines);
  // A failed read leaves the rows and any undo as they were; skipped lines are still reported.
  if (!imported.ok()) return result;
  result.rows = imported.rows.size();
  replace_rows(std::move(imported.rows), true);
  return result;
}

ListFileResult ItemList::export_file(const std::filesystem::path& path) const {
  // The copy lets the file be written without holding mutex_.
  const std::vector<model::ItemRow> rows = snapshot();
  ListFileResult result;
  result.error = store::export_item_list(path, rows).error;
  if (result.ok()) result.rows = rows.size();
  return result;
}

}  // namespace zantiro::session
