/*
 * Tests parse_item_answer, which turns the bytes of a gateway answer into either ItemFields or a
 * refusal, and ban_seconds_in, which reads a ban length out of a message. An item answer fills
 * title, location, freight payer, state, description, SKUs and pictures, whether compact or
 * indented and whether UTF-8 or GBK. A refusal sets refused, code, sub_code and sub_msg, with
 * error as msg followed by sub_msg in parentheses. Any other input gives "not an item answer".
 * Every failure leaves a default item. throttled() and daily_quota_used_up() are derived from code
 * and sub_code.
 */
#include "openplatform/item_answer.h"

#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_paths.h"
#include "text/atomic_file.h"
#include "text/text_codec.h"

namespace zantiro::openplatform {
namespace {

std::string fixture(const char* file) {
  const text::ReadResult read = text::read_file_bytes(zantiro::testing::test_data_dir() / file);
  // A failed read is reported as a non-fatal test failure with its error, and read.bytes is
  // returned either way.
  EXPECT_TRUE(read.ok()) << read.error;
  return read.bytes;
}

// Wraps the given children in the smallest success envelope, so a test names only the parts it
// checks.
std::string item_answer(const std::string& item_children) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><item_get_response><item>" + item_children +
         "</item></item_get_response>";
}

TEST(ParseItemAnswer, ReadsEveryPartOfTheFixture) {
  const ItemAnswer answer = parse_item_answer(fixture("item_get_answer.xml"));
  ASSERT_TRUE(answer.ok()) << answer.error;
  EXPECT_FALSE(answer.refused);
  const ItemFields& item = answer.item;
  // Entities such as &amp; and &apos; stay as written; the parser does not decode them.
  EXPECT_EQ(item.title, "2013夏装新款 纯棉T恤&amp;短袖 *包邮* 男&apos;s Ver.2");
  EXPECT_EQ(item.state, "浙江");
  EXPECT_EQ(item.city, "杭州");
  EXPECT_EQ(item.freight_payer, "seller");
  EXPECT_EQ(item.approve_status, "onsale");
  // rfind with start position 0 matches only at the front, so this checks that the description
  // begins with the escaped HTML.
  EXPECT_EQ(item.desc.rfind("&lt;p&gt;纯棉面料", 0), 0u) << item.desc;
  // The entries keep their text as written: price "89" is not normalised, quantity "0" is kept,
  // and a SKU without its third field gets "".
  EXPECT_EQ(item.skus, (std::vector<ItemSku>{
                           {"99.00", "120", "A-RED-M", "1627207:28341;20509:28314"},
                           {"109.50", "0", "", "1627207:28341;20509:28315"},
                           {"89", "30", "A-BLU-M", "1627207:3232483;20509:28314"},
                       }));
  EXPECT_EQ(item.main_pictures, (std::vector<std::string>{
                                    "http://img01.taobaocdn.com/bao/uploaded/i1/main1.jpg",
                                    "http://img02.taobaocdn.com/bao/uploaded/i2/main2.jpg",
                                }));
  EXPECT_EQ(item.property_pictures,
            (std::vector<PropertyPicture>{
                {"1627207:28341", "http://img03.taobaocdn.com/bao/uploaded/i3/red.jpg"},
                {"1627207:3232483", "http://img04.taobaocdn.com/bao/uploaded/i4/blue.jpg"},
            }));
}

// The platform's test environment serves the same answer indented.
TEST(ParseItemAnswer, IndentedAnswerGivesTheFieldsOfTheCompactOne) {
  const ItemAnswer compact = parse_item_answer(fixture("item_get_answer.xml"));
  // The indented fixture must give the same fields as the compact one, which means leaf text is
  // read without the layout's blanks and newlines.
  const ItemAnswer indented = parse_item_answer(fixture("item_get_answer_pretty.xml"));
  ASSERT_TRUE(indented.ok()) << indented.error;
  EXPECT_EQ(indented.item, compact.item);
}

TEST(ParseItemAnswer, GbkAnswerIsReadAsUtf8) {
  const std::string gbk = text::utf8_to_gbk(
      "<?xml version=\"1.0\" encoding=\"gbk\"?><item_get_response><item><title>纯棉</title>"
      "<location><city>杭州</city></location></item></item_get_response>");
  // The declared encoding is honoured, and the fields come out as UTF-8.
  const ItemAnswer answer = parse_item_answer(gbk);
  ASSERT_TRUE(answer.ok()) << answer.error;
  EXPECT_EQ(answer.item.title, "纯棉");
  EXPECT_EQ(answer.item.city, "杭州");
}

struct FailureCase {
  const char* name;
  std::string bytes;
  bool refused;
  const char* error;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailedAnswer : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailedAnswer, SaysWhyItGivesNoItem) {
  const ItemAnswer answer = parse_item_answer(GetParam().bytes);
  EXPECT_FALSE(answer.ok());
  EXPECT_EQ(answer.refused, GetParam().refused);
  EXPECT_EQ(answer.error, GetParam().error);
  // No part of a failed answer leaks into the item, not even a title found next to a msg.
  EXPECT_EQ(answer.item, ItemFields{});
}

// A msg anywhere under the root marks a refusal, even inside an item answer. An error_response
// without msg is not a refusal at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedAnswer,
    ::testing::Values(
        FailureCase{"refusal_with_detail",
                    "<error_response><code>7</code><msg>App Call Limited</msg>"
                    "<sub_code>accesscontrol.limited</sub_code><sub_msg>too many calls</sub_msg>"
                    "</error_response>",
                    true, "App Call Limited (too many calls)"},
        FailureCase{"refusal_without_detail",
                    "<error_response><code>27</code><msg>Invalid session</msg></error_response>",
                    true, "Invalid session"},
        FailureCase{"msg_inside_an_item_answer",
                    "<item_get_response><msg>Remote service error</msg><item><title>t</title>"
                    "</item></item_get_response>",
                    true, "Remote service error"},
        FailureCase{"empty", "", false, "not an item answer"},
        FailureCase{"not_xml", "<<>>", false, "not an item answer"},
        FailureCase{"html_page", "<html><body><title>404</title></body></html>", false,
                    "not an item answer"},
        FailureCase{"error_without_msg", "<error_response><code>7</code></error_response>", false,
                    "not an item answer"}),
    [](const auto& info) { return std::string(info.param.name); });

// What the worker decides on when every credential is refused: whether to
// wait (code 7, for how long) or to give up for the day.
struct RefusalCase {
  const char* name;
  std::string bytes;
  int code;
  const char* sub_code;
  const char* error;
  int ban_seconds;  // read from sub_msg
  // Expected true only for code 7, with or without a sub_code.
  bool throttled;
  // Needs both code 7 and the sub_code ending in app-access-count; the code 11 case carries that
  // same sub_code and is not the quota.
  bool daily_quota;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, KeepsCodeSubCodeAndBan) {
  const RefusalCase& c = GetParam();
  const ItemAnswer answer = parse_item_answer(c.bytes);
  EXPECT_TRUE(answer.refused);
  EXPECT_EQ(answer.code, c.code);
  EXPECT_EQ(answer.sub_code, c.sub_code);
  EXPECT_EQ(answer.error, c.error);
  // The ban length comes from sub_msg alone. The refusal without a sub_msg reads 0.
  EXPECT_EQ(ban_seconds_in(answer.sub_msg), c.ban_seconds);
  EXPECT_EQ(answer.throttled(), c.throttled);
  EXPECT_EQ(answer.daily_quota_used_up(), c.daily_quota);
}

// In the pretty case, every leaf is trimmed, so "\n      7\n  " reads as code 7. A code of "7a"
// reads as 0 rather than 7, so it is not throttled.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    ::testing::Values(
        RefusalCase{"compact_api_throttle",
                    "<?xml version=\"1.0\" encoding=\"utf-8\"?><error_response><code>7</code>"
                    "<msg>App Call Limited</msg>"
                    "<sub_code>accesscontrol.limited-by-api-access-count</sub_code>"
                    "<sub_msg>This ban will last for 42 more seconds</sub_msg>"
                    "<request_id>zy1x2</request_id></error_response>",
                    7, "accesscontrol.limited-by-api-access-count",
                    "App Call Limited (This ban will last for 42 more seconds)", 42, true, false},
        // The test environment's layout: every leaf on a line of its own.
        RefusalCase{"pretty_daily_quota",
                    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<error_response>\n"
                    "  <code>\n      7\n  </code>\n  <msg>\n      App Call Limited\n  </msg>\n"
                    "  <sub_code>\n      accesscontrol.limited-by-app-access-count\n  </sub_code>\n"
                    "  <sub_msg>\n      This ban will last for 71804 more seconds\n  </sub_msg>\n"
                    "</error_response>\n",
                    7, "accesscontrol.limited-by-app-access-count",
                    "App Call Limited (This ban will last for 71804 more seconds)", 71804, true,
                    true},
        RefusalCase{"throttle_without_ban",
                    "<error_response><code>7</code><msg>App Call Limited</msg></error_response>", 7,
                    "", "App Call Limited", 0, true, false},
        // The quota's sub-code under another code is not the quota.
        RefusalCase{"other_code_with_quota_sub_code",
                    "<error_response><code>11</code><msg>Insufficient isv permissions</msg>"
                    "<sub_code>accesscontrol.limited-by-app-access-count</sub_code>"
                    "</error_response>",
                    11, "accesscontrol.limited-by-app-access-count", "Insufficient isv permissions",
                    0, false, false},
        RefusalCase{"code_not_a_number",
                    "<error_response><code>7a</code><msg>App Call Limited</msg></error_response>",
                    0, "", "App Call Limited", 0, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseItemAnswer, ItemAnswerHasNoRefusalParts) {
  // A <code> inside <item> belongs to the item answer, so code stays 0 and throttled() is false.
  const ItemAnswer answer = parse_item_answer(item_answer("<title>t</title><code>7</code>"));
  ASSERT_TRUE(answer.ok()) << answer.error;
  EXPECT_EQ(answer.code, 0);
  EXPECT_FALSE(answer.throttled());
}

struct BanCase {
  const char* name;
  const char* message;
  int seconds;
};

void PrintTo(const BanCase& c, std::ostream* os) { *os << c.name; }

class BanLength : public ::testing::TestWithParam<BanCase> {};

TEST_P(BanLength, IsReadFromTheEndOfTheMessage) {
  EXPECT_EQ(ban_seconds_in(GetParam().message), GetParam().seconds);
}

// The number must sit just before " more seconds" at the end; a trailing full stop and blanks are
// allowed. A missing, negative or non-final number gives 0. A number too large for an int gives
// INT_MAX.
INSTANTIATE_TEST_SUITE_P(
    Messages, BanLength,
    ::testing::Values(
        BanCase{"plain", "This ban will last for 1 more seconds", 1},
        BanCase{"after_other_words", "Too fast. This ban will last for 600 more seconds", 600},
        BanCase{"full_stop_and_blanks", "  This ban will last for 35 more seconds.\r\n", 35},
        BanCase{"absent", "too many calls", 0}, BanCase{"empty", "", 0},
        BanCase{"no_number", "This ban will last for  more seconds", 0},
        BanCase{"negative", "This ban will last for -5 more seconds", 0},
        BanCase{"not_at_the_end", "This ban will last for 9 more seconds, or not", 0},
        BanCase{"too_large_for_an_int", "This ban will last for 99999999999999999999 more seconds",
                std::numeric_limits<int>::max()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseItemAnswer, ZeroByteEndsTheAnswerAsATextWould) {
  std::string bytes = item_answer("<title>t</title>");
  // The length argument keeps the zero byte, which the parser treats as the end of the text, so
  // "<junk" after it is never read.
  bytes += std::string("\0<junk", 6);
  const ItemAnswer answer = parse_item_answer(bytes);
  ASSERT_TRUE(answer.ok()) << answer.error;
  EXPECT_EQ(answer.item.title, "t");
}

TEST(ParseItemAnswer, MissingPartsReadAsEmpty) {
  // An empty skus list and every absent part read as empty, so only the title differs from a
  // default ItemFields.
  const ItemAnswer answer = parse_item_answer(item_answer("<title>t</title><skus></skus>"));
  ASSERT_TRUE(answer.ok()) << answer.error;
  ItemFields expected;
  expected.title = "t";
  EXPECT_EQ(answer.item, expected);
}

// A list's entries are taken by position, whatever they are named, and a
// missing leaf of an entry reads as "".
TEST(ParseItemAnswer, ListEntriesAreTakenByPosition) {
  const ItemAnswer answer = parse_item_answer(item_answer(
      "<skus><sku><price>5</price></sku><other><quantity>2</quantity></other></skus>"
      "<item_imgs><item_img><id>0</id></item_img><x><url> http://a/b.jpg </url></x></item_imgs>"
      "<prop_imgs><prop_img><url>http://a/c.jpg</url></prop_img></prop_imgs>"));
  ASSERT_TRUE(answer.ok()) << answer.error;
  EXPECT_EQ(answer.item.skus, (std::vector<ItemSku>{{"5", "", "", ""}, {"", "2", "", ""}}));
  EXPECT_EQ(answer.item.main_pictures, (std::vector<std::string>{"", "http://a/b.jpg"}));
  EXPECT_EQ(answer.item.property_pictures, (std::vector<PropertyPicture>{{"", "http://a/c.jpg"}}));
}

}  // namespace
}  // namespace zantiro::openplatform
