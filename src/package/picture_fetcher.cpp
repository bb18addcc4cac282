#include "package/picture_fetcher.h"

#include <utility>

#include "package/picture_convert.h"
#include "package/picture_type.h"

namespace zantiro::package {

std::string keep_storable_picture(model::FetchResult& fetched) {
  if (!fetched.ok()) return {};
  const std::string type = SniffPictureType(fetched.bytes);
  std::string error;
  if (type == "webp") {
    std::string jpeg;
    if (webp_to_jpeg(fetched.bytes, &jpeg, &error)) {
      fetched.bytes = std::move(jpeg);
      return {};
    }
  } else if (is_picture_extension(type)) {
    return {};
  }
  fetched.kind = model::FetchKind::not_a_picture;
  fetched.bytes.clear();
  return error;
}

}  // namespace zantiro::package
