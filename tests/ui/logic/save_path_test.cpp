/*
 * Checks how a chosen save path becomes the text in the save box, a folder plus a package name,
 * and a refusal flag. choose_save_path is run over a table of cases, and split_save_path is
 * checked on its own. The cases show four rules. A name with no dot gets ".csv" appended. The
 * package name ends at the first dot of the file name. A name with nothing before its first dot is
 * refused with an empty box, while the folder is still kept.
 */
#include "ui/logic/save_path.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace zantiro::ui {
namespace {

struct ChoiceCase {
  const char* name;
  const char* chosen;
  SavePathChoice expected;
};

// Gives each parameter case its own name in gtest output instead of a byte dump of the struct.
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class ChooseSavePath : public ::testing::TestWithParam<ChoiceCase> {};

// The four fields are compared one by one, so a failure names the field that differs.
TEST_P(ChooseSavePath, BoxFolderNameAndError) {
  const SavePathChoice got = choose_save_path(GetParam().chosen);
  const SavePathChoice& want = GetParam().expected;
  EXPECT_EQ(got.box_text, want.box_text);
  EXPECT_EQ(got.parts.save_folder, want.parts.save_folder);
  EXPECT_EQ(got.parts.package_name, want.parts.package_name);
  EXPECT_EQ(got.name_error, want.name_error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseSavePath,
    ::testing::Values(
        ChoiceCase{"NameWithoutDotGetsCsv",
                   "/d/out/list1",
                   {"/d/out/list1.csv", {"/d/out/", "list1"}, false}},
        ChoiceCase{"NameWithCsvKept",
                   "/d/out/list1.csv",
                   {"/d/out/list1.csv", {"/d/out/", "list1"}, false}},
        ChoiceCase{"PackageNameEndsAtFirstDot",
                   "/d/out/pack.2013.csv",
                   {"/d/out/pack.2013.csv", {"/d/out/", "pack"}, false}},
        // The dot in the folder name keeps ".csv" away, so the name has no part before a dot.
        ChoiceCase{"DotOnlyInFolderRefused", "/d/a.b/c", {"", {"/d/a.b/", ""}, true}},
        ChoiceCase{"DotInFolderAndName", "/d/a.b/c.csv", {"/d/a.b/c.csv", {"/d/a.b/", "c"}, false}},
        ChoiceCase{"NameStartingWithDotRefused", "/d/out/.list", {"", {"/d/out/", ""}, true}},
        ChoiceCase{"FolderAloneRefused", "/d/out/", {"", {"/d/out/", ""}, true}},
        ChoiceCase{"ChineseNames",
                   "/d/数据/商品一",
                   {"/d/数据/商品一.csv", {"/d/数据/", "商品一"}, false}},
        ChoiceCase{"SpacesKept",
                   "/d/my out/list 1.csv",
                   {"/d/my out/list 1.csv", {"/d/my out/", "list 1"}, false}},
        ChoiceCase{"NoFolder", "list1", {"list1.csv", {"", "list1"}, false}}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

// The folder keeps its trailing slash and the name loses ".csv": "/home/u/Documents/Zantiro/" and
// "csv1380000000".
TEST(SplitSavePath, StartUpPathGivesFolderAndName) {
  EXPECT_EQ(split_save_path("/home/u/Documents/Zantiro/csv1380000000.csv"),
            (SavePathParts{"/home/u/Documents/Zantiro/", "csv1380000000"}));
}

// Splitting alone adds no ".csv". A file name with no dot gives an empty package name, and an
// empty path gives two empty parts.
TEST(SplitSavePath, NameWithoutDotHasNoPackageName) {
  EXPECT_EQ(split_save_path("/d/out/list1"), (SavePathParts{"/d/out/", ""}));
  EXPECT_EQ(split_save_path(""), (SavePathParts{"", ""}));
}

}  // namespace
}  // namespace zantiro::ui
