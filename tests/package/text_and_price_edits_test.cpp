// Collections against the sandbox with the settings page's text replacements
// and decimal places, read from a settings file as the front ends read it.
// The package of each is held against the package of a run without them:
// titles and descriptions must differ by the replacements alone, and every
// price (item and combination) must be the plain one scaled and rounded, as
// worked out here in whole numbers.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/recording_sink.h"
#include "common/sandbox_process.h"
#include "common/temp_dir.h"
#include "model/processing_options.h"
#include "net/run_control.h"
#include "openplatform/credential_pool.h"
#include "run/collection_run.h"
#include "store/endpoints_file.h"
#include "store/item_list_file.h"
#include "store/settings_file.h"
#include "text/atomic_file.h"
#include "text/text_codec.h"

namespace zantiro::package {
namespace {

using testing::RecordingSink;
using testing::SandboxProcess;
using testing::TempDir;

constexpr long kPercent = 115;

// The cells of one CSV line, quotes undone.
std::vector<std::string> cells_of(const std::string& line) {
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      cells.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      cells.emplace_back();
    } else {
      cells.back() += c;
    }
  }
  return cells;
}

struct PackageItem {
  std::string title;
  std::string price;
  std::string desc;
  std::string sku_props;
};

// The package's items by numeric id.
std::map<std::string, PackageItem> read_package(const std::filesystem::path& path) {
  const text::ReadResult read = text::read_file_bytes(path);
  EXPECT_TRUE(read.ok()) << read.error;
  const std::string text = text::gbk_to_utf8(read.bytes);
  std::map<std::string, std::size_t> column;
  std::map<std::string, PackageItem> items;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::vector<std::string> cells = cells_of(text.substr(start, end - start));
    start = end + 2;
    if (column.empty()) {
      // The header line that names the columns in Chinese.
      for (std::size_t i = 0; i < cells.size(); ++i) column[cells[i]] = i;
      if (column.count("数字ID") == 0) column.clear();
      continue;
    }
    EXPECT_EQ(cells.size(), column.size());
    if (cells.size() != column.size()) continue;
    items[cells[column["数字ID"]]] = {cells[column["宝贝名称"]], cells[column["宝贝价格"]],
                                      cells[column["宝贝描述"]], cells[column["销售属性组合"]]};
  }
  return items;
}

std::string replaced(std::string text, const std::string& find, const std::string& by) {
  for (std::size_t at = text.find(find); at != std::string::npos;
       at = text.find(find, at + by.size())) {
    text.replace(at, find.size(), by);
  }
  return text;
}

long power_of_ten(int n) {
  long p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// A sandbox price ("123.40") x kPercent / 100, rounded half up to `places`,
// in whole hundredths of a hundredth so no binary fraction is involved.
std::string scaled(const std::string& price, int places) {
  const std::size_t point = price.find('.');
  EXPECT_TRUE(point != std::string::npos && price.size() - point == 3) << price;
  const long cents = std::stol(price.substr(0, point)) * 100 + std::stol(price.substr(point + 1));
  const long divisor = power_of_ten(4 - places);
  const long rounded = (cents * kPercent + divisor / 2) / divisor;
  const long unit = power_of_ten(places);
  std::string out = std::to_string(rounded / unit);
  if (places > 0) {
    const std::string fraction = std::to_string(rounded % unit);
    out += "." + std::string(static_cast<std::size_t>(places) - fraction.size(), '0') + fraction;
  }
  return out;
}

// Each combination's price scaled as above. A combination is
// "price:quantity:outer id:properties;" and its properties hold ";" too, but
// only a combination's first piece holds the sandbox's outer id ("ZT-…").
std::string scaled_combinations(const std::string& sku_props, int places) {
  std::string out;
  for (std::size_t at = 0; at <= sku_props.size();) {
    std::size_t end = sku_props.find(';', at);
    if (end == std::string::npos) end = sku_props.size();
    std::string piece = sku_props.substr(at, end - at);
    if (piece.find(":ZT-") != std::string::npos) {
      const std::size_t colon = piece.find(':');
      piece = scaled(piece.substr(0, colon), places) + piece.substr(colon);
    }
    out += piece;
    if (end < sku_props.size()) out += ';';
    at = end + 1;
  }
  return out;
}

class TextAndPriceEdits : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox_ = std::make_unique<SandboxProcess>(std::vector<std::string>{
        "--items", "8", "--seed", "5", "--write-server-ini", (dir_ / "server.ini").string(),
        "--write-list", (dir_ / "list.txt").string()});
    ASSERT_NE(sandbox_->port(), 0);
    const auto endpoints = store::load_endpoints(dir_ / "server.ini");
    ASSERT_TRUE(endpoints.ok()) << endpoints.error;
    auto list = store::import_item_list(dir_ / "list.txt");
    ASSERT_TRUE(list.ok()) << list.error;
    config_.rows = std::move(list.rows);
    config_.endpoints = endpoints.endpoints;
    config_.credentials = *openplatform::LoadPresetInfo(endpoints.endpoints.vendor_api).pool;
    config_.request_timeout_seconds = 30;
  }

  // Runs the whole list with the settings file `ini` into <name>/package.csv.
  std::map<std::string, PackageItem> run_with(const std::string& name, const std::string& ini) {
    const std::filesystem::path options_file = dir_ / (name + ".ini");
    EXPECT_TRUE(text::write_file_atomically(options_file, text::utf8_to_gbk(ini)).ok());
    const store::SettingsLoad load = store::LoadSettings(options_file);
    EXPECT_TRUE(load.ok()) << load.error;
    const model::OptionsSnapshot options(store::to_processing_options(load.settings));

    run::RunConfig config = config_;
    config.package_path = dir_ / name / "package.csv";
    std::filesystem::create_directories(config.package_path.parent_path());
    sink_ = std::make_unique<RecordingSink>();
    net::RunControl control;
    run::CollectionRun run(*sink_, options, control);
    EXPECT_EQ(run.start(config).error, "");
    run.wait();
    const auto summary = sink_->summary();
    EXPECT_TRUE(summary && summary->package_written && summary->failed == 0);
    return read_package(config.package_path);
  }

  std::string port() const { return std::to_string(sandbox_->port()); }

  TempDir dir_{"zantiro-edits"};
  std::unique_ptr<SandboxProcess> sandbox_;
  run::RunConfig config_;
  std::unique_ptr<RecordingSink> sink_;
};

// The switch off leaves prices as the answer gives them whatever the box says.
const std::string kPlain =
    "[DL_PIC]\r\ndownload=假\r\nfall=1\r\n"
    "[PR_INFO]\r\np_type=假\r\nprice=115\r\nprice_num=0\r\n[SAVE]\r\ntype=5\r\n";

std::string edited(int places, bool pictures) {
  return std::string("[DL_PIC]\r\ndownload=") + (pictures ? "真" : "假") +
         "\r\ntaobao_only=真\r\nfall=1\r\n"
         "[PR_INFO]\r\np_type=真\r\nprice=115\r\nprice_num=" +
         std::to_string(places) +
         "\r\n[REPLACE]\r\n1=品质保证\r\nto1=正品保障\r\n2=Z10\r\nto3=KX-\r\n"
         "3=pics.localhost\r\nto2=taobao-img.localhost\r\n[SAVE]\r\ntype=5\r\n";
}

TEST_F(TextAndPriceEdits, ReplaceTitleAndDescriptionTextAndRoundEveryPrice) {
  const auto plain = run_with("plain", kPlain);
  ASSERT_EQ(plain.size(), config_.rows.size());
  for (const model::ItemRow& row : config_.rows) {
    EXPECT_EQ(plain.at(row.id).price, row.price) << row.id;
  }

  for (const int places : {0, 2}) {
    SCOPED_TRACE("places " + std::to_string(places));
    const auto edits = run_with("places" + std::to_string(places), edited(places, false));
    ASSERT_EQ(edits.size(), plain.size());
    int with_combinations = 0;
    for (const auto& [id, before] : plain) {
      SCOPED_TRACE(id);
      const PackageItem& after = edits.at(id);
      EXPECT_EQ(after.title, replaced(before.title, "Z10", "KX-"));
      EXPECT_EQ(after.desc,
                replaced(replaced(replaced(before.desc, "品质保证", "正品保障"), "Z10", "KX-"),
                         "pics.localhost", "taobao-img.localhost"));
      EXPECT_NE(after.desc.find("正品保障"), std::string::npos);
      EXPECT_EQ(after.price, scaled(before.price, places));
      EXPECT_EQ(after.sku_props, scaled_combinations(before.sku_props, places));
      if (before.sku_props != ";") ++with_combinations;
    }
    EXPECT_GT(with_combinations, 0);
  }
}

// With "只下载淘宝空间图片" on, the pictures of the other host are collected
// only because the replacement moved them before the passes looked for them.
TEST_F(TextAndPriceEdits, DescriptionPicturesAreFoundAtTheReplacedAddresses) {
  const auto plain = run_with("plain", kPlain);
  const auto edits = run_with("pictures", edited(2, true));
  int moved = 0;
  for (const auto& [id, before] : plain) {
    const std::string other = "http://pics.localhost:" + port() + "/img/desc/" + id + "_3.jpg";
    if (before.desc.find("<img src=\"" + other + "\">") == std::string::npos) continue;
    ++moved;
    const std::string& after = edits.at(id).desc;
    EXPECT_EQ(after.find("pics.localhost"), std::string::npos) << after;
    EXPECT_EQ(after.find("taobao-img.localhost:" + port() + "/img/desc/" + id + "_3.jpg"),
              std::string::npos)
        << after;
  }
  EXPECT_GT(moved, 0);
  for (const std::string& line : sink_->lines()) {
    EXPECT_EQ(line.find("非淘宝空间图片"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace zantiro::package
