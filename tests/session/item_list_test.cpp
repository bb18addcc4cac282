/*
 * Tests ItemList, a row list that can be appended to from several threads and reports changes to
 * one listener, and covers removal, id dedupe, file export and import, and one-step undo. Each
 * fixture test attaches a Recorder that logs every listener call together with the list size at
 * that moment. A test can thus see both which events came and whether each came before or after
 * its change. Parameterised tables fix the event shapes: one contiguous block of removed rows
 * gives range events, anything scattered gives a single reset. The undo cases each apply one
 * change and check that undo restores the rows in place, ahead of rows appended since.
 */
#include "session/item_list.h"

#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "store/item_list_file.h"

namespace zantiro::session {
namespace {

using model::ItemRow;

// The id is 100000 + n, and name and price also derive from n. Rows made from different n
// therefore never compare equal, so a snapshot mismatch shows exactly which row moved.
ItemRow make_row(std::size_t n) {
  const std::string id = std::to_string(100000 + n);
  return {"宝贝 " + std::to_string(n), std::to_string(n) + ".00",
          "http://item.taobao.com/item.htm?id=" + id, id};
}

// Rows are produced in order, so make_rows(k)[i] == make_row(i).
std::vector<ItemRow> make_rows(std::size_t count) {
  std::vector<ItemRow> rows;
  rows.reserve(count);
  for (std::size_t i = 0; i < count; ++i) rows.push_back(make_row(i));
  return rows;
}

// Records the events and the list's size as each listener call sees it, so
// an event sent on the wrong side of its change shows.
class Recorder : public ItemListListener {
 public:
  // Holds a reference, so the list must outlive the recorder. The fixture declares the list first
  // for that reason.
  explicit Recorder(const ItemList& list) : list_(list) {}
  void rows_appended(std::size_t first, std::size_t count) override {
    events.push_back("appended " + range(first, count) + size());
  }
  void rows_about_to_be_removed(std::size_t first, std::size_t count) override {
    events.push_back("about_to_remove " + range(first, count) + size());
  }
  void rows_removed(std::size_t first, std::size_t count) override {
    events.push_back("removed " + range(first, count) + size());
  }
  void about_to_reset() override { events.push_back("about_to_reset" + size()); }
  void reset() override { events.push_back("reset" + size()); }

  std::vector<std::string> events;

 private:
  static std::string range(std::size_t first, std::size_t count) {
    return std::to_string(first) + "+" + std::to_string(count);
  }
  // Called inside each listener call, so an about_to_ event shows the old size and a finished
  // event the new one.
  std::string size() const { return " size=" + std::to_string(list_.size()); }
  const ItemList& list_;
};

class ItemListTest : public ::testing::Test {
 protected:
  // Detaching in TearDown happens before the members are destroyed, recorder first, so the list
  // never calls into a dead recorder.
  void SetUp() override { list.set_listener(&recorder); }
  void TearDown() override { list.set_listener(nullptr); }
  ItemList list;
  Recorder recorder{list};
};

// Rows are removed in one call from a large list, then the result must survive an export and a
// re-import unchanged.
TEST_F(ItemListTest, TwentyThousandRowsScatteredDeleteExportImport) {
  constexpr std::size_t kRows = 20000;
  list.append(make_rows(kRows));
  ASSERT_EQ(list.size(), kRows);

  // Every third row, the first and the last, given out of order and with
  // duplicates and indexes past the end mixed in.
  std::vector<std::size_t> doomed;
  // `i-- > 0` counts from kRows - 1 down to 0, so the indexes arrive in descending order.
  for (std::size_t i = kRows; i-- > 0;) {
    if (i % 3 == 0 || i == kRows - 1) doomed.push_back(i);
  }
  // A repeat of 0 plus two indexes at or past the end; remove must ignore all three.
  doomed.push_back(0);
  doomed.push_back(kRows);
  doomed.push_back(kRows + 50);
  // The set holds the past-end values too, but only 0..kRows-1 are looked up below.
  const std::set<std::size_t> gone(doomed.begin(), doomed.end());
  list.remove(doomed);

  std::vector<ItemRow> expected;
  for (std::size_t i = 0; i < kRows; ++i) {
    if (gone.count(i) == 0) expected.push_back(make_row(i));
  }
  ASSERT_EQ(list.snapshot(), expected);

  zantiro::testing::TempDir dir;
  const ListFileResult exported = list.export_file(dir / "list.txt");
  ASSERT_TRUE(exported.ok()) << exported.error;
  EXPECT_EQ(exported.rows, expected.size());

  ItemList reread;
  const ListFileResult imported = reread.import_file(dir / "list.txt");
  ASSERT_TRUE(imported.ok()) << imported.error;
  EXPECT_EQ(imported.rows, expected.size());
  // Every exported line must parse back, so no line is reported as skipped.
  EXPECT_TRUE(imported.skipped_lines.empty());
  EXPECT_EQ(reread.snapshot(), expected);
}

struct RemoveCase {
  const char* name;
  std::vector<std::size_t> indexes;
  // Indexes into make_rows(6), in the order the rows should remain.
  std::vector<std::size_t> kept;    // of rows 0..5
  // The recorder is cleared after the append, so only events from remove are compared.
  std::vector<std::string> events;  // after the append
};

void PrintTo(const RemoveCase& c, std::ostream* os) { *os << c.name; }

// Combines the fixture's list and recorder with a table parameter.
class ItemListRemove : public ItemListTest, public ::testing::WithParamInterface<RemoveCase> {};

TEST_P(ItemListRemove, RemovesExactlyThoseRowsWithMatchingEvents) {
  const RemoveCase& c = GetParam();
  list.append(make_rows(6));
  recorder.events.clear();
  list.remove(c.indexes);
  std::vector<ItemRow> expected;
  for (std::size_t i : c.kept) expected.push_back(make_row(i));
  EXPECT_EQ(list.snapshot(), expected);
  EXPECT_EQ(recorder.events, c.events);
}

// {3,2} is the block 2..3, so range events 2+2 move the size from 6 to 4. {5,0,2} is not one
// block, so a single reset takes the size to 3. Duplicates and out-of-range indexes drop out
// before the block is judged, and a call with nothing valid sends no event at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, ItemListRemove,
    ::testing::Values(RemoveCase{"ContiguousRangeUsesRangeEvents",
                                 {3, 2},
                                 {0, 1, 4, 5},
                                 {"about_to_remove 2+2 size=6", "removed 2+2 size=4"}},
                      RemoveCase{"ScatteredIsOneReset",
                                 {5, 0, 2},
                                 {1, 3, 4},
                                 {"about_to_reset size=6", "reset size=3"}},
                      RemoveCase{"DuplicatesAndPastTheEndIgnored",
                                 {1, 1, 6, 99},
                                 {0, 2, 3, 4, 5},
                                 {"about_to_remove 1+1 size=6", "removed 1+1 size=5"}},
                      RemoveCase{"NothingValidSendsNoEvent", {6, 7}, {0, 1, 2, 3, 4, 5}, {}},
                      RemoveCase{"Everything",
                                 {0, 1, 2, 3, 4, 5},
                                 {},
                                 {"about_to_remove 0+6 size=6", "removed 0+6 size=0"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Rows are given by id only; each row's name tells which one survived.
struct DedupeCase {
  const char* name;
  std::vector<std::string> ids;
  // Positions in `ids`, not row ids.
  std::vector<std::size_t> kept;  // positions in `ids`
  std::vector<std::string> events;
};

void PrintTo(const DedupeCase& c, std::ostream* os) { *os << c.name; }

class ItemListDedupe : public ItemListTest, public ::testing::WithParamInterface<DedupeCase> {};

TEST_P(ItemListDedupe, KeepsTheFirstRowOfEachIdWithMatchingEvents) {
  const DedupeCase& c = GetParam();
  std::vector<ItemRow> rows;
  for (std::size_t i = 0; i < c.ids.size(); ++i) {
    // Names "row i" tell which occurrence of an id survived. The price stays empty.
    rows.push_back({"row " + std::to_string(i), "",
                    "http://item.taobao.com/item.htm?id=" + c.ids[i], c.ids[i]});
  }
  list.append(rows);
  recorder.events.clear();
  // The return value is the number of rows dropped, ids.size() - kept.size().
  EXPECT_EQ(list.remove_duplicate_ids(), static_cast<int>(c.ids.size() - c.kept.size()));
  std::vector<ItemRow> expected;
  for (std::size_t i : c.kept) expected.push_back(rows[i]);
  EXPECT_EQ(list.snapshot(), expected);
  EXPECT_EQ(recorder.events, c.events);
}

// Worked cases: {"1","2","1","2"} drops positions 2 and 3, a trailing block, so range events 2+2
// take the size from 4 to 2. {"5","5","6","7","6","8","5"} drops positions 1, 4 and 6, scattered,
// so one reset takes the size from 7 to 4. Ids match only whole, and an empty id is never counted
// as a duplicate.
INSTANTIATE_TEST_SUITE_P(
    Cases, ItemListDedupe,
    ::testing::Values(DedupeCase{"NoDuplicateSendsNoEvent", {"1", "2", "3"}, {0, 1, 2}, {}},
                      DedupeCase{"TrailingRepeatsAreOneRange",
                                 {"1", "2", "1", "2"},
                                 {0, 1},
                                 {"about_to_remove 2+2 size=4", "removed 2+2 size=2"}},
                      DedupeCase{"ScatteredRepeatsAreOneReset",
                                 {"5", "5", "6", "7", "6", "8", "5"},
                                 {0, 2, 3, 5},
                                 {"about_to_reset size=7", "reset size=4"}},
                      // An id that is a prefix of another is a different item.
                      DedupeCase{"SimilarIdsStay",
                                 {"12", "123", "1", "12"},
                                 {0, 1, 2},
                                 {"about_to_remove 3+1 size=4", "removed 3+1 size=3"}},
                      DedupeCase{"RowsWithoutIdStay",
                                 {"", "9", "", "9"},
                                 {0, 1, 2},
                                 {"about_to_remove 3+1 size=4", "removed 3+1 size=3"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Appending an empty vector sends no event. Only two appended events are expected for three append
// calls.
TEST_F(ItemListTest, AppendClearAndRowOutsideTheList) {
  list.append(make_rows(2));
  list.append({});
  list.append({make_row(7)});
  EXPECT_EQ(list.row(2), make_row(7));
  // An index past the end yields a default ItemRow rather than failing.
  EXPECT_EQ(list.row(3), ItemRow{});
  list.clear();
  EXPECT_EQ(list.size(), 0u);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"appended 0+2 size=2", "appended 2+1 size=3",
                                                       "about_to_reset size=3", "reset size=0"}));
}

// The import fails on a missing file without touching the rows and without sending a reset.
TEST_F(ItemListTest, FailedImportKeepsTheRows) {
  list.append(make_rows(3));
  recorder.events.clear();
  zantiro::testing::TempDir dir;
  const ListFileResult result = list.import_file(dir / "missing.txt");
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(list.snapshot(), make_rows(3));
  EXPECT_TRUE(recorder.events.empty());
}

// Appends from crawl threads: the events, in the order they come, tile the
// list without gaps or overlaps, so an adapter counting them stays right.
TEST(ItemListThreads, ConcurrentAppendEventsTileTheList) {
  // tiled stays true only while each event's first equals the end of the previous event.
  struct Tiler : ItemListListener {
    std::size_t next = 0;
    bool tiled = true;
    void rows_appended(std::size_t first, std::size_t count) override {
      tiled = tiled && first == next;
      next = first + count;
    }
  } tiler;
  ItemList list;
  list.set_listener(&tiler);
  {
    // The jthreads join when this block ends, so all appends are done before the listener is
    // detached.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&list] {
        for (int i = 0; i < 500; ++i) list.append(make_rows(3));
      });
    }
  }
  list.set_listener(nullptr);
  EXPECT_TRUE(tiler.tiled);
  // 4 threads × 500 appends × 3 rows = 6000.
  EXPECT_EQ(tiler.next, 6000u);
  EXPECT_EQ(list.size(), 6000u);
}

// --- undo of 删除, 清空 and 导入列表 -----------------------------------------

struct UndoCase {
  const char* name;
  // Changes the list of rows 0..5; the folder is there for a file to import.
  std::function<void(ItemList&, const zantiro::testing::TempDir&)> change;
  // The list size right after change, before the extra row appended below.
  std::size_t size_after;
};

void PrintTo(const UndoCase& c, std::ostream* os) { *os << c.name; }

class ItemListUndo : public ItemListTest, public ::testing::WithParamInterface<UndoCase> {};

TEST_P(ItemListUndo, PutsTheRowsBackInPlaceFollowedByRowsAppendedSince) {
  const UndoCase& c = GetParam();
  zantiro::testing::TempDir dir;
  list.append(make_rows(6));
  // A plain append is not an undoable change.
  EXPECT_FALSE(list.can_undo());
  c.change(list, dir);
  ASSERT_EQ(list.size(), c.size_after);
  // A crawl still adding rows: they stay, after the rows put back.
  list.append({make_row(9)});
  recorder.events.clear();

  ASSERT_TRUE(list.can_undo());
  EXPECT_TRUE(list.undo());
  std::vector<ItemRow> expected = make_rows(6);
  expected.push_back(make_row(9));
  EXPECT_EQ(list.snapshot(), expected);
  // The reset starts at size_after + 1, counting row 9, and ends at 6 restored rows + row 9 = 7.
  EXPECT_EQ(recorder.events, (std::vector<std::string>{
                                 "about_to_reset size=" + std::to_string(c.size_after + 1),
                                 "reset size=7"}));
  // Once only.
  EXPECT_FALSE(list.can_undo());
  EXPECT_FALSE(list.undo());
  EXPECT_EQ(list.snapshot(), expected);
}

// The import case writes a two-row file through the store and imports it over the six rows,
// leaving size 2. Undo must then bring back rows 0..5, followed by row 9.
INSTANTIATE_TEST_SUITE_P(
    Changes, ItemListUndo,
    ::testing::Values(
        UndoCase{"DeleteScattered",
                 [](ItemList& l, const zantiro::testing::TempDir&) { l.remove({5, 0, 2}); }, 3},
        UndoCase{"DeleteContiguous",
                 [](ItemList& l, const zantiro::testing::TempDir&) { l.remove({3, 2}); }, 4},
        UndoCase{"DeleteAll",
                 [](ItemList& l, const zantiro::testing::TempDir&) {
                   l.remove({0, 1, 2, 3, 4, 5});
                 },
                 0},
        UndoCase{"Clear", [](ItemList& l, const zantiro::testing::TempDir&) { l.clear(); }, 0},
        UndoCase{"ImportReplacingTheList",
                 [](ItemList& l, const zantiro::testing::TempDir& dir) {
                   const std::filesystem::path file = dir / "other.txt";
                   // Written through the store function, so this write leaves the list and its
                   // undo state untouched.
                   ASSERT_TRUE(store::export_item_list(file, {make_row(7), make_row(8)}).ok());
                   ASSERT_TRUE(l.import_file(file).ok());
                 },
                 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Trace: rows 0..5; remove {0} leaves 1..5; remove {0} leaves 2..5. Undo restores only the second
// removal, giving 1..5: size 5, with row 1 first.
TEST_F(ItemListTest, OnlyTheLastChangeIsUndoneAndDedupingDropsIt) {
  list.append(make_rows(6));
  list.remove({0});
  list.remove({0});
  ASSERT_TRUE(list.undo());
  EXPECT_EQ(list.size(), 5u);
  EXPECT_EQ(list.row(0), make_row(1));

  // Removing duplicates moves rows the kept delete would put back in wrong places.
  list.remove({4});
  // Re-adds an id already in the list, so the dedupe below has exactly one row to drop.
  list.append({make_row(1)});
  EXPECT_EQ(list.remove_duplicate_ids(), 1);
  EXPECT_FALSE(list.can_undo());
  // So does a list put in place as a whole.
  list.clear();
  list.replace(make_rows(2));
  EXPECT_FALSE(list.undo());
  EXPECT_EQ(list.snapshot(), make_rows(2));
}

}  // namespace
}  // namespace zantiro::session
