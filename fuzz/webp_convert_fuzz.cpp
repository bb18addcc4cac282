// libFuzzer target for the WebP converter: any bytes give either JPEG bytes
// or a reason, never a crash, and never both or neither.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "package/picture_convert.h"
#include "package/picture_type.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const zantiro::package::JpegResult converted = zantiro::package::webp_to_jpeg(bytes);
  if (converted.ok() && zantiro::package::SniffPictureType(converted.jpeg) != "jpg") std::abort();
  if (!converted.ok() && !converted.jpeg.empty()) std::abort();
  return 0;
}
