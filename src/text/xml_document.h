#pragma once
// XmlDocument: the program's own small XML reader and writer, and XmlTree, the
// node store behind it. Open-platform answers are loaded into it and read back
// with slash-separated paths ("item_get_response/item/skus/@3/price", "@1/msg").
//
// It is deliberately simple: the input is split at "<", entity references are
// never decoded, CDATA sections are cut out before parsing. All text it stores
// and returns is UTF-8; input declared utf-8 (or loaded with force_utf8) is
// taken as it is, anything else is GBK and decoded. Output (ToBytes,
// SaveToFile) is GBK with a gb2312 declaration.
//
// Errors: nothing throws on bad input. Load returns false and leaves an empty
// document; a path that does not resolve is a miss (GetText gives "",
// ChildCount gives 0, the bool operations give false); SaveToFile returns
// false on any write failure and leaves the target as it was.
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
// the root has the highest id). Deleted ids go to a free list and are reused,
// oldest first, by AddChild.
//
// A UTF-8 byte-order mark before the first tag is ignored.
// Input that opens "<![CDATA[" without a closing "]]>" fails the load.
// When every one of the 100 random five-letter marker candidates occurs in the
// input, the marker grows one letter at a time until it does not occur, so
// CDATA cutting always works.

#include <cstdint>
#include <filesystem>
#include <functional>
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
  std::int32_t id = 0;                 // own id; 0 while the id is free
};

// The node store and its working operations. Ids run from 1; nodes()[id - 1]
// is the record of id. Operations taking an id treat 0 as the root.
class XmlTree {
 public:
  // Parses `bytes` into this tree (clearing it first). False on malformed
  // input, leaving the tree empty.
  bool load(std::string_view bytes, bool force_utf8 = false, bool quote_aware_split = false);
  void clear();

  // UTF-8 text of the whole document with its declaration; "" when there is
  // no root or the root's name is empty.
  std::string serialise() const;

  // -1 for an invalid id, 0 for the root (or id 0 with a root), 1 for any
  // other valid node.
  int validity(std::int32_t id) const;
  // The node's record, or nullptr for an invalid id.
  const XmlNode* node(std::int32_t id) const;
  XmlNode* node(std::int32_t id);

  // Resolves a path; 0 on a miss (and when the document is empty).
  std::int32_t path_to_id(std::string_view path) const;
  // A path that resolves back to `id`: positional from the root ("@1/@2/@1")
  // when the node hangs under the root, else "@#id"; "" for an invalid id.
  std::string id_to_path(std::int32_t id) const;

  // A new last child of `parent` (a reused free id or the next new one); a
  // negative parent clears the tree and makes the new node the root. Returns
  // the new id, 0 when the parent is invalid.
  std::int32_t add_node(std::int32_t parent, std::string_view name, std::string_view text);
  // Unlinks the node from its parent and frees its subtree (node first, then
  // its descendants in document order). False for the root or an invalid id.
  bool delete_node(std::int32_t id);
  // Swaps the node with the sibling `offset` places away when that place is
  // within its parent's children. False otherwise.
  bool move_node(std::int32_t id, int offset);

  std::int32_t root() const { return root_; }
  const std::vector<XmlNode>& nodes() const { return nodes_; }
  const std::vector<std::string>& cdata() const { return cdata_; }
  const std::string& marker() const { return marker_; }
  const std::vector<std::int32_t>& free_ids() const { return free_ids_; }
  std::int32_t node_count() const { return static_cast<std::int32_t>(nodes_.size()); }

  // Where the marker's letters come from; empty means the thread_local random
  // generator. For tests that need a predictable marker.
  void set_marker_letter_source(std::function<char()> source) {
    marker_letters_ = std::move(source);
  }

 private:
  std::vector<XmlNode> nodes_;
  std::vector<std::string> cdata_;
  std::string marker_;
  std::int32_t root_ = 0;
  std::vector<std::int32_t> free_ids_;
  std::function<char()> marker_letters_;
};

// The facade the rest of the program uses: path handling and the byte/text
// conversions on top of one XmlTree. Copying a document deep-copies its tree.
class XmlDocument {
 public:
  // False when rootName, with spaces, tabs, CR and LF removed, is empty or
  // starts with "@" or "<"; otherwise the document becomes one root (id 1).
  bool NewDocument(std::string_view root_name);
  bool Load(std::string_view bytes, bool force_utf8 = false, bool quote_aware_split = false);
  // Writes ToBytes() to a temporary file beside `file` and renames it over
  // `file`. False when there is nothing to write or the write fails.
  bool SaveToFile(const std::filesystem::path& file) const;
  void Clear();

  bool QueryRootName(std::string& name) const;
  bool QueryChildCount(std::string_view path, int& count) const;
  bool GetChildNames(std::string_view path, std::vector<std::string>& names) const;
  std::string GetText(std::string_view path) const;
  bool GetAttributeNames(std::string_view path, std::vector<std::string>& names) const;
  // The first attribute named exactly `name`.
  bool GetAttribute(std::string_view path, std::string_view name, std::string& value) const;

  bool AddChild(std::string_view path, std::string_view name, std::string_view text);
  // Appends; duplicates are allowed.
  bool AddAttribute(std::string_view path, std::string_view name, std::string_view value);
  // The root cannot be deleted.
  bool DeleteNode(std::string_view path);
  // The following act on the first attribute with that name; false when none.
  bool DeleteAttribute(std::string_view path, std::string_view name);
  bool RenameAttribute(std::string_view path, std::string_view name, std::string_view new_name);
  bool SetAttribute(std::string_view path, std::string_view name, std::string_view value);
  bool RenameNode(std::string_view path, std::string_view new_name);
  bool SetText(std::string_view path, std::string_view text);

  std::string RootName(bool* ok = nullptr) const;
  int ChildCount(std::string_view path, bool* ok = nullptr) const;
  int AttributeCount(std::string_view path, bool* ok = nullptr) const;

  // GBK bytes with the gb2312 declaration; empty when there is no root or the
  // root's name is empty.
  std::string ToBytes() const;
  XmlTree Clone() const { return tree_; }
  void Assign(const XmlTree& other) { tree_ = other; }

  const XmlTree& tree() const { return tree_; }
  XmlTree& tree() { return tree_; }

 private:
  const XmlNode* resolve(std::string_view path) const;
  XmlNode* resolve(std::string_view path);

  XmlTree tree_;
};

}  // namespace zantiro::text
