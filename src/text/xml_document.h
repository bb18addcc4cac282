#pragma once
// XmlDocument: the program's own small XML reader, and XmlTree, the node store
// behind it. Open-platform answers are loaded into it and read back
// with slash-separated paths ("item_get_response/item/skus/@3/price", "@1/msg").
//
// It is deliberately simple: the input is split at "<", entity references are
// never decoded, CDATA sections are cut out before parsing. All text it stores
// and returns is UTF-8; input declared utf-8 (or loaded with force_utf8) is
// taken as it is, anything else is GBK and decoded.
//
// Errors: nothing throws on bad input. Load returns false and leaves an empty
// document; a path that does not resolve is a miss (GetText gives "",
// ChildCount and RootName give none, GetAttribute gives false).
//
// Threads: one document belongs to one thread at a time; documents share no
// state (the CDATA marker's random letters come from a thread_local generator).
//
// Paths: split at "/". "@n" is the n-th child (1-based); as the first segment
// only "@1" (the root) resolves. "@#n" is the node with id n ("@#0" is the
// root). A name is the first child with exactly that name; as the first
// segment it must be the root's name.
//
// Node ids follow completion order during Load (a child before its parent, so
// the root has the highest id).
//
// A UTF-8 byte-order mark before the first tag is ignored.
// Input that opens "<![CDATA[" without a closing "]]>" fails the load.
// When every one of the 100 random five-letter marker candidates occurs in the
// input, the marker grows one letter at a time until it does not occur, so
// CDATA cutting always works.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zantiro::text {

struct XmlAttribute {
  std::string name;
  std::string value;

  bool operator==(const XmlAttribute&) const = default;
};

struct XmlNode {
  std::string name;
  std::string text;
  std::vector<XmlAttribute> attributes;
  std::vector<std::int32_t> children;  // ids, document order
  std::int32_t parent = 0;             // 0 for a top-level element
  std::int32_t id = 0;                 // own id
};

// The node store. Ids run from 1; nodes()[id - 1] is the record of id.
// Operations taking an id treat 0 as the root.
class XmlTree {
 public:
  // Parses `bytes` into this tree (clearing it first). False on malformed
  // input, leaving the tree empty.
  bool load(std::string_view bytes, bool force_utf8 = false, bool quote_aware_split = false);

  // The node's record, or nullptr for an invalid id.
  const XmlNode* node(std::int32_t id) const;

  // Resolves a path; 0 on a miss (and when the document is empty).
  std::int32_t path_to_id(std::string_view path) const;
  // A path that resolves back to `id`: positional from the root ("@1/@2/@1")
  // when the node hangs under the root, else "@#id"; "" for an invalid id.
  std::string id_to_path(std::int32_t id) const;

  std::int32_t root() const { return root_; }
  const std::vector<XmlNode>& nodes() const { return nodes_; }
  const std::vector<std::string>& cdata() const { return cdata_; }
  const std::string& marker() const { return marker_; }
  std::int32_t node_count() const { return static_cast<std::int32_t>(nodes_.size()); }

  // Where the marker's letters come from; empty means the thread_local random
  // generator. For tests that need a predictable marker.
  void set_marker_letter_source(std::function<char()> source) {
    marker_letters_ = std::move(source);
  }

 private:
  void clear();

  std::vector<XmlNode> nodes_;
  std::vector<std::string> cdata_;
  std::string marker_;
  std::int32_t root_ = 0;
  std::function<char()> marker_letters_;
};

// The facade the rest of the program uses: path queries on top of one
// XmlTree. Copying a document deep-copies its tree.
class XmlDocument {
 public:
  bool Load(std::string_view bytes, bool force_utf8 = false, bool quote_aware_split = false);

  std::string GetText(std::string_view path) const;
  // The first attribute named exactly `name`.
  bool GetAttribute(std::string_view path, std::string_view name, std::string& value) const;
  // None when there is no root / the path does not resolve.
  std::optional<std::string> RootName() const;
  std::optional<int> ChildCount(std::string_view path) const;

  const XmlTree& tree() const { return tree_; }
  // For the marker's letter source.
  XmlTree& tree() { return tree_; }

 private:
  const XmlNode* resolve(std::string_view path) const;

  XmlTree tree_;
};

}  // namespace zantiro::text
