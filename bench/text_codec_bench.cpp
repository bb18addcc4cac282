// Converting whole marketplace pages between GBK and UTF-8, and cutting a
// marker out of one: the work every address entry and listing page does.
// The page (about 1 MB of mixed Chinese and ASCII) is generated here.

#include <string>

#include <benchmark/benchmark.h>

#include "text/text_codec.h"
#include "text/text_helpers.h"
#include "text/text_search.h"

namespace {

using namespace zantiro::text;

std::string utf8_page() {
  std::string page = "<html><head><TITLE>店铺首页</TITLE></head><body>";
  int n = 0;
  while (page.size() < (1u << 20)) {
    const std::string id = std::to_string(++n);
    page += "<div class=\"item\"><a href=\"//item.example.com/item.htm?id=" + id +
            "\">纯棉短袖T恤 男士夏季宽松 " + id + "</a><span>￥59.00</span></div>\n";
  }
  return page + "<script>var g={itemId:\"123456789\",x:1};</script></body></html>";
}

const std::string& gbk_page() {
  static const std::string page = utf8_to_gbk(utf8_page());
  return page;
}

void BM_GbkToUtf8Page(benchmark::State& state) {
  const std::string& page = gbk_page();
  for (auto _ : state) benchmark::DoNotOptimize(gbk_to_utf8(page));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_GbkToUtf8Page);

void BM_Utf8ToGbkPage(benchmark::State& state) {
  const std::string page = utf8_page();
  for (auto _ : state) benchmark::DoNotOptimize(utf8_to_gbk(page));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_Utf8ToGbkPage);

// One bad byte every 4 KB: the error path restarts iconv after each one.
void BM_GbkToUtf8PageWithBadBytes(benchmark::State& state) {
  std::string page = gbk_page();
  for (std::size_t i = 4096; i < page.size(); i += 4096) page[i] = '\xFF';
  for (auto _ : state) benchmark::DoNotOptimize(gbk_to_utf8(page));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_GbkToUtf8PageWithBadBytes);

// The marker sits at the end, so the whole page is searched without case.
void BM_TextBetweenAtPageEnd(benchmark::State& state) {
  const std::string page = utf8_page();
  for (auto _ : state) benchmark::DoNotOptimize(text_between(page, "itemId:#引号", "#引号,"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_TextBetweenAtPageEnd);

void BM_Md5HexPictureName(benchmark::State& state) {
  const std::string text = "1378066043999纯棉短袖T恤 男士夏季宽松123456789";
  for (auto _ : state) benchmark::DoNotOptimize(Md5Hex(text, false));
}
BENCHMARK(BM_Md5HexPictureName);

}  // namespace

BENCHMARK_MAIN();
