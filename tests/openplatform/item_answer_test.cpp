#include "openplatform/item_answer.h"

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
  EXPECT_TRUE(read.ok()) << read.error;
  return read.bytes;
}

std::string item_answer(const std::string& item_children) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><item_get_response><item>" + item_children +
         "</item></item_get_response>";
}

TEST(ParseItemAnswer, ReadsEveryPartOfTheFixture) {
  const ItemAnswer answer = parse_item_answer(fixture("item_get_answer.xml"));
  ASSERT_TRUE(answer.ok()) << answer.error;
  EXPECT_FALSE(answer.refused);
  const ItemFields& item = answer.item;
  EXPECT_EQ(item.title, "2013夏装新款 纯棉T恤&amp;短袖 *包邮* 男&apos;s Ver.2");
  EXPECT_EQ(item.state, "浙江");
  EXPECT_EQ(item.city, "杭州");
  EXPECT_EQ(item.freight_payer, "seller");
  EXPECT_EQ(item.approve_status, "onsale");
  EXPECT_EQ(item.desc.rfind("&lt;p&gt;纯棉面料", 0), 0u) << item.desc;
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
  const ItemAnswer indented = parse_item_answer(fixture("item_get_answer_pretty.xml"));
  ASSERT_TRUE(indented.ok()) << indented.error;
  EXPECT_EQ(indented.item, compact.item);
}

TEST(ParseItemAnswer, GbkAnswerIsReadAsUtf8) {
  const std::string gbk = text::utf8_to_gbk(
      "<?xml version=\"1.0\" encoding=\"gbk\"?><item_get_response><item><title>纯棉</title>"
      "<location><city>杭州</city></location></item></item_get_response>");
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
  EXPECT_EQ(answer.item, ItemFields{});
}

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

TEST(ParseItemAnswer, ZeroByteEndsTheAnswerAsATextWould) {
  std::string bytes = item_answer("<title>t</title>");
  bytes += std::string("\0<junk", 6);
  const ItemAnswer answer = parse_item_answer(bytes);
  ASSERT_TRUE(answer.ok()) << answer.error;
  EXPECT_EQ(answer.item.title, "t");
}

TEST(ParseItemAnswer, MissingPartsReadAsEmpty) {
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
