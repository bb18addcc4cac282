/*
 * Loads an XML-like answer into a flat list of nodes and answers path lookups on it. XmlTree::load
 * picks the encoding from the declaration, converts GBK to UTF-8, and swaps each CDATA section for
 * a unique "marker,n." token whose content is kept in cdata_. It then runs Parser, which splits
 * the text at "<" and keeps a stack of open elements with a placeholder at the bottom. Elements
 * get ids 1, 2, … in the order they complete, so each child's id is smaller than its parent's, and
 * the last one completed becomes the root. path_to_id and id_to_path translate between ids and
 * paths made of names, "@n" child positions and "@#id" ids; XmlDocument wraps these lookups.
 */
#include "text/xml_document.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <limits>
#include <random>
#include <thread>

#include "text/text_codec.h"
#include "text/text_helpers.h"

namespace zantiro::text {
namespace {

constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::string_view kCdataClose = "]]>";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
// Bottom of the open-element stack; never stored.
constexpr std::string_view kPlaceholderName = "文件";
// Up to 100 random candidates of five letters are tried before a candidate is grown instead.
constexpr int kMarkerTries = 100;
constexpr int kMarkerLetters = 5;

// The description is one long text piece: a vectorised backward search keeps
// finding the tag end in front of it cheap.
std::size_t last_of(std::string_view s, char c) {
#ifdef __GLIBC__
  // memrchr under glibc, rfind elsewhere; both give the last position of c.
  const void* hit = s.empty() ? nullptr : ::memrchr(s.data(), c, s.size());
  return hit == nullptr ? std::string_view::npos
                        : static_cast<std::size_t>(static_cast<const char*>(hit) - s.data());
#else
  return s.rfind(c);
#endif
}

bool is_blank_char(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_blank(std::string_view s) { return std::all_of(s.begin(), s.end(), is_blank_char); }

// The needle must already be lower-case; only the haystack bytes are folded.
std::size_t find_ascii_ci(std::string_view haystack, std::string_view lower_needle) {
  if (lower_needle.size() > haystack.size()) return std::string_view::npos;
  const std::size_t last = haystack.size() - lower_needle.size();
  for (std::size_t i = 0; i <= last; ++i) {
    std::size_t k = 0;
    while (k < lower_needle.size() && fold_ascii(haystack[i + k]) == lower_needle[k]) ++k;
    if (k == lower_needle.size()) return i;
  }
  return std::string_view::npos;
}

// The declared encoding, as the reader compares it: everything from after
// "encoding" up to "?>", without "=" and double quotes, trimmed and lowered.
std::string declared_encoding(std::string_view text) {
  // The first "encoding" anywhere in the bytes is used, and the name runs to the next "?>" or the
  // end. For example, ` encoding="UTF-8"?>` yields "utf-8".
  const std::size_t at = find_ascii_ci(text, "encoding");
  if (at == std::string_view::npos) return {};
  const std::size_t start = at + 8;
  std::size_t end = text.find("?>", start);
  if (end == std::string_view::npos) end = text.size();
  std::string name;
  for (char c : text.substr(start, end - start)) {
    if (c != '=' && c != '"') name += fold_ascii(c);
  }
  // Only spaces are trimmed; other blanks stay part of the name.
  const std::size_t first = name.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const std::size_t last = name.find_last_not_of(' ');
  return name.substr(first, last - first + 1);
}

// Strict unsigned decimal; nullopt-like -1 for anything else or overflow.
std::int64_t parse_decimal(std::string_view digits) {
  if (digits.empty()) return -1;
  std::int64_t value = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars accepts a '-' for a signed type, so value < 0 rejects it; overflow sets ec.
  if (ec != std::errc() || ptr != digits.data() + digits.size() || value < 0) return -1;
  return value;
}

char random_letter() {
  // One engine per thread, seeded on first use from the device, both halves of the steady clock
  // and the thread id hash.
  thread_local std::mt19937 engine = [] {
    std::seed_seq::result_type device = 0;
    try {
      device = std::random_device{}();
    } catch (...) {
      // No entropy source: the clock and the thread still make the seed differ.
    }
    const auto now =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const auto thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
    std::seed_seq seq{device, static_cast<std::seed_seq::result_type>(now),
                      static_cast<std::seed_seq::result_type>(now >> 32),
                      static_cast<std::seed_seq::result_type>(thread)};
    return std::mt19937(seq);
  }();
  return static_cast<char>('A' + engine() % 26);
}

// Removes every run of `blank` right before "=" (blank_first) or right after
// it, which is what replacing the pair by "=" until it is gone comes to.
void squeeze_equals(std::string& s, char blank, bool blank_first) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (blank_first) {
      if (c == '=') {
        while (!out.empty() && out.back() == blank) out.pop_back();
      }
      out += c;
    } else {
      // Drops blanks while the last kept byte is '=', so a whole run goes: "a=  b" becomes "a=b".
      if (c == blank && !out.empty() && out.back() == '=') continue;
      out += c;
    }
  }
  s.swap(out);
}

std::string normalise_equals(std::string_view content) {
  std::string s(content);
  static constexpr char kBlanks[] = {' ', '\t', '\r', '\n'};
  // Each pass handles one kind of blank, in the order blank, tab, CR, LF. All the before-'='
  // passes run before the after-'=' passes.
  for (char b : kBlanks) squeeze_equals(s, b, true);
  for (char b : kBlanks) squeeze_equals(s, b, false);
  return s;
}

// Splits the input at "<" (optionally only outside double quotes) and builds
// the tree; one pass, every byte visited a bounded number of times.
class Parser {
 public:
  Parser(std::string_view text, bool quote_aware, const std::string& marker,
         const std::vector<std::string>& cdata, std::vector<XmlNode>& nodes)
      : text_(text), quote_aware_(quote_aware), marker_(marker), cdata_(cdata), nodes_(nodes) {}

  // The id of the last completed element (0 for none), or -1 on failure.
  std::int64_t run() {
    stack_.reserve(32);
    // Top-level elements add their ids to the placeholder's children, which are never stored.
    stack_.emplace_back().name = kPlaceholderName;
    std::size_t start = 0;
    while (true) {
      // The first piece is whatever comes before the first "<"; a blank one is skipped.
      const std::size_t lt = next_split(start);
      const std::size_t end = lt == std::string_view::npos ? text_.size() : lt;
      if (!piece(text_.substr(start, end - start))) return -1;
      if (lt == std::string_view::npos) break;
      start = lt + 1;
    }
    // Ids equal the count of stored nodes, so completed_ is also the id of the last node stored.
    return completed_;
  }

 private:
  std::size_t next_split(std::size_t from) {
    // inside_quotes_ persists between calls, so a quote opened in one piece still counts in the
    // next split search.
    if (!quote_aware_) return text_.find('<', from);
    for (std::size_t i = from; i < text_.size(); ++i) {
      if (text_[i] == '"') {
        inside_quotes_ = !inside_quotes_;
      } else if (text_[i] == '<' && !inside_quotes_) {
        return i;
      }
    }
    return std::string_view::npos;
  }

  bool piece(std::string_view p) {
    // Pieces starting with '?' or '!' (declarations, comments) and blank gaps between tags are
    // ignored.
    if (p.empty() || p[0] == '?' || p[0] == '!' || is_blank(p)) return true;
    // The tag ends at the last '>' of the piece; everything after it is the element's text.
    const std::size_t d = last_of(p, '>');
    if (d == std::string_view::npos) return false;
    const bool slash_before = d > 0 && p[d - 1] == '/';
    // A piece of the form "/name/>" is rejected.
    if (p[0] == '/') return slash_before ? false : end_tag(p);
    XmlNode node;
    if (!parse_tag(p.substr(0, d), node)) return false;
    // A start tag is pushed with its text; it receives its id only when its end tag arrives.
    if (!slash_before) {
      set_text(node, p.substr(d + 1));
      stack_.push_back(std::move(node));
      return true;
    }
    // A self-closing element completes at once. Its parent field is filled in when the enclosing
    // element closes.
    const std::int32_t id = next_id();
    if (id == 0) return false;
    node.id = id;
    stack_.back().children.push_back(id);
    nodes_.push_back(std::move(node));
    return true;
  }

  bool end_tag(std::string_view p) {
    name_.clear();
    for (char c : p) {
      // Every byte except blanks, '/' and '>' forms the name, so "</ a >" closes "a".
      if (!is_blank_char(c) && c != '/' && c != '>') name_ += c;
    }
    // Only the placeholder is open: nothing to close, the tag cannot match.
    if (stack_.size() < 2 || name_ != stack_.back().name) return false;
    const std::int32_t id = next_id();
    if (id == 0) return false;
    XmlNode& node = stack_.back();
    node.id = id;
    stack_[stack_.size() - 2].children.push_back(id);
    // nodes_[child - 1] holds the node with id child, because ids equal position + 1.
    for (std::int32_t child : node.children) nodes_[child - 1].parent = id;
    // Text made only of whitespace becomes empty.
    if (is_blank(node.text)) node.text.clear();
    nodes_.push_back(std::move(node));
    stack_.pop_back();
    return true;
  }

  std::int32_t next_id() {
    // Keeps ids within int32; a 0 return turns overflow into a failed load.
    if (completed_ >= std::numeric_limits<std::int32_t>::max()) return 0;
    return static_cast<std::int32_t>(++completed_);
  }

  static bool parse_tag(std::string_view raw, XmlNode& node) {
    std::string normalised;
    std::string_view content = raw;
    if (raw.find('=') != std::string_view::npos) {
      normalised = normalise_equals(raw);
      content = normalised;
    }
    // A trailing "/" becomes a piece of its own, and such pieces are ignored.
    if (!content.empty() && content.back() == '/') content.remove_suffix(1);
    bool first = true;
    bool inside = false;
    std::size_t from = 0;
    // Splits at spaces outside quotes; the step with i == content.size() flushes the last part.
    for (std::size_t i = 0; i <= content.size(); ++i) {
      if (i < content.size()) {
        if (content[i] == '"') inside = !inside;
        if (content[i] != ' ' || inside) continue;
      }
      const std::string_view part = content.substr(from, i - from);
      from = i + 1;
      if (first) {
        node.name.assign(part);
        first = false;
        continue;
      }
      if (is_blank(part) || part == "/") continue;
      const std::size_t eq = part.find('=');
      // An attribute without '=' fails the whole tag.
      if (eq == std::string_view::npos) return false;
      XmlAttribute& attribute = node.attributes.emplace_back();
      attribute.name.assign(part.substr(0, eq));
      // Every double quote is dropped from the value, not only the enclosing pair.
      for (char c : part.substr(eq + 1)) {
        if (c != '"') attribute.value += c;
      }
    }
    return true;
  }

  // Finds the first marker in the text. A following ",n" with n in 1..cdata_.size() replaces the
  // whole text with section n, so "x@ABCDE,2.y" gives section 2 alone; any other text is kept as
  // it is.
  void set_text(XmlNode& node, std::string_view text) {
    if (!marker_.empty()) {
      const std::size_t at = text.find(marker_);
      if (at != std::string_view::npos) {
        std::string_view rest = text.substr(at + marker_.size());
        if (!rest.empty() && rest[0] == ',') {
          rest.remove_prefix(1);
          // n is the length of the digit run, or of the rest when it is all digits.
          const std::size_t n = std::min(rest.find_first_not_of("0123456789"), rest.size());
          const std::int64_t number = parse_decimal(rest.substr(0, n));
          if (number >= 1 && static_cast<std::size_t>(number) <= cdata_.size()) {
            node.text = cdata_[static_cast<std::size_t>(number - 1)];
            return;
          }
        }
      }
    }
    node.text.assign(text);
  }

  std::string_view text_;
  bool quote_aware_;
  bool inside_quotes_ = false;
  const std::string& marker_;
  const std::vector<std::string>& cdata_;
  std::vector<XmlNode>& nodes_;
  std::vector<XmlNode> stack_;
  std::int64_t completed_ = 0;
  std::string name_;
};

}  // namespace

// --- XmlTree -----------------------------------------------------------------

void XmlTree::clear() {
  // Resets every member, so a failed load leaves an empty tree.
  nodes_.clear();
  cdata_.clear();
  marker_.clear();
  root_ = 0;
}

bool XmlTree::load(std::string_view bytes, bool force_utf8, bool quote_aware_split) {
  clear();
  std::string decoded;
  std::string_view text = bytes;
  const std::string encoding = declared_encoding(bytes);
  // A "gb2312" declaration wins over force_utf8, and "utf-8" always keeps the bytes. With any
  // other or no declaration, force_utf8 decides between keeping the bytes and decoding GBK.
  const bool utf8 = encoding != "gb2312" && (encoding == "utf-8" || force_utf8);
  if (!utf8) {
    decoded = gbk_to_utf8(bytes);
    text = decoded;
  } else if (text.starts_with(kUtf8Bom)) {
    // A byte-order mark is not text before the first tag; left in, it would
    // fail the load of an otherwise good answer.
    text.remove_prefix(kUtf8Bom.size());
  }

  // Sections are swapped for "marker,n." so their "<" cannot split the input;
  // the marker is only needed (and only chosen) when there is a section.
  std::string cut;
  std::size_t open = text.find(kCdataOpen);
  if (open != std::string_view::npos) {
    // When marker_letters_ is set, it supplies the letters instead of random_letter.
    const auto letter = [this] { return marker_letters_ ? marker_letters_() : random_letter(); };
    const auto candidate = [&] {
      std::string m = "@";
      for (int i = 0; i < kMarkerLetters; ++i) m += letter();
      return m;
    };
    // The marker must not occur in the input, so that set_text sees only tokens written here.
    for (int i = 0; i < kMarkerTries && marker_.empty(); ++i) {
      std::string m = candidate();
      if (text.find(m) == std::string_view::npos) marker_ = std::move(m);
    }
    if (marker_.empty()) {
      // Every try occurs in the input: grow one until it cannot occur.
      std::string m = candidate();
      while (text.find(m) != std::string_view::npos) m += letter();
      marker_ = std::move(m);
    }
    cut.reserve(text.size());
    std::size_t copied = 0;
    while (open != std::string_view::npos) {
      const std::size_t body = open + kCdataOpen.size();
      const std::size_t close = text.find(kCdataClose, body);
      // An unclosed section fails the whole load and clears the marker and the sections.
      if (close == std::string_view::npos) {
        clear();
        return false;
      }
      cut.append(text.substr(copied, open - copied));
      // Sections are stored verbatim; they are already UTF-8 because decoding ran first.
      cdata_.emplace_back(text.substr(body, close - body));
      cut += marker_;
      cut += ',';
      // The count after emplace_back is the 1-based number set_text reads back: the second section
      // becomes "marker,2.".
      cut += std::to_string(cdata_.size());
      cut += '.';
      copied = close + kCdataClose.size();
      open = text.find(kCdataOpen, copied);
    }
    cut.append(text.substr(copied));
    // text now views cut, which outlives the parser run below.
    text = cut;
  }

  // A start and an end tag per element in the usual case; never more than the pieces.
  std::size_t tags = 0;
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    ++tags;
  }
  // Assumes two "<" per element; the vector still grows if the guess is short.
  nodes_.reserve(tags / 2 + 1);
  Parser parser(text, quote_aware_split, marker_, cdata_, nodes_);
  const std::int64_t last = parser.run();
  if (last < 0) {
    clear();
    return false;
  }
  // last fits into int32 because next_id caps it.
  root_ = static_cast<std::int32_t>(last);
  return true;
}

// Id 0 means the root; ids are 1-based positions in nodes_.
const XmlNode* XmlTree::node(std::int32_t id) const {
  if (id == 0) id = root_;
  if (id < 1 || id > node_count()) return nullptr;
  return &nodes_[static_cast<std::size_t>(id - 1)];
}

std::int32_t XmlTree::path_to_id(std::string_view path) const {
  // An empty tree resolves nothing, which also keeps nodes_[root_ - 1] below in range.
  if (root_ == 0) return 0;
  std::int32_t current = 0;  // 0: before the first segment
  bool first = true;
  while (true) {
    const std::size_t slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    std::int32_t next = 0;
    // "@#id" names a node directly at any segment, and "@#0" names the root.
    if (segment.size() >= 2 && segment[0] == '@' && segment[1] == '#') {
      const std::string_view digits = segment.substr(2);
      if (digits == "0") {
        next = root_;
      } else {
        const std::int64_t n = parse_decimal(digits);
        if (n >= 1 && n <= node_count()) {
          next = static_cast<std::int32_t>(n);
        }
      }
    } else if (!segment.empty() && segment[0] == '@') {
      const std::int64_t n = parse_decimal(segment.substr(1));
      if (first) {
        // At the first segment only "@1" is valid, naming the root.
        if (n == 1) next = root_;
      } else {
        const auto& children = nodes_[static_cast<std::size_t>(current - 1)].children;
        if (n >= 1 && static_cast<std::size_t>(n) <= children.size()) {
          next = children[static_cast<std::size_t>(n - 1)];
        }
      }
    } else if (first) {
      // A plain first segment must equal the root's name. Later segments take the first child with
      // that name: "r/item/@2" is the second child of r's first "item".
      if (nodes_[static_cast<std::size_t>(root_ - 1)].name == segment) next = root_;
    } else {
      for (std::int32_t child : nodes_[static_cast<std::size_t>(current - 1)].children) {
        if (nodes_[static_cast<std::size_t>(child - 1)].name == segment) {
          next = child;
          break;
        }
      }
    }
    // Any unmatched segment fails the whole path with 0.
    if (next == 0) return 0;
    current = next;
    first = false;
    if (slash == std::string_view::npos) return current;
    path.remove_prefix(slash + 1);
  }
}

// Builds "@1/@i/@j" by walking parents up to the root, recording each node's 1-based position
// among its siblings, then writing them in reverse.
std::string XmlTree::id_to_path(std::int32_t id) const {
  if (node(id) == nullptr) return {};
  if (id == 0) id = root_;
  std::vector<std::size_t> positions;
  std::int32_t current = id;
  while (current != root_) {
    const XmlNode& n = nodes_[static_cast<std::size_t>(current - 1)];
    const XmlNode* parent = node(n.parent);
    // A node whose parent is 0 or out of range gets its "@#id" form instead.
    if (n.parent == 0 || parent == nullptr) return "@#" + std::to_string(id);
    const auto it = std::find(parent->children.begin(), parent->children.end(), current);
    positions.push_back(static_cast<std::size_t>(it - parent->children.begin()) + 1);
    current = n.parent;
  }
  std::string path = "@1";
  for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
    path += "/@";
    path += std::to_string(*it);
  }
  return path;
}

// --- XmlDocument -------------------------------------------------------------

const XmlNode* XmlDocument::resolve(std::string_view path) const {
  // 0 means not found and must not reach node(), where 0 would mean the root.
  const std::int32_t id = tree_.path_to_id(path);
  return id == 0 ? nullptr : tree_.node(id);
}

bool XmlDocument::Load(std::string_view bytes, bool force_utf8, bool quote_aware_split) {
  return tree_.load(bytes, force_utf8, quote_aware_split);
}

std::string XmlDocument::GetText(std::string_view path) const {
  const XmlNode* n = resolve(path);
  return n == nullptr ? std::string() : n->text;
}

bool XmlDocument::GetAttribute(std::string_view path, std::string_view name,
                               std::string& value) const {
  const XmlNode* n = resolve(path);
  if (n == nullptr) return false;
  // Takes the first attribute with that name; value is left untouched when none matches.
  const auto it = std::find_if(n->attributes.begin(), n->attributes.end(),
                               [&](const XmlAttribute& a) { return a.name == name; });
  if (it == n->attributes.end()) return false;
  value = it->value;
  return true;
}

std::optional<std::string> XmlDocument::RootName() const {
  // nullopt when nothing is loaded, since root_ is then 0.
  const XmlNode* root = tree_.node(tree_.root());
  if (root == nullptr) return std::nullopt;
  return root->name;
}

std::optional<int> XmlDocument::ChildCount(std::string_view path) const {
  const XmlNode* n = resolve(path);
  if (n == nullptr) return std::nullopt;
  return static_cast<int>(n->children.size());
}

}  // namespace zantiro::text
