#include "package/picture_fetcher.h"

#include <utility>

#include "net/download_bytes.h"
#include "package/picture_convert.h"
#include "package/picture_type.h"

namespace zantiro::package {

PictureFetcher network_picture_fetcher() {
  return [](std::string_view address, const net::RunControl* control, std::size_t max_bytes) {
    return net::fetch_picture(address, control, max_bytes);
  };
}

model::FetchResult fetch_stored_picture(const PictureFetcher& fetcher, std::string_view address,
                                        const net::RunControl* control, std::size_t max_bytes) {
  model::FetchResult result = fetcher ? fetcher(address, control, max_bytes)
                                      : net::fetch_picture(address, control, max_bytes);
  keep_storable_picture(result);
  return result;
}

std::string keep_storable_picture(model::FetchResult& fetched) {
  if (!fetched.ok()) return {};
  const std::string type = SniffPictureType(fetched.bytes);
  std::string error;
  if (type == "webp") {
    JpegResult converted = webp_to_jpeg(fetched.bytes);
    if (converted.ok()) {
      fetched.bytes = std::move(converted.jpeg);
      return {};
    }
    error = std::move(converted.error);
  } else if (is_picture_extension(type)) {
    return {};
  }
  fetched.kind = model::FetchKind::not_a_picture;
  fetched.bytes.clear();
  return error;
}

}  // namespace zantiro::package
