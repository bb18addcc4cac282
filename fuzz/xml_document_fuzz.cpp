// libFuzzer target for the XML reader: any input must load or fail cleanly,
// a loaded tree must keep its links consistent, and every query must answer.
// Byte 0 picks the load flags.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/xml_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool force_utf8 = (data[0] & 1) != 0;
  const bool quote_aware = (data[0] & 2) != 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  zantiro::text::XmlDocument doc;
  if (!doc.Load(input, force_utf8, quote_aware)) {
    if (doc.tree().node_count() != 0 || doc.tree().root() != 0) std::abort();
    return 0;
  }
  const auto& tree = doc.tree();
  if (tree.root() != tree.node_count()) std::abort();
  for (std::int32_t id = 1; id <= tree.node_count(); ++id) {
    const auto* node = tree.node(id);
    if (node == nullptr || node->id != id) std::abort();
    for (std::int32_t child : node->children) {
      if (child >= id || tree.node(child)->parent != id) std::abort();
    }
    if (tree.path_to_id(tree.id_to_path(id)) != id) std::abort();
  }
  if (doc.RootName().has_value() != (tree.root() != 0)) std::abort();
  std::string value;
  for (const char* path : {"@1", "@1/@1", "@1/msg", "@#0", "@#1/@2", "a/b"}) {
    (void)doc.GetText(path);
    if (doc.ChildCount(path).has_value() != (tree.path_to_id(path) != 0)) std::abort();
    (void)doc.GetAttribute(path, "appkey", value);
  }
  return 0;
}
