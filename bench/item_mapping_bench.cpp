// Answer mapping and data-line building for one realistic item: 24 sale-
// property combinations, 5 main and 6 property pictures, a 20 KB description.

#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "model/package_layout.h"
#include "model/processing_options.h"
#include "openplatform/item_answer.h"
#include "package/data_package_writer.h"
#include "package/item_record.h"

namespace {

using namespace zantiro;

// Builds one item answer as XML text. Each piece is made once per call, so callers that time only
// parsing or mapping build it outside their timed loop.
std::string realistic_answer() {
  std::string desc;
  // Appends whole chunks until the description reaches 20000 bytes. The last chunk overshoots, so
  // the description ends slightly over 20 KB. The markup inside is entity-escaped, as it would sit
  // inside an XML element.
  for (int i = 0; desc.size() < 20000; ++i) {
    desc += "&lt;p&gt;纯棉面料,舒适透气,第" + std::to_string(i) +
            "段说明&amp;nbsp;&lt;/p&gt;&lt;img src=&quot;http://img0" + std::to_string(i % 4) +
            ".taobaocdn.com/imgextra/i1/" + std::to_string(100000 + i) +
            "/T2_desc.jpg&quot; /&gt;&lt;div background=&quot;http://img.example.com/bg" +
            std::to_string(i) + ".gif&quot;&gt;尺码&lt;/div&gt;";
  }
  std::string skus;
  // i/4 runs 0..5 and i%4 runs 0..3, so the 24 skus cover every pairing of 6 first-property values
  // with 4 second-property values. For example, i=13 gives 28344 and 28315.
  for (int i = 0; i < 24; ++i) {
    skus += "<sku><outer_id>TS-" + std::to_string(i) + "</outer_id><price>" +
            std::to_string(89 + i) +
            ".50</price><properties>1627207:" + std::to_string(28341 + i / 4) +
            ";20509:" + std::to_string(28314 + i % 4) + "</properties><quantity>" +
            std::to_string(10 * i) + "</quantity></sku>";
  }
  std::string item_imgs;
  for (int i = 0; i < 5; ++i) {
    item_imgs += "<item_img><id>" + std::to_string(i) +
                 "</id><url>http://img01.taobaocdn.com/bao/uploaded/i1/main" + std::to_string(i) +
                 ".jpg</url></item_img>";
  }
  std::string prop_imgs;
  for (int i = 0; i < 6; ++i) {
    prop_imgs += "<prop_img><properties>1627207:" + std::to_string(28341 + i) +
                 "</properties><url>http://img02.taobaocdn.com/bao/uploaded/i2/p" +
                 std::to_string(i) + ".jpg</url></prop_img>";
  }
  // Every section sits inside item_get_response/item. The title carries &amp; and &apos; entities,
  // so parsing has entities to resolve outside the description too.
  return "<?xml version=\"1.0\" encoding=\"utf-8\" ?><item_get_response><item>"
         "<approve_status>onsale</approve_status><cid>50000436</cid><desc>" +
         desc +
         "</desc>"
         "<ems_fee>25.00</ems_fee><express_fee>15.00</express_fee>"
         "<freight_payer>seller</freight_payer><has_warranty>true</has_warranty>"
         "<input_pids>20000</input_pids><input_str>自有品牌</input_str>"
         "<item_imgs>" +
         item_imgs +
         "</item_imgs>"
         "<list_time>2013-08-01 10:20:30</list_time>"
         "<location><city>杭州</city><state>浙江</state></location>"
         "<modified>2013-09-01 08:00:00</modified><num>500</num><outer_id>TS-2013-01</outer_id>"
         "<post_fee>10.00</post_fee><price>99.00</price>"
         "<prop_imgs>" +
         prop_imgs +
         "</prop_imgs>"
         "<property_alias>1627207:28341:酒红色;1627207:28342:宝蓝色</property_alias>"
         "<props>20000:29534;1627207:28341;20509:28314;122216347:740138901</props>"
         "<seller_cids>,1234,5678,</seller_cids><skus>" +
         skus +
         "</skus>"
         "<title>2013夏装新款 纯棉T恤&amp;短袖 *包邮* 男&apos;s Ver.2</title>"
         "<valid_thru>14</valid_thru></item></item_get_response>";
}

// Turns on both price adjustment and uniform stock, so mapping goes through those branches. The
// amounts are given as strings, as the options type holds them.
model::OptionsSnapshot bench_options() {
  model::ProcessingOptions options;
  options.adjust_price = true;
  options.price_percent = "120";
  options.uniform_stock = true;
  options.stock_quantity = "100";
  return model::OptionsSnapshot(options);
}

package::ItemRecord mapped_record() {
  // Parses once, so mapped_record pays parse cost only at setup and never inside a timed loop.
  const openplatform::ItemAnswer answer = openplatform::parse_item_answer(realistic_answer());
  const auto options = bench_options();
  package::ItemRecord record =
      package::map_item_record(answer, "35620581936", options, model::PackageLayout::v4);
  // What the description and picture stages would leave: a 20 KB description
  // with doubled quotes and an 11-entry picture column.
  record.desc = answer.item.desc;
  // Eleven entries match the 5 main and 6 property pictures of the answer. Each entry ends in
  // ":|;".
  for (int i = 0; i < 11; ++i) {
    record.picture += "0a1b2c3d4e5f60718293a4b5c6d7e8f9:0:" + std::to_string(i) + ":|;";
  }
  return record;
}

// Parses the whole answer on each iteration.
void BM_ParseItemAnswer(benchmark::State& state) {
  const std::string bytes = realistic_answer();
  for (auto _ : state) {
    benchmark::DoNotOptimize(openplatform::parse_item_answer(bytes));
  }
  // Throughput counts input bytes, iterations times answer size.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_ParseItemAnswer);

void BM_MapItemRecord(benchmark::State& state) {
  // Parsing stays outside the loop, so only map_item_record is timed.
  const openplatform::ItemAnswer answer = openplatform::parse_item_answer(realistic_answer());
  const auto options = bench_options();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        package::map_item_record(answer, "35620581936", options, model::PackageLayout::v4));
  }
}
BENCHMARK(BM_MapItemRecord);

void BM_BuildDataLine(benchmark::State& state) {
  // Setup stays outside the timed loop.
  const package::ItemRecord record = mapped_record();
  // The argument, 4 or 5 from the registration below, picks the layout through package_layout_of.
  const model::PackageLayout layout = model::package_layout_of(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Throughput uses the sizes of the lines actually built, so the two layouts report their own
    // output bytes rather than input bytes.
    const std::string line = package::build_data_line(record, layout, "detail.tmall.com");
    bytes += line.size();
    benchmark::DoNotOptimize(line.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_BuildDataLine)->Arg(4)->Arg(5);

// One item end to end: read the answer, map it, build both lines.
void BM_LoadMapAndBuildBothLines(benchmark::State& state) {
  const std::string bytes = realistic_answer();
  const auto options = bench_options();
  for (auto _ : state) {
    // Parsing and mapping happen inside the loop here, unlike the separate benchmarks, so the time
    // covers the whole path for one item.
    const openplatform::ItemAnswer answer = openplatform::parse_item_answer(bytes);
    package::ItemRecord record =
        package::map_item_record(answer, "35620581936", options, model::PackageLayout::v4);
    // Overwritten before building, as in mapped_record, so both lines carry the full description.
    record.desc = answer.item.desc;
    benchmark::DoNotOptimize(
        package::build_data_line(record, model::PackageLayout::v4, "detail.tmall.com"));
    // Both layouts are built from the same record, so v4 and v5 costs add up in one iteration.
    benchmark::DoNotOptimize(
        package::build_data_line(record, model::PackageLayout::v5, "detail.tmall.com"));
  }
}
BENCHMARK(BM_LoadMapAndBuildBothLines);

// The write-time placeholder pass over the package text of a 500-item run.
void BM_PlaceholdersToQuotes(benchmark::State& state) {
  // All 500 lines are built once before timing, so only placeholders_to_quotes is measured.
  const package::ItemRecord record = mapped_record();
  std::string package_text;
  for (int i = 0; i < 500; ++i)
    package_text += package::build_data_line(record, model::PackageLayout::v4, "detail.tmall.com");
  for (auto _ : state) {
    benchmark::DoNotOptimize(package::placeholders_to_quotes(package_text));
  }
  // Throughput is the size of the 500-line text per pass.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(package_text.size()));
}
// Reported in milliseconds because each pass covers the whole 500-line text.
BENCHMARK(BM_PlaceholdersToQuotes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
