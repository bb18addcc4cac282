// libFuzzer target for picture sniffing: any bytes give a type or the failure
// text, and the signature is always hexadecimal.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "package/picture_type.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string signature = zantiro::package::HexSignature(bytes);
  for (const char c : signature) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    if (!hex) std::abort();
  }
  const std::string type = zantiro::package::SniffPictureType(bytes);
  if (type.empty()) std::abort();
  return 0;
}
