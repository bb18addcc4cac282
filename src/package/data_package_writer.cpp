/*
 * Builds the package's CSV text from item records, and writes, reads back and extends package
 * files. Each layout is a table of Column entries. build_line walks a table through LineBuilder,
 * which quotes and escapes each value and marks the quotes it adds with kQuotePlaceholder.
 * header_row walks the same table, so a header and its lines share one column order. Writing cuts
 * the text at line ends, turns placeholders into quotes, converts each piece to GBK and hands it
 * to text::write_file_atomically. read_data_package splits a file into header and records by
 * tracking quotes, checks its title row, and keeps each line's bytes and numeric id for appending.
 */
#include "package/data_package_writer.h"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

#include "text/atomic_file.h"
#include "text/text_codec.h"

namespace zantiro::package {
namespace {

// A value's own "|*" would read as the start of a placeholder; "|**" marks it
// as text and comes back as "|*" when the file is written.
std::string escape_placeholder(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    out.push_back(value[i]);
    // The "|" is copied, then "**" is appended and the original "*" is skipped, so "a|*b" becomes
    // "a|**b"; a lone "|" or "*" passes through unchanged.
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
    // Each quote is doubled so it stays inside a quoted field: `a"b` becomes `a""b`.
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
    // Runs of 2 and 4 quotes stay as they are, while runs of 1 and 3 become 2 and 4, so every run
    // reads back as whole escaped quotes.
    out.append(run % 2 == 0 ? run : run + 1, '"');
  }
  return out;
}

class LineBuilder {
 public:
  void quoted(std::string_view value) { quoted_raw(double_quotes(value)); }
  void description(std::string_view value) { quoted_raw(even_quote_runs(value)); }
  void plain(std::string_view value) {
    // Only a value holding a comma, a quote, CR or LF is quoted; it then goes through quoted(), so
    // its quotes are doubled as in a quoted column.
    if (value.find_first_of(",\"\r\n") != std::string_view::npos) {
      quoted(value);
      return;
    }
    separate();
    line_ += escape_placeholder(value);
  }
  // Rvalue-qualified: the line is moved out, so a builder yields one line and is spent afterwards.
  std::string finish() && {
    line_ += "\r\n";
    return std::move(line_);
  }

 private:
  void separate() {
    // columns_ counts the values written so far, and every value but the first is preceded by a
    // comma, so an empty value still holds its column.
    if (columns_++ > 0) line_ += ',';
  }
  // The enclosing quotes are written as placeholders while any '"' inside the value is real;
  // escape_placeholder runs on the value so its own "|*" is never read as part of a placeholder,
  // as in "|**|*|" for a value ending in "|*".
  void quoted_raw(std::string_view value) {
    separate();
    line_ += kQuotePlaceholder;
    line_ += escape_placeholder(value);
    line_ += kQuotePlaceholder;
  }

  std::string line_;
  int columns_ = 0;
};

// One column of a layout: its header text, where its value comes from and
// how it is written, so a header and its line cannot drift apart.
enum class Cell { plain, quoted, description };
using Derive = std::string (*)(const ItemRecord&, std::string_view mall_host);

// build_line takes field first, then derive, then fixed; each helper below sets only one of them,
// and fixed stays empty for the other two kinds.
struct Column {
  std::string_view header;  // the Chinese header text
  std::string_view name;    // the 5.x field name ("" in the 4.x layout)
  Cell cell = Cell::plain;
  std::string ItemRecord::*field = nullptr;  // the record's value, if set
  std::string_view fixed;                    // the value when there is no field
  Derive derive = nullptr;                   // a value made from several fields
};

constexpr Column field(Cell cell, std::string ItemRecord::*f, std::string_view header,
                       std::string_view name = {}) {
  return {header, name, cell, f, {}, nullptr};
}
constexpr Column fixed(Cell cell, std::string_view value, std::string_view header,
                       std::string_view name = {}) {
  return {header, name, cell, nullptr, value, nullptr};
}
constexpr Column derived(Cell cell, Derive derive, std::string_view header) {
  return {header, {}, cell, nullptr, {}, derive};
}

constexpr Cell P = Cell::plain;
constexpr Cell Q = Cell::quoted;
constexpr Cell D = Cell::description;
using R = ItemRecord;

// "a:b" becomes "a:b;".
std::string closed_alias(const ItemRecord& r, std::string_view) { return r.property_alias + ";"; }
std::string item_link(const ItemRecord& r, std::string_view mall_host) {
  return "http://" + std::string(mall_host) + "/item.htm?id=" + r.num_iid + "&";
}

// These Chinese headers, converted to GBK, are also what read_data_package matches a 4.x file's
// title row against, byte for byte. num_iid fills two columns: quoted under 宝贝编号 and bare under
// 数字ID.
constexpr std::array<Column, kLayout4Columns> kLayout4 = {{
    field(Q, &R::title, "宝贝名称"),
    field(P, &R::cid, "宝贝类目"),
    field(Q, &R::seller_cids, "店铺类目"),
    fixed(P, "0", "新旧程度"),
    field(Q, &R::state, "省"),
    field(Q, &R::city, "城市"),
    fixed(Q, "1", "出售方式"),
    field(P, &R::price, "宝贝价格"),
    fixed(P, "0", "加价幅度"),
    field(P, &R::num, "宝贝数量"),
    field(P, &R::valid_thru, "有效期"),
    field(P, &R::freight_payer, "运费承担"),
    field(P, &R::post_fee, "平邮"),
    field(P, &R::ems_fee, "EMS"),
    field(P, &R::express_fee, "快递"),
    fixed(P, "", "付款方式"),
    fixed(P, "", "支付宝"),
    fixed(P, "0", "发票"),
    field(P, &R::has_warranty, "保修"),
    fixed(P, "1", "自动重发"),
    fixed(P, "0", "放入仓库"),
    fixed(P, "1", "橱窗推荐"),
    field(Q, &R::list_time, "开始时间"),
    fixed(P, "", "心情故事"),
    field(D, &R::desc, "宝贝描述"),
    fixed(P, "", "宝贝图片"),
    field(Q, &R::props, "宝贝属性"),
    fixed(P, "", "团购价"),
    fixed(P, "", "最小团购件数"),
    fixed(P, "0", "邮费模版ID"),
    fixed(P, "0", "会员打折"),
    field(Q, &R::modified, "修改时间"),
    field(P, &R::approve_status, "上传状态"),
    fixed(P, "", "图片状态"),
    fixed(P, "0", "返点比例"),
    field(Q, &R::picture, "新图片"),
    fixed(Q, "", "视频"),
    field(Q, &R::skuProps, "销售属性组合"),
    field(Q, &R::input_pids, "用户输入ID串"),
    field(Q, &R::input_str, "用户输入名-值对"),
    field(Q, &R::outer_id, "商家编码"),
    derived(Q, closed_alias, "销售属性别名"),
    fixed(P, "0", "代充类型"),
    field(Q, &R::num_iid, "宝贝编号"),
    field(P, &R::num_iid, "数字ID"),
    derived(Q, item_link, "宝贝链接 "),
}};

// The field names form the 5.x header's second row and the Chinese texts its third, which
// read_data_package checks. Unlike 4.x, property_alias is written as it is, without a closing ";".
constexpr std::array<Column, kLayout5Columns> kLayout5 = {{
    field(Q, &R::title, "宝贝名称", "title"),
    field(P, &R::cid, "宝贝类目", "cid"),
    field(Q, &R::seller_cids, "店铺类目", "seller_cids"),
    fixed(P, "1", "新旧程度", "stuff_status"),
    field(Q, &R::state, "省", "location_state"),
    field(Q, &R::city, "城市", "location_city"),
    fixed(P, "1", "出售方式", "item_type"),
    field(P, &R::price, "宝贝价格", "price"),
    fixed(P, "0", "加价幅度", "auction_increment"),
    field(P, &R::num, "宝贝数量", "num"),
    field(P, &R::valid_thru, "有效期", "valid_thru"),
    field(P, &R::freight_payer, "运费承担", "freight_payer"),
    field(P, &R::post_fee, "平邮", "post_fee"),
    field(P, &R::ems_fee, "EMS", "ems_fee"),
    field(P, &R::express_fee, "快递", "express_fee"),
    fixed(P, "0", "发票", "has_invoice"),
    field(P, &R::has_warranty, "保修", "has_warranty"),
    fixed(P, "1", "放入仓库", "approve_status"),
    fixed(P, "0", "橱窗推荐", "has_showcase"),
    field(Q, &R::list_time, "开始时间", "list_time"),
    field(D, &R::desc, "宝贝描述", "description"),
    field(Q, &R::props, "宝贝属性", "cateProps"),
    fixed(P, "0", "邮费模版ID", "postage_id"),
    fixed(P, "0", "会员打折", "has_discount"),
    field(Q, &R::modified, "修改时间", "modified"),
    field(P, &R::approve_status, "上传状态", "upload_fail_msg"),
    fixed(P, "", "图片状态", "picture_status"),
    fixed(P, "0", "返点比例", "auction_point"),
    field(Q, &R::picture, "新图片", "picture"),
    fixed(Q, "", "视频", "video"),
    field(Q, &R::skuProps, "销售属性组合", "skuProps"),
    field(Q, &R::input_pids, "用户输入ID串", "inputPids"),
    field(Q, &R::input_str, "用户输入名-值对", "inputValues"),
    field(Q, &R::outer_id, "商家编码", "outer_id"),
    field(Q, &R::property_alias, "销售属性别名", "propAlias"),
    fixed(P, "0", "代充类型", "auto_fill"),
    field(P, &R::num_iid, "数字ID", "num_id"),
    fixed(P, "0", "本地ID", "local_cid"),
    fixed(P, "2", "宝贝分类", "navigation_type"),
    fixed(P, "", "账户名称", "user_name"),
    fixed(P, "1", "宝贝状态", "syncStatus"),
    fixed(P, "0", "闪电发货", "is_lighting_consigment"),
    fixed(P, "0", "新品", "is_xinpin"),
    fixed(P, "", "食品专项", "foodparame"),
}};

template <std::size_t N>
std::string build_line(const std::array<Column, N>& layout, const ItemRecord& record,
                       std::string_view mall_host) {
  LineBuilder b;
  for (const Column& column : layout) {
    // derived_value owns a derived string so that `value`, a string_view, stays valid until the
    // switch has written it.
    std::string derived_value;
    std::string_view value = column.fixed;
    if (column.field != nullptr) {
      value = record.*column.field;
    } else if (column.derive != nullptr) {
      derived_value = column.derive(record, mall_host);
      value = derived_value;
    }
    switch (column.cell) {
      case Cell::plain:
        b.plain(value);
        break;
      case Cell::quoted:
        b.quoted(value);
        break;
      case Cell::description:
        b.description(value);
        break;
    }
  }
  return std::move(b).finish();
}

template <std::size_t N>
std::string header_row(const std::array<Column, N>& layout, std::string_view Column::*text) {
  std::string row;
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) row += ',';
    row += layout[i].*text;
  }
  return row + "\r\n";
}

}  // namespace

std::string build_data_line(const ItemRecord& record, model::PackageLayout layout,
                            std::string_view mall_host) {
  // Any layout other than v4 is built as 5.x.
  return layout == model::PackageLayout::v4 ? build_line(kLayout4, record, mall_host)
                                            : build_line(kLayout5, record, mall_host);
}

std::string package_header(model::PackageLayout layout) {
  // The 5.x block is three lines: "version 1.00" followed by kLayout5Columns - 1 = 43 commas (44
  // fields, like a data line), then the names, then the titles.
  if (layout == model::PackageLayout::v4) return header_row(kLayout4, &Column::header);
  // The 5.x block opens with a version line padded to the column count.
  return "version 1.00" + std::string(kLayout5Columns - 1, ',') + "\r\n" +
         header_row(kLayout5, &Column::name) + header_row(kLayout5, &Column::header);
}

std::string placeholders_to_quotes(std::string_view package_text) {
  std::string out;
  out.reserve(package_text.size());
  std::size_t i = 0;
  while (i < package_text.size()) {
    // A match needs two bytes after the "|", so a "|*" that ends the text is copied as it is.
    // Trace: the value x|*y in a quoted column was built as |*|x|**y|*| and comes out here as
    // "x|*y".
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

namespace {

// A placeholder never spans a line end and the codec converts character by
// character, so line by line gives the bytes the whole text would.
void put_converted_lines(const std::function<void(std::string_view)>& put, std::string_view text) {
  // Each piece runs up to and including its '\n', and a last piece without one is taken whole;
  // only one line's converted copy exists at a time.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
    put(text::utf8_to_gbk(placeholders_to_quotes(text.substr(0, length))));
    text.remove_prefix(length);
  }
}

template <class Lines>
PackageWriteResult write_lines(const std::filesystem::path& csv_path, model::PackageLayout layout,
                               const Lines& lines) {
  PackageWriteResult result;
  result.error =
      text::write_file_atomically(csv_path, [&](const std::function<void(std::string_view)>& put) {
        // The header holds no placeholders, so it is converted directly.
        put(text::utf8_to_gbk(package_header(layout)));
        for (const auto& line : lines) put_converted_lines(put, line);
      }).error;
  return result;
}

}  // namespace

PackageWriteResult write_data_package(const std::filesystem::path& csv_path,
                                      model::PackageLayout layout, std::string_view package_text) {
  // The one-element array lets a whole text take the same path as a list of lines;
  // put_converted_lines still cuts it at each line end.
  return write_lines(csv_path, layout, std::array<std::string_view, 1>{package_text});
}

PackageWriteResult write_data_package(const std::filesystem::path& csv_path,
                                      model::PackageLayout layout, const DataLines& data_lines) {
  return write_lines(csv_path, layout, data_lines);
}

namespace {

// The next CSV record of `bytes` from `at`: up to and including the line end
// that is outside quotes. GBK trail bytes are never '"' or '\n', so the bytes
// can be scanned as they are.
std::string_view next_record(std::string_view bytes, std::size_t at) {
  bool quoted = false;
  for (std::size_t i = at; i < bytes.size(); ++i) {
    // A doubled quote toggles twice and leaves the state as it was, so a '\n' inside a quoted
    // value stays in the record. With no unquoted '\n' left, the rest of the bytes is the record.
    if (bytes[i] == '"') quoted = !quoted;
    if (bytes[i] == '\n' && !quoted) return bytes.substr(at, i + 1 - at);
  }
  return bytes.substr(at);
}

// The fields of one record, quotes removed ("" inside read as ").
std::vector<std::string> record_fields(std::string_view record) {
  while (!record.empty() && (record.back() == '\n' || record.back() == '\r')) {
    record.remove_suffix(1);
  }
  // Starting with one empty field makes an empty record a single "" field and a trailing comma a
  // final "": "a," gives "a" and "". Example: `"a""b",c` gives a"b and c.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < record.size(); ++i) {
    const char c = record[i];
    if (c == '"') {
      if (quoted && i + 1 < record.size() && record[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// The last record of a header block: its row of Chinese titles.
std::string_view last_record(std::string_view block) {
  std::string_view last;
  // next_record returns at least one byte while at is inside the block, so the loop ends; an empty
  // block gives an empty view.
  for (std::size_t at = 0; at < block.size(); at += last.size()) last = next_record(block, at);
  return last;
}

std::string with_line_end(std::string_view record) {
  std::string line(record);
  // A record already ending in '\n', after CR or not, is kept as it is; only a final record
  // without a line end gains CR LF.
  if (!line.ends_with('\n')) line += "\r\n";
  return line;
}

}  // namespace

PackageRead read_data_package(const std::filesystem::path& csv_path) {
  PackageRead result;
  const text::ReadResult file = text::read_file_bytes(csv_path);
  if (!file.ok()) {
    result.error = file.error;
    return result;
  }
  const std::string_view bytes = file.bytes;
  PackageContent& content = result.content;
  // Both layouts end their header with the row of Chinese titles; 5.x opens
  // with its version line and the row of field names.
  const std::string titles_v4 = text::utf8_to_gbk(package_header(model::PackageLayout::v4));
  const std::string header_v5 = text::utf8_to_gbk(package_header(model::PackageLayout::v5));
  std::size_t at = 0;
  int header_records = 0;
  // The layout is judged by the first bytes alone; the title check below decides whether the file
  // is a package at all.
  if (bytes.starts_with("version ")) {
    content.layout = model::PackageLayout::v5;
    header_records = 3;
  } else {
    content.layout = model::PackageLayout::v4;
    header_records = 1;
  }
  // Past the end, next_record gives an empty view, so for a short file `at` stops where its bytes
  // end.
  for (int i = 0; i < header_records; ++i) at += next_record(bytes, at).size();
  content.header = with_line_end(bytes.substr(0, at));
  // The expected titles are the last row of this program's own header, converted to GBK to compare
  // with the file's bytes; for 4.x that header is the title row itself.
  const std::vector<std::string> titles = record_fields(last_record(
      content.layout == model::PackageLayout::v4 ? std::string_view(titles_v4) : header_v5));
  const std::vector<std::string> found = record_fields(last_record(bytes.substr(0, at)));
  // at == 0 means an empty file. On failure content is reset, so the caller gets neither a layout
  // nor partial lines.
  if (at == 0 || found != titles) {
    result.error = csv_path.string() + " is not a data package (unknown header)";
    result.content = {};
    return result;
  }
  // Both layouts have a 数字ID column, at index 44 in 4.x and 36 in 5.x; a record with fewer fields
  // gets an empty id.
  const std::string id_title = text::utf8_to_gbk("数字ID");
  const auto id_column =
      static_cast<std::size_t>(std::find(titles.begin(), titles.end(), id_title) - titles.begin());
  while (at < bytes.size()) {
    const std::string_view record = next_record(bytes, at);
    at += record.size();
    // Records of CR and LF alone, such as a blank last line, are neither kept nor given an id.
    if (record.find_first_not_of("\r\n") == std::string_view::npos) continue;
    const std::vector<std::string> fields = record_fields(record);
    content.lines.push_back(with_line_end(record));
    content.ids.push_back(id_column < fields.size() ? fields[id_column] : std::string());
  }
  return result;
}

PackageWriteResult write_data_package(const std::filesystem::path& csv_path,
                                      const PackageContent& existing, const DataLines& data_lines) {
  PackageWriteResult result;
  result.error =
      text::write_file_atomically(csv_path, [&](const std::function<void(std::string_view)>& put) {
        // The header and the old lines are already GBK and are put unconverted; only the new lines
        // go through placeholder replacement and conversion.
        put(existing.header);
        for (const std::string& line : existing.lines) put(line);
        for (const std::string& line : data_lines) put_converted_lines(put, line);
      }).error;
  return result;
}

std::filesystem::path image_folder_for(const std::filesystem::path& csv_path) {
  const std::string name = csv_path.filename().string();
  // find('.') takes the first dot, so "/a/b.c.csv" gives the folder "/a/b".
  return csv_path.parent_path() / name.substr(0, name.find('.'));
}

}  // namespace zantiro::package
