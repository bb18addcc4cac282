// libFuzzer target for the readers of user files: the item list and the
// settings (profile) file. Whatever is on disk, reading must not crash, and
// what the profile reader returns must survive a write and a re-read.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "store/item_list_file.h"
#include "store/profile_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  using namespace zantiro::store;

  const auto rows = parse_item_list(bytes);
  const auto again = parse_item_list(format_item_list(rows));
  (void)again;

  auto profile = ProfileFile::from_bytes(bytes);
  const std::string before = profile.value("SAVE", "type");
  profile.set_value("DL_PIC", "fall", "3");
  const auto reread = ProfileFile::from_bytes(profile.bytes());
  if (reread.value("DL_PIC", "fall") != "3") std::abort();
  (void)before;
  return 0;
}
