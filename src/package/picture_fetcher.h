#pragma once
// PictureFetcher: how the picture stages get a picture's bytes. The stages
// default to the network, several pictures at once (package/picture_downloads.h);
// a fuzz target or a tool can hand them a fixed byte source instead, called
// one picture after another, so the stages run without a network.
//
// keep_storable_picture makes a fetch's bytes what a package may hold: WebP
// becomes JPEG, and bytes that are no known picture become a failed fetch
// (kind not_a_picture).
// Errors: a fetcher never throws; it reports failures in its FetchResult.
// Threads: a fetcher is called on the stage's thread; the default one may be
// shared by any number of threads.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "model/fetch_result.h"

namespace zantiro::net {
class RunControl;
}  // namespace zantiro::net

namespace zantiro::package {

using PictureFetcher = std::function<model::FetchResult(
    std::string_view address, const net::RunControl* control, std::size_t max_bytes)>;

// Makes an ok fetch's bytes fit to be saved under a picture's name: WebP is
// converted to JPEG (the importer reads no WebP); bytes that SniffPictureType
// does not recognise, or a WebP that does not convert, turn the fetch into
// not_a_picture without bytes. Returns "" or, for a WebP that did not
// convert, why (more telling than the kind's own reason).
std::string keep_storable_picture(model::FetchResult& fetched);

}  // namespace zantiro::package
