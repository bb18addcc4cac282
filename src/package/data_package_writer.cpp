#include "package/data_package_writer.h"

#include <utility>

#include "text/atomic_file.h"
#include "text/text_codec.h"

namespace zantiro::package {
namespace {

constexpr std::string_view kHeader4 =
    "宝贝名称,宝贝类目,店铺类目,新旧程度,省,城市,出售方式,宝贝价格,加价幅度,宝贝数量,有效期,"
    "运费承担,平邮,EMS,快递,付款方式,支付宝,发票,保修,自动重发,放入仓库,橱窗推荐,开始时间,"
    "心情故事,宝贝描述,宝贝图片,宝贝属性,团购价,最小团购件数,邮费模版ID,会员打折,修改时间,"
    "上传状态,图片状态,返点比例,新图片,视频,销售属性组合,用户输入ID串,用户输入名-值对,商家编码,"
    "销售属性别名,代充类型,宝贝编号,数字ID,宝贝链接 \r\n";

constexpr std::string_view kHeader5 =
    "version 1.00,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,\r\n"
    "title,cid,seller_cids,stuff_status,location_state,location_city,item_type,price,"
    "auction_increment,num,valid_thru,freight_payer,post_fee,ems_fee,express_fee,has_invoice,"
    "has_warranty,approve_status,has_showcase,list_time,description,cateProps,postage_id,"
    "has_discount,modified,upload_fail_msg,picture_status,auction_point,picture,video,skuProps,"
    "inputPids,inputValues,outer_id,propAlias,auto_fill,num_id,local_cid,navigation_type,"
    "user_name,syncStatus,is_lighting_consigment,is_xinpin,foodparame\r\n"
    "宝贝名称,宝贝类目,店铺类目,新旧程度,省,城市,出售方式,宝贝价格,加价幅度,宝贝数量,有效期,"
    "运费承担,平邮,EMS,快递,发票,保修,放入仓库,橱窗推荐,开始时间,宝贝描述,宝贝属性,邮费模版ID,"
    "会员打折,修改时间,上传状态,图片状态,返点比例,新图片,视频,销售属性组合,用户输入ID串,"
    "用户输入名-值对,商家编码,销售属性别名,代充类型,数字ID,本地ID,宝贝分类,账户名称,宝贝状态,"
    "闪电发货,新品,食品专项\r\n";

// A value's own "|*" would read as the start of a placeholder; "|**" marks it
// as text and comes back as "|*" when the file is written.
std::string escape_placeholder(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    out.push_back(value[i]);
    if (value[i] == '|' && i + 1 < value.size() && value[i + 1] == '*') {
      out += "**";
      ++i;
    }
  }
  return out;
}

std::string double_quotes(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  return out;
}

// The description's quotes arrive doubled; a lone quote (an odd run) would
// still end the field, so it gains one.
std::string even_quote_runs(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  std::size_t i = 0;
  while (i < value.size()) {
    if (value[i] != '"') {
      out.push_back(value[i++]);
      continue;
    }
    std::size_t run = 0;
    while (i < value.size() && value[i] == '"') {
      ++run;
      ++i;
    }
    out.append(run % 2 == 0 ? run : run + 1, '"');
  }
  return out;
}

class LineBuilder {
 public:
  void quoted(std::string_view value) { quoted_raw(double_quotes(value)); }
  void description(std::string_view value) { quoted_raw(even_quote_runs(value)); }
  void plain(std::string_view value) {
    if (value.find_first_of(",\"\r\n") != std::string_view::npos) {
      quoted(value);
      return;
    }
    separate();
    line_ += escape_placeholder(value);
  }
  std::string finish() && {
    line_ += "\r\n";
    return std::move(line_);
  }

 private:
  void separate() {
    if (columns_++ > 0) line_ += ',';
  }
  void quoted_raw(std::string_view value) {
    separate();
    line_ += kQuotePlaceholder;
    line_ += escape_placeholder(value);
    line_ += kQuotePlaceholder;
  }

  std::string line_;
  int columns_ = 0;
};

std::string layout4_line(const ItemRecord& r, std::string_view mall_host) {
  const std::string link = "http://" + std::string(mall_host) + "/item.htm?id=" + r.num_iid + "&";
  LineBuilder b;
  b.quoted(r.title);                 // 1
  b.plain(r.cid);                    // 2
  b.quoted(r.seller_cids);           // 3
  b.plain("0");                      // 4
  b.quoted(r.state);                 // 5
  b.quoted(r.city);                  // 6
  b.quoted("1");                     // 7
  b.plain(r.price);                  // 8
  b.plain("0");                      // 9
  b.plain(r.num);                    // 10
  b.plain(r.valid_thru);             // 11
  b.plain(r.freight_payer);          // 12
  b.plain(r.post_fee);               // 13
  b.plain(r.ems_fee);                // 14
  b.plain(r.express_fee);            // 15
  b.plain("");                       // 16
  b.plain("");                       // 17
  b.plain("0");                      // 18
  b.plain(r.has_warranty);           // 19
  b.plain("1");                      // 20
  b.plain("0");                      // 21
  b.plain("1");                      // 22
  b.quoted(r.list_time);             // 23
  b.plain("");                       // 24
  b.description(r.desc);             // 25
  b.plain("");                       // 26
  b.quoted(r.props);                 // 27
  b.plain("");                       // 28
  b.plain("");                       // 29
  b.plain("0");                      // 30
  b.plain("0");                      // 31
  b.quoted(r.modified);              // 32
  b.plain(r.approve_status);         // 33
  b.plain("");                       // 34
  b.plain("0");                      // 35
  b.quoted(r.picture);               // 36
  b.quoted("");                      // 37
  b.quoted(r.skuProps);              // 38
  b.quoted(r.input_pids);            // 39
  b.quoted(r.input_str);             // 40
  b.quoted(r.outer_id);              // 41
  b.quoted(r.property_alias + ";");  // 42
  b.plain("0");                      // 43
  b.quoted(r.num_iid);               // 44
  b.plain(r.num_iid);                // 45
  b.quoted(link);                    // 46
  return std::move(b).finish();
}

std::string layout5_line(const ItemRecord& r) {
  LineBuilder b;
  b.quoted(r.title);           // 1
  b.plain(r.cid);              // 2
  b.quoted(r.seller_cids);     // 3
  b.plain("1");                // 4
  b.quoted(r.state);           // 5
  b.quoted(r.city);            // 6
  b.plain("1");                // 7
  b.plain(r.price);            // 8
  b.plain("0");                // 9
  b.plain(r.num);              // 10
  b.plain(r.valid_thru);       // 11
  b.plain(r.freight_payer);    // 12
  b.plain(r.post_fee);         // 13
  b.plain(r.ems_fee);          // 14
  b.plain(r.express_fee);      // 15
  b.plain("0");                // 16
  b.plain(r.has_warranty);     // 17
  b.plain("1");                // 18
  b.plain("0");                // 19
  b.quoted(r.list_time);       // 20
  b.description(r.desc);       // 21
  b.quoted(r.props);           // 22
  b.plain("0");                // 23
  b.plain("0");                // 24
  b.quoted(r.modified);        // 25
  b.plain(r.approve_status);   // 26
  b.plain("");                 // 27
  b.plain("0");                // 28
  b.quoted(r.picture);         // 29
  b.quoted("");                // 30
  b.quoted(r.skuProps);        // 31
  b.quoted(r.input_pids);      // 32
  b.quoted(r.input_str);       // 33
  b.quoted(r.outer_id);        // 34
  b.quoted(r.property_alias);  // 35
  b.plain("0");                // 36
  b.plain(r.num_iid);          // 37
  b.plain("0");                // 38
  b.plain("2");                // 39
  b.plain("");                 // 40
  b.plain("1");                // 41
  b.plain("0");                // 42
  b.plain("0");                // 43
  b.plain("");                 // 44
  return std::move(b).finish();
}

}  // namespace

std::string build_data_line(const ItemRecord& record, int layout_version,
                            std::string_view mall_host) {
  return layout_version == 4 ? layout4_line(record, mall_host) : layout5_line(record);
}

std::string package_header(bool layout4_checked) {
  return std::string(layout4_checked ? kHeader4 : kHeader5);
}

std::string placeholders_to_quotes(std::string_view package_text) {
  std::string out;
  out.reserve(package_text.size());
  std::size_t i = 0;
  while (i < package_text.size()) {
    if (package_text[i] == '|' && i + 2 < package_text.size() && package_text[i + 1] == '*') {
      if (package_text[i + 2] == '|') {
        out.push_back('"');
        i += 3;
        continue;
      }
      if (package_text[i + 2] == '*') {
        out += "|*";
        i += 3;
        continue;
      }
    }
    out.push_back(package_text[i++]);
  }
  return out;
}

PackageWriteResult write_data_package(const std::filesystem::path& csv_path, bool layout4_checked,
                                      std::string_view package_text) {
  const std::string bytes =
      text::utf8_to_gbk(package_header(layout4_checked) + placeholders_to_quotes(package_text));
  PackageWriteResult result;
  result.error = text::write_file_atomically(csv_path, bytes);
  result.ok = result.error.empty();
  return result;
}

std::filesystem::path image_folder_for(const std::filesystem::path& csv_path) {
  const std::string name = csv_path.filename().string();
  return csv_path.parent_path() / name.substr(0, name.find('.'));
}

}  // namespace zantiro::package
