/*
 * Puts a fetch's body into a storable shape. The first overload works on bytes in memory. The
 * second works on a body that may lie in a file, and falls back on the first for an in-memory body
 * and for WebP, which it reads whole so the converter can take it.
 */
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
    JpegResult converted = webp_to_jpeg(fetched.bytes);
    if (converted.ok()) {
      fetched.bytes = std::move(converted.jpeg);
      return {};
    }
    error = std::move(converted.error);
  } else if (is_picture_extension(type)) {
    return {};
  }
  // This point is reached for unrecognised bytes and for a WebP that did not convert; the returned
  // text is the converter's reason, or empty.
  fetched.kind = model::FetchKind::not_a_picture;
  fetched.bytes.clear();
  return error;
}

std::string keep_storable_picture(model::FetchResult& fetched,
                                  std::optional<net::BodyFile>& body_file) {
  if (!fetched.ok() || !body_file) return keep_storable_picture(fetched);
  const std::string type = SniffPictureType(body_file->head(kSniffedBytes));
  if (type == "webp") {
    std::string bytes;
    if (text::Outcome read =
            body_file->read([&bytes](std::string_view piece) { bytes.append(piece); });
        !read.ok()) {
      // The body file is dropped in both branches, so after a WebP the bytes live only in
      // `fetched`.
      body_file.reset();
      fetched.kind = model::FetchKind::not_a_picture;
      return read.error;
    }
    body_file.reset();
    fetched.bytes = std::move(bytes);
    return keep_storable_picture(fetched);
  }
  // Any other recognised picture stays in its file, untouched, for finish() to stream.
  if (is_picture_extension(type)) return {};
  body_file.reset();
  fetched.kind = model::FetchKind::not_a_picture;
  return {};
}

}  // namespace zantiro::package
