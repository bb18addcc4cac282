#include "package/picture_fetcher.h"

#include "net/download_bytes.h"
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
  if (result.ok() && !package::is_picture_extension(package::SniffPictureType(result.bytes))) {
    result.kind = model::FetchKind::not_a_picture;
    result.bytes.clear();
  }
  return result;
}

}  // namespace zantiro::package
