#pragma once
// PictureFetcher: how the picture stages get a picture's bytes. The stages
// default to the network, several pictures at once (package/picture_downloads.h);
// a fuzz target or a tool can hand them a fixed byte source instead, called
// one picture after another, so the stages run without a network.
//
// fetch_stored_picture wraps one call and turns bytes that are no known
// picture into a failed fetch (kind not_a_picture), so only pictures are kept.
// Errors: a fetcher never throws; it reports failures in its FetchResult.
// Threads: a fetcher is called on the stage's thread; the default one may be
// shared by any number of threads.

#include <cstddef>
#include <functional>
#include <string_view>

#include "model/fetch_result.h"

namespace zantiro::net {
class RunControl;
}  // namespace zantiro::net

namespace zantiro::package {

using PictureFetcher = std::function<model::FetchResult(
    std::string_view address, const net::RunControl* control, std::size_t max_bytes)>;

// net::fetch_picture.
PictureFetcher network_picture_fetcher();

// One fetch through `fetcher` (the network one when it is empty); ok only
// for bytes that SniffPictureType recognises.
model::FetchResult fetch_stored_picture(const PictureFetcher& fetcher, std::string_view address,
                                        const net::RunControl* control, std::size_t max_bytes);

}  // namespace zantiro::package
