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
#include <optional>
#include <string>
#include <string_view>

#include "model/fetch_result.h"
#include "net/body_file.h"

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

// The same for a fetch whose body may be in `body_file` instead: such a body
// is only sniffed where it lies, unless it is WebP, which is read into
// `fetched` to be converted (the converter needs it whole). A body that is
// no picture leaves `body_file` empty.
std::string keep_storable_picture(model::FetchResult& fetched,
                                  std::optional<net::BodyFile>& body_file);

}  // namespace zantiro::package
