/*
 * Tests decode_html_entities in a single pass. The five common named entities and &nbsp; are
 * decoded, &nbsp; to a plain space. Decimal and hex references, with either case of x, become
 * UTF-8, including an astral character. Unknown names, a missing semicolon, code point 0, a
 * surrogate, a value past 10FFFF and empty numbers are all left as written.
 */
#include "text/html_entities.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace zantiro::text {
namespace {

struct EntityCase {
  const char* name;
  const char* text;
  const char* decoded;
};

void PrintTo(const EntityCase& c, std::ostream* os) { *os << c.name; }

class DecodeEntities : public ::testing::TestWithParam<EntityCase> {};

TEST_P(DecodeEntities, GivesTheTextThePageShows) {
  EXPECT_EQ(decode_html_entities(GetParam().text), GetParam().decoded);
}

// OnePassOnly: "&amp;lt;" becomes "&lt;" and is not decoded again.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeEntities,
    ::testing::Values(
        EntityCase{"Ampersand", "春&amp;秋", "春&秋"},
        EntityCase{"EveryNamedOne", "&lt;b&gt; &quot;a&quot; &#39;b&apos;", "<b> \"a\" 'b'"},
        EntityCase{"NoBreakSpaceIsAPlainSpace", "连衣裙&nbsp;2024&#160;新款", "连衣裙 2024 新款"},
        EntityCase{"DecimalAndHex", "&#26149;&#x79CB;&#X79cb;", "春秋秋"},
        EntityCase{"AstralCharacter", "&#x1F600;", "\xF0\x9F\x98\x80"},
        EntityCase{"OnePassOnly", "&amp;lt;", "&lt;"},
        EntityCase{"UnknownNameStays", "&copy; &foo;", "&copy; &foo;"},
        EntityCase{"WithoutSemicolonStays", "A&amp B & C", "A&amp B & C"},
        EntityCase{"NoCharacterStays", "&#0;&#xD800;&#x110000;&#;&#x;",
                   "&#0;&#xD800;&#x110000;&#;&#x;"},
        EntityCase{"AmpersandAtTheEnd", "a&", "a&"},
        EntityCase{"NothingToDo", "普通名字", "普通名字"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zantiro::text
