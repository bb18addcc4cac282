/*
 * Tests parse_preset_info, CredentialPool positions and LoadPresetInfo when the connection fails.
 * Parsing takes each direct child of the root, whatever its name, in document order. It reads the
 * appkey and appsecret attributes as they stand, and a missing attribute reads as "".
 * Grandchildren and the root's own attributes are ignored. An empty body, a non-XML body or a root
 * without children gives an empty pool.
 */
#include "openplatform/credential_pool.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/text_codec.h"

namespace zantiro::openplatform {
namespace {

struct PresetCase {
  const char* name;
  std::string bytes;
  std::vector<AppCredential> expected;
};

void PrintTo(const PresetCase& c, std::ostream* os) { *os << c.name; }

class ParsePresetInfo : public ::testing::TestWithParam<PresetCase> {};

TEST_P(ParsePresetInfo, TakesOneCredentialPerChildOfTheRoot) {
  // size() returns an int, which is why the expected count is cast.
  const CredentialPool pool = parse_preset_info(GetParam().bytes);
  EXPECT_EQ(pool.entries(), GetParam().expected);
  EXPECT_EQ(pool.size(), static_cast<int>(GetParam().expected.size()));
}

// The values case shows that attribute text is not trimmed and that "&amp;" is kept as written.
// The gbk case shows that a document declared gb2312 is read into UTF-8 strings.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParsePresetInfo,
    ::testing::Values(
        PresetCase{"second_lacks_secret",
                   "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<apps>"
                   "<app appkey=\"k1\" appsecret=\"s1\"/>"
                   "<app appkey=\"k2\"/>"
                   "<app appkey=\"k3\" appsecret=\"s3\"></app></apps>",
                   {{"k1", "s1"}, {"k2", ""}, {"k3", "s3"}}},
        PresetCase{"mixed_names_in_document_order",
                   "<?xml version=\"1.0\" encoding=\"utf-8\"?><root>"
                   "<b appsecret=\"sb\" appkey=\"kb\" note=\"x\">text</b>"
                   "<a appkey=\"ka\" appsecret=\"sa\"/>"
                   "<zz/></root>",
                   {{"kb", "sb"}, {"ka", "sa"}, {"", ""}}},
        PresetCase{"grandchildren_ignored",
                   "<?xml version=\"1.0\" encoding=\"utf-8\"?><root>"
                   "<group appkey=\"g\" appsecret=\"gs\">"
                   "<app appkey=\"deep\" appsecret=\"deeps\"/></group></root>",
                   {{"g", "gs"}}},
        PresetCase{"values_taken_as_they_stand",
                   "<?xml version=\"1.0\" encoding=\"utf-8\"?><root>"
                   "<app appkey=\" 21 \" appsecret=\"a&amp;b\"/></root>",
                   {{" 21 ", "a&amp;b"}}},
        PresetCase{"gbk_document",
                   text::utf8_to_gbk("<?xml version=\"1.0\" encoding=\"gb2312\"?><root>"
                                     "<app appkey=\"应用\" appsecret=\"密钥\"/></root>"),
                   {{"应用", "密钥"}}},
        PresetCase{"root_without_children",
                   "<?xml version=\"1.0\" encoding=\"utf-8\"?><root appkey=\"r\" appsecret=\"r\"/>",
                   {}},
        PresetCase{"empty_body", "", {}},
        PresetCase{"not_xml", "Service Temporarily Unavailable", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CredentialPool, PositionsAreOneBasedAndOutsidePositionsAreEmpty) {
  // at() counts from 1. Position 0 and positions past the end give a default AppCredential instead
  // of failing.
  const CredentialPool pool({{"k1", "s1"}, {"k2", "s2"}});
  EXPECT_EQ(pool.at(1), (AppCredential{"k1", "s1"}));
  EXPECT_EQ(pool.at(2), (AppCredential{"k2", "s2"}));
  EXPECT_EQ(pool.at(0), AppCredential{});
  EXPECT_EQ(pool.at(3), AppCredential{});
}

TEST(LoadPresetInfo, UnreachableServerGivesAnEmptyPool) {
  // Port 9 on loopback: nothing listens, the connection is refused at once.
  const PresetInfoResult result = LoadPresetInfo("http://127.0.0.1:9/zntr_api/");
  // Even when the load fails, the result holds a non-null, empty pool. transport_available stays
  // true because a transport was there and only the connection failed, and error holds a fixed
  // text.
  ASSERT_NE(result.pool, nullptr);
  EXPECT_TRUE(result.pool->empty());
  EXPECT_TRUE(result.transport_available);
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.error, "连接失败");
}

}  // namespace
}  // namespace zantiro::openplatform
