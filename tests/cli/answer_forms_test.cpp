// zantiro-cli run over input as other tools write it: answers served
// pretty-printed, item lists saved by another editor.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli_test_support.h"
#include "common/sandbox_process.h"
#include "common/temp_dir.h"
#include "text/atomic_file.h"
#include "text/text_codec.h"

namespace zantiro::cli {
namespace {

using testing::SandboxProcess;
using testing::TempDir;

// Price factor on (150 %), description pictures off, so every cell but the
// time-stamped main-picture names depends on the answer alone.
void write_options(const std::filesystem::path& path, const std::string& layout) {
  const std::string text =
      "[DL_PIC]\r\ndownload=假\r\ntaobao_only=假\r\nfall=1\r\n"
      "[PR_INFO]\r\np_type=真\r\nn_type=假\r\nprice=150\r\nprice_num=0\r\n"
      "num=100\r\n[SAVE]\r\ntype=" +
      layout + "\r\n";
  std::ofstream(path, std::ios::binary) << text::utf8_to_gbk(text);
}

// The package's lines as UTF-8 in a fixed order (workers finish in any
// order), with main-picture names (MD5 of a time stamp) and the sandbox's
// port blanked.
std::vector<std::string> package_lines(const std::filesystem::path& path) {
  const std::string text = text::gbk_to_utf8(text::read_file_bytes(path).bytes);
  const std::string named = std::regex_replace(text, std::regex("[0-9a-f]{32}"), "<md5>");
  const std::string cells =
      std::regex_replace(named, std::regex(R"((localhost|127\.0\.0\.1):[0-9]+)"), "$1:PORT");
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < cells.size();) {
    const auto end = cells.find("\r\n", start);
    lines.push_back(cells.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

class PrettyAnswers : public ::testing::TestWithParam<const char*> {};

TEST_P(PrettyAnswers, GiveTheSamePackageAsCompactOnes) {
  TempDir dir{"zantiro-pretty"};
  write_options(dir / "options.ini", GetParam());
  const std::filesystem::path package = dir / "out" / "shop.csv";
  std::vector<std::string> packages[2];
  for (int pretty = 0; pretty < 2; ++pretty) {
    std::vector<std::string> sandbox_args = {
        "--items",        "8", "--seed", "11", "--write-server-ini", (dir / "server.ini").string(),
        "--write-list",   (dir / "list.txt").string()};
    if (pretty == 1) sandbox_args.push_back("--pretty-answers");
    SandboxProcess sandbox(sandbox_args);
    std::filesystem::remove_all(dir / "out");
    const auto result = run_in_process({"run", "--list", (dir / "list.txt").string(), "--out",
                                        package.string(), "--options",
                                        (dir / "options.ini").string(), "--server",
                                        (dir / "server.ini").string()});
    ASSERT_EQ(result.status, 0) << result.err << result.out;
    packages[pretty] = package_lines(package);
  }
  // The header and eight items.
  EXPECT_GE(packages[0].size(), 9u);
  EXPECT_EQ(packages[1], packages[0]);
}

INSTANTIATE_TEST_SUITE_P(Layouts, PrettyAnswers, ::testing::Values("4", "5"),
                         [](const auto& info) { return std::string("Layout") + info.param; });

TEST(ListFromAnotherEditor, BrokenLineIsNamedAndTheRestIsCollected) {
  TempDir dir{"zantiro-utf8-list"};
  write_options(dir / "options.ini", "4");
  SandboxProcess sandbox({"--items", "2", "--write-server-ini", (dir / "server.ini").string(),
                          "--write-list", (dir / "gbk-list.txt").string()});
  // The sandbox's list, saved again as UTF-8 with a byte-order mark and a
  // line that lost its separators in between.
  const std::string list = text::gbk_to_utf8(
      text::read_file_bytes(dir / "gbk-list.txt").bytes);
  const auto first_end = list.find("\r\n") + 2;
  const std::string edited =
      "\xEF\xBB\xBF" + list.substr(0, first_end) + "半行 没有分隔符\r\n" + list.substr(first_end);
  std::ofstream(dir / "list.txt", std::ios::binary) << edited;

  const auto result = run_in_process({"run", "--list", (dir / "list.txt").string(), "--out",
                                      (dir / "out" / "p.csv").string(), "--options",
                                      (dir / "options.ini").string(), "--server",
                                      (dir / "server.ini").string()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("宝贝列表第 2 行不是四项，已跳过！"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("summary total=2 succeeded=2 failed=0"), std::string::npos)
      << result.out;
}

}  // namespace
}  // namespace zantiro::cli
