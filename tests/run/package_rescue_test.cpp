// Rescue copies of a package that could not be written: beside the picture
// folder first, then the user's data folder; never over an existing file.

#include "run/package_rescue.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "common/test_system.h"
#include "text/atomic_file.h"
#include "text/text_codec.h"

namespace zantiro::run {
namespace {

using testing::TempDir;

// A data line carrying a marked field; the rescue is expected to write it as a quoted field.
const package::DataLines kLine{"|*|a title|*|,1\r\n"};

// Rescue files are read as bytes and converted from GBK, so the searches below compare UTF-8 text.
std::string decoded(const std::filesystem::path& path) {
  return text::gbk_to_utf8(text::read_file_bytes(path).bytes);
}

TEST(PackageRescue, NameCarriesThePackageNameAndTheStamp) {
  text::LocalDateTime at;
  at.year = 2026;
  at.month = 3;
  at.day = 4;
  at.hour = 5;
  at.minute = 6;
  at.second = 7;
  // Only the name before the first dot is kept, "shop" from "shop.2026.csv", and each stamp field
  // is zero-padded to give 20260304-050607.
  EXPECT_EQ(rescue_file_name("/a/shop.2026.csv", at), "shop.rescue-20260304-050607.csv");
}

TEST(PackageRescue, GoesBesideThePicturesAndNeverOverAnotherFile) {
  TempDir dir{"zantiro-rescue"};
  const auto csv = dir / "shop.csv";
  // With the package's folder usable, the rescue lands beside shop.csv and the data folder is left
  // alone.
  const auto first = rescue_package(csv, dir / "data", model::PackageLayout::v5, kLine);
  ASSERT_EQ(first.error, "");
  EXPECT_EQ(first.path.parent_path(), dir.path());
  EXPECT_NE(decoded(first.path).find("\"a title\",1\r\n"), std::string::npos);

  // The same second again: a second file, the first untouched.
  std::ofstream(first.path, std::ios::binary) << "kept";
  // A second rescue within the same second needs a different name and must leave the first file's
  // "kept" bytes intact.
  const auto second = rescue_package(csv, dir / "data", model::PackageLayout::v5, kLine);
  ASSERT_EQ(second.error, "");
  EXPECT_NE(second.path, first.path);
  EXPECT_EQ(text::read_file_bytes(first.path).bytes, "kept");
}

TEST(PackageRescue, FallsBackToTheDataFolderWhenThePackageFolderIsUnusable) {
  TempDir dir{"zantiro-rescue"};
  // A file where the package's folder should be.
  std::ofstream(dir / "blocker") << "x";
  // The package's parent is a plain file, so the rescue falls back to the data folder, which it
  // creates as needed.
  const auto result = rescue_package(dir / "blocker" / "shop.csv", dir / "data" / "zantiro",
                                     model::PackageLayout::v4, kLine);
  ASSERT_EQ(result.error, "");
  EXPECT_EQ(result.path.parent_path(), dir / "data" / "zantiro");
  // rfind at position 0 is a prefix test: a v4 rescue opens with its header row.
  EXPECT_EQ(decoded(result.path).rfind("宝贝名称,", 0), 0u);

  // Both folders lie under the file "blocker", so neither can be used; the result has no path and
  // an error naming the blocked folder.
  const auto nowhere = rescue_package(dir / "blocker" / "shop.csv", dir / "blocker" / "data",
                                      model::PackageLayout::v4, kLine);
  EXPECT_FALSE(nowhere.ok());
  EXPECT_TRUE(nowhere.path.empty());
  EXPECT_NE(nowhere.error.find((dir / "blocker").string()), std::string::npos) << nowhere.error;
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  // Any earlier value is kept so the destructor can restore it, or unset the variable if there was
  // none.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    testing::set_variable(name, value);
  }
  ~ScopedEnv() {
    if (saved_)
      testing::set_variable(name_, *saved_);
    else
      testing::unset_variable(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(PackageRescue, DataFolderFollowsXdgDataHomeThenHome) {
  ScopedEnv home("HOME", "/home/someone");
  {
    ScopedEnv data("XDG_DATA_HOME", "/tmp/xdg-data");
    EXPECT_EQ(default_data_folder(), std::filesystem::path("/tmp/xdg-data/zantiro"));
  }
  // An empty XDG_DATA_HOME counts as unset, so the folder falls back to HOME/.local/share.
  ScopedEnv empty("XDG_DATA_HOME", "");
  EXPECT_EQ(default_data_folder(), std::filesystem::path("/home/someone/.local/share/zantiro"));
}

}  // namespace
}  // namespace zantiro::run
