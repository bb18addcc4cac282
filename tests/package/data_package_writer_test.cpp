/*
 * Tests how items become package lines and how package files are written and read back.
 * build_data_line turns an ItemRecord into one CSV line in which |*| stands for each quote.
 * placeholders_to_quotes resolves those placeholders, and write_data_package stores a layout
 * header plus the lines as GBK with CRLF line ends. read_data_package splits an existing file into
 * header, lines and ids so that a later write can append to it. A strict local CSV reader checks
 * that every built line parses into exactly 46 (v4) or 44 (v5) columns and that each value comes
 * back unchanged. Golden lines from a parsed fixture answer pin every column of both layouts.
 */
#include "package/data_package_writer.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_bytes.h"
#include "common/recording_sink.h"
#include "common/temp_dir.h"
#include "common/test_paths.h"
#include "model/item_log.h"
#include "openplatform/item_answer.h"
#include "package/description_stage.h"
#include "text/atomic_file.h"
#include "text/text_codec.h"

namespace zantiro::package {
namespace {

namespace fs = std::filesystem;
using testing::file_bytes;
using Row = std::vector<std::string>;

// A strict RFC 4180 reader: a quote inside an unquoted field, text after a
// closing quote or an unclosed quote make the text unreadable (nullopt).
std::optional<std::vector<Row>> read_csv(std::string_view text) {
  std::vector<Row> rows;
  Row row;
  std::string field;
  bool quoted = false;      // inside quotes
  bool was_quoted = false;  // the current field had quotes
  std::size_t i = 0;
  // Moves the field into the row. The clear() leaves the moved-from string empty for the next
  // field, and resetting was_quoted lets the next field open with a quote.
  auto end_field = [&] {
    row.push_back(std::move(field));
    field.clear();
    was_quoted = false;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        // A doubled quote inside a quoted field stands for one literal quote, so "a""b" reads as
        // a"b and both characters are consumed.
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field.push_back('"');
          i += 2;
          continue;
        }
        // After a closing quote only a comma, a line end or the end of the text may follow. "a"b
        // is refused rather than read as a field with text after its quotes.
        quoted = false;
        ++i;
        if (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
          return std::nullopt;
        }
        continue;
      }
      field.push_back(c);
      ++i;
      continue;
    }
    if (c == '"') {
      // A quote opens a field only as its first character, so ab"c is unreadable. This keeps a
      // stray quote in an unquoted value from passing unnoticed.
      if (!field.empty() || was_quoted) return std::nullopt;
      quoted = was_quoted = true;
      ++i;
    } else if (c == ',') {
      end_field();
      ++i;
    } else if (c == '\r' || c == '\n') {
      // A CR must be followed by LF. A lone LF also ends a row, so the reader accepts both CRLF
      // and bare LF, but never a bare CR.
      if (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) return std::nullopt;
      end_field();
      rows.push_back(std::move(row));
      row.clear();
      // Skips both bytes of a CRLF, or the single LF.
      i += c == '\r' ? 2 : 1;
    } else {
      field.push_back(c);
      ++i;
    }
  }
  // A quoted field still open at the end of the text means the writer lost a closing quote.
  if (quoted) return std::nullopt;
  // Text without a final line break still yields its last row, including a lone empty quoted field
  // (""), which was_quoted records. Text ending in CRLF adds no extra empty row, and empty text
  // gives zero rows.
  if (!field.empty() || was_quoted || !row.empty()) {
    end_field();
    rows.push_back(std::move(row));
  }
  return rows;
}

// Uses EXPECT rather than ASSERT because the helper returns a value. A failed read or parse is
// recorded, and the test carries on with whatever the parser returned.
openplatform::ItemAnswer fixture_answer() {
  const text::ReadResult read =
      text::read_file_bytes(zantiro::testing::test_data_dir() / "item_get_answer.xml");
  EXPECT_TRUE(read.ok()) << read.error;
  openplatform::ItemAnswer answer = openplatform::parse_item_answer(read.bytes);
  EXPECT_TRUE(answer.ok()) << answer.error;
  return answer;
}

// The fixture's description as the description stage leaves it with the
// picture download off: entities repaired, full-width comma, quotes doubled.
const std::string kDescription =
    "<p>纯棉面料，舒适透气</p>"
    "<img src=\"\"http://img01.taobaocdn.com/bao/uploaded/i1/T1a.jpg\"\" />"
    "<table background=\"\"http://img.example.com/bg.gif\"\"><tr><td>尺码 表</td></tr></table>";

// The picture columns for each layout, set by hand. The golden tests check that each one appears
// verbatim in its layout's picture column (36 in v4, 29 in v5).
const std::string kPicture4 =
    "0a1b2c3d4e5f60718293a4b5c6d7e8f9:0:0:|;1a1b2c3d4e5f60718293a4b5c6d7e8f9:0:1:|;"
    "2a1b2c3d4e5f60718293a4b5c6d7e8f9:1:0:1627207:28341|;"
    "3a1b2c3d4e5f60718293a4b5c6d7e8f9:1:0:1627207:3232483|;";
const std::string kPicture5 =
    "0a1b2c3d4e5f60718293a4b5c6d7e8f9:1:0:|;1a1b2c3d4e5f60718293a4b5c6d7e8f9:1:1:|;"
    "2a1b2c3d4e5f60718293a4b5c6d7e8f9:2:0:1627207:28341|;"
    "3a1b2c3d4e5f60718293a4b5c6d7e8f9:2:0:1627207:3232483|;";

// The fixture mapped and described as a worker would, the pictures set by hand.
constexpr model::PackageLayout kV4 = model::PackageLayout::v4;
constexpr model::PackageLayout kV5 = model::PackageLayout::v5;

// Runs the real description stage over the fixture into a throwaway image folder. Its log lines go
// to a RecordingSink that the test never reads. The picture string then replaces whatever mapping
// produced for that field.
ItemRecord fixture_record(const model::ProcessingOptions& options, model::PackageLayout layout,
                          std::string picture) {
  const model::OptionsSnapshot source(options);
  const openplatform::ItemAnswer answer = fixture_answer();
  ItemRecord record = map_item_record(answer, "35620581936", source, layout);
  zantiro::testing::RecordingSink sink;
  model::StampingLog log(sink);
  zantiro::testing::TempDir images("zantiro-golden");
  DescriptionStage stage(source, log);
  ItemJob job;
  job.title = record.title;
  job.thread_number = 1;
  job.index = 1;
  job.total = 1;
  job.image_folder = images.path();
  record.desc = stage.process(answer, job);
  record.picture = std::move(picture);
  return record;
}

// The options raise prices to 120 percent and give every SKU a stock of 999. Compared with the v5
// test, which uses default options, the price 99.00 becomes 118.8, and the SKU prices 109.50 and
// 89 become 131.4 and 106.8.
TEST(DataLineGolden, Layout4) {
  model::ProcessingOptions options;
  options.adjust_price = true;
  options.price_percent = "120";
  options.uniform_stock = true;
  options.stock_quantity = "999";
  const ItemRecord record = fixture_record(options, kV4, kPicture4);
  // Checks the stage output first, so a mismatch is blamed on the description stage and not on the
  // line builder.
  ASSERT_EQ(record.desc, kDescription);

  const std::string expected =
      "\"2013夏装新款 纯棉T恤 短袖  包邮  男's Ver 2\","  // 1 宝贝名称
      "50000436,"                                         // 2 宝贝类目
      "\",1234,5678,\","                                  // 3 店铺类目
      "0,"                                                // 4 新旧程度
      "\"浙江\","                                         // 5 省
      "\"杭州\","                                         // 6 城市
      "\"1\","                                            // 7 出售方式
      "118.8,"                                            // 8 宝贝价格
      "0,"                                                // 9 加价幅度
      "500,"                                              // 10 宝贝数量
      "14,"                                               // 11 有效期
      "2,"                                                // 12 运费承担
      "10.00,"                                            // 13 平邮
      "25.00,"                                            // 14 EMS
      "15.00,"                                            // 15 快递
      ","                                                 // 16 付款方式
      ","                                                 // 17 支付宝
      "0,"                                                // 18 发票
      "1,"                                                // 19 保修
      "1,"                                                // 20 自动重发
      "0,"                                                // 21 放入仓库
      "1,"                                                // 22 橱窗推荐
      "\"2013-08-01 10:20:30\","                          // 23 开始时间
      ","                                                 // 24 心情故事
      "\"" +
      kDescription +
      "\","                                          // 25 宝贝描述
      ","                                            // 26 宝贝图片
      "\"20000:29534;1627207:28341;20509:28314;\","  // 27 宝贝属性
      ","                                            // 28 团购价
      ","                                            // 29 最小团购件数
      "0,"                                           // 30 邮费模版ID
      "0,"                                           // 31 会员打折
      "\"2013-09-01 08:00:00\","                     // 32 修改时间
      "200,"                                         // 33 上传状态
      ","                                            // 34 图片状态
      "0,"                                           // 35 返点比例
      "\"" +
      kPicture4 +
      "\","                                             // 36 新图片
      "\"\","                                           // 37 视频
      "\"118.8:999:A-RED-M:1627207:28341;20509:28314;"  // 38 销售属性组合
      "131.4:999::1627207:28341;20509:28315;"
      "106.8:999:A-BLU-M:1627207:3232483;20509:28314;;\","
      "\"20000\","                                                 // 39 用户输入ID串
      "\"自有品牌\","                                              // 40 用户输入名-值对
      "\"TS-2013-01\","                                            // 41 商家编码
      "\"1627207:28341:酒红色;1627207:3232483:宝蓝色;;\","         // 42 销售属性别名
      "0,"                                                         // 43 代充类型
      "\"35620581936\","                                           // 44 宝贝编号
      "35620581936,"                                               // 45 数字ID
      "\"http://detail.tmall.com/item.htm?id=35620581936&\"\r\n";  // 46 宝贝链接

  // rfind with position 0 is a starts-with test. The raw line opens with the |*| placeholder
  // rather than a real quote.
  const std::string line = build_data_line(record, kV4, "detail.tmall.com");
  EXPECT_EQ(line.rfind("|*|2013", 0), 0u) << line;
  EXPECT_EQ(placeholders_to_quotes(line), expected);

  // Parsing the resolved line shows it is exactly one valid CSV row with the layout's 46 columns.
  const auto rows = read_csv(placeholders_to_quotes(line));
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->front().size(), 46u);
  // Index 24 is the 25th column, the description. Reading it back undoes the doubled quotes of
  // kDescription, so those pairs were CSV escapes and not part of the HTML.
  EXPECT_EQ(rows->front()[24],
            "<p>纯棉面料，舒适透气</p><img src=\"http://img01.taobaocdn.com/bao/"
            "uploaded/i1/T1a.jpg\" /><table background=\"http://img.example.com/"
            "bg.gif\"><tr><td>尺码 表</td></tr></table>");
}

// With default options the price stays 99.00 and each SKU keeps its own stock (120, 0, 30). The v5
// alias column ends in a single ';', where v4's ends in ";;".
TEST(DataLineGolden, Layout5) {
  const ItemRecord record = fixture_record(model::ProcessingOptions{}, kV5, kPicture5);
  ASSERT_EQ(record.desc, kDescription);

  const std::string expected =
      "\"2013夏装新款 纯棉T恤 短袖  包邮  男's Ver 2\","  // 1 title
      "50000436,"                                         // 2 cid
      "\",1234,5678,\","                                  // 3 seller_cids
      "1,"                                                // 4 stuff_status
      "\"浙江\","                                         // 5 location_state
      "\"杭州\","                                         // 6 location_city
      "1,"                                                // 7 item_type
      "99.00,"                                            // 8 price
      "0,"                                                // 9 auction_increment
      "500,"                                              // 10 num
      "14,"                                               // 11 valid_thru
      "1,"                                                // 12 freight_payer
      "10.00,"                                            // 13 post_fee
      "25.00,"                                            // 14 ems_fee
      "15.00,"                                            // 15 express_fee
      "0,"                                                // 16 has_invoice
      "1,"                                                // 17 has_warranty
      "1,"                                                // 18 approve_status
      "0,"                                                // 19 has_showcase
      "\"2013-08-01 10:20:30\","                          // 20 list_time
      "\"" +
      kDescription +
      "\","                                          // 21 description
      "\"20000:29534;1627207:28341;20509:28314;\","  // 22 cateProps
      "0,"                                           // 23 postage_id
      "0,"                                           // 24 has_discount
      "\"2013-09-01 08:00:00\","                     // 25 modified
      "200,"                                         // 26 upload_fail_msg
      ","                                            // 27 picture_status
      "0,"                                           // 28 auction_point
      "\"" +
      kPicture5 +
      "\","                                             // 29 picture
      "\"\","                                           // 30 video
      "\"99.00:120:A-RED-M:1627207:28341;20509:28314;"  // 31 skuProps
      "109.50:0::1627207:28341;20509:28315;"
      "89:30:A-BLU-M:1627207:3232483;20509:28314;;\","
      "\"20000\","                                         // 32 inputPids
      "\"自有品牌\","                                      // 33 inputValues
      "\"TS-2013-01\","                                    // 34 outer_id
      "\"1627207:28341:酒红色;1627207:3232483:宝蓝色;\","  // 35 propAlias
      "0,"                                                 // 36 auto_fill
      "35620581936,"                                       // 37 num_id
      "0,"                                                 // 38 local_cid
      "2,"                                                 // 39 navigation_type
      ","                                                  // 40 user_name
      "1,"                                                 // 41 syncStatus
      "0,"                                                 // 42 is_lighting_consigment
      "0,"                                                 // 43 is_xinpin
      "\r\n";                                              // 44 foodparame

  const std::string line = build_data_line(record, kV5, "detail.tmall.com");
  EXPECT_EQ(placeholders_to_quotes(line), expected);
  const auto rows = read_csv(placeholders_to_quotes(line));
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->front().size(), 44u);
}

// Where each record field lands (0-based column) in each layout.
struct FieldColumn {
  // A pointer to member lets one table both fill and check many string fields of ItemRecord in a
  // loop.
  std::string ItemRecord::*field;
  int column4;  // -1: not in that layout
  int column5;
};

// The table holds only fields written unchanged into a column. Fields whose text is altered or
// derived (desc, property_alias, the link) are checked one by one in the hostile test.
const FieldColumn kFieldColumns[] = {
    {&ItemRecord::title, 0, 0},
    {&ItemRecord::cid, 1, 1},
    {&ItemRecord::seller_cids, 2, 2},
    {&ItemRecord::state, 4, 4},
    {&ItemRecord::city, 5, 5},
    {&ItemRecord::price, 7, 7},
    {&ItemRecord::num, 9, 9},
    {&ItemRecord::valid_thru, 10, 10},
    {&ItemRecord::freight_payer, 11, 11},
    {&ItemRecord::post_fee, 12, 12},
    {&ItemRecord::ems_fee, 13, 13},
    {&ItemRecord::express_fee, 14, 14},
    {&ItemRecord::has_warranty, 18, 16},
    {&ItemRecord::list_time, 22, 19},
    {&ItemRecord::props, 26, 21},
    {&ItemRecord::modified, 31, 24},
    {&ItemRecord::approve_status, 32, 25},
    {&ItemRecord::picture, 35, 28},
    {&ItemRecord::skuProps, 37, 30},
    {&ItemRecord::input_pids, 38, 31},
    {&ItemRecord::input_str, 39, 32},
    {&ItemRecord::outer_id, 40, 33},
    {&ItemRecord::num_iid, 43, 36},
};

struct HostileCase {
  const char* name;
  std::string value;
};

class HostileValues : public ::testing::TestWithParam<HostileCase> {};

// Whatever a value holds, every column reads back exactly as the record had it.
TEST_P(HostileValues, KeepTheColumnStructure) {
  // Every field in the table gets the same value, so a column that leaks into its neighbour shows
  // up as a wrong count or a wrong value.
  const std::string& value = GetParam().value;
  ItemRecord record;
  for (const auto& entry : kFieldColumns) record.*(entry.field) = value;
  // Set outside the table because v4 writes the alias with an extra ';' appended (row[41] below).
  record.property_alias = value;
  // Builds the description as the description stage would deliver it, with each quote already
  // doubled. The writer must not double these again, since row[24] must read back the undoubled
  // value.
  std::string doubled;
  for (char c : value) {
    doubled.push_back(c);
    if (c == '"') doubled.push_back('"');
  }
  record.desc = doubled;  // the description stage delivers its quotes doubled

  for (const model::PackageLayout layout : {kV4, kV5}) {
    // Labels any failure inside the loop with the layout it came from.
    SCOPED_TRACE(layout == kV4 ? "4.x" : "5.x");
    const std::string text =
        placeholders_to_quotes(build_data_line(record, layout, "mall.example"));
    const auto rows = read_csv(text);
    ASSERT_TRUE(rows.has_value()) << text;
    ASSERT_EQ(rows->size(), 1u) << text;
    const Row& row = rows->front();
    ASSERT_EQ(row.size(), layout == kV4 ? 46u : 44u) << text;
    for (const auto& entry : kFieldColumns) {
      const int column = layout == kV4 ? entry.column4 : entry.column5;
      // Printing column + 1 matches the 1-based numbering used in the golden comments.
      EXPECT_EQ(row[static_cast<std::size_t>(column)], value) << "column " << column + 1;
    }
    if (layout == kV4) {
      // v4 extras: column 25 is the description, column 42 the alias plus ';', column 45 the
      // unquoted numeric id, and column 46 the link built from the host and num_iid.
      EXPECT_EQ(row[24], value);
      EXPECT_EQ(row[41], value + ";");
      EXPECT_EQ(row[44], value);
      EXPECT_EQ(row[45], "http://mall.example/item.htm?id=" + value + "&");
    } else {
      // v5 extras: column 21 is the description and column 35 the alias, which gets no ';' added.
      EXPECT_EQ(row[20], value);
      EXPECT_EQ(row[34], value);
    }
  }
}

// The values put commas, quotes, CRLF and bare LF into fields, along with the placeholder |*|, its
// escaped form |**| and pieces of both. Each must come back as literal text and never turn into a
// quote.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileValues,
    ::testing::Values(HostileCase{"comma", "a,b"}, HostileCase{"quote", "12\" screen"},
                      HostileCase{"quotes_at_both_ends", "\"x\""},
                      HostileCase{"line_break", "line1\r\nline2"},
                      HostileCase{"bare_line_feed", "a\nb"}, HostileCase{"placeholder", "a|*|b"},
                      HostileCase{"only_placeholder", "|*|"}, HostileCase{"escaped_form", "a|**|b"},
                      HostileCase{"pipe_star", "|*"}, HostileCase{"star_pipe", "*|"},
                      HostileCase{"trailing_pipe", "x|"},
                      HostileCase{"everything", "|*|\",|**|\r\n|"}),
    [](const auto& info) { return std::string(info.param.name); });

// The description is mostly doubled but holds a lone quote after 5 and three quotes after 6. The
// lone one is doubled and so reads back as one quote. The run of three reads back as two, which
// shows a leftover lone quote is also doubled.
TEST(DataLine, LoneQuoteInTheDescriptionIsDoubled) {
  ItemRecord record;
  record.desc = "<a title=\"\"x\"\">5\" & 6\"\"\" </a>";
  const auto rows = read_csv(placeholders_to_quotes(build_data_line(record, kV5, "m")));
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->front().size(), 44u);
  EXPECT_EQ(rows->front()[20], "<a title=\"x\">5\" & 6\"\" </a>");
}

// Before any settings are loaded layout_version is 0: the package is 5.x.
TEST(PackageLayoutOf, AnyLayoutVersionButFourIsTheFiveLayout) {
  // Only 4 selects v4. Settings never loaded (0), 5, 40 and -4 all give v5.
  EXPECT_EQ(model::package_layout_of(4), kV4);
  for (const int version : {0, 5, 40, -4}) {
    EXPECT_EQ(model::package_layout_of(version), kV5) << version;
  }
}

struct FolderCase {
  const char* name;
  const char* csv;
  const char* folder;
};

class ImageFolder : public ::testing::TestWithParam<FolderCase> {};

// The folder is the CSV path with the file name cut at its first dot. b.c.csv gives b, a name
// without a dot stays whole, and the directory part is kept.
TEST_P(ImageFolder, IsTheFileNameUpToItsFirstDot) {
  EXPECT_EQ(image_folder_for(GetParam().csv), fs::path(GetParam().folder));
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageFolder,
                         ::testing::Values(FolderCase{"plain", "/pack/shop.csv", "/pack/shop"},
                                           FolderCase{"two_dots", "/a/b.c.csv", "/a/b"},
                                           FolderCase{"no_dot", "/a/data", "/a/data"},
                                           FolderCase{"relative", "out/x.csv", "out/x"},
                                           FolderCase{"chinese", "/包/店铺.csv", "/包/店铺"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The smallest record that still gives a line with a recognisable first field and id.
ItemRecord titled_record() {
  ItemRecord record;
  record.num_iid = "1";
  record.title = "标题";
  return record;
}

// Built during static initialisation, before any test runs, and still holding its placeholders.
const std::string kLine5 = build_data_line(titled_record(), kV5, "m");

// header_lines is the number of header rows the layout writes before the data. first_field is the
// first cell of the first header row, and last_field is the last cell of the last header row.
struct HeaderCase {
  const char* name;
  model::PackageLayout layout;
  std::size_t header_lines;
  std::size_t columns;
  const char* first_field;
  const char* last_field;
};

class PackageHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(PackageHeader, IsTheHeaderOfTheLinesLayout) {
  zantiro::testing::TempDir dir;
  const fs::path csv = dir / "pack.csv";
  const std::string line = build_data_line(titled_record(), GetParam().layout, "m");
  // Two data lines, so the file should hold header_lines + 2 rows.
  const PackageWriteResult result = write_data_package(csv, GetParam().layout, line + line);
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.error, "");

  const std::string bytes = file_bytes(csv);
  // The file is GBK. Converting it back to UTF-8 lets the Chinese header cells be compared as
  // written.
  const auto rows = read_csv(text::gbk_to_utf8(bytes));
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), GetParam().header_lines + 2);
  for (std::size_t i = 0; i < GetParam().header_lines; ++i) {
    EXPECT_EQ((*rows)[i].size(), GetParam().columns) << "header line " << i + 1;
  }
  EXPECT_EQ(rows->front().front(), GetParam().first_field);
  EXPECT_EQ((*rows)[GetParam().header_lines - 1].back(), GetParam().last_field);
  EXPECT_EQ(rows->back().size(), GetParam().columns);
  EXPECT_EQ(rows->back().front(), "标题");
}

// v4 writes one header line and v5 three, each with the same number of columns as a data line. The
// last v4 header name ends with a blank, and that blank is compared too.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackageHeader,
    ::testing::Values(HeaderCase{"layout_4x", kV4, 1, 46, "宝贝名称", "宝贝链接 "},
                      HeaderCase{"layout_5x", kV5, 3, 44, "version 1.00", "食品专项"}),
    [](const auto& info) { return std::string(info.param.name); });

// A package read back to add lines to: its bytes stay as they were, its
// lines are found whatever their values hold, and each line's id with them.
class ReadBack : public ::testing::TestWithParam<HeaderCase> {};

// The hostile title holds CRLF, a comma, quotes and a character GBK lacks, and the description
// holds a CRLF too. Splitting the file only at line breaks would find the wrong lines and the
// wrong ids.
TEST_P(ReadBack, KeepsTheBytesAndFindsEachLinesId) {
  zantiro::testing::TempDir dir;
  const fs::path csv = dir / "pack.csv";
  const model::PackageLayout layout = GetParam().layout;
  ItemRecord hostile = titled_record();
  hostile.num_iid = "520001";
  hostile.title = "line1\r\nline2, \"quoted\" 😀";
  hostile.desc = "<p class=\"\"a\"\">x\r\n,y</p>";
  ItemRecord plain = titled_record();
  plain.num_iid = "520002";
  const DataLines lines = {build_data_line(hostile, layout, "m"),
                           build_data_line(plain, layout, "m")};
  ASSERT_TRUE(write_data_package(csv, layout, lines).ok());
  const std::string old_bytes = file_bytes(csv);

  // The read gives the layout taken from the header, the header bytes, each line's bytes and the
  // id of each line.
  const PackageRead read = read_data_package(csv);
  ASSERT_TRUE(read.ok()) << read.error;
  EXPECT_EQ(read.content.layout, layout);
  EXPECT_EQ(read.content.ids, (std::vector<std::string>{"520001", "520002"}));
  ASSERT_EQ(read.content.lines.size(), 2u);
  // Header plus lines equal the file bytes exactly. The reader hands back the GBK bytes as they
  // were and does not re-encode them.
  EXPECT_EQ(read.content.header + read.content.lines[0] + read.content.lines[1], old_bytes);

  ItemRecord added = titled_record();
  added.num_iid = "520003";
  const std::string new_line = build_data_line(added, layout, "m");
  // The overload taking read.content writes the old content and then the new lines. The expected
  // file is the old bytes followed by the new line, resolved and converted to GBK.
  ASSERT_TRUE(write_data_package(csv, read.content, DataLines{new_line}).ok());
  EXPECT_EQ(file_bytes(csv), old_bytes + text::utf8_to_gbk(placeholders_to_quotes(new_line)));
  EXPECT_EQ(read_data_package(csv).content.ids,
            (std::vector<std::string>{"520001", "520002", "520003"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadBack,
    ::testing::Values(HeaderCase{"layout_4x", kV4, 1, 46, "宝贝名称", "宝贝链接 "},
                      HeaderCase{"layout_5x", kV5, 3, 44, "version 1.00", "食品专项"}),
    [](const auto& info) { return std::string(info.param.name); });

// The line is written without its final CRLF (the last two bytes). The reader adds a CRLF back so
// that a line appended later starts on its own row.
TEST(ReadDataPackage, LastLineWithoutLineEndGainsOne) {
  zantiro::testing::TempDir dir;
  const std::string line = placeholders_to_quotes(kLine5);
  ASSERT_TRUE(
      text::write_file_atomically(
          dir / "p.csv", text::utf8_to_gbk(package_header(kV5) + line.substr(0, line.size() - 2)))
          .ok());
  const PackageRead read = read_data_package(dir / "p.csv");
  ASSERT_TRUE(read.ok()) << read.error;
  EXPECT_EQ(read.content.lines, (std::vector<std::string>{text::utf8_to_gbk(line)}));
}

// Refused are a missing file, an empty file, plain CSV without a package header, and a version
// line followed by something that is not a full header. Each refusal also returns no lines.
TEST(ReadDataPackage, WhatIsNoPackageIsRefused) {
  zantiro::testing::TempDir dir;
  EXPECT_FALSE(read_data_package(dir / "none.csv").ok());
  for (const std::string& bytes : {std::string(""), std::string("name,price\r\na,1\r\n"),
                                   std::string("version 1.00\r\ntitle\r\n")}) {
    ASSERT_TRUE(text::write_file_atomically(dir / "p.csv", bytes).ok());
    const PackageRead read = read_data_package(dir / "p.csv");
    EXPECT_FALSE(read.ok()) << bytes;
    EXPECT_TRUE(read.content.lines.empty());
  }
}

// The v4 header is one line and one data line follows, so the file holds exactly two LFs, each
// preceded by CR.
TEST(WriteDataPackage, WritesGbkWithCrLfLineEnds) {
  zantiro::testing::TempDir dir;
  const fs::path csv = dir / "pack.csv";
  ASSERT_TRUE(write_data_package(csv, kV4, kLine5).ok());
  const std::string bytes = file_bytes(csv);

  EXPECT_EQ(bytes.substr(0, 8), "\xB1\xA6\xB1\xB4\xC3\xFB\xB3\xC6");  // 宝贝名称 in GBK
  EXPECT_EQ(bytes.find("\xE5\xAE\x9D"), std::string::npos) << "no UTF-8 left";
  EXPECT_EQ(bytes, text::utf8_to_gbk(package_header(kV4) + placeholders_to_quotes(kLine5)));
  std::size_t line_feeds = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\n') continue;
    ++line_feeds;
    EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare LF at " << i;
  }
  EXPECT_EQ(line_feeds, 2u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
}

// A run keeps its lines apart and the file is converted a line at a time: the
// bytes must be those of the whole text converted at once, escapes, Chinese
// text and characters GBK lacks included.
TEST(WriteDataPackage, LinesGiveTheBytesOfTheWholeText) {
  zantiro::testing::TempDir dir;
  // The lines mix the placeholder escape |**|, Chinese text, a character GBK lacks and doubled
  // quotes. Converting them one by one must give the same bytes as converting their concatenation.
  const DataLines lines{kLine5, "|*|标题 |**| 😀|*|,1\r\n", "|*|a\"\"b|*|,|*||*|\r\n"};
  std::string whole;
  for (const std::string& line : lines) whole += line;
  ASSERT_TRUE(write_data_package(dir / "lines.csv", kV5, lines).ok());
  EXPECT_EQ(file_bytes(dir / "lines.csv"),
            text::utf8_to_gbk(package_header(kV5) + placeholders_to_quotes(whole)));
}

// An empty text still gives a complete header.
TEST(WriteDataPackage, RunWithoutItemsWritesTheHeaderAlone) {
  zantiro::testing::TempDir dir;
  ASSERT_TRUE(write_data_package(dir / "p.csv", kV5, "").ok());
  EXPECT_EQ(file_bytes(dir / "p.csv"), text::utf8_to_gbk(package_header(kV5)));
}

// A shorter second write leaves no bytes of the longer first one. The directory listing also shows
// that no temporary file is left behind.
TEST(WriteDataPackage, ReplacesAnExistingFileCompletely) {
  zantiro::testing::TempDir dir;
  const fs::path csv = dir / "pack.csv";
  ASSERT_TRUE(write_data_package(csv, kV4, kLine5 + kLine5 + kLine5).ok());
  ASSERT_TRUE(write_data_package(csv, kV5, "").ok());
  EXPECT_EQ(file_bytes(csv), text::utf8_to_gbk(package_header(kV5)));
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(dir.path())) entries.push_back(entry.path());
  EXPECT_EQ(entries, std::vector<fs::path>{csv}) << "no temporary file left behind";
}

// The error text is "cannot create", the path and the system's error message. The writer does not
// create the missing folder.
TEST(WriteDataPackage, MissingFolderIsReported) {
  zantiro::testing::TempDir dir;
  const fs::path csv = dir / "missing" / "pack.csv";
  const PackageWriteResult result = write_data_package(csv, kV4, kLine5);
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.error, "cannot create " + csv.string() + ": No such file or directory");
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

// |*| becomes a quote, |**| becomes the literal |*|, and any other pipes or stars, complete or
// partial, pass through unchanged.
TEST(PlaceholdersToQuotes, TurnsPlaceholdersIntoQuotesAndEscapesBack) {
  EXPECT_EQ(placeholders_to_quotes("|*|a|*|,b,|*||*|\r\n"), "\"a\",b,\"\"\r\n");
  EXPECT_EQ(placeholders_to_quotes("|*|x|**|y|*|"), "\"x|*|y\"");
  EXPECT_EQ(placeholders_to_quotes("a|b|c*|"), "a|b|c*|");
}

}  // namespace
}  // namespace zantiro::package
