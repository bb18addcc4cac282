#pragma once
// PictureStage: downloads an item's main pictures and sale-property pictures
// into the ImageFolder as "<md5>.tbi" files and builds the package's picture
// column ("name:type:position:properties|;" per picture, main pictures first;
// the type codes follow the job's package layout). Each picture is fetched
// from its original's address (package/picture_address.h), "//host/..." over
// https, and a WebP answer is saved as JPEG.
//
// Errors: never throws. A picture whose fetch brings an empty or invalid
// answer (no bytes, a status other than 2xx, too large, bytes that are no
// known picture) is tried once more; a time-out or an unreachable host is
// not. A picture that still fails is logged with the reason, no file is
// written and it is left out of the column (main positions stay consecutive
// from 0). A file that cannot be written is logged and left out of the column
// as well. Pictures skipped because the item's time ran out get one line for
// all of them and are left out. All of these count in the job's
// `lost_pictures`.
//
// Fetching: every picture of the item is fetched at once (see
// package/picture_downloads.h); names are made in the pictures' order before
// any transfer begins, and the lines and the column follow afterwards in that
// order.
//
// Threads: one object per worker thread (or one per item); the options source
// and the log must outlive it and are called from that thread.
// Several workers may write into the same ImageFolder at once: names differ
// by time stamp, title and item id.

#include <filesystem>
#include <string>

#include "package/item_job.h"
#include "package/picture_fetcher.h"

namespace zantiro::model {
class ItemLog;
class OptionsSource;
}  // namespace zantiro::model
namespace zantiro::openplatform {
struct ItemAnswer;
}  // namespace zantiro::openplatform

namespace zantiro::package {

class PictureStage {
 public:
  PictureStage(const model::OptionsSource& options, model::ItemLog& log,
               PictureFetcher fetcher = {});

  // The answer's main pictures, then its property pictures; returns the
  // UTF-8 picture column, "" for an item without pictures. After a stop,
  // returns what it has without logging anything more.
  std::string download_pictures(const openplatform::ItemAnswer& answer, ItemJob& job);

 private:
  const model::OptionsSource& options_;
  model::ItemLog& log_;
  PictureFetcher fetcher_;
};

}  // namespace zantiro::package
