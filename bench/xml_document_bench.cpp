// Loading an open-platform item answer and reading what the item worker reads.
// The answer is generated here (about 200 KB: an escaped HTML description,
// 100 skus, main and property pictures) so no data file is needed.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "text/text_codec.h"
#include "text/xml_document.h"

namespace {

using zantiro::text::XmlDocument;

// kUtf8 carries an entity-escaped description. kGbk is the same answer converted to GBK under a
// gb2312 declaration. kCdataDesc carries raw HTML inside CDATA.
enum class Flavour { kUtf8, kGbk, kCdataDesc };

std::string escaped_description(bool cdata) {
  std::string desc;
  int paragraph = 0;
  // The size check runs before each pair of paragraphs, so the description ends slightly over 165
  // KB.
  while (desc.size() < 165 * 1024) {
    ++paragraph;
    const std::string n = std::to_string(paragraph);
    if (cdata) {
      desc += "<p style=\"text-align:center;\"><img src=\"https://img.alicdn.com/imgextra/i" + n +
              "/2206/O1CN01abcdefgh_!!2206" + n + ".jpg\" align=\"absmiddle\" /></p>";
      desc += "<p><span style=\"font-size:14px;\">纯棉面料，亲肤透气，第" + n +
              "段说明&nbsp;尺码标准，放心购买。</span></p>";
    } else {
      // Markup is written as entities, so loading must unescape it; "&amp;nbsp;" reads back as the
      // literal text "&nbsp;".
      desc += "&lt;p style=&quot;text-align:center;&quot;&gt;&lt;img src=&quot;"
              "https://img.alicdn.com/imgextra/i" + n + "/2206/O1CN01abcdefgh_!!2206" + n +
              ".jpg&quot; align=&quot;absmiddle&quot; /&gt;&lt;/p&gt;";
      desc += "&lt;p&gt;&lt;span style=&quot;font-size:14px;&quot;&gt;纯棉面料，亲肤透气，第" + n +
              "段说明&amp;nbsp;尺码标准，放心购买。&lt;/span&gt;&lt;/p&gt;";
    }
  }
  // One CDATA section wraps the whole description, so its markup is read verbatim rather than
  // parsed.
  return cdata ? "<![CDATA[" + desc + "]]>" : desc;
}

std::string item_answer(Flavour flavour) {
  std::string x;
  // GBK keeps ASCII bytes as they are, so the declaration survives the conversion at the end
  // unchanged.
  x += flavour == Flavour::kGbk ? "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\r\n"
                                : "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n";
  x += "<item_get_response><item>";
  x += "<approve_status>onsale</approve_status><cid>50000671</cid>";
  x += "<desc>" + escaped_description(flavour == Flavour::kCdataDesc) + "</desc>";
  x += "<ems_fee>20.00</ems_fee><express_fee>10.00</express_fee>";
  x += "<freight_payer>buyer</freight_payer><has_warranty>true</has_warranty>";
  x += "<input_pids>20000</input_pids><input_str>其他品牌</input_str>";
  x += "<item_imgs>";
  for (int i = 1; i <= 5; ++i) {
    x += "<item_img><id>" + std::to_string(1000 + i) +
         "</id><position>" + std::to_string(i - 1) +
         "</position><url>https://img.alicdn.com/bao/uploaded/i" + std::to_string(i) +
         "/T1abcdefghijk_!!0-item_pic.jpg</url></item_img>";
  }
  x += "</item_imgs>";
  x += "<list_time>2026-11-30 10:12:45</list_time>";
  x += "<location><city>杭州</city><state>浙江</state></location>";
  x += "<modified>2026-12-01 08:00:00</modified><num>999</num>";
  x += "<outer_id>SKU-2026-TEE</outer_id><post_fee>5.00</post_fee><price>89.00</price>";
  std::string props;
  std::string alias;
  // props lists the ten colour values and then, from the next loop, ten size values;
  // property_alias names only the colours.
  for (int c = 0; c < 10; ++c) {
    props += "1627207:" + std::to_string(28320 + c) + ";";
    alias += "1627207:" + std::to_string(28320 + c) + ":颜色" + std::to_string(c) + ";";
  }
  for (int s = 0; s < 10; ++s) props += "20509:" + std::to_string(28380 + s) + ";";
  x += "<prop_imgs>";
  for (int c = 0; c < 10; ++c) {
    x += "<prop_img><id>" + std::to_string(2000 + c) +
         "</id><position>0</position><properties>1627207:" + std::to_string(28320 + c) +
         "</properties><url>https://img.alicdn.com/bao/uploaded/p" + std::to_string(c) +
         "/T1prop_!!0-item_pic.jpg</url></prop_img>";
  }
  x += "</prop_imgs>";
  x += "<property_alias>" + alias + "</property_alias><props>" + props + "</props>";
  x += "<seller_cids>,1234567,</seller_cids>";
  x += "<skus>";
  // For s = 57 the sku has colour 28327, size 28385, price 97.00 and quantity 171.
  for (int s = 1; s <= 100; ++s) {
    const std::string n = std::to_string(s);
    x += "<sku><created>2026-11-30 10:12:45</created><modified>2026-12-01 08:00:00</modified>"
         "<outer_id>TEE-" + n + "</outer_id><price>" + std::to_string(80 + s % 20) +
         ".00</price><properties>1627207:" + std::to_string(28320 + s % 10) + ";20509:" +
         std::to_string(28380 + s / 10) + "</properties><properties_name>1627207:" +
         std::to_string(28320 + s % 10) + ":颜色:白色;20509:" + std::to_string(28380 + s / 10) +
         ":尺码:XL</properties_name><quantity>" + std::to_string(s * 3) +
         "</quantity><sku_id>" + std::to_string(3000000 + s) + "</sku_id></sku>";
  }
  x += "</skus>";
  // The entity in the title makes reading it exercise unescaping.
  x += "<title>2026新款纯棉短袖T恤男士宽松圆领半袖 &amp; 体恤</title>";
  x += "<valid_thru>7</valid_thru>";
  x += "</item></item_get_response>";
  return flavour == Flavour::kGbk ? zantiro::text::utf8_to_gbk(x) : x;
}

// Built once and reused by every benchmark. No element in the generated answer is named msg, so
// "@1/msg" is looked up without finding text there.
const std::vector<std::string>& item_paths() {
  static const std::vector<std::string> paths = [] {
    const std::string item = "item_get_response/item/";
    std::vector<std::string> p;
    p.push_back("@1/msg");
    for (const char* name :
         {"title", "cid", "seller_cids", "price", "num", "valid_thru", "ems_fee", "express_fee",
          "post_fee", "list_time", "props", "modified", "input_pids", "input_str", "outer_id",
          "property_alias", "location/state", "location/city", "freight_payer", "approve_status",
          "has_warranty", "desc"}) {
      p.push_back(item + name);
    }
    // Skus 1, 50 and 100 are the first, a middle and the last of the 100; "@5" and "@10" pick the
    // last main and property pictures.
    for (int s : {1, 50, 100}) p.push_back(item + "skus/@" + std::to_string(s) + "/price");
    p.push_back(item + "skus/@100/properties");
    p.push_back(item + "item_imgs/@5/url");
    p.push_back(item + "prop_imgs/@10/url");
    p.push_back(item + "prop_imgs/@10/properties");
    return p;
  }();
  return paths;
}

void BM_LoadAndRead(benchmark::State& state, Flavour flavour) {
  const std::string answer = item_answer(flavour);
  const auto& paths = item_paths();
  XmlDocument doc;
  // The same document is loaded again on every iteration, so each Load must replace what the
  // previous one built.
  for (auto _ : state) {
    if (!doc.Load(answer)) {
      state.SkipWithError("load failed");
      break;
    }
    std::size_t total = 0;
    // Summing the text sizes and passing the total to DoNotOptimize keeps the lookups from being
    // optimised away.
    for (const auto& path : paths) total += doc.GetText(path).size();
    total += static_cast<std::size_t>(doc.ChildCount("item_get_response/item/skus").value_or(0));
    benchmark::DoNotOptimize(total);
  }
  // Throughput is per input byte; the Chinese text takes two bytes a character in GBK against
  // three in UTF-8, so the GBK answer is smaller.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(answer.size()));
  state.counters["answer_bytes"] = static_cast<double>(answer.size());
  // Read after the loop, so it counts the nodes of the last load.
  state.counters["nodes"] = static_cast<double>(doc.tree().node_count());
}

BENCHMARK_CAPTURE(BM_LoadAndRead, utf8, Flavour::kUtf8)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LoadAndRead, gbk, Flavour::kGbk)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LoadAndRead, utf8_cdata_desc, Flavour::kCdataDesc)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
