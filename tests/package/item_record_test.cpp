/*
 * Tests for the code that turns a parsed item answer into an ItemRecord, and for the text and
 * price helpers that code uses: title fixes, price scaling and rounding, plain text replacements
 * and checks of the typed number settings. answer_of wraps a few item elements in a full answer
 * document, and fixture_answer reads a whole answer from the test data folder. Each parameterized
 * suite keeps one small struct per case, and case_name turns that struct's name into the test's
 * name. The record tests build ProcessingOptions, freeze them in an OptionsSnapshot and pass that
 * to map_item_record. CountingOptions instead answers differently on each read, so a test can see
 * when and how often the options are read.
 */
#include "package/item_record.h"

#include <array>
#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_paths.h"
#include "package/data_package_writer.h"
#include "text/atomic_file.h"

namespace zantiro::package {
namespace {

// Lets a case write only the elements it tests, placed inside the item element of a complete
// answer. EXPECT_TRUE records a parse failure but does not stop the test, so the answer is
// returned either way.
openplatform::ItemAnswer answer_of(const std::string& item_children) {
  openplatform::ItemAnswer answer = openplatform::parse_item_answer(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><item_get_response><item>" + item_children +
      "</item></item_get_response>");
  EXPECT_TRUE(answer.ok()) << answer.error;
  return answer;
}

// Reads the named file from the test data folder and parses it. IndentedAnswer passes the indented
// copy; every other caller uses the compact default.
openplatform::ItemAnswer fixture_answer(const char* file = "item_get_answer.xml") {
  const text::ReadResult read = text::read_file_bytes(zantiro::testing::test_data_dir() / file);
  EXPECT_TRUE(read.ok()) << read.error;
  openplatform::ItemAnswer answer = openplatform::parse_item_answer(read.bytes);
  EXPECT_TRUE(answer.ok()) << answer.error;
  return answer;
}

// One title case: name becomes the test's suffix, in is the raw title and out is what fix_title
// must give.
struct TextCase {
  const char* name;
  const char* in;
  const char* out;
};

// Generic, so every suite here can use it with its own case struct, as long as that struct has a
// name. Names must be unique within a suite and hold only letters, digits and underscores for
// gtest to accept them.
auto case_name = [](const auto& info) { return std::string(info.param.name); };

class TitleFixes : public ::testing::TestWithParam<TextCase> {};

// The cases show that order matters. In "a&amp;apos;b" the "&amp;" is turned into a blank before
// the apostrophe entity is looked for, so "apos;" survives as text. A leading "*" becomes a
// leading blank that is not trimmed.
TEST_P(TitleFixes, AppliesTheNineReplacementsInOrder) {
  EXPECT_EQ(fix_title(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TitleFixes,
    ::testing::Values(TextCase{"amp_between_words", "男装&amp;女装", "男装 女装"},
                      TextCase{"bare_amp_removed", "aamp;b", "ab"},
                      TextCase{"double_escaped_amp", "a&amp;amp;b", "a b"},
                      TextCase{"apos", "Levi&apos;s", "Levi's"},
                      TextCase{"amp_before_apos_is_a_blank", "a&amp;apos;b", "a apos;b"},
                      TextCase{"marks_become_blanks", "*a|b<c>d.e?f", " a b c d e f"},
                      TextCase{"other_entities_stay", "&quot;x&quot; &lt;y", "&quot;x&quot; &lt;y"},
                      TextCase{"nothing_to_fix", "纯棉T恤 2013新款", "纯棉T恤 2013新款"}),
    case_name);

// One price case: price and percent as typed in their boxes, out as the expected text.
struct PriceCase {
  const char* name;
  const char* price;
  const char* percent;
  const char* out;
};

class PriceFactor : public ::testing::TestWithParam<PriceCase> {};

// The product is price times percent over 100, written out without trailing zeros. For example
// 99.99 at 120 gives 119.988 and is not cut to cents. Only the leading number of each box is read:
// "12o" counts as 12, so 12.50 × 12 / 100 = 1.5. A percent with no number returns the price
// unchanged apart from trimming.
TEST_P(PriceFactor, WritesTheScaledPriceInItsShortestForm) {
  EXPECT_EQ(apply_price_factor(GetParam().price, GetParam().percent), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PriceFactor,
    ::testing::Values(
        PriceCase{"hundred_percent_drops_trailing_zero", "12.50", "100", "12.5"},
        PriceCase{"hundred_percent_drops_point", "10.00", "100", "10"},
        PriceCase{"not_cut_to_cents", "99.99", "120", "119.988"},
        PriceCase{"thirteen_significant_digits", "1", "33.3333333333333333", "0.3333333333333"},
        PriceCase{"large_number_in_exponent_form", "123456789012345", "100", "1.234567890123e+14"},
        PriceCase{"price_not_a_number", "面议", "120", "0"},
        PriceCase{"price_with_unit_reads_its_number", "12.5元", "200", "25"},
        PriceCase{"percent_reads_its_leading_number", "12.50", "12o", "1.5"},
        PriceCase{"percent_sign_after_the_number", "12.50", "120%", "15"},
        PriceCase{"percent_not_a_number_keeps_price", "12.50", "abc", "12.50"},
        PriceCase{"empty_percent_keeps_price", "12.50", "", "12.50"},
        PriceCase{"blank_percent_keeps_trimmed_price", "\n 12.50\n", " \t", "12.50"},
        PriceCase{"empty_price", "", "120", "0"},
        PriceCase{"blanks_around_numbers", " 12.5 ", " 200", "25"},
        PriceCase{"line_breaks_around_numbers", "\n    2.00\n  ", "\r\n\t150\r\n", "3"}),
    case_name);

// Like PriceCase, with the number of decimal places as its own box. In these cases only a plain
// whole number from 0 to 4 rounds; any other text keeps the shortest form.
struct RoundingCase {
  const char* name;
  const char* price;
  const char* percent;
  const char* decimals;  // the "保留小数位" box as typed
  const char* out;
};

class PriceRounding : public ::testing::TestWithParam<RoundingCase> {};

// Example: 109.50 at 115 % is 125.925 in decimal, and two places round it to 125.93. A carry can
// lengthen the number: 99.5 at no places gives 100. A negative value that rounds to zero loses its
// sign, so the result is "0.00", not "-0.00".
TEST_P(PriceRounding, RoundsHalfAwayFromZeroToExactlyTheAskedPlaces) {
  const RoundingCase& c = GetParam();
  EXPECT_EQ(apply_price_factor(c.price, c.percent, c.decimals), c.out);
}

// Several halves lie just below their decimal value in binary (12.345 is
// 12.3449999…, 125.925 is 125.92499…): rounding the double itself would go down.
INSTANTIATE_TEST_SUITE_P(
    Cases, PriceRounding,
    ::testing::Values(
        RoundingCase{"two_places_pads_zero", "12.5", "100", "2", "12.50"},
        RoundingCase{"no_places_half_goes_up", "12.5", "100", "0", "13"},
        RoundingCase{"no_places_even_half_goes_up_too", "2.5", "100", "0", "3"},
        RoundingCase{"binary_half_below_goes_up", "12.345", "100", "2", "12.35"},
        RoundingCase{"binary_half_after_factor", "109.50", "115", "2", "125.93"},
        RoundingCase{"one_point_oo_five", "1.005", "100", "2", "1.01"},
        RoundingCase{"even_digit_half_goes_up", "0.125", "100", "2", "0.13"},
        RoundingCase{"below_half_goes_down", "12.344", "100", "2", "12.34"},
        RoundingCase{"factor_then_two_places", "99.99", "120", "2", "119.99"},
        RoundingCase{"carry_through_nines", "9.995", "100", "2", "10.00"},
        RoundingCase{"carry_adds_a_digit", "99.5", "100", "0", "100"},
        RoundingCase{"four_places", "1", "33.3333333333333333", "4", "0.3333"},
        RoundingCase{"four_places_pad", "7", "100", "4", "7.0000"},
        RoundingCase{"tiny_value_rounds_up", "0.00005", "100", "4", "0.0001"},
        RoundingCase{"tiny_value_rounds_to_zero", "0.00004999", "100", "4", "0.0000"},
        RoundingCase{"negative_half_away_from_zero", "-12.5", "100", "0", "-13"},
        RoundingCase{"negative_rounded_to_zero_has_no_sign", "-0.001", "100", "2", "0.00"},
        RoundingCase{"large_price_written_out", "1234567", "100", "2", "1234567.00"},
        RoundingCase{"blanks_around_places", "12.5", "100", " 2\t", "12.50"},
        RoundingCase{"leading_zero_places", "12.25", "100", "01", "12.3"},
        RoundingCase{"price_not_a_number_is_zero", "面议", "120", "2", "0.00"},
        RoundingCase{"empty_box_keeps_shortest_form", "12.345", "100", "", "12.345"},
        RoundingCase{"five_places_keeps_shortest_form", "12.345", "100", "5", "12.345"},
        RoundingCase{"fraction_keeps_shortest_form", "12.345", "100", "2.0", "12.345"},
        RoundingCase{"sign_keeps_shortest_form", "12.345", "100", "+2", "12.345"},
        RoundingCase{"negative_places_keep_shortest_form", "12.345", "100", "-1", "12.345"},
        RoundingCase{"words_keep_shortest_form", "12.345", "100", "两位", "12.345"},
        RoundingCase{"percent_not_a_number_leaves_price_unrounded", "12.345", "abc", "2",
                     "12.345"}),
    case_name);

// Three pairs, as in the options. Pairs left out of an initializer stay empty and are expected to
// be skipped.
struct ReplacementCase {
  const char* name;
  const char* in;
  std::array<model::TextReplacement, 3> pairs;
  const char* out;
};

class Replacements : public ::testing::TestWithParam<ReplacementCase> {};

// Pairs run in order, each one on the text the earlier pairs left. A find is matched as literal
// text, not as a pattern. "aa" with a→aa gives "aaaa", which shows that the search resumes after
// each inserted text, so it cannot loop forever.
TEST_P(Replacements, ReplacePlainTextPairByPair) {
  EXPECT_EQ(apply_replacements(GetParam().in, GetParam().pairs), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Replacements,
    ::testing::Values(
        ReplacementCase{"every_occurrence", "a-a-a", {{{"a", "b"}}}, "b-b-b"},
        ReplacementCase{"case_sensitive", "Zantex zantex", {{{"zantex", "木森"}}}, "Zantex 木森"},
        ReplacementCase{"later_pair_sees_earlier_result",
                        "红色",
                        {{{"红", "蓝"}, {"蓝色", "绿色"}, {}}},
                        "绿色"},
        ReplacementCase{"earlier_pair_does_not_see_later_result",
                        "蓝色",
                        {{{"红", "蓝"}, {"蓝", "红"}, {}}},
                        "红色"},
        ReplacementCase{"empty_find_skipped", "abc", {{{"", "X"}, {"b", "B"}, {"", "Y"}}}, "aBc"},
        ReplacementCase{
            "not_a_pattern", "1.5元 (a+b)*", {{{".", "点"}, {"(a+b)*", "ab"}}}, "1点5元 ab"},
        ReplacementCase{"replacement_may_be_empty", "包邮 特价", {{{"包邮 ", ""}}}, "特价"},
        ReplacementCase{"replacement_holding_its_find", "aa", {{{"a", "aa"}}}, "aaaa"},
        ReplacementCase{"no_pairs", "原样", {}, "原样"}),
    case_name);

// The defaults let most cases give only four fields. Up to two messages are expected: the percent
// message first, then the decimal places message.
struct SettingsCase {
  const char* name;
  bool adjust_price;
  const char* percent;
  const char* message;        // "" when nothing is reported
  const char* decimals = "";  // the "保留小数位" box
  const char* second_message = "";
};

class UnusableNumberSettings : public ::testing::TestWithParam<SettingsCase> {};

// The options under test are the percent and decimal places boxes. The stock box holds words so
// that the expected list also proves that box is never checked.
TEST_P(UnusableNumberSettings, ReportsAPercentThatIsNoNumberOnlyWhileTheSwitchIsOn) {
  model::ProcessingOptions options;
  options.adjust_price = GetParam().adjust_price;
  options.price_percent = GetParam().percent;
  options.price_decimals = GetParam().decimals;
  options.uniform_stock = true;
  options.stock_quantity = "很多";  // copied as typed, never read as a number
  std::vector<std::string> expected;
  // Keeps the messages in percent-then-places order and drops the empty ones. The result is
  // compared with a vector, so order and count both matter.
  for (const char* message : {GetParam().message, GetParam().second_message}) {
    if (*message != '\0') expected.emplace_back(message);
  }
  EXPECT_EQ(unusable_number_settings(options), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnusableNumberSettings,
    ::testing::Values(
        SettingsCase{"letters", true, "abc", "价格调整百分比不是数字：abc，价格保持不变！\r\n"},
        SettingsCase{"empty", true, "", "价格调整百分比不是数字：，价格保持不变！\r\n"},
        SettingsCase{"sign_without_digits", true, "-",
                     "价格调整百分比不是数字：-，价格保持不变！\r\n"},
        SettingsCase{"switch_off", false, "abc", ""}, SettingsCase{"number", true, "120", ""},
        SettingsCase{"number_with_unit", true, "120%", ""},
        SettingsCase{"indented_fraction", true, " .5", ""},
        SettingsCase{"places_out_of_range", true, "120",
                     "保留小数位不是0到4的整数：5，价格不取整！\r\n", "5"},
        SettingsCase{"places_a_fraction", true, "120",
                     "保留小数位不是0到4的整数：1.5，价格不取整！\r\n", "1.5"},
        SettingsCase{"places_blank", true, "120", "", "  "},
        SettingsCase{"places_fine", true, "120", "", " 4 "},
        SettingsCase{"places_ignored_while_switch_off", false, "120", "", "x"},
        SettingsCase{"both_boxes_wrong", true, "abc",
                     "价格调整百分比不是数字：abc，价格保持不变！\r\n", "x",
                     "保留小数位不是0到4的整数：x，价格不取整！\r\n"}),
    case_name);

// Short names for the two package layouts that the freight and record tests switch between.
constexpr model::PackageLayout kV4 = model::PackageLayout::v4;
constexpr model::PackageLayout kV5 = model::PackageLayout::v5;

struct FreightCase {
  const char* name;
  const char* value;
  model::PackageLayout layout;
  const char* out;
};

class FreightPayer : public ::testing::TestWithParam<FreightCase> {};

TEST_P(FreightPayer, IsCodedForTheRunsLayout) {
  // The window's radio button says the other layout: the run's layout decides.
  model::ProcessingOptions options;
  // True whenever the run's layout is v5, so the window's choice always disagrees with the layout
  // parameter.
  options.layout4_checked = GetParam().layout != kV4;
  const model::OptionsSnapshot source(options);
  const ItemRecord record = map_item_record(
      answer_of(std::string("<freight_payer>") + GetParam().value + "</freight_payer>"), "1",
      source, GetParam().layout);
  EXPECT_EQ(record.freight_payer, GetParam().out);
}

// Coding after trimming: seller is 2 in v4 and 1 in v5, and buyer is the reverse. Empty or
// all-blank gives 0. Any other value, including "Seller" with a capital, passes through unchanged,
// so the comparison is case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Cases, FreightPayer,
    ::testing::Values(FreightCase{"seller_4x", "seller", kV4, "2"},
                      FreightCase{"seller_5x", "seller", kV5, "1"},
                      FreightCase{"buyer_4x", "buyer", kV4, "1"},
                      FreightCase{"buyer_5x", "buyer", kV5, "2"},
                      FreightCase{"empty_4x", "", kV4, "0"}, FreightCase{"empty_5x", "", kV5, "0"},
                      FreightCase{"other_passes", "Seller", kV4, "Seller"},
                      FreightCase{"indented_seller_4x", "\n      seller\n    ", kV4, "2"},
                      FreightCase{"indented_buyer_5x", "\r\n\tbuyer\r\n", kV5, "2"},
                      FreightCase{"only_line_breaks", "\n    \n", kV4, "0"}),
    case_name);

// field is a pointer to a string member, so one test body can check whichever ItemRecord field a
// case names.
struct CodeCase {
  const char* name;
  const char* children;
  std::string ItemRecord::*field;
  const char* out;
};

class RecordCodes : public ::testing::TestWithParam<CodeCase> {};

// A default snapshot means every option is off, and the layout is fixed at v5, so only the coding
// of the answer's values is exercised.
TEST_P(RecordCodes, CodesTheFieldForTheImporter) {
  const model::OptionsSnapshot source;
  const ItemRecord record = map_item_record(answer_of(GetParam().children), "1", source, kV5);
  EXPECT_EQ(record.*(GetParam().field), GetParam().out);
}

// Trimmed values are coded. An empty approve_status gives 100, onsale gives 200, and other values
// pass through. props and property_alias gain a closing ";", even "1:2;" becomes "1:2;;", but a
// missing value or a lone ";" gives just ";". Each combination is written as
// price:quantity:outer_id:properties followed by ";", and one more ";" closes the list.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordCodes,
    ::testing::Values(
        CodeCase{"approve_empty", "", &ItemRecord::approve_status, "100"},
        CodeCase{"approve_onsale", "<approve_status>onsale</approve_status>",
                 &ItemRecord::approve_status, "200"},
        CodeCase{"approve_instock_unchanged", "<approve_status>instock</approve_status>",
                 &ItemRecord::approve_status, "instock"},
        CodeCase{"warranty_true", "<has_warranty>true</has_warranty>", &ItemRecord::has_warranty,
                 "1"},
        CodeCase{"warranty_false", "<has_warranty>false</has_warranty>", &ItemRecord::has_warranty,
                 "0"},
        CodeCase{"warranty_missing", "", &ItemRecord::has_warranty, "0"},
        CodeCase{"approve_indented", "<approve_status>\n  onsale\n</approve_status>",
                 &ItemRecord::approve_status, "200"},
        CodeCase{"approve_only_line_breaks", "<approve_status>\n  \n</approve_status>",
                 &ItemRecord::approve_status, "100"},
        CodeCase{"warranty_indented", "<has_warranty>\r\n\t true \r\n</has_warranty>",
                 &ItemRecord::has_warranty, "1"},
        CodeCase{
            "combination_indented",
            "<skus>\n <sku>\n  <price>\n   5.00\n  </price>\n  <quantity>\n   3\n  </quantity>\n"
            "  <outer_id>\n  </outer_id>\n  <properties>\n   p:1\n  </properties>\n "
            "</sku>\n</skus>",
            &ItemRecord::skuProps, "5.00:3::p:1;;"},
        CodeCase{"props_gain_semicolon", "<props>20000:29534;1627207:28341</props>",
                 &ItemRecord::props, "20000:29534;1627207:28341;"},
        CodeCase{"props_empty", "", &ItemRecord::props, ";"},
        CodeCase{"props_only_semicolon", "<props>;</props>", &ItemRecord::props, ";"},
        CodeCase{"props_closed_gain_another", "<props>1:2;</props>", &ItemRecord::props, "1:2;;"},
        CodeCase{"alias_gains_semicolon", "<property_alias>1:2:红</property_alias>",
                 &ItemRecord::property_alias, "1:2:红;"},
        CodeCase{"alias_empty", "", &ItemRecord::property_alias, ";"},
        CodeCase{"no_combinations", "", &ItemRecord::skuProps, ";"},
        CodeCase{"location", "<location><state>浙江</state><city>杭州</city></location>",
                 &ItemRecord::city, "杭州"},
        CodeCase{"entities_outside_title_stay", "<input_str>A&amp;B</input_str>",
                 &ItemRecord::input_str, "A&amp;B"}),
    case_name);

// With every option off, the record shows only the fixed coding plus fix_title's changes to the
// title. The number passed in, not the answer, fills num_iid.
TEST(MapItemRecord, MapsTheFixtureAnswerWithTheOptionsOff) {
  const model::OptionsSnapshot source;
  const ItemRecord record = map_item_record(fixture_answer(), "35620581936", source, kV5);
  ItemRecord expected;
  expected.num_iid = "35620581936";
  expected.title = "2013夏装新款 纯棉T恤 短袖  包邮  男's Ver 2";
  expected.cid = "50000436";
  expected.seller_cids = ",1234,5678,";
  expected.state = "浙江";
  expected.city = "杭州";
  expected.price = "99.00";
  expected.num = "500";
  expected.valid_thru = "14";
  expected.freight_payer = "1";
  expected.ems_fee = "25.00";
  expected.express_fee = "15.00";
  expected.post_fee = "10.00";
  expected.list_time = "2013-08-01 10:20:30";
  expected.props = "20000:29534;1627207:28341;20509:28314;";
  expected.modified = "2013-09-01 08:00:00";
  expected.approve_status = "200";
  expected.has_warranty = "1";
  // The fixture's three combinations follow one another, each ending with its own ";". The second
  // one has an empty outer_id, hence "::", and the final extra ";" closes the list.
  expected.skuProps =
      "99.00:120:A-RED-M:1627207:28341;20509:28314;"
      "109.50:0::1627207:28341;20509:28315;"
      "89:30:A-BLU-M:1627207:3232483;20509:28314;;";
  expected.input_pids = "20000";
  expected.input_str = "自有品牌";
  expected.outer_id = "TS-2013-01";
  expected.property_alias = "1627207:28341:酒红色;1627207:3232483:宝蓝色;";
  EXPECT_EQ(record, expected);
}

// Layout to map and write with, and whether the 120 % price factor is on.
struct LayoutCase {
  const char* name;
  model::PackageLayout layout;
  bool adjust_price;
};

class IndentedAnswer : public ::testing::TestWithParam<LayoutCase> {};

// The platform's test environment serves the same answer indented, with line
// breaks and blanks around every value.
TEST_P(IndentedAnswer, GivesTheCellsOfTheCompactAnswer) {
  // At 120 %, the fixture price 99.00 becomes 118.8; with the switch off it stays "99.00" as
  // written.
  model::ProcessingOptions options;
  options.adjust_price = GetParam().adjust_price;
  options.price_percent = "120";
  const model::OptionsSnapshot source(options);
  const model::PackageLayout layout = GetParam().layout;
  const ItemRecord compact = map_item_record(fixture_answer(), "35620581936", source, layout);
  const ItemRecord indented =
      map_item_record(fixture_answer("item_get_answer_pretty.xml"), "35620581936", source, layout);
  EXPECT_EQ(indented, compact);
  EXPECT_EQ(compact.price, GetParam().adjust_price ? "118.8" : "99.00");
  EXPECT_EQ(compact.freight_payer, layout == kV4 ? "2" : "1");
  EXPECT_EQ(compact.approve_status, "200");
  EXPECT_EQ(compact.has_warranty, "1");
  // Both records must also give the same data line. The first newline must be the line's last
  // character, and the line must hold no tab, so no blank from the indented answer leaks into a
  // cell.
  const std::string line = build_data_line(indented, layout, "item.example");
  EXPECT_EQ(line, build_data_line(compact, layout, "item.example"));
  EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
  EXPECT_EQ(line.find('\t'), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Layouts, IndentedAnswer,
                         ::testing::Values(LayoutCase{"Layout4", kV4, false},
                                           LayoutCase{"Layout4PriceFactor", kV4, true},
                                           LayoutCase{"Layout5", kV5, false},
                                           LayoutCase{"Layout5PriceFactor", kV5, true}),
                         case_name);

// 99.00, 109.50 and 89 at 120 % give 118.8, 131.4 and 106.8, each scaled only once. Uniform stock
// replaces each combination's quantity with the typed text "9 件" but leaves the item's own num at
// 500.
TEST(MapItemRecord, PriceFactorAppliesOnceToThePriceAndToEveryCombination) {
  model::ProcessingOptions options;
  options.adjust_price = true;
  options.price_percent = "120";
  options.uniform_stock = true;
  options.stock_quantity = "9 件";  // taken as typed
  const model::OptionsSnapshot source(options);
  const ItemRecord record = map_item_record(fixture_answer(), "1", source, kV5);
  EXPECT_EQ(record.price, "118.8");
  EXPECT_EQ(record.num, "500");
  EXPECT_EQ(record.skuProps,
            "118.8:9 件:A-RED-M:1627207:28341;20509:28314;"
            "131.4:9 件::1627207:28341;20509:28315;"
            "106.8:9 件:A-BLU-M:1627207:3232483;20509:28314;;");
}

// One rounding case for a whole record: the switch, the decimals box, and the expected item price
// and combination prices.
struct RoundedRecordCase {
  const char* name;
  bool adjust_price;
  const char* decimals;
  const char* price;
  const char* sku_prices[3];  // the fixture's three combinations, in order
};

class RoundedRecord : public ::testing::TestWithParam<RoundedRecordCase> {};

// The fixture's prices 99.00, 109.50 and 89 at 115 %: 113.85, 125.925, 102.35.
TEST_P(RoundedRecord, RoundsTheItemPriceAndEveryCombinationPrice) {
  // NoPlaces shows rounding half away from zero on a whole number: 113.85 gives 114 and 125.925
  // gives 126. SwitchOffUntouched keeps the answer's own texts "99.00" and "89", so with the
  // switch off the decimals box is ignored.
  const RoundedRecordCase& c = GetParam();
  model::ProcessingOptions options;
  options.adjust_price = c.adjust_price;
  options.price_percent = "115";
  options.price_decimals = c.decimals;
  const model::OptionsSnapshot source(options);
  const ItemRecord record = map_item_record(fixture_answer(), "1", source, kV5);
  EXPECT_EQ(record.price, c.price);
  EXPECT_EQ(record.skuProps, std::string(c.sku_prices[0]) +
                                 ":120:A-RED-M:1627207:28341;20509:28314;" + c.sku_prices[1] +
                                 ":0::1627207:28341;20509:28315;" + c.sku_prices[2] +
                                 ":30:A-BLU-M:1627207:3232483;20509:28314;;");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RoundedRecord,
    ::testing::Values(
        RoundedRecordCase{"TwoPlaces", true, "2", "113.85", {"113.85", "125.93", "102.35"}},
        RoundedRecordCase{"NoPlaces", true, "0", "114", {"114", "126", "102"}},
        RoundedRecordCase{
            "FourPlaces", true, "4", "113.8500", {"113.8500", "125.9250", "102.3500"}},
        RoundedRecordCase{"EmptyBoxUnrounded", true, "", "113.85", {"113.85", "125.925", "102.35"}},
        RoundedRecordCase{"SwitchOffUntouched", false, "0", "99.00", {"99.00", "109.50", "89"}}),
    case_name);

TEST(MapItemRecord, ReplacementsActOnTheFixedTitleAndAreNotFixedAgain) {
  model::ProcessingOptions options;
  // "春 秋 " exists only once the fixes have turned "&amp;" and "." into blanks;
  // the "." that the second pair writes stays.
  options.replacements = {{{"春 秋 ", "四季"}, {"新款", "V2.0"}, {"", "never"}}};
  const model::OptionsSnapshot source(options);
  // The fixes turn "&amp;amp;" and "." into blanks, giving "春 秋 新款 Z1003". The first pair then
  // gives "四季新款 Z1003" and the second "四季V2.0 Z1003". The third pair has an empty find, so it is
  // skipped.
  const ItemRecord record =
      map_item_record(answer_of("<title>春&amp;amp;秋.新款 Z1003</title>"), "1", source, kV5);
  EXPECT_EQ(record.title, "四季V2.0 Z1003");
}

TEST(MapItemRecord, UniformStockLeavesAnItemWithoutCombinationsAlone) {
  model::ProcessingOptions options;
  options.uniform_stock = true;
  options.stock_quantity = "100";
  const model::OptionsSnapshot source(options);
  // Uniform stock only rewrites combination quantities. With an empty skus element, num stays 7
  // and the combination list is the lone closing ";".
  const ItemRecord record =
      map_item_record(answer_of("<num>7</num><skus></skus>"), "1", source, kV5);
  EXPECT_EQ(record.num, "7");
  EXPECT_EQ(record.skuProps, ";");
}

TEST(MapItemRecord, CombinationsLoseLeadingAndTrailingBlanks) {
  const model::OptionsSnapshot source;
  // Neither the escaped bytes nor the blank ahead of 5 may reach the output, so the price cell is
  // just "5".
  const ItemRecord record =
      map_item_record(answer_of("<skus><sku><price>\xE3\x80\x80 5</price><quantity>1</quantity>"
                                "<outer_id>o</outer_id><properties>p:1</properties></sku></skus>"),
                      "1", source, kV5);
  EXPECT_EQ(record.skuProps, "5:1:o:p:1;;");
}

// Answers percent = 100 x the number of the call, so each read is visible.
class CountingOptions : public model::OptionsSource {
 public:
  model::ProcessingOptions current() const override {
    // calls_ is mutable and atomic because current() is const, and each read must still advance
    // the count.
    const int call = ++calls_;
    model::ProcessingOptions options;
    options.adjust_price = true;
    options.price_percent = std::to_string(call * 100);
    options.uniform_stock = call % 2 == 1;
    options.stock_quantity = "U";
    return options;
  }

 private:
  mutable std::atomic<int> calls_{0};
};

// Three combinations, each with price 1, read after the item price, so each combination's price
// and quantity show which read served it.
TEST(MapItemRecord, ReadsTheOptionsAgainForEveryCombination) {
  const CountingOptions source;
  const ItemRecord record =
      map_item_record(answer_of("<price>1</price><skus>"
                                "<sku><price>1</price><quantity>10</quantity><outer_id>a</"
                                "outer_id><properties>p:1</properties></sku>"
                                "<sku><price>1</price><quantity>20</quantity><outer_id>b</"
                                "outer_id><properties>p:2</properties></sku>"
                                "<sku><price>1</price><quantity>30</quantity><outer_id>c</"
                                "outer_id><properties>p:3</properties></sku>"
                                "</skus>"),
                      "1", source, kV5);
  // Call 1: the item price; calls 2, 3, 4: the combinations, last one first.
  EXPECT_EQ(record.price, "1");
  // Read 1 (100 %) gives the item price 1. The third combination gets read 2: price 2, stock off,
  // so 30 stays. The second gets read 3: price 3, stock on, so U. The first gets read 4: price 4,
  // stock off, so 10. The output order stays a, b, c.
  EXPECT_EQ(record.skuProps, "4:10:a:p:1;3:U:b:p:2;2:30:c:p:3;;");
}

TEST(MapItemRecord, AnswerThatIsNoItemGivesARecordWithoutTitle) {
  // Parsing an empty string must fail, which the ASSERT checks before the mapping is tried.
  const openplatform::ItemAnswer empty = openplatform::parse_item_answer("");
  ASSERT_FALSE(empty.ok());
  const model::OptionsSnapshot source;
  // Even for a failed answer, num_iid comes from the argument, and the coded fields take the same
  // defaults as for missing elements: freight 0, approve 100, and a lone ";" for the combination
  // list.
  const ItemRecord record = map_item_record(empty, "42", source, kV5);
  EXPECT_EQ(record.num_iid, "42");
  EXPECT_EQ(record.title, "");
  EXPECT_EQ(record.freight_payer, "0");
  EXPECT_EQ(record.approve_status, "100");
  EXPECT_EQ(record.skuProps, ";");
}

}  // namespace
}  // namespace zantiro::package
