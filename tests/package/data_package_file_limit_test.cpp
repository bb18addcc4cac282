// A package write that the file size limit (RLIMIT_FSIZE) breaks off half-way
// must leave the previous package as it was. POSIX only: Windows has no such
// limit to set on a process.

#include "package/data_package_writer.h"

#include <csignal>
#include <filesystem>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "common/file_bytes.h"
#include "common/temp_dir.h"

namespace zantiro::package {
namespace {

namespace fs = std::filesystem;
using testing::file_bytes;

constexpr model::PackageLayout kV4 = model::PackageLayout::v4;
const std::string kLine = "宝贝,50014811,1,12.50\r\n";

TEST(WriteDataPackage, FailedWriteKeepsTheOldFile) {
  zantiro::testing::TempDir dir;
  const fs::path csv = dir / "pack.csv";
  ASSERT_TRUE(write_data_package(csv, kV4, kLine).ok());
  const std::string good = file_bytes(csv);

  std::string big;
  while (big.size() < 64 * 1024) big += kLine;
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  small.rlim_cur = 16 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const PackageWriteResult result = write_data_package(csv, kV4, big);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.error, "cannot write " + csv.string() + ": File too large");
  EXPECT_EQ(file_bytes(csv), good);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace zantiro::package
