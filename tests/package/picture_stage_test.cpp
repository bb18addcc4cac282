/*
 * Exercises PictureStage::download_pictures against the sandbox server that StageTest provides.
 * Each test builds an item answer from XML with answer_xml and runs the stage on the fixture's
 * job. It then splits the returned column with entries() and compares each named .tbi file with
 * the bytes its address serves. Expected log lines come from main_lines and property_lines, joined
 * by concat in the order the stage must log them: main pictures first, then property pictures.
 * Parameterised suites vary the package layout, the kind of failed fetch and the number of
 * transfers at once, and single tests cover the size bound, whitespace in the answer, failed
 * writes, a spent time budget and a stop during a hanging download.
 */
#include "package/picture_stage.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_bytes.h"
#include "common/sandbox_process.h"
#include "common/stop_probe.h"
#include "common/timing.h"
#include "model/processing_options.h"
#include "net/download_bytes.h"
#include "net/http_requester.h"
#include "net/run_control.h"
#include "net/time_budget.h"
#include "openplatform/item_answer.h"
#include "package/description_stage.h"
#include "package/stage_fixture.h"

namespace zantiro::package {
namespace {

namespace fs = std::filesystem;
using testing::file_bytes;
using testing::SandboxProcess;

// Collects every entry directly inside the folder, without recursing. The error_code overload
// stops the iterator on error instead of throwing, so a missing folder gives an empty set.
std::set<fs::path> files_in(const fs::path& folder) {
  std::set<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) files.insert(entry.path());
  return files;
}

using PropertyPicture = std::pair<std::string, std::string>;  // properties, url

// Builds a minimal answer that carries only a title. The picture blocks are added only for
// non-empty lists, so answer_xml({}, {}) holds neither block. Addresses and properties are pasted
// in as given, without escaping, which lets a test put separator text into a property string.
// Every main picture gets the same id, so the tests tell main pictures apart only by their order.
std::string answer_xml(const std::vector<std::string>& main,
                       const std::vector<PropertyPicture>& properties) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><item_get_response><item><title>t</title>";
  if (!main.empty()) {
    xml += "<item_imgs>";
    for (const auto& url : main) xml += "<item_img><id>1</id><url>" + url + "</url></item_img>";
    xml += "</item_imgs>";
  }
  if (!properties.empty()) {
    xml += "<prop_imgs>";
    for (const auto& [props, url] : properties) {
      xml += "<prop_img><url>" + url + "</url><properties>" + props + "</properties></prop_img>";
    }
    xml += "</prop_imgs>";
  }
  return xml + "</item></item_get_response>";
}

// Expected log for the main pictures of the fixture's item (4 of 9). It has an opening line, one
// progress line per picture with counter k/n, and a closing line. A failure line carrying the
// reason follows each 1-based index listed in failed. Example: main_lines(2, {1}) gives 5 lines:
// the opening line, progress 1/2, failure 1/2, progress 2/2, then the closing line. The default
// reason is the one the stage logs for an empty body.
std::vector<std::string> main_lines(int n, const std::vector<int>& failed = {},
                                    const std::string& reason = "内容为空") {
  std::vector<std::string> lines{"  开始下载 第：4/9  个宝贝   宝贝主图数据！\r\n"};
  for (int k = 1; k <= n; ++k) {
    const std::string counter = std::to_string(k) + "/" + std::to_string(n);
    lines.push_back("  正在下载 第：" + counter + "  张 宝贝主图数据... \r\n");
    if (std::find(failed.begin(), failed.end(), k) != failed.end())
      lines.push_back("  下载失败 第：4/9 个宝贝 第：" + counter + "  张 宝贝主图数据！ 原因：" +
                      reason + "\r\n");
  }
  lines.push_back("  下载完毕 第：4/9  个宝贝   宝贝主图数据！\r\n");
  return lines;
}

// Same shape for property pictures. property_lines(0) still yields the opening and closing lines,
// because the stage logs both even when an item has no property pictures.
std::vector<std::string> property_lines(int n, const std::vector<int>& failed = {},
                                        const std::string& reason = "内容为空") {
  std::vector<std::string> lines{"  开始下载 第：4/9  个宝贝   销售属性图片数据！\r\n"};
  for (int k = 1; k <= n; ++k) {
    const std::string counter = std::to_string(k) + "/" + std::to_string(n);
    lines.push_back("  正在下载 第：" + counter + "  张 销售属性图片数据... \r\n");
    if (std::find(failed.begin(), failed.end(), k) != failed.end())
      lines.push_back("  下载失败 第：4/9 个宝贝 第：" + counter +
                      "  张 销售属性图片数据！ 原因：" + reason + "\r\n");
  }
  lines.push_back("  下载完毕 第：4/9  个宝贝   销售属性图片数据！\r\n");
  return lines;
}

// a is taken by value, so the function can append to it and return it without touching the
// caller's vector.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The last two constructor arguments match the 4/9 counter that every expected log line carries.
class PictureStageTest : public StageTest {
 protected:
  PictureStageTest() : StageTest("春装 Z1001", "520000001009", 0, 4, 9) {}

  // Each address points at the sandbox's /img/main path. The host label before .localhost varies,
  // so tests can mix two hosts, and port() is the fixture sandbox's port.
  static std::string picture(const std::string& host, const std::string& name) {
    return "http://" + host + ".localhost:" + port() + "/img/main/" + name;
  }
  // Sandbox address that answers with a zero-byte body. The stage counts this as a lost picture
  // and logs the default reason.
  static std::string empty_picture() {
    return "http://taobao-img.localhost:" + port() + "/_diag/bytes?n=0";
  }

  ItemJob& job() { return job_; }
  void set_layout(model::PackageLayout layout) { job_.layout = layout; }
  // Sends the XML through the real parser, so the parsing path is covered too. Then it runs the
  // fixture's stage on the fixture's job and returns the picture column.
  std::string run(const std::vector<std::string>& main,
                  const std::vector<PropertyPicture>& properties) {
    const openplatform::ItemAnswer answer =
        openplatform::parse_item_answer(answer_xml(main, properties));
    return stage_.download_pictures(answer, job());
  }
  // Splits the column into its entries and checks each name's file against
  // the bytes its address serves.
  struct Entry {
    // The four fields of one column entry, in column order. The position and type are kept as
    // text, just as they appear in the column.
    std::string name, type, position, properties;
  };
  // Each entry must end with "|;". A trailing fragment without that terminator is reported and
  // ends the parse. Fields are split at the first three colons only, so "n:1:0:1627207:28320"
  // gives properties "1627207:28320" whole. Every name must be 32 lowercase hex digits.
  std::vector<Entry> entries(const std::string& column) const {
    std::vector<Entry> out;
    std::size_t pos = 0;
    while (pos < column.size()) {
      const std::size_t end = column.find("|;", pos);
      if (end == std::string::npos) {
        ADD_FAILURE() << "unterminated entry in " << column;
        break;
      }
      const std::string entry = column.substr(pos, end - pos);
      pos = end + 2;
      // name:type:position:properties, where the properties hold colons themselves.
      const std::size_t a = entry.find(':');
      // npos carries through: if a colon is missing, b and c stay npos. The entry is then reported
      // as malformed, and substr is never called with a bad offset.
      const std::size_t b = a == std::string::npos ? a : entry.find(':', a + 1);
      const std::size_t c = b == std::string::npos ? b : entry.find(':', b + 1);
      if (c == std::string::npos) {
        ADD_FAILURE() << "malformed entry " << entry;
        continue;
      }
      Entry e{entry.substr(0, a), entry.substr(a + 1, b - a - 1), entry.substr(b + 1, c - b - 1),
              entry.substr(c + 1)};
      EXPECT_EQ(e.name.size(), 32u) << entry;
      EXPECT_EQ(e.name.find_first_not_of("0123456789abcdef"), std::string::npos) << entry;
      out.push_back(e);
    }
    return out;
  }

  // Fetches the address again and compares the body with <name>.tbi in the temp folder. An empty
  // body fails the assertion first, so this helper cannot check an address whose body is empty.
  void expect_file(const std::string& name, const std::string& url) const {
    const std::string expected = net::DownloadBytes(url);
    ASSERT_FALSE(expected.empty()) << url;
    EXPECT_EQ(file_bytes(temp_.path() / (name + ".tbi")), expected) << url;
  }

  // Built with the fixture's recording fetcher, so every address the stage requests lands in
  // fetched_. The fetch-count checks below rely on this.
  PictureStage stage_{options_, log_, recording_fetcher()};
};

// One package layout, with the type codes that layout must give main entries and property entries.
struct TypeCase {
  const char* name;
  model::PackageLayout layout;
  const char* main_type;
  const char* property_type;
};

class PictureTypeTest : public PictureStageTest, public ::testing::WithParamInterface<TypeCase> {};

// Uses three main pictures across two hosts and three formats, plus two property pictures. Main
// entries must take positions 0, 1 and 2 with empty properties. Property entries all take position
// 0 and carry their own property string. All five names must differ, and exactly five files must
// appear.
TEST_P(PictureTypeTest, BothKindsAreCodedForTheRunsLayout) {
  const TypeCase& c = GetParam();
  set_layout(c.layout);
  const std::vector<std::string> main{picture("taobao-img", "a_1.jpg"), picture("pics", "a_2.png"),
                                      picture("taobao-img", "a_3.gif")};
  const std::vector<PropertyPicture> properties{
      {"1627207:28320", picture("taobao-img", "p_1.jpg")},
      {"1627207:28326", picture("taobao-img", "p_2.png")}};
  const auto list = entries(run(main, properties));

  ASSERT_EQ(list.size(), 5u);
  std::set<std::string> names;
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(list[k].type, c.main_type);
    EXPECT_EQ(list[k].position, std::to_string(k));
    EXPECT_EQ(list[k].properties, "");
    expect_file(list[k].name, main[k]);
    names.insert(list[k].name);
  }
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(list[3 + k].type, c.property_type);
    EXPECT_EQ(list[3 + k].position, "0");
    EXPECT_EQ(list[3 + k].properties, properties[k].first);
    expect_file(list[3 + k].name, properties[k].second);
    names.insert(list[3 + k].name);
  }
  EXPECT_EQ(names.size(), 5u);
  EXPECT_EQ(files_in(temp_.path()).size(), 5u);
  EXPECT_EQ(lines(), concat(main_lines(3), property_lines(2)));
}

// v5 must code main pictures as 1 and property pictures as 2, and v4 as 0 and 1. The lambda names
// each case after its layout.
INSTANTIATE_TEST_SUITE_P(Layouts, PictureTypeTest,
                         ::testing::Values(TypeCase{"Five", model::PackageLayout::v5, "1", "2"},
                                           TypeCase{"Four", model::PackageLayout::v4, "0", "1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A property string that holds the entry terminator "|;" must not split the column. The stage
// drops the "|", so one entry remains and its properties read "1627207:28320;forged:1:0:".
TEST_F(PictureStageTest, PropertiesCannotAddEntriesToTheColumn) {
  set_layout(model::PackageLayout::v5);
  const auto list =
      entries(run({}, {{"1627207:28320|;forged:1:0:", picture("taobao-img", "p_1.jpg")}}));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].properties, "1627207:28320;forged:1:0:");
  expect_file(list[0].name, picture("taobao-img", "p_1.jpg"));
}

// Even with no pictures, both kinds log their opening and closing lines. The column is empty and
// no file is written.
TEST_F(PictureStageTest, ItemWithoutPicturesLogsBothKindsAndGivesAnEmptyColumn) {
  set_layout(model::PackageLayout::v5);
  EXPECT_EQ(run({}, {}), "");
  EXPECT_EQ(lines(), concat(main_lines(0), property_lines(0)));
  EXPECT_TRUE(files_in(temp_.path()).empty());
}

// The empty second main picture is left out, and the third main picture takes position 1 rather
// than 2, so positions stay consecutive. The empty first property picture is dropped as well. Both
// losses are logged at their own counters and counted in lost_pictures.
TEST_F(PictureStageTest, EmptyDownloadIsLeftOutAndPositionsStayConsecutive) {
  set_layout(model::PackageLayout::v5);
  const std::vector<std::string> main{picture("taobao-img", "b_1.jpg"), empty_picture(),
                                      picture("taobao-img", "b_3.gif")};
  const std::vector<PropertyPicture> properties{
      {"1627207:28320", empty_picture()}, {"1627207:28341", picture("taobao-img", "q_2.png")}};
  const auto list = entries(run(main, properties));

  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].position, "0");
  EXPECT_EQ(list[1].position, "1");
  EXPECT_EQ(list[2].properties, "1627207:28341");
  expect_file(list[0].name, main[0]);
  expect_file(list[1].name, main[2]);
  expect_file(list[2].name, properties[1].second);
  EXPECT_EQ(files_in(temp_.path()).size(), 3u);
  EXPECT_EQ(lines(), concat(main_lines(3, {2}), property_lines(2, {1})));
  EXPECT_EQ(job_.lost_pictures, 2);
}

struct FailedFetchCase {
  const char* name;
  // Path on the fixture sandbox that produces the failure, and the reason text expected in the log
  // and in lost_reasons.
  const char* path;  // on the sandbox
  const char* reason;
};

class FailedFetchTest : public PictureStageTest,
                        public ::testing::WithParamInterface<FailedFetchCase> {};

// The bad address stands as main picture 1 of 2 and property picture 1 of 1. Only the good main
// picture survives, at position 0. Each loss is logged in its own kind's block, and lost_reasons
// records it as the kind label, the k/n counter, a colon and the reason.
TEST_P(FailedFetchTest, IsTriedOnceMoreThenLeftOutWithItsReasonAndCounted) {
  const FailedFetchCase& c = GetParam();
  set_layout(model::PackageLayout::v5);
  const std::string bad =
      "http://taobao-img.localhost:" + std::to_string(sandbox_->port()) + c.path;
  const std::string good = picture("taobao-img", "ok_1.jpg");
  const auto list = entries(run({bad, good}, {{"1627207:28320", bad}}));

  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].position, "0");
  EXPECT_EQ(files_in(temp_.path()).size(), 1u);
  EXPECT_EQ(lines(), concat(main_lines(2, {1}, c.reason), property_lines(1, {1}, c.reason)));
  // The address listed twice is fetched once for both, and once more for its retry.
  EXPECT_EQ(fetched_, (std::vector<std::string>{bad, good, bad}));
  EXPECT_EQ(job_.lost_pictures, 2);
  // Each lost picture with why, for the list of the items that lost pictures.
  EXPECT_EQ(job_.lost_reasons,
            (std::vector<std::string>{"宝贝主图数据 1/2: " + std::string(c.reason),
                                      "销售属性图片数据 1/1: " + std::string(c.reason)}));
}

// The two status paths give a status reason. An HTML page served with status 200 and 3000 random
// bytes both fail content sniffing. An empty body gives the default reason.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FailedFetchTest,
    ::testing::Values(FailedFetchCase{"NotFound", "/_diag/status/404", "HTTP 状态 404"},
                      FailedFetchCase{"ServerError", "/_diag/status/500", "HTTP 状态 500"},
                      FailedFetchCase{"HtmlPageWithStatus200", "/help.htm", "不是图片"},
                      FailedFetchCase{"RandomBytes", "/_diag/bytes?n=3000", "不是图片"},
                      FailedFetchCase{"EmptyBody", "/_diag/bytes?n=0", "内容为空"}),
    [](const auto& info) { return std::string(info.param.name); });

// With a bound of 16 bytes, the served JPEG exceeds the limit. It is left out with the size
// reason, and no file is written. No layout is set here, and the column is empty whatever the
// layout.
TEST_F(PictureStageTest, PictureOverTheSizeBoundIsLeftOut) {
  model::ProcessingOptions o;
  o.max_picture_bytes = 16;
  options_.set(o);
  const std::string url = picture("taobao-img", "g_1.jpg");
  EXPECT_EQ(run({url}, {}), "");
  EXPECT_EQ(lines(), concat(main_lines(1, {1}, "文件过大"), property_lines(0)));
  EXPECT_TRUE(files_in(temp_.path()).empty());
  EXPECT_EQ(job_.lost_pictures, 1);
}

// Line breaks, a CR, a tab and spaces around the address and the properties must be trimmed. The
// entry's properties and the one fetched address then equal the compact form.
TEST_F(PictureStageTest, AnswerLaidOutWithLineBreaksGivesTheSameColumn) {
  set_layout(model::PackageLayout::v5);
  const std::string url = picture("taobao-img", "f_1.jpg");
  const openplatform::ItemAnswer answer = openplatform::parse_item_answer(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<item_get_response>\n <item>\n  "
      "<title>t</title>\n"
      "  <prop_imgs>\n   <prop_img>\n    <url>\n     " +
      url +
      "\r\n    </url>\n"
      "    <properties>\n\t 1627207:28320\n    </properties>\n   </prop_img>\n  </prop_imgs>\n"
      " </item>\n</item_get_response>\n");
  const auto list = entries(stage_.download_pictures(answer, job()));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].properties, "1627207:28320");
  expect_file(list[0].name, url);
  EXPECT_EQ(fetched_, std::vector<std::string>{url});
  EXPECT_EQ(job_.lost_pictures, 0);
}

TEST_F(PictureStageTest, EmptyPictureHostLeavesNoFiles) {
  // A second sandbox with an empty-pictures rate of 1. Under that rate both pictures come back
  // empty and are lost with the default reason.
  SandboxProcess empty_host({"--items", "20", "--empty-pictures-rate", "1"});
  set_layout(model::PackageLayout::v4);
  const std::string port = std::to_string(empty_host.port());
  const std::string url = "http://taobao-img.localhost:" + port + "/img/main/c_1.jpg";
  EXPECT_EQ(run({url}, {{"1627207:28320", url}}), "");
  EXPECT_EQ(lines(), concat(main_lines(1, {1}), property_lines(1, {1})));
  EXPECT_TRUE(files_in(temp_.path()).empty());
  EXPECT_EQ(job_.lost_pictures, 2);
}

// The folder set below does not exist, so the fetch succeeds but the write fails. The log then
// holds one extra line, the save failure, at index 2, right after the opening line and the
// progress line. Its reason text varies, so only its prefix is checked: rfind(prefix, 0) == 0 is a
// starts-with test. Removing that line must leave exactly the usual log.
TEST_F(PictureStageTest, FailedWriteIsLoggedAndLeftOut) {
  set_layout(model::PackageLayout::v5);
  const openplatform::ItemAnswer answer =
      openplatform::parse_item_answer(answer_xml({picture("taobao-img", "d_1.jpg")}, {}));
  ItemJob& missing = job();
  missing.image_folder = temp_.path() / "no-such-folder";
  EXPECT_EQ(stage_.download_pictures(answer, missing), "");
  const auto logged = lines();
  const auto expected = concat(main_lines(1), property_lines(0));
  ASSERT_EQ(logged.size(), expected.size() + 1);
  EXPECT_EQ(logged[2].rfind("  保存失败 第：4/9 个宝贝 第：1/1  张 宝贝主图数据！ 原因：", 0), 0u)
      << logged[2];
  auto without_failure = logged;
  without_failure.erase(without_failure.begin() + 2);
  EXPECT_EQ(without_failure, expected);
  EXPECT_EQ(job_.lost_pictures, 1);
}

// One job carries an item through both stages: once its time has run out,
// the item says so in one line, whichever stage met it first, and every
// picture it skipped is counted with why.
TEST_F(PictureStageTest, ItemOutOfTimeSaysSoOnceAcrossBothStagesAndCountsEverySkip) {
  model::ProcessingOptions o;
  o.download_description_pictures = true;
  o.description_picture_mode = 3;
  options_.set(o);
  // The budget gets 1 ms, and the loop waits until it is spent. Both stages therefore meet an item
  // that has no time left from the start.
  const net::TimeBudget spent(nullptr, std::chrono::milliseconds(1));
  while (!spent.exhausted()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  job().budget = &spent;
  DescriptionStage description(options_, log_);
  openplatform::ItemAnswer answer = openplatform::parse_item_answer(answer_xml(
      {picture("taobao-img", "t_1.jpg")}, {{"1627207:28320", picture("taobao-img", "t_2.png")}}));
  // An escaped img tag gives the description stage exactly one picture to skip.
  answer.item.desc = "&lt;img src=&quot;" + picture("taobao-img", "t_3.png") + "&quot;&gt;";

  description.process(answer, job());
  EXPECT_EQ(stage_.download_pictures(answer, job()), "");

  // The out-of-time line must appear exactly once, even though both stages meet the spent budget.
  const std::string out_of_time = " 线程：0 第：4/9 个宝贝 图片超时，跳过剩余图片\r\n";
  const auto logged = lines();
  EXPECT_EQ(std::count(logged.begin(), logged.end(), out_of_time), 1) << logged.size();
  EXPECT_TRUE(fetched_.empty());
  // The three losses are one description picture, one main picture and one property picture,
  // recorded in the order the stages ran.
  EXPECT_EQ(job_.lost_pictures, 3);
  EXPECT_EQ(job_.lost_reasons,
            (std::vector<std::string>{"描述图片 1/1: 图片超时，已跳过",
                                      "宝贝主图数据 1/1: 图片超时，已跳过",
                                      "销售属性图片数据 1/1: 图片超时，已跳过"}));
  // The scan is recursive, so files that the description stage would write into a per-item
  // subfolder are checked too.
  for (const auto& entry : fs::recursive_directory_iterator(temp_.path())) {
    EXPECT_FALSE(entry.is_regular_file()) << entry.path();
  }
}

// Every picture of the item is fetched before any line is logged, so a stop
// while one of them hangs ends the stage without a line.
TEST_F(PictureStageTest, StopDuringADownloadEndsTheStageWithoutAnotherLine) {
  set_layout(model::PackageLayout::v5);
  const std::string port = std::to_string(sandbox_->port());
  const std::string hang = "http://taobao-img.localhost:" + port + "/_diag/hang";
  const openplatform::ItemAnswer answer =
      openplatform::parse_item_answer(answer_xml({hang, picture("taobao-img", "e_2.jpg")}, {}));
  net::RunControl control;
  ItemJob& stopping = job();
  stopping.control = &control;
  // Reads the sandbox's count of open connections. Once the count rises above its starting value,
  // the hanging request is known to be in flight, and only then is the stop sent.
  const auto connections = [&] {
    return std::stol(net::http_get("http://127.0.0.1:" + port + "/_diag/connections"));
  };
  const long before = connections();
  std::string column = "not run";
  const testing::StopProbe probe =
      testing::stop_while_blocked([&] { column = stage_.download_pictures(answer, stopping); },
                                  [&] { return connections() > before; }, [&] { control.stop(); });
  EXPECT_TRUE(probe.started);
  // The stop must end the blocked download quickly. The bound is scaled by the test timing helper.
  EXPECT_LT(probe.latency, testing::scaled(std::chrono::seconds(2)));
  EXPECT_EQ(column, "");
  EXPECT_TRUE(lines().empty());
  EXPECT_TRUE(files_in(temp_.path()).empty());
  // The column is empty, no line is logged and no file is written, because the stage fetches every
  // picture before it logs or saves anything.
  EXPECT_EQ(job_.lost_pictures, 0);  // stopped, not lost
}

// The network path: several transfers at once, finishing in any order. The
// column, the files and the lines come out as if fetched one at a time; every
// picture gets a name of its own although all names are made within a few
// milliseconds, and a picture listed twice is fetched once.
struct ParallelCase {
  const char* name;
  // Value for picture_parallel, the number of transfers the stage may run at once.
  int parallel;
};

// Lets gtest print the case by its name in failure messages.
void PrintTo(const ParallelCase& c, std::ostream* os) { *os << c.name; }

class ParallelPictureTest : public PictureStageTest,
                            public ::testing::WithParamInterface<ParallelCase> {};

// Uses ten main pictures on alternating hosts. main[2] is appended again as the 11th, and an empty
// picture is inserted at index 4, making 12. The first property picture repeats main[0]. The
// expected result is 11 saved main entries at positions 0 to 10 plus 2 property entries, 13 in
// all. The only failure is at 1-based counter 5 (index 4).
TEST_P(ParallelPictureTest, ColumnFilesAndLinesFollowThePicturesOrder) {
  set_layout(model::PackageLayout::v5);
  model::ProcessingOptions o;
  o.picture_parallel = GetParam().parallel;
  options_.set(o);
  // Built without a fetcher argument, unlike the fixture's stage_, so it takes the network path
  // the parallel setting applies to.
  PictureStage network_stage(options_, log_);
  std::vector<std::string> main;
  for (int k = 1; k <= 10; ++k) {
    main.push_back(
        picture(k % 2 == 0 ? "taobao-img" : "pics", "par_" + std::to_string(k) + ".jpg"));
  }
  main.push_back(main[2]);  // listed twice
  main.insert(main.begin() + 4, empty_picture());
  const std::vector<PropertyPicture> properties{{"1627207:28320", main[0]},
                                                {"1627207:28341", picture("pics", "par_p.png")}};
  const openplatform::ItemAnswer answer =
      openplatform::parse_item_answer(answer_xml(main, properties));
  const auto list = entries(network_stage.download_pictures(answer, job()));

  ASSERT_EQ(list.size(), 13u);
  std::set<std::string> names;
  std::vector<std::string> saved_main = main;
  // Drops the empty picture, so saved_main lists the addresses in the positions they must take in
  // the column.
  saved_main.erase(saved_main.begin() + 4);
  for (std::size_t k = 0; k < saved_main.size(); ++k) {
    EXPECT_EQ(list[k].position, std::to_string(k));
    expect_file(list[k].name, saved_main[k]);
    names.insert(list[k].name);
  }
  for (std::size_t k = 0; k < properties.size(); ++k) {
    EXPECT_EQ(list[saved_main.size() + k].properties, properties[k].first);
    expect_file(list[saved_main.size() + k].name, properties[k].second);
    names.insert(list[saved_main.size() + k].name);
  }
  EXPECT_EQ(names.size(), 13u);
  EXPECT_EQ(files_in(temp_.path()).size(), 13u);
  EXPECT_EQ(lines(), concat(main_lines(12, {5}), property_lines(2)));
  EXPECT_EQ(job_.lost_pictures, 1);
}

INSTANTIATE_TEST_SUITE_P(Transfers, ParallelPictureTest,
                         ::testing::Values(ParallelCase{"OneAtATime", 1},
                                           ParallelCase{"FourAtOnce", 4},
                                           ParallelCase{"SixteenAtOnce", 16}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zantiro::package
