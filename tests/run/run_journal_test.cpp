/*
 * Tests RunJournal, which keeps one file per save path inside a journal folder: a head holding the
 * package path, start time, layout, append flag and rows, followed by item ("done") records of a
 * row index and a data line, and picture records. The Journal fixture creates that file for
 * <dir>/out.csv. read_journal parses it back and reports whole_size, the end of the last complete
 * record. reopen cuts the file to that size before more records follow. discard_journal deletes
 * the journal and removes recorded pictures from the package's picture folder unless a readable
 * package sharing that folder still names them.
 */
#include "run/run_journal.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "text/atomic_file.h"
#include "text/text_codec.h"

namespace zantiro::run {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;
using testing::TempDir;

// A journal for <dir>/out.csv with three rows, the folder beside it.
class Journal : public ::testing::Test {
 protected:
  JournalHead head() const {
    JournalHead head;
    head.package_path = dir_ / "out.csv";
    // A nanosecond stamp too large for 32 bits; the read-back has to keep every digit.
    head.started_ns = 1'700'000'000'123'456'789;
    head.layout = model::PackageLayout::v4;
    head.appends = true;
    // Rows with the field separator, a line break inside a field and an all-empty row, so the
    // head's encoding must carry each of them unchanged.
    head.rows = {{"连衣裙", "12.50", "http://h/item.htm?id=1", "1"},
                 {"a||b", "", "u\r\nv", "2"},
                 {"", "", "", ""}};
    return head;
  }
  fs::path folder() const { return dir_ / "journal"; }
  // Hands over the owning journal after checking creation; tests reset it to close the file before
  // raw appends or reads.
  std::unique_ptr<RunJournal> created() {
    JournalOpen opened = RunJournal::create(folder(), head());
    EXPECT_TRUE(opened.ok()) << opened.error;
    return std::move(opened.journal);
  }
  // Falls back to an empty content after the failed expectation, so a bad read fails the test
  // without touching an empty optional.
  JournalContent read() const {
    const JournalRead read = read_journal(folder(), dir_ / "out.csv");
    EXPECT_TRUE(read.content.has_value()) << read.error;
    return read.content.value_or(JournalContent{});
  }
  // Writes bytes straight onto the journal file, past RunJournal, to imitate a record cut short by
  // a kill.
  void append_raw(std::string_view bytes) const {
    std::ofstream(journal_file(folder(), dir_ / "out.csv"), std::ios::binary | std::ios::app)
        << bytes;
  }

  TempDir dir_{"zantiro-journal"};
};

// Data lines hold whatever an item had: line breaks, the record marks, NUL.
const std::string kOddLine = "\"a\",\"b\r\nc\"\ndone 9\n\0x\r\n"s;

TEST_F(Journal, KeepsTheHeadAndEveryLineAsWritten) {
  auto journal = created();
  // Row 2 is recorded before row 1, and the read keeps that order instead of sorting by index.
  ASSERT_EQ(journal->record(2, kOddLine).error, "");
  ASSERT_EQ(journal->record(1, "plain\r\n").error, "");
  const JournalContent content = read();
  EXPECT_EQ(content.head.package_path, dir_ / "out.csv");
  EXPECT_EQ(content.head.started_ns, head().started_ns);
  EXPECT_EQ(content.head.layout, model::PackageLayout::v4);
  EXPECT_TRUE(content.head.appends);
  EXPECT_EQ(content.head.rows, head().rows);
  ASSERT_EQ(content.done.size(), 2u);
  EXPECT_EQ(content.done[0].index, 2);
  EXPECT_EQ(content.done[0].data_line, kOddLine);
  EXPECT_EQ(content.done[1].index, 1);
  EXPECT_EQ(content.done[1].data_line, "plain\r\n");
  // With no torn tail, whole_size is exactly the file's size.
  EXPECT_EQ(content.whole_size, fs::file_size(journal_file(folder(), dir_ / "out.csv")));
}

// A kill can cut the last record anywhere; what came before it stands, and a
// resume that goes on writes records that can be read again.
struct TornCase {
  const char* name;
  std::string tail;
};

void PrintTo(const TornCase& c, std::ostream* os) { *os << c.name; }

class TornJournal : public Journal, public ::testing::WithParamInterface<TornCase> {};

TEST_P(TornJournal, LastRecordIsIgnoredAndCutBeforeGoingOn) {
  auto journal = created();
  ASSERT_EQ(journal->record(1, "first\r\n").error, "");
  // The journal is closed first so the raw tail lands after everything it wrote.
  journal.reset();
  append_raw(GetParam().tail);

  const JournalContent torn = read();
  ASSERT_EQ(torn.done.size(), 1u);
  EXPECT_EQ(torn.done[0].data_line, "first\r\n");

  // Reopening at whole_size drops the torn tail, so the next record starts on a record boundary
  // and reads back as the second done entry.
  JournalOpen opened = RunJournal::reopen(folder(), dir_ / "out.csv", torn.whole_size);
  ASSERT_TRUE(opened.ok()) << opened.error;
  const std::unique_ptr<RunJournal> reopened = std::move(opened.journal);
  ASSERT_EQ(reopened->record(3, "third\r\n").error, "");
  const JournalContent resumed = read();
  ASSERT_EQ(resumed.done.size(), 2u);
  EXPECT_EQ(resumed.done[1].index, 3);
  EXPECT_EQ(resumed.done[1].data_line, "third\r\n");
}

// ShortPayload promises 20 bytes and holds fewer; NoClosingLineEnd lacks its closing line end;
// IndexOutOfTheList is complete but names row 9 of three, so it is dropped too.
INSTANTIATE_TEST_SUITE_P(Tails, TornJournal,
                         ::testing::Values(TornCase{"TagOnly", "do"}, TornCase{"NoLength", "done "},
                                           TornCase{"ShortPayload", "done 20\n2 half a li"},
                                           TornCase{"NoClosingLineEnd", "done 6\n2 line"},
                                           TornCase{"IndexOutOfTheList", "done 6\n9 line\n"},
                                           TornCase{"Garbage", "\0\0\0\0"s}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Journal, EachSavePathHasItsOwn) {
  created();
  // Sharing the folder does not share the journal: another save path finds none.
  EXPECT_FALSE(read_journal(folder(), dir_ / "other.csv").content.has_value());
  EXPECT_NE(journal_file(folder(), dir_ / "out.csv"), journal_file(folder(), dir_ / "other.csv"));
  // The same package however the path is spelled.
  EXPECT_EQ(journal_file(folder(), dir_ / "out.csv"),
            journal_file(folder(), dir_ / "sub" / ".." / "out.csv"));
  // A save path without an extension maps to the same journal as its ".csv" name.
  EXPECT_EQ(journal_file(folder(), dir_ / "name"), journal_file(folder(), dir_ / "name.csv"));
}

TEST_F(Journal, DamagedHeadIsReportedNotResumed) {
  fs::create_directories(folder());
  const fs::path file = journal_file(folder(), dir_ / "out.csv");
  // The head claims a 3-byte path and then breaks off in the middle of a row, so the read returns
  // an error and no content.
  ASSERT_TRUE(text::write_file_atomically(file, "zantiro journal 1\npath 3\nabc\nrow 9\n1:").ok());
  const JournalRead read = read_journal(folder(), dir_ / "out.csv");
  EXPECT_FALSE(read.content.has_value());
  EXPECT_NE(read.error, "");
  // Starting afresh still clears it away.
  EXPECT_TRUE(discard_journal(folder(), dir_ / "out.csv").ok());
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(Journal, RemoveDeletesTheFile) {
  auto journal = created();
  EXPECT_EQ(journal->remove().error, "");
  EXPECT_FALSE(read_journal(folder(), dir_ / "out.csv").content.has_value());
}

TEST_F(Journal, KeepsThePicturesRecordedBesideTheItems) {
  auto journal = created();
  // Picture names are relative to the picture folder and may include a subfolder.
  ASSERT_EQ(journal->record_pictures({"a1.jpg", "连衣裙/b2.png"}).error, "");
  ASSERT_EQ(journal->record(1, "first\r\n").error, "");
  ASSERT_EQ(journal->record_pictures({"c3.gif"}).error, "");
  journal.reset();
  // A torn picture record is as harmless as a torn item.
  append_raw("pictures 30\n6:d4.jpg");
  const JournalContent content = read();
  EXPECT_TRUE(content.pictures_recorded);
  EXPECT_EQ(content.pictures, (std::vector<std::string>{"a1.jpg", "连衣裙/b2.png", "c3.gif"}));
  ASSERT_EQ(content.done.size(), 1u);
  EXPECT_EQ(content.whole_size + std::string_view("pictures 30\n6:d4.jpg").size(),
            fs::file_size(journal_file(folder(), dir_ / "out.csv")));
}

// The picture folder after an abandoned run: files an earlier run wrote,
// files the old package names, and files the abandoned run recorded, at
// the top and in an item's description folder.
class Discard : public Journal {
 protected:
  // old1.jpg and old item/d1.jpg are never recorded, so every discard must leave them. The
  // recorded list also holds names leading out of the folder and gone.jpg, which does not exist.
  void SetUp() override {
    fs::create_directories(pictures_ / "连衣裙");
    fs::create_directories(pictures_ / "old item");
    for (const char* name : {"old1.jpg", "old item/d1.jpg", "new1.jpg", "连衣裙/AB12.jpg",
                             "new_named_in_package.jpg", "kept_by_package.png", "named_in.jpg"}) {
      touch(pictures_ / name);
    }
    JournalOpen opened = RunJournal::create(folder(), head());
    ASSERT_TRUE(opened.ok()) << opened.error;
    EXPECT_EQ(opened.journal
                  ->record_pictures({"new1.jpg", "连衣裙/AB12.jpg", "new_named_in_package.jpg",
                                     "kept_by_package.png", "named_in.jpg", "../out.csv",
                                     "/etc/passwd", "gone.jpg"})
                  .error,
              "");
  }
  // Any content will do; only the file's existence is checked.
  static void touch(const fs::path& path) { std::ofstream(path, std::ios::binary) << "x"; }
  // Packages are stored as GBK, so the UTF-8 text is converted before writing.
  void write_package(const std::string& name, const std::string& utf8) const {
    ASSERT_TRUE(text::write_file_atomically(dir_ / name, text::utf8_to_gbk(utf8)).ok());
  }

  // The picture folder is the package's name before ".csv", beside it.
  const fs::path pictures_ = dir_ / "out";
};

TEST_F(Discard, RemovesExactlyThePicturesOnlyTheAbandonedRunWrote) {
  // The package names pictures by bare name before ":1:0:|;", so new_named_in_package and
  // kept_by_package stay, and the three removed are new1.jpg, named_in.jpg and 连衣裙/AB12.jpg.
  write_package("out.csv",
                "宝贝名称\r\n\"a\",\"new_named_in_package:1:0:|;kept_by_package:1:1:|;\"\r\n");
  const DiscardResult discarded = discard_journal(folder(), dir_ / "out.csv");
  ASSERT_TRUE(discarded.ok()) << discarded.error;
  EXPECT_EQ(discarded.pictures_removed, 3);
  EXPECT_EQ(discarded.note, "");
  EXPECT_FALSE(fs::exists(pictures_ / "new1.jpg"));
  // Part of a name the package uses is no name it uses.
  EXPECT_FALSE(fs::exists(pictures_ / "named_in.jpg"));
  // Once its only recorded file is gone, the subfolder is removed as well.
  EXPECT_FALSE(fs::exists(pictures_ / "连衣裙"));  // emptied by the removal
  for (const char* kept :
       {"old1.jpg", "old item/d1.jpg", "kept_by_package.png", "new_named_in_package.jpg"}) {
    EXPECT_TRUE(fs::exists(pictures_ / kept)) << kept;
  }
  EXPECT_TRUE(fs::exists(dir_ / "out.csv"));
  EXPECT_FALSE(fs::exists(journal_file(folder(), dir_ / "out.csv")));
}

TEST_F(Discard, WithoutAPackageEveryRecordedPictureGoes) {
  const DiscardResult discarded = discard_journal(folder(), dir_ / "out.csv");
  ASSERT_TRUE(discarded.ok()) << discarded.error;
  // Five is every recorded file that exists inside the folder; the names leading outside and
  // gone.jpg are not counted, and the unrecorded old files stay.
  EXPECT_EQ(discarded.pictures_removed, 5);
  EXPECT_TRUE(fs::exists(pictures_ / "old1.jpg"));
  EXPECT_TRUE(fs::exists(pictures_ / "old item/d1.jpg"));
}

// out.csv and out.v2.csv share out/: a picture the finished other package
// names stays, even one the abandoned run wrote too; a package of another
// picture folder (outer.csv) names nothing there.
TEST_F(Discard, PicturesOfAnotherPackageOfTheFolderStay) {
  // out.v2.csv shares out/ because the folder is named up to the first dot. Its name field keeps
  // new1.jpg and its img link keeps AB12.jpg, so the three removed are new_named_in_package.jpg,
  // kept_by_package.png and named_in.jpg.
  write_package("out.v2.csv",
                "宝贝名称\r\n\"a\",\"new1:1:0:|;\",\"<img src=\"file:///x/out/"
                "%E8%BF%9E/AB12.jpg\">\"\r\n");
  // outer.csv has its own folder, outer/, so its mention of named_in does not save the file in
  // out/.
  write_package("outer.csv", "宝贝名称\r\n\"a\",\"named_in:1:0:|;\"\r\n");
  const DiscardResult discarded = discard_journal(folder(), dir_ / "out.csv");
  ASSERT_TRUE(discarded.ok()) << discarded.error;
  EXPECT_EQ(discarded.pictures_removed, 3);
  EXPECT_TRUE(fs::exists(pictures_ / "new1.jpg"));
  EXPECT_TRUE(fs::exists(pictures_ / "连衣裙/AB12.jpg"));
  EXPECT_FALSE(fs::exists(pictures_ / "named_in.jpg"));
}

TEST_F(Discard, UnreadablePackageRemovesNothing) {
  // A package sharing the folder that cannot be read stops the discard before anything is removed,
  // and the journal stays for a later try.
  fs::create_directories(dir_ / "out.v2.csv");  // a folder where a package should be
  const DiscardResult discarded = discard_journal(folder(), dir_ / "out.csv");
  EXPECT_FALSE(discarded.ok());
  EXPECT_EQ(discarded.pictures_removed, 0);
  EXPECT_TRUE(fs::exists(pictures_ / "new1.jpg"));
  EXPECT_TRUE(fs::exists(journal_file(folder(), dir_ / "out.csv")));
}

// A journal written before pictures were recorded: its run's pictures cannot
// be told apart, so none goes; the journal does, and the log says why.
TEST_F(Discard, JournalOfTheFirstFormatRemovesNoPicture) {
  const fs::path file = journal_file(folder(), dir_ / "out.csv");
  std::string bytes = text::read_file_bytes(file).bytes;
  // The current format opens with version 2; setting the version line to 1 and cutting everything
  // from the first picture record imitates an older journal.
  ASSERT_TRUE(bytes.starts_with("zantiro journal 2\n"));
  bytes.replace(0, std::string_view("zantiro journal 2\n").size(), "zantiro journal 1\n");
  bytes.resize(bytes.find("pictures "));
  ASSERT_TRUE(text::write_file_atomically(file, bytes).ok());
  ASSERT_FALSE(read().pictures_recorded);

  const DiscardResult discarded = discard_journal(folder(), dir_ / "out.csv");
  ASSERT_TRUE(discarded.ok()) << discarded.error;
  EXPECT_EQ(discarded.pictures_removed, 0);
  // A fixed note, reported while the discard still counts as successful.
  EXPECT_EQ(discarded.note, "未完成运行的续传记录是旧格式，没有记下它写的图片，图片一张也没有删除");
  EXPECT_TRUE(fs::exists(pictures_ / "new1.jpg"));
  EXPECT_FALSE(fs::exists(file));
}

}  // namespace
}  // namespace zantiro::run
