#include "run/failure_list.h"

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "package/data_package_writer.h"
#include "store/item_list_file.h"
#include "text/atomic_file.h"

namespace zantiro::run {
namespace {

namespace fs = std::filesystem;

const model::ItemRow kChinese{"连衣裙 夏季新款", "128.00",
                              "http://item.taobao.com/item.htm?id=12345", "12345"};
const model::ItemRow kPlain{"shoe", "", "http://item.taobao.com/item.htm?id=7", "7"};

TEST(FailureList, LiesBesideTheCsvFileUpToTheFirstDot) {
  EXPECT_EQ(FailureList::path_for("/a/out.csv"), fs::path("/a/out.failed.txt"));
  EXPECT_EQ(FailureList::path_for("/a/shop.2026.csv"), fs::path("/a/shop.failed.txt"));
  // A name without "." is the CSV file "out.csv", as a run names it.
  EXPECT_EQ(FailureList::path_for("/a/out"), fs::path("/a/out.failed.txt"));
}

// Reasons come from outside (platform messages, transfer errors): whatever
// they hold, each row comes back with its own reason and no comment turns
// into a row.
struct ReasonCase {
  const char* name;
  std::string reason;
  std::string read_back;
};

void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }

class FailureListReasons : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(FailureListReasons, RoundTripsRowsWithTheirReasons) {
  testing::TempDir dir;
  const auto path = dir / "out.failed.txt";
  const std::vector<model::FailedItem> written = {{kChinese, GetParam().reason},
                                                  {kPlain, "time-out"}};
  ASSERT_EQ(FailureList::write(path, written).error, "");
  const FailureList::Read read = FailureList::read(path);
  ASSERT_TRUE(read.ok()) << read.error;
  const std::vector<model::FailedItem> expected = {{kChinese, GetParam().read_back},
                                                   {kPlain, "time-out"}};
  EXPECT_EQ(read.failures, expected);
  // The same file is a plain list too.
  const store::ItemListImport plain = store::import_item_list(path);
  EXPECT_EQ(plain.rows, (std::vector<model::ItemRow>{kChinese, kPlain}));
  EXPECT_TRUE(plain.skipped_lines.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, FailureListReasons,
    ::testing::Values(ReasonCase{"Plain", "error 15: Remote service error",
                                 "error 15: Remote service error"},
                      ReasonCase{"Chinese", "没有标题", "没有标题"}, ReasonCase{"Empty", "", ""},
                      ReasonCase{"LineBreaksJoined", "first\r\nsecond", "firstsecond"},
                      ReasonCase{"FourFieldsBrokenUp", "a||1||2||u", "a| |1| |2| |u"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FailureList, ReadOfAMissingFileSaysWhy) {
  testing::TempDir dir;
  const FailureList::Read read = FailureList::read(dir / "none.failed.txt");
  EXPECT_FALSE(read.ok());
  EXPECT_NE(read.error.find("none.failed.txt"), std::string::npos) << read.error;
  EXPECT_TRUE(read.failures.empty());
}

// What a retry finds beside a package decides whether it runs; each refusal
// names its own cause, in the order a seller would fix them.
struct RetryCase {
  const char* name;
  const char* list;     // the failure list's bytes; nullptr: no file
  bool list_is_folder;  // the list's name is taken by a folder
  bool package;         // a package this program wrote lies there
  RetryProblem problem;
  bool error_said;  // a file error comes with the problem
};

void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

class RetryChecked : public ::testing::TestWithParam<RetryCase> {};

TEST_P(RetryChecked, FindsTheItemsOrTheCause) {
  const RetryCase& c = GetParam();
  testing::TempDir dir;
  const fs::path package = dir / "shop.csv";
  const fs::path list = dir / "shop.failed.txt";
  if (c.list != nullptr) {
    ASSERT_TRUE(text::write_file_atomically(list, c.list).ok());
  }
  if (c.list_is_folder) fs::create_directory(list);
  if (c.package) {
    ASSERT_TRUE(
        package::write_data_package(package, model::PackageLayout::v5, package::DataLines{}).ok());
  }
  const RetryCheck check = FailureList::check_retry(package);
  EXPECT_EQ(check.problem, c.problem);
  EXPECT_EQ(check.failed_list, list);
  EXPECT_EQ(check.package_path, package);
  EXPECT_EQ(!check.error.empty(), c.error_said) << check.error;
  if (check.ok()) {
    EXPECT_EQ(check.failures, (std::vector<model::FailedItem>{{kPlain, "time-out"}}));
    EXPECT_EQ(check.package.layout, model::PackageLayout::v5);
  } else {
    EXPECT_TRUE(check.failures.empty());
  }
}

const char* const kOneFailure = "# time-out\r\nshoe||7||||http://item.taobao.com/item.htm?id=7\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, RetryChecked,
    ::testing::Values(
        RetryCase{"Ready", kOneFailure, false, true, RetryProblem::none, false},
        RetryCase{"NoList", nullptr, false, true, RetryProblem::no_failed_list, true},
        RetryCase{"ListUnreadable", nullptr, true, true, RetryProblem::failed_list_unreadable,
                  true},
        RetryCase{"ListWithoutRows", "# why\r\n\r\n", false, true, RetryProblem::failed_list_empty,
                  false},
        RetryCase{"NoPackage", kOneFailure, false, false, RetryProblem::no_package, true},
        // With nothing there, the list is named first.
        RetryCase{"Neither", nullptr, false, false, RetryProblem::no_failed_list, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zantiro::run
