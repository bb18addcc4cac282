/*
 * Tests the description stage, which turns an item's entity-escaped HTML description into text fit
 * for one CSV field. It decodes entities, makes commas full-width, doubles quotes and drops CRLF,
 * then applies the configured text replacements. When picture download is on, it fetches the
 * pictures in two passes, img src addresses first and then background addresses. Each file is
 * saved under a folder named from the item title, and each address is rewritten to a file URL; a
 * failed download is kept, deleted or retried and then deleted, as the failure mode says. The
 * StageTest fixture supplies the options, the log lines, the temp folder, the list of fetched
 * addresses and the port of a local test server whose /_diag paths serve hangs, status codes and
 * byte counts. Folder naming and file_url are tested on their own at the end.
 */
#include "package/description_stage.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_bytes.h"
#include "common/stop_probe.h"
#include "common/timing.h"
#include "model/processing_options.h"
#include "net/download_bytes.h"
#include "net/http_requester.h"
#include "net/run_control.h"
#include "openplatform/item_answer.h"
#include "package/stage_fixture.h"
#include "text/text_helpers.h"
#include "text/text_search.h"

namespace zantiro::package {
namespace {

namespace fs = std::filesystem;
using testing::file_bytes;

// Takes an error_code so that a missing folder gives an empty list instead of throwing.
std::vector<fs::path> files_under(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file()) files.push_back(it->path());
  }
  return files;
}

// The extension a picture's own bytes call for (some sandbox pictures are not
// what their name says).
std::string magic_extension(const std::string& bytes) {
  // rfind with position 0 tests the prefix against the PNG, JPEG and GIF file signatures.
  if (bytes.rfind("\x89PNG", 0) == 0) return "png";
  if (bytes.rfind("\xFF\xD8", 0) == 0) return "jpg";
  if (bytes.rfind("GIF8", 0) == 0) return "gif";
  return "unknown";
}

// Fetches the address directly, so the expected extension comes from the bytes the server really
// sends and not from the name.
std::string served_extension(const std::string& address) {
  return magic_extension(net::DownloadBytes("http://" + address));
}

// Every run of the stage logs these two lines first. Picture lines always come after kDone.
constexpr const char* kHead = "线程：2  开始获取 第：3/7  个宝贝   描述信息！\r\n";
constexpr const char* kDone = "线程：2  成功获取 第：3/7  个宝贝   描述信息！\r\n";

// i counts within one pass. The numbers restart for the background pass, which is why (1,1)
// follows (1,2) and (2,2) in the three-picture test.
std::string downloading(int i, int n) {
  return " 线程：2  正在下载第:3/7 个宝贝 描述图片 " + std::to_string(i) + "/" + std::to_string(n) +
         "\r\n";
}

class DescriptionStageTest : public StageTest {
 protected:
  // Title T1, thread 2, item 3 of 7, matching the numbers in kHead and kDone.
  DescriptionStageTest() : StageTest("T1", "", 2, 3, 7) {}

  // Addresses as the description holds them, without "http://".
  static std::string taobao(const std::string& name) {
    // The taobao-img host passes the taobao-only filter and the pics host does not, as
    // TaobaoFilterSkipsOtherHosts shows.
    return "taobao-img.localhost:" + port() + "/img/desc/" + name;
  }
  static std::string other(const std::string& name) {
    return "pics.localhost:" + port() + "/img/desc/" + name;
  }
  static std::string empty_taobao() {
    // Serves zero bytes, the empty download that the failure-mode cases need.
    return "taobao-img.localhost:" + port() + "/_diag/bytes?n=0";
  }
  static std::string img_tag(const std::string& address) {
    // An img tag as the answer carries it, entity-escaped, so it goes through the same repairs as
    // a real description.
    return "&lt;img src=&quot;http://" + address + "&quot;&gt;";
  }

  // Returns the fixture's shared job_, so the tests can read its lost_pictures afterwards. The
  // title picks the picture folder.
  ItemJob& job(const std::string& title = "T1") {
    job_.title = title;
    return job_;
  }
  // The failure cases show the modes: 1 keeps the remote address, 2 deletes it, 3 retries once and
  // then deletes, and 0 behaves like 1.
  void set_options(bool download, bool taobao_only, int mode) {
    model::ProcessingOptions o;
    o.download_description_pictures = download;
    o.taobao_pictures_only = taobao_only;
    o.description_picture_mode = mode;
    options_.set(o);
  }
  // The file name is the MD5 hex of the address as it stands in the text (with &amp; left in, for
  // example), plus the extension taken from the bytes. The file sits in the folder named from the
  // title.
  fs::path local_file(const std::string& address, const std::string& extension,
                      const std::string& folder = "T1") const {
    return temp_.path() / folder / (text::Md5Hex(address, true) + "." + extension);
  }
  // Matches file_url only for paths holding no characters that it percent-encodes.
  std::string url_of(const fs::path& file) const { return "file://" + file.generic_string(); }

  // Uses the fixture's recording fetcher, so fetched_ lists each address the stage requests, in
  // order.
  DescriptionStage stage_{options_, log_, recording_fetcher()};
};

struct TextCase {
  const char* name;
  const char* raw;
  const char* expected;
};

class DescriptionTextTest : public DescriptionStageTest,
                            public ::testing::WithParamInterface<TextCase> {};

// Pictures are off, so the mode does not matter and only the head and done lines are logged.
TEST_P(DescriptionTextTest, RepairsEntitiesForOneCsvField) {
  set_options(false, false, 3);
  EXPECT_EQ(stage_.process_text(GetParam().raw, job()), GetParam().expected);
  EXPECT_EQ(lines(), (std::vector<std::string>{kHead, kDone}));
}

// An ASCII comma becomes full-width, &quot; a doubled quote, and CRLF disappears while a bare LF
// stays. Only &amp;nbsp; turns into a blank; a plain &nbsp; and other &amp; entities are left as
// they are.
INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptionTextTest,
    ::testing::Values(TextCase{"QuotesCommasLineBreaks", "a,b&quot;c&quot;\r\n", "a，b\"\"c\"\""},
                      TextCase{"OnlyEscapedNbsp", "x&amp;nbsp;y&nbsp;z&amp;w", "x y&nbsp;z&amp;w"},
                      TextCase{"AngleBrackets", "&lt;p&gt;hi&lt;/p&gt;", "<p>hi</p>"},
                      TextCase{"LoneLineFeedStays", "a\nb\r\nc", "a\nbc"},
                      TextCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// With pictures off no item folder is created at all.
TEST_F(DescriptionStageTest, PicturesOffLeavesAddressesRemoteAndCreatesNoFolder) {
  set_options(false, false, 3);
  const std::string raw = img_tag(taobao("a.png"));
  EXPECT_EQ(stage_.process_text(raw, job()), "<img src=\"\"http://" + taobao("a.png") + "\"\">");
  EXPECT_FALSE(fs::exists(temp_.path() / "T1"));
}

// process takes the desc element from the parsed answer and applies the same repairs as
// process_text.
TEST_F(DescriptionStageTest, ReadsTheDescriptionFromTheAnswer) {
  set_options(false, false, 3);
  const openplatform::ItemAnswer answer = openplatform::parse_item_answer(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><item_get_response><item><title>t</title>"
      "<desc>&lt;p&gt;好,货&lt;/p&gt;</desc></item></item_get_response>");
  EXPECT_EQ(stage_.process(answer, job()), "<p>好，货</p>");
}

struct ReplacementCase {
  const char* name;
  const char* raw;
  std::array<model::TextReplacement, 3> pairs;
  const char* expected;
};

class DescriptionReplacementTest : public DescriptionStageTest,
                                   public ::testing::WithParamInterface<ReplacementCase> {};

// Replacements run after the repairs, in order and over every occurrence. A later pair therefore
// sees what earlier pairs produced, and a pair with an empty find is skipped.
TEST_P(DescriptionReplacementTest, ActsOnTheRepairedText) {
  model::ProcessingOptions o;
  o.replacements = GetParam().pairs;
  options_.set(o);
  EXPECT_EQ(stage_.process_text(GetParam().raw, job()), GetParam().expected);
  EXPECT_EQ(lines(), (std::vector<std::string>{kHead, kDone}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DescriptionReplacementTest,
    ::testing::Values(
        // "<b>" and the full-width comma exist only after the repairs.
        ReplacementCase{"RepairedTagsAndCommas",
                        "&lt;b&gt;包邮,特价&lt;/b&gt;",
                        {{{"<b>", "<i>"}, {"</b>", "</i>"}, {"包邮，", "免运费，"}}},
                        "<i>免运费，特价</i>"},
        ReplacementCase{"CaseSensitiveEveryOccurrence",
                        "Zantex zantex zantex",
                        {{{"zantex", "木森"}}},
                        "Zantex 木森 木森"},
        ReplacementCase{"ChainedAndEmptyFindSkipped",
                        "品质保证",
                        {{{"", "X"}, {"品质", "正品"}, {"正品保证", "正品保障"}}},
                        "正品保障"}),
    [](const auto& info) { return std::string(info.param.name); });

// A replacement that moves pictures to another host happens before the
// pictures are looked for: the replaced address is the one filtered, fetched,
// named and rewritten.
TEST_F(DescriptionStageTest, PictureAddressIsReplacedBeforeThePicturePasses) {
  set_options(true, true, 1);
  // Starts from the current options so the download settings set just above stay in force.
  model::ProcessingOptions o = options_.current();
  o.replacements = {{{"pics.localhost", "taobao-img.localhost"}}};
  options_.set(o);
  const std::string replaced = taobao("r.png");
  const std::string result = stage_.process_text(img_tag(other("r.png")), job());
  // Only the replaced address is fetched. The original host is never contacted.
  EXPECT_EQ(fetched_, std::vector<std::string>{"http://" + replaced});
  const fs::path file = local_file(replaced, served_extension(replaced));
  EXPECT_EQ(result, "<img src=\"\"" + url_of(file) + "\"\">");
  EXPECT_EQ(file_bytes(file), net::DownloadBytes("http://" + replaced));
  EXPECT_EQ(lines(), (std::vector<std::string>{kHead, kDone, downloading(1, 1)}));
}

// Two img tags, one written in capitals, form pass one, and the table background forms pass two.
// All three are stored and rewritten.
TEST_F(DescriptionStageTest, BothPassesStoreEveryPictureAndPointAtTheLocalFiles) {
  set_options(true, false, 3);
  const std::string a = taobao("a.png");
  const std::string b = other("b.gif");
  const std::string c = taobao("c.jpg");
  const std::string raw = img_tag(a) + "&lt;IMG style=&quot;w&quot; src=&quot;http://" + b +
                          "&quot;&gt;&lt;table background=&quot;http://" + c + "&quot;&gt;";
  const std::string result = stage_.process_text(raw, job());

  const fs::path fa = local_file(a, served_extension(a));
  const fs::path fb = local_file(b, served_extension(b));
  const fs::path fc = local_file(c, served_extension(c));
  EXPECT_EQ(result, "<img src=\"\"" + url_of(fa) + "\"\"><IMG style=\"\"w\"\" src=\"\"" +
                        url_of(fb) + "\"\"><table background=\"\"" + url_of(fc) + "\"\">");
  for (const auto& [file, address] : {std::pair{fa, a}, std::pair{fb, b}, std::pair{fc, c}}) {
    const std::string expected = net::DownloadBytes("http://" + address);
    ASSERT_FALSE(expected.empty()) << address;
    EXPECT_EQ(file_bytes(file), expected) << file;
  }
  // Exactly three files, so nothing else is saved under the temp folder.
  EXPECT_EQ(files_under(temp_.path()).size(), 3u);
  EXPECT_EQ(lines(), (std::vector<std::string>{kHead, kDone, downloading(1, 2), downloading(2, 2),
                                               downloading(1, 1)}));
}

TEST_F(DescriptionStageTest, MisnamedPictureGetsTheExtensionOfItsBytes) {
  set_options(true, false, 3);
  // With seed 1 the sandbox serves JPEG bytes under this ".png" name.
  const std::string address = taobao("m2.png");
  const std::string result = stage_.process_text(img_tag(address), job());
  const fs::path file = local_file(address, "jpg");
  EXPECT_EQ(result, "<img src=\"\"" + url_of(file) + "\"\">");
  EXPECT_EQ(magic_extension(file_bytes(file)), "jpg");
}

// Only an address whose quotes came out doubled, as &quot; does after repair, counts as a picture.
// This background sits in plain quotes, so it stays untouched and no item folder is made.
TEST_F(DescriptionStageTest, BackgroundInSingleQuotesIsNotAPicture) {
  set_options(true, false, 3);
  const std::string raw = "<div background=\"http://" + taobao("bg.png") + "\">";
  EXPECT_EQ(stage_.process_text(raw, job()), raw);
  EXPECT_EQ(lines(), (std::vector<std::string>{kHead, kDone}));
  EXPECT_FALSE(fs::exists(temp_.path() / "T1"));
}

// The other host's picture is still counted (1/2) and logged as skipped, and its remote address
// stays in the text.
TEST_F(DescriptionStageTest, TaobaoFilterSkipsOtherHosts) {
  set_options(true, true, 3);
  const std::string a = other("b.gif");
  const std::string b = taobao("a.png");
  const std::string result = stage_.process_text(img_tag(a) + img_tag(b), job());
  EXPECT_EQ(result, "<img src=\"\"http://" + a + "\"\"><img src=\"\"" +
                        url_of(local_file(b, served_extension(b))) + "\"\">");
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         kHead, kDone,
                         " 线程：2  正在下载第:3/7 个宝贝 描述图片 1/2  非淘宝空间图片 已跳过\r\n",
                         downloading(2, 2)}));
  EXPECT_EQ(files_under(temp_.path()), std::vector<fs::path>{local_file(b, served_extension(b))});
}

// The download request uses a plain &. The file name is hashed from the &amp; form, and the text
// is replaced in that same form, so the replacement finds the address as it stands.
TEST_F(DescriptionStageTest, AmpersandEntityIsFetchedAsAmpersandAndReplacedInItsOwnForm) {
  set_options(true, false, 3);
  const std::string address = taobao("p.png?w=1&amp;h=2");
  const std::string result = stage_.process_text(img_tag(address), job());
  EXPECT_EQ(fetched_, std::vector<std::string>{"http://" + taobao("p.png?w=1&h=2")});
  const fs::path file = local_file(address, served_extension(taobao("p.png")));
  EXPECT_EQ(result, "<img src=\"\"" + url_of(file) + "\"\">");
  EXPECT_TRUE(fs::is_regular_file(file));
}

struct ChineseCase {
  const char* name;
  bool taobao_only;
};

class ChineseAddressTest : public DescriptionStageTest,
                           public ::testing::WithParamInterface<ChineseCase> {};

// Chinese characters in the path are requested percent-encoded as GBK bytes, with either filter
// setting. The result holds no remote address afterwards.
TEST_P(ChineseAddressTest, IsFetchedAsPercentEncodedGbk) {
  set_options(true, GetParam().taobao_only, 3);
  const std::string address = taobao("细节图中.jpg");
  const std::string result = stage_.process_text(img_tag(address), job());
  EXPECT_EQ(fetched_, std::vector<std::string>{"http://" + taobao("%CF%B8%BD%DA%CD%BC%D6%D0.jpg")});
  EXPECT_EQ(files_under(temp_.path()).size(), 1u);
  EXPECT_EQ(result.find("http://"), std::string::npos) << result;
}

INSTANTIATE_TEST_SUITE_P(Filters, ChineseAddressTest,
                         ::testing::Values(ChineseCase{"AllHosts", false},
                                           ChineseCase{"TaobaoOnly", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The small address is a prefix of the large one. Rewriting it must not change the start of the
// large address, and each address gets its own file.
TEST_F(DescriptionStageTest, AddressThatStartsALongerOneRewritesOnlyItself) {
  set_options(true, false, 3);
  const std::string small = taobao("a.jpg");
  const std::string large = taobao("a.jpg_400x400.jpg");
  const std::string result = stage_.process_text(img_tag(small) + "|" + img_tag(large), job());
  const fs::path small_file = local_file(small, served_extension(small));
  const fs::path large_file = local_file(large, served_extension(large));
  EXPECT_EQ(result, "<img src=\"\"" + url_of(small_file) + "\"\">|<img src=\"\"" +
                        url_of(large_file) + "\"\">");
  EXPECT_EQ(file_bytes(small_file), net::DownloadBytes("http://" + small));
  EXPECT_EQ(file_bytes(large_file), net::DownloadBytes("http://" + large));
  EXPECT_EQ(files_under(temp_.path()).size(), 2u);
}

// Mode 2 removes the failed address wherever it appears whole, even inside url(...). Only the two
// img pictures were fetched, so two are lost; the longer address is a separate picture.
TEST_F(DescriptionStageTest, DeletionRemovesWholeAddressesOnly) {
  set_options(true, false, 2);
  const std::string small = "taobao-img.localhost:" + port() + "/_diag/status/404";
  const std::string raw = "x" + img_tag(small) + "y" + img_tag(small + "_400x400.jpg") +
                          "&lt;p style=&quot;background:url(http://" + small + ")&quot;&gt;z";
  EXPECT_EQ(stage_.process_text(raw, job()),
            "x<img src=\"\"\"\">y<img src=\"\"\"\"><p style=\"\"background:url()\"\">z");
  EXPECT_EQ(job_.lost_pictures, 2);
}

struct FailureCase {
  const char* name;
  int mode;
  bool taobao_only;
  bool kept;  // the remote address stays in the text
  std::vector<std::string> tail;
};

class DescriptionFailureTest : public DescriptionStageTest,
                               public ::testing::WithParamInterface<FailureCase> {};

// For every mode the item folder is created but holds no file, and the one picture counts as lost
// once.
TEST_P(DescriptionFailureTest, EmptyDownloadFollowsTheFailureMode) {
  const FailureCase& c = GetParam();
  set_options(true, c.taobao_only, c.mode);
  const std::string address = empty_taobao();
  const std::string result = stage_.process_text("x" + img_tag(address) + "y", job());
  EXPECT_EQ(result, c.kept ? "x<img src=\"\"http://" + address + "\"\">y"
                           : std::string("x<img src=\"\"\"\">y"));
  std::vector<std::string> expected{kHead, kDone, downloading(1, 1)};
  expected.insert(expected.end(), c.tail.begin(), c.tail.end());
  EXPECT_EQ(lines(), expected);
  EXPECT_TRUE(files_under(temp_.path()).empty());
  EXPECT_TRUE(fs::is_directory(temp_.path() / "T1"));
  EXPECT_EQ(job_.lost_pictures, 1);
}

// Builds a failure line for picture 1 of 1. The default reason is the one logged for an empty
// download.
std::string failure_line(const std::string& what, const std::string& reason = "内容为空") {
  return " 线程：2  第:3/7 个宝贝 描述图片 " + what + " 1/1 原因：" + reason + "\r\n";
}
const std::string kKept = failure_line("下载失败 保持不变");
const std::string kDeleted = failure_line("字节集为0 已经删除");
const std::string kRetrying = failure_line("字节集为0 正在重新下载");
const std::string kRetryFailed = failure_line("字节集为0 重新下载失败===已经删除图片");

// The taobao-only filter changes nothing here because the address is on the taobao-img host.
INSTANTIATE_TEST_SUITE_P(
    Modes, DescriptionFailureTest,
    ::testing::Values(FailureCase{"KeepAll", 1, false, true, {kKept}},
                      FailureCase{"KeepTaobaoOnly", 1, true, true, {kKept}},
                      FailureCase{"DeleteAll", 2, false, false, {kDeleted}},
                      FailureCase{"DeleteTaobaoOnly", 2, true, false, {kDeleted}},
                      FailureCase{"RetryAll", 3, false, false, {kRetrying, kRetryFailed}},
                      FailureCase{"RetryTaobaoOnly", 3, true, false, {kRetrying, kRetryFailed}},
                      FailureCase{"UnsetModeKeeps", 0, false, true, {kKept}}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailedFetchCase {
  const char* name;
  const char* path;  // on the sandbox
  const char* reason;
};

class DescriptionFailedFetchTest : public DescriptionStageTest,
                                   public ::testing::WithParamInterface<FailedFetchCase> {};

// Mode 3 fetches the same address twice. Both log lines carry the reason, whether that is an HTTP
// status or bytes that are not a picture.
TEST_P(DescriptionFailedFetchTest, IsFetchedAgainThenDeletedWithItsReason) {
  set_options(true, false, 3);
  const std::string address = "taobao-img.localhost:" + port() + GetParam().path;
  EXPECT_EQ(stage_.process_text("x" + img_tag(address) + "y", job()), "x<img src=\"\"\"\">y");
  EXPECT_EQ(lines(),
            (std::vector<std::string>{
                kHead, kDone, downloading(1, 1),
                failure_line("字节集为0 正在重新下载", GetParam().reason),
                failure_line("字节集为0 重新下载失败===已经删除图片", GetParam().reason)}));
  EXPECT_EQ(fetched_, (std::vector<std::string>{"http://" + address, "http://" + address}));
  EXPECT_TRUE(files_under(temp_.path()).empty());
  EXPECT_EQ(job_.lost_pictures, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DescriptionFailedFetchTest,
    ::testing::Values(FailedFetchCase{"NotFound", "/_diag/status/404", "HTTP 状态 404"},
                      FailedFetchCase{"ServerError", "/_diag/status/500", "HTTP 状态 500"},
                      FailedFetchCase{"HtmlPageWithStatus200", "/help.htm", "不是图片"},
                      FailedFetchCase{"RandomBytes", "/_diag/bytes?n=40", "不是图片"}),
    [](const auto& info) { return std::string(info.param.name); });

// Mode 1 leaves the remote address in place after pass one. Pass two finds the same address as a
// background and downloads it again, so it is logged twice and counted lost twice.
TEST_F(DescriptionStageTest, AddressKeptByPassOneIsTriedAgainByPassTwo) {
  set_options(true, false, 1);
  const std::string address = empty_taobao();
  const std::string raw =
      img_tag(address) + "&lt;td background=&quot;http://" + address + "&quot;&gt;";
  const std::string remote = "\"\"http://" + address + "\"\"";
  EXPECT_EQ(stage_.process_text(raw, job()),
            "<img src=" + remote + "><td background=" + remote + ">");
  EXPECT_EQ(lines(), (std::vector<std::string>{kHead, kDone, downloading(1, 1), kKept,
                                               downloading(1, 1), kKept}));
  EXPECT_EQ(job_.lost_pictures, 2);
}

// The item folder cannot be created. Only the prefix of the saving line is compared, because the
// system error text after it varies.
TEST_F(DescriptionStageTest, FailedWriteIsLoggedAndKeepsTheRemoteAddress) {
  set_options(true, false, 3);
  // A plain file where the item's folder should be.
  std::ofstream(temp_.path() / "T1") << "x";
  const std::string address = taobao("a.png");
  EXPECT_EQ(stage_.process_text(img_tag(address), job()),
            "<img src=\"\"http://" + address + "\"\">");
  const auto logged = lines();
  ASSERT_EQ(logged.size(), 4u);
  EXPECT_EQ((std::vector<std::string>{logged[0], logged[1], logged[2]}),
            (std::vector<std::string>{kHead, kDone, downloading(1, 1)}));
  EXPECT_EQ(logged[3].rfind(" 线程：2  第:3/7 个宝贝 描述图片 保存失败 1/1 原因：", 0), 0u)
      << logged[3];
  EXPECT_EQ(job_.lost_pictures, 1);
}

// The pictures of a pass are fetched together and logged afterwards, so a
// stop while one of them hangs ends the stage before any picture line.
TEST_F(DescriptionStageTest, StopDuringADownloadEndsTheStageWithoutAnotherLine) {
  set_options(true, false, 3);
  const std::string hang = "taobao-img.localhost:" + port() + "/_diag/hang";
  net::RunControl control;
  ItemJob& stopping = job();
  stopping.control = &control;
  // Parses the number of open connections that the server reports. A rise above the earlier count
  // shows the hanging request is in flight before the stop.
  const auto connections = [] {
    return std::stol(net::http_get("http://127.0.0.1:" + port() + "/_diag/connections"));
  };
  const long before = connections();
  const testing::StopProbe probe = testing::stop_while_blocked(
      [&] { stage_.process_text(img_tag(hang) + img_tag(taobao("a.png")), stopping); },
      [&] { return connections() > before; }, [&] { control.stop(); });
  // The stage must return within the scaled two seconds after the stop. It must write no picture
  // line or file and count nothing as lost.
  EXPECT_TRUE(probe.started);
  EXPECT_LT(probe.latency, testing::scaled(std::chrono::seconds(2)));
  EXPECT_EQ(lines(), (std::vector<std::string>{kHead, kDone}));
  EXPECT_TRUE(files_under(temp_.path()).empty());
  EXPECT_EQ(job_.lost_pictures, 0);  // stopped, not lost
}

// Dots, slashes and blanks are dropped from the title, so the folder becomes a direct child of the
// image folder. Its name appears percent-encoded in the file URL.
TEST_F(DescriptionStageTest, TitleCannotLeadOutOfTheImageFolder) {
  set_options(true, false, 3);
  const std::string address = taobao("a.png");
  const std::string result = stage_.process_text(img_tag(address), job("../../春 装/.."));
  const fs::path file =
      temp_.path() / "春装" / (text::Md5Hex(address, true) + "." + served_extension(address));
  EXPECT_TRUE(fs::is_regular_file(file));
  EXPECT_EQ(files_under(temp_.path()), std::vector<fs::path>{file});
  EXPECT_NE(result.find("/%E6%98%A5%E8%A3%85/"), std::string::npos) << result;
}

struct FolderCase {
  const char* name;
  std::string title;
  std::string expected;
};

class FolderNameTest : public ::testing::TestWithParam<FolderCase> {};

// The cases show that separators, dots, blanks, control characters and the ASCII characters
// Windows refuses are dropped. Full-width look-alikes are kept. A reserved device name, checked
// after dropping, gets a trailing underscore, while COM0, CONSOLE and Aux.txt (which loses its
// dot) are not reserved.
TEST_P(FolderNameTest, DropsWhatCanLeaveTheFolderOrThatWindowsRefuses) {
  EXPECT_EQ(item_picture_folder_name(GetParam().title), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderNameTest,
                         ::testing::Values(FolderCase{"Plain", "春&秋 Z1002", "春&秋Z1002"},
                                           FolderCase{"Separators", "a/b\\c.d%e f", "abcdef"},
                                           FolderCase{"DotDot", "..", ""},
                                           FolderCase{"Controls", std::string("a\0b\nc\x7f", 7),
                                                      "abc"},
                                           FolderCase{"WindowsRefusedCharacters", "春:装\"新|款?*<女>", "春装新款女"},
                                           FolderCase{"TrailingDotsAndBlanks", "衬衫. . ", "衬衫"},
                                           FolderCase{"FullWidthLookalikesStay", "春：装？", "春：装？"},
                                           FolderCase{"ReservedName", "con", "con_"},
                                           FolderCase{"ReservedNameAfterDropping", "N U L", "NUL_"},
                                           FolderCase{"ReservedWithExtension", "Aux.txt", "Auxtxt"},
                                           FolderCase{"ReservedPort", "COM9", "COM9_"},
                                           FolderCase{"ReservedPrinter", "lpt1", "lpt1_"},
                                           FolderCase{"PortZeroIsNotReserved", "COM0", "COM0"},
                                           FolderCase{"ReservedOnlyWhole", "CONSOLE", "CONSOLE"}),
                         [](const auto& info) { return std::string(info.param.name); });

// 200 Chinese characters are 600 bytes of UTF-8, over any file system's
// limit on one name.
std::string long_title(std::string_view last) {
  // 199 characters plus the last one make 200 characters, each three bytes in UTF-8.
  std::string title;
  for (int i = 0; i < 199; ++i) title += "春";
  return title + std::string(last);
}

// The prefixes a and ab shift every character boundary by one and two bytes. The cut must
// therefore back up to a boundary in three different positions.
TEST(LongFolderName, IsCutOnACharacterBoundaryAndStaysApartFromItsNeighbours) {
  for (const std::string& title :
       {long_title("装"), "a" + long_title("装"), "ab" + long_title("装")}) {
    const std::string name = item_picture_folder_name(title);
    EXPECT_LE(name.size(), kMaxFolderNameBytes) << title.size();
    EXPECT_GT(name.size(), kMaxFolderNameBytes - 6) << title.size();
    // What is kept is whole characters of the title, then the mark.
    const std::size_t mark = name.rfind('~');
    ASSERT_NE(mark, std::string::npos) << name;
    // Each name ends in a 9-byte mark beginning with '~', after whole characters of the title.
    EXPECT_EQ(name.size() - mark, 9u) << name;
    EXPECT_EQ(title.substr(0, mark), name.substr(0, mark));
    // The title's byte at the mark is not a UTF-8 continuation byte (10xxxxxx), so the kept part
    // ends on a whole character.
    EXPECT_NE(static_cast<unsigned char>(title[mark]) & 0xC0, 0x80) << "cut inside a character";
  }
  // Titles that differ only in the part cut off still get different names, and the same title
  // always gives the same name.
  EXPECT_NE(item_picture_folder_name(long_title("装")), item_picture_folder_name(long_title("衣")));
  EXPECT_EQ(item_picture_folder_name(long_title("装")), item_picture_folder_name(long_title("装")));
  // Up to the limit a name is kept whole.
  const std::string fits(kMaxFolderNameBytes, 'x');
  EXPECT_EQ(item_picture_folder_name(fits), fits);
}

// A deep ImageFolder leaves less room before Windows' path limit: the name
// is cut shorter the same way, and never below the mark and a little.
TEST(LongFolderName, FitsTheRoomItIsGiven) {
  const std::string title = long_title("装");
  // With room 3, below the minimum, the name is capped by kMinFolderNameBytes instead. It still
  // ends with the mark.
  for (const std::size_t room : {std::size_t{100}, std::size_t{40}, std::size_t{3}}) {
    const std::string name = item_picture_folder_name(title, room);
    EXPECT_LE(name.size(), std::max(room, kMinFolderNameBytes)) << room;
    EXPECT_EQ(name.substr(name.size() - 9, 1), "~") << name;
  }
  // A name that fits the room is returned unchanged.
  EXPECT_EQ(item_picture_folder_name("春装", 40), "春装");
}

// End to end, the cut folder name is the one the stage really uses. The file URL that file_url
// builds for the saved picture appears in the result.
TEST_F(DescriptionStageTest, TwoHundredCharacterTitleKeepsItsDescriptionPictures) {
  set_options(true, false, 3);
  const std::string address = taobao("a.png");
  const std::string title = long_title("装");
  const std::string result = stage_.process_text(img_tag(address), job(title));
  const std::string folder = item_picture_folder_name(title);
  const fs::path file = local_file(address, served_extension(address), folder);
  EXPECT_TRUE(fs::is_regular_file(file));
  EXPECT_EQ(files_under(temp_.path()), std::vector<fs::path>{file});
  EXPECT_NE(result.find(file_url(file)), std::string::npos) << result;
  EXPECT_EQ(job_.lost_pictures, 0);
}

struct UrlCase {
  const char* name;
  const char* path;
  const char* expected;
};

class FileUrlTest : public ::testing::TestWithParam<UrlCase> {};

// A drive path gains a leading slash. Non-ASCII bytes are percent-encoded as UTF-8, and so are the
// blank, #, ?, %, quote and a colon in a name, but a drive's colon is kept.
TEST_P(FileUrlTest, IsAProperFileUrl) { EXPECT_EQ(file_url(GetParam().path), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, FileUrlTest,
    ::testing::Values(UrlCase{"Posix", "/tmp/pack/a1/x.jpg", "file:///tmp/pack/a1/x.jpg"},
                      UrlCase{"Drive", "C:/pack/x.png", "file:///C:/pack/x.png"},
                      UrlCase{"Chinese", "/tmp/包/x.gif", "file:///tmp/%E5%8C%85/x.gif"},
                      UrlCase{"Reserved", "/a b/#?%\":x", "file:///a%20b/%23%3F%25%22%3Ax"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zantiro::package
