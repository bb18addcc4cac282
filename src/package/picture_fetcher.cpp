#include "package/picture_fetcher.h"

#include "support/download_bytes.h"
#include "support/picture_type.h"

namespace zantiro::package {

PictureFetcher network_picture_fetcher() {
  return [](std::string_view address, const support::RunControl* control, std::size_t max_bytes) {
    return support::fetch_picture(address, control, max_bytes);
  };
}

support::FetchResult fetch_stored_picture(const PictureFetcher& fetcher, std::string_view address,
                                          const support::RunControl* control,
                                          std::size_t max_bytes) {
  support::FetchResult result = fetcher ? fetcher(address, control, max_bytes)
                                        : support::fetch_picture(address, control, max_bytes);
  if (result.ok() && !support::is_picture_extension(support::SniffPictureType(result.bytes))) {
    result.kind = support::FetchKind::not_a_picture;
    result.bytes.clear();
  }
  return result;
}

}  // namespace zantiro::package
