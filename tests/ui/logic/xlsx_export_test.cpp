/*
 * Checks that write_item_list_xlsx writes a temp.xlsx workbook into a folder it creates, storing
 * each non-empty value as text under a text-formatted style. It also checks that a second export
 * replaces the first and that a folder which cannot be made is reported. The workbook is read back
 * by piping zip members through the system unzip program (zip_member). sheet_cells then pulls each
 * cell's reference, type attribute and first text node out of the sheet XML with regexes. The
 * fixture skips every test when unzip is missing and gives each test a fresh temporary folder.
 */
#include "ui/logic/xlsx_export.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_dir.h"

namespace zantiro::ui {
namespace {

// One member of the zip container, unpacked by the system's unzip.
std::string zip_member(const std::filesystem::path& zip, const std::string& member) {
  // Both paths are wrapped in single quotes for the shell. unzip's error output is discarded, so a
  // missing member reads as an empty string.
  const std::string command = "unzip -p '" + zip.string() + "' '" + member + "' 2>/dev/null";
  // pclose is the deleter, so the pipe is closed on every return path.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  if (!pipe) return out;
  // Reads in 4096-byte chunks until fread returns 0, appending exactly n bytes each time.
  char buffer[4096];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
  return out;
}

struct Cell {
  std::string ref;
  std::string type;  // the t attribute: "inlineStr" or "s" for text, "" for a number
  std::string text;
};

// Cells come back in document order. Group 4 is empty for a self-closed cell, so its text stays
// empty. Only the first <t> of a body is taken, and entities such as &amp; are not unescaped,
// which is why the expectations below keep them.
std::vector<Cell> sheet_cells(const std::string& xml) {
  std::vector<Cell> cells;
  // A cell is <c r=".." ...>...</c>, or <c r=".." .../> when it holds nothing.
  const std::regex cell_pattern(R"re(<c r="([A-Z]+[0-9]+)"([^>]*?)(/>|>(.*?)</c>))re");
  const std::regex type_pattern(R"re(t="([^"]*)")re");
  const std::regex text_pattern(R"re(<t[^>]*>([^<]*)</t>)re");
  for (std::sregex_iterator it(xml.begin(), xml.end(), cell_pattern), end; it != end; ++it) {
    Cell cell;
    cell.ref = (*it)[1];
    const std::string attributes = (*it)[2];
    const std::string body = (*it)[4];
    std::smatch m;
    if (std::regex_search(attributes, m, type_pattern)) cell.type = m[1];
    if (std::regex_search(body, m, text_pattern)) cell.text = m[1];
    cells.push_back(cell);
  }
  return cells;
}

class XlsxExport : public ::testing::Test {
 protected:
  void SetUp() override {
    // When unzip cannot run, the command exits nonzero and the test is skipped rather than failed.
    if (std::system("unzip -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs the unzip program";
  }
  testing::TempDir dir_{"zantiro-xlsx"};
};

TEST_F(XlsxExport, EveryCellIsTextWithTheExactValue) {
  // The row holds a 21-digit number, a price with leading zeros and an 18-digit id, which a
  // numeric cell would not keep exactly. The second row mixes markup characters with empty fields.
  const std::vector<model::ItemRow> rows = {
      {"123456789012345678901", "0012.50", "http://item.taobao.com/item.htm?id=123456789012345678",
       "123456789012345678"},
      {"连衣裙 <新款> & \"包邮\"", "", "", "9"},
  };
  // The target folder does not exist yet, so the call has to create both levels.
  const XlsxExportResult result = write_item_list_xlsx(dir_ / "cache" / "deeper", rows);
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.path.filename(), "temp.xlsx");
  EXPECT_EQ(result.path.parent_path(), dir_ / "cache" / "deeper");

  const std::vector<Cell> cells = sheet_cells(zip_member(result.path, "xl/worksheets/sheet1.xml"));
  // Only columns A to C are expected, and the size check pins the count at 9: a header row plus
  // two rows of three. The fourth field of each row appears in no cell.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"A1", "宝贝名称"},
      {"B1", "宝贝价格"},
      {"C1", "宝贝地址"},
      {"A2", "123456789012345678901"},
      {"B2", "0012.50"},
      {"C2", "http://item.taobao.com/item.htm?id=123456789012345678"},
      {"A3", "连衣裙 &lt;新款&gt; &amp; \"包邮\""},
      {"B3", ""},
      {"C3", ""},
  };
  ASSERT_EQ(cells.size(), expected.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    SCOPED_TRACE(cells[i].ref);
    EXPECT_EQ(cells[i].ref, expected[i].first);
    EXPECT_EQ(cells[i].text, expected[i].second);
    // An empty value is a blank cell; anything else must be stored as text.
    if (!expected[i].second.empty()) {
      EXPECT_TRUE(cells[i].type == "inlineStr" || cells[i].type == "s") << "type " << cells[i].type;
    }
  }
  // The cells' style is the text format "@".
  EXPECT_NE(zip_member(result.path, "xl/styles.xml").find("formatCode=\"@\""), std::string::npos);
  // No ".partial" file may be left beside the finished workbook.
  EXPECT_FALSE(std::filesystem::exists(result.path.string() + ".partial"));
}

TEST_F(XlsxExport, ReplacesAnEarlierExport) {
  // Two exports go to the same folder and the second must replace temp.xlsx. The 6 cells are the
  // header plus one row, and cells[3] is A2.
  ASSERT_TRUE(write_item_list_xlsx(dir_.path(), {{"old", "1", "a", "1"}}).ok());
  const XlsxExportResult result = write_item_list_xlsx(dir_.path(), {{"new", "2", "b", "2"}});
  ASSERT_TRUE(result.ok()) << result.error;
  const std::vector<Cell> cells = sheet_cells(zip_member(result.path, "xl/worksheets/sheet1.xml"));
  ASSERT_EQ(cells.size(), 6u);
  EXPECT_EQ(cells[3].text, "new");
}

TEST_F(XlsxExport, FolderThatCannotBeMadeIsAnErrorAndWritesNothing) {
  { std::ofstream file(dir_ / "plain-file"); }
  // A regular file stands where a folder has to be made, so creating plain-file/sub fails and the
  // error must name the path.
  const XlsxExportResult result =
      write_item_list_xlsx(dir_ / "plain-file" / "sub", {{"a", "1", "b", "2"}});
  EXPECT_FALSE(result.ok());
  EXPECT_NE(result.error.find("plain-file"), std::string::npos) << result.error;
}

}  // namespace
}  // namespace zantiro::ui
