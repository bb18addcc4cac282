// Where the file dialogs open.

#include "ui/logic/dialog_folder.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "common/temp_dir.h"

namespace zantiro::ui {
namespace {

namespace fs = std::filesystem;

TEST(DialogFolder, ThePackagesFolderMadeWhenMissingThenTheLastFolderUsed) {
  const testing::TempDir dir("zantiro-dialog-folder");
  const fs::path packages = dir / "Documents" / "Zantiro";
  DialogFolder folder(packages);
  EXPECT_EQ(folder.start_folder(), packages);
  EXPECT_TRUE(fs::is_directory(packages));  // the dialog can show it

  folder.chosen(dir / "lists" / "shop.txt");
  EXPECT_EQ(folder.start_folder(), dir / "lists");
  // A bare name tells no folder: the last one stays.
  folder.chosen("plain.csv");
  EXPECT_EQ(folder.start_folder(), dir / "lists");
}

}  // namespace
}  // namespace zantiro::ui
