/*
 * Answers a raw query string the way the open platform gateway would, as XML. compact_answer
 * parses the parameters and checks them in a fixed order: app key, known credential, secret,
 * signature, the error_all option, method, num_iid, call limits, random rate limiting and item
 * existence. Only then does it render the item. answer first records the time of the first call,
 * when bans are on, and can reindent the result through pretty. limits_mutex_ guards the per-key
 * counters calls_ and first_call_, which limit_answer and credential_calls share.
 * credential_document renders the market's credentials as a GBK XML file.
 */
#include "gateway.h"

#include <algorithm>
#include <set>

#include "sandbox_text.h"

namespace zantiro::sandbox {

namespace {

// The first pair with this name wins, and a missing name gives an empty string, so missing and
// empty look the same here; has_param tells them apart.
std::string param(const QueryParams& params, std::string_view name) {
  for (const auto& [n, v] : params) {
    if (n == name) return v;
  }
  return {};
}

bool has_param(const QueryParams& params, std::string_view name) {
  return std::any_of(params.begin(), params.end(), [&](const auto& p) { return p.first == name; });
}

// Only the text is escaped; callers pass fixed element names.
void element(std::string& out, std::string_view name, std::string_view text) {
  out += "<";
  out += name;
  out += ">";
  out += xml_escape(text);
  out += "</";
  out += name;
  out += ">";
}

// The next tag or text run of a compact answer, starting at `at`.
std::string_view next_token(std::string_view xml, std::size_t at) {
  // `at` must be inside `xml`. A tag token runs through its '>', or to the end when unclosed; a
  // text token runs up to the next '<'. For "<a>x</a>", at 0 gives "<a>" and at 3 gives "x".
  if (xml[at] == '<') {
    const auto close = xml.find('>', at);
    return xml.substr(at,
                      close == std::string_view::npos ? std::string_view::npos : close - at + 1);
  }
  const auto open = xml.find('<', at);
  return xml.substr(at, open == std::string_view::npos ? std::string_view::npos : open - at);
}

bool is_open_tag(std::string_view t) {
  // Closing tags, declarations and self-closing tags such as "<a/>" (whose '/' sits at size-2) are
  // not open tags; "<>" fails the size test.
  return t.size() > 2 && t[0] == '<' && t[1] != '/' && t[1] != '?' && t[t.size() - 2] != '/';
}

}  // namespace

// Pieces are split on '&' and empty ones are dropped, so "a=1&&b=2" yields two pairs. Only the
// first '=' splits, so "a=b=c" gives value "b=c". A piece with no '=' gets an empty value, and
// duplicate names are kept in order.
QueryParams parse_query(std::string_view raw_query) {
  QueryParams params;
  std::size_t start = 0;
  while (start < raw_query.size()) {
    auto end = raw_query.find('&', start);
    if (end == std::string_view::npos) end = raw_query.size();
    const auto piece = raw_query.substr(start, end - start);
    if (!piece.empty()) {
      const auto eq = piece.find('=');
      if (eq == std::string_view::npos) {
        params.emplace_back(percent_decode(piece), std::string());
      } else {
        params.emplace_back(percent_decode(piece.substr(0, eq)),
                            percent_decode(piece.substr(eq + 1)));
      }
    }
    start = end + 1;
  }
  return params;
}

// Pairs with an empty name or value, and "sign" itself, are left out. The rest are sorted by
// unsigned byte order, and stable sorting keeps repeated names in input order. Each name and value
// is concatenated between two copies of the secret: b=2, a=1 with secret s hashes "sa1b2s".
std::string request_signature(const QueryParams& params, std::string_view secret) {
  QueryParams sorted;
  for (const auto& p : params) {
    if (p.first.empty() || p.second.empty() || p.first == "sign") continue;
    sorted.push_back(p);
  }
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return std::lexicographical_compare(
        a.first.begin(), a.first.end(), b.first.begin(), b.first.end(), [](char x, char y) {
          return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
  });
  std::string text(secret);
  for (const auto& [name, value] : sorted) text += name + value;
  text += secret;
  // Values arrive as the client's GBK bytes already; the text is hashed as is.
  return md5_upper_hex(text);
}

Gateway::Gateway(const Market& market, const SandboxOptions& options, Clock now)
    : market_(market), options_(options), now_(std::move(now)) {}

// code and msg are always written; sub_code and sub_msg are omitted when empty.
std::string Gateway::error_answer(int code, std::string_view msg, std::string_view sub_code,
                                  std::string_view sub_msg) {
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\" ?><error_response>";
  element(out, "code", std::to_string(code));
  element(out, "msg", msg);
  if (!sub_code.empty()) element(out, "sub_code", sub_code);
  if (!sub_msg.empty()) element(out, "sub_msg", sub_msg);
  out += "</error_response>";
  return out;
}

// Only the port is set; every other addressing field keeps its default.
std::string Gateway::item_answer(const Item& it, int port) {
  PictureAddressing plain;
  plain.port = port;
  return item_answer(it, plain);
}

// Elements come out in a fixed order. Empty picture and sku lists become self-closing tags.
// Picture ids are 1000 or 2000 plus the index, positions start at 0, and every picture address and
// the description pass through the served_ helpers with `pictures`.
std::string Gateway::item_answer(const Item& it, const PictureAddressing& pictures) {
  std::string o = "<?xml version=\"1.0\" encoding=\"utf-8\" ?><item_get_response><item>";
  element(o, "approve_status", it.approve_status);
  element(o, "cid", it.cid);
  element(o, "delist_time", it.delist_time);
  element(o, "desc", served_description(pictures, it.desc));
  element(o, "ems_fee", it.ems_fee);
  element(o, "express_fee", it.express_fee);
  element(o, "freight_payer", it.freight_payer);
  element(o, "has_discount", it.has_discount);
  element(o, "has_invoice", it.has_invoice);
  element(o, "has_showcase", it.has_showcase);
  element(o, "has_warranty", it.has_warranty);
  element(o, "input_pids", it.input_pids);
  element(o, "input_str", it.input_str);
  if (it.item_imgs.empty()) {
    o += "<item_imgs/>";
  } else {
    o += "<item_imgs>";
    for (std::size_t k = 0; k < it.item_imgs.size(); ++k) {
      o += "<item_img>";
      element(o, "id", std::to_string(1000 + k));
      element(o, "position", std::to_string(k));
      element(o, "url", served_picture_address(pictures, it.item_imgs[k], true));
      o += "</item_img>";
    }
    o += "</item_imgs>";
  }
  element(o, "list_time", it.list_time);
  o += "<location>";
  element(o, "city", it.city);
  element(o, "state", it.state);
  o += "</location>";
  element(o, "modified", it.modified);
  element(o, "num", it.num);
  element(o, "num_iid", it.id);
  element(o, "outer_id", it.outer_id);
  element(o, "post_fee", it.post_fee);
  element(o, "postage_id", it.postage_id);
  element(o, "price", it.price);
  if (it.prop_imgs.empty()) {
    o += "<prop_imgs/>";
  } else {
    o += "<prop_imgs>";
    for (std::size_t k = 0; k < it.prop_imgs.size(); ++k) {
      o += "<prop_img>";
      element(o, "id", std::to_string(2000 + k));
      element(o, "position", std::to_string(k));
      element(o, "properties", it.prop_imgs[k].properties);
      element(o, "url", served_picture_address(pictures, it.prop_imgs[k].url, true));
      o += "</prop_img>";
    }
    o += "</prop_imgs>";
  }
  element(o, "property_alias", it.property_alias);
  element(o, "props", it.props);
  element(o, "seller_cids", it.seller_cids);
  if (it.skus.empty()) {
    o += "<skus/>";
  } else {
    o += "<skus>";
    for (const auto& sku : it.skus) {
      o += "<sku>";
      element(o, "outer_id", sku.outer_id);
      element(o, "price", sku.price);
      element(o, "properties", sku.properties);
      element(o, "quantity", sku.quantity);
      element(o, "sku_id", sku.sku_id);
      o += "</sku>";
    }
    o += "</skus>";
  }
  element(o, "title", it.title);
  element(o, "valid_thru", it.valid_thru);
  o += "</item></item_get_response>";
  return o;
}

// Each tag goes on its own line, indented one space per open level, and leaf text goes one level
// deeper. "<a><b>x</b></a>" becomes "<a>", " <b>", "  x", " </b>", "</a>", each ending in a
// newline.
std::string Gateway::pretty(std::string_view compact) {
  std::string out;
  std::size_t depth = 0;
  std::size_t at = 0;
  while (at < compact.size()) {
    const std::string_view token = next_token(compact, at);
    at += token.size();
    if (token.empty()) break;
    if (token[0] != '<') continue;  // text outside a leaf: there is none in a compact answer
    if (token[1] == '?') {
      out.append(token);
      out += "\n";
      continue;
    }
    if (token[1] == '/') {
      // The depth never drops below zero, even for unmatched closing tags.
      if (depth > 0) --depth;
      out.append(depth, ' ');
      out.append(token);
      out += "\n";
      continue;
    }
    out.append(depth, ' ');
    out.append(token);
    out += "\n";
    // Self-closing tags and declarations do not raise the depth.
    if (!is_open_tag(token)) continue;  // <empty/>
    // A leaf: its text (possibly none) goes on a line of its own.
    const std::string_view next =
        at < compact.size() ? next_token(compact, at) : std::string_view();
    // Text is placed on its own line only when a closing tag follows it directly; `at` then skips
    // past the text.
    if (!next.empty() && next[0] != '<') {
      const std::size_t after = at + next.size();
      if (after < compact.size() && compact.substr(after, 2) == "</") {
        out.append(depth + 1, ' ');
        out.append(next);
        out += "\n";
        at = after;
      }
    } else if (next.empty() || next.substr(0, 2) == "</") {
      out.append(depth + 1, ' ');
      out += "\n";
    }
    ++depth;
  }
  return out;
}

std::string Gateway::answer(std::string_view raw_query, int port, int tls_port) {
  // The ban window counts from the first call ever answered; it is set once under the mutex and
  // only when bans are on.
  if (options_.ban_seconds > 0) {
    std::lock_guard lock(limits_mutex_);
    if (!first_call_) first_call_ = now_();
  }
  std::string text = compact_answer(raw_query, port, tls_port);
  return options_.pretty_answers ? pretty(text) : text;
}

std::string Gateway::limit_answer(const std::string& key) {
  std::lock_guard lock(limits_mutex_);
  // The counter rises before either check, so refused calls count too.
  const long call = ++calls_[key];
  if (options_.ban_seconds > 0 && first_call_) {
    const auto left = std::chrono::seconds(options_.ban_seconds) - (now_() - *first_call_);
    if (left > std::chrono::steady_clock::duration::zero()) {
      const auto seconds =
          std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(left).count());
      return error_answer(7, "App Call Limited", "accesscontrol.limited-by-api-access-count",
                          "This ban will last for " + std::to_string(seconds) + " more seconds");
    }
  }
  // A negative daily_quota disables the quota; with a quota of 3, the fourth call and every later
  // one are refused.
  if (options_.daily_quota >= 0 && call > options_.daily_quota)
    return error_answer(7, "App Call Limited", "accesscontrol.limited-by-app-access-count",
                        "This ban will last for 3600 more seconds");
  return {};
}

// Lists each non-empty key once, in market order, with 0 for keys never called. A reset clears
// every counter, including those of keys not listed, but leaves first_call_.
std::string Gateway::credential_calls(bool reset) {
  std::lock_guard lock(limits_mutex_);
  std::string text;
  std::set<std::string> listed;
  for (const auto& c : market_.credentials()) {
    if (c.key.empty() || !listed.insert(c.key).second) continue;
    const auto it = calls_.find(c.key);
    text += c.key + " " + std::to_string(it == calls_.end() ? 0 : it->second) + "\n";
  }
  if (reset) calls_.clear();
  return text;
}

std::string Gateway::compact_answer(std::string_view raw_query, int port, int tls_port) {
  const QueryParams params = parse_query(raw_query);
  const std::string key = param(params, "app_key");
  if (key.empty())
    return error_answer(29, "Invalid app Key", "isv.appkey-not-exists", "app_key is missing");
  const Credential* credential = nullptr;
  for (const auto& c : market_.credentials()) {
    // The loop does not stop, so the last known credential with this key wins.
    if (c.key == key && c.known) credential = &c;
  }
  if (credential == nullptr)
    return error_answer(29, "Invalid app Key", "isv.appkey-not-exists", "");
  // The platform holds a secret for every key; a client without it cannot sign.
  if (credential->secret.empty()) return error_answer(25, "Invalid signature", "", "");
  if (!has_param(params, "sign") || param(params, "sign").empty())
    return error_answer(25, "Invalid signature", "isv.missing-parameter:sign", "");
  if (param(params, "sign") != request_signature(params, credential->secret))
    return error_answer(25, "Invalid signature", "", "");
  if (options_.error_all)
    return error_answer(11, "Insufficient isv permissions", "isv.permission-api-package-limit",
                        "该应用没有调用此接口的权限");
  const std::string method = param(params, "method");
  if (method.empty()) return error_answer(21, "Missing method", "", "");
  if (method != "taobao.item.get") return error_answer(22, "Invalid method", "", "");
  const std::string id = param(params, "num_iid");
  if (id.empty()) return error_answer(40, "Missing required arguments:num_iid", "", "");
  // Only signed, well-formed item requests reach the counter; calls rejected earlier are never
  // counted.
  if (std::string limited = limit_answer(key); !limited.empty()) return limited;
  // The check gets the seed, a label built from the key, the item id and the configured rate; a
  // hit answers with a one-second ban.
  if (rate_hit(options_.seed, "rate-limit|" + key, id, options_.rate_limit_rate))
    return error_answer(7, "App Call Limited", "accesscontrol.limited-by-api-access-count",
                        "This ban will last for 1 more seconds");
  const Item* item = market_.find_item(id);
  if (item == nullptr || item->missing)
    return error_answer(15, "Remote service error", "isv.item-not-exist:invalid-numIid",
                        "该商品已被删除或不存在");
  PictureAddressing pictures;
  pictures.port = port;
  pictures.seed = options_.seed;
  pictures.suffixed_rate = options_.suffixed_pictures;
  pictures.protocol_relative_rate = options_.protocol_relative_pictures;
  pictures.tls_port = tls_port;
  return item_answer(*item, pictures);
}

std::string Gateway::credential_document() const {
  std::string xml = "<?xml version=\"1.0\" encoding=\"gbk\"?>\r\n<presets version=\"3\">\r\n";
  const auto& creds = market_.credentials();
  for (std::size_t i = 0; i < creds.size(); ++i) {
    // Child names vary and the first carries a nested element: readers must
    // take every direct child, whatever its name, and nothing deeper.
    const std::string name = i % 3 == 2 ? "key" : "app";
    xml += "  <" + name + " appkey=\"" + xml_escape(creds[i].key) + "\" appsecret=\"" +
           xml_escape(creds[i].secret) + "\" name=\"应用" + std::to_string(i + 1) + "\"";
    if (i == 0) {
      xml +=
          "><mirror appkey=\"00000000\" appsecret=\"nested-not-a-credential\"/></" + name + ">\r\n";
    } else {
      xml += "/>\r\n";
    }
  }
  xml += "</presets>\r\n";
  // The whole text, declaration included, is converted at once, so the bytes match the declared
  // gbk encoding.
  return to_gbk(xml);
}

}  // namespace zantiro::sandbox
