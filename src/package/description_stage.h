#pragma once
// DescriptionStage: turns an item's description from the open-platform answer
// into the text of the package's description column (entities repaired,
// commas made full-width, quotes doubled, line breaks removed, then the
// user's text replacements applied) and, when the options ask for it,
// downloads the pictures it shows into a per-item folder under the
// ImageFolder and points the description at the local copies with file://
// URLs. Pictures written protocol-relative ("//host/...") are fetched over
// https; where one is not downloaded the text keeps it as written.
//
// Errors: never throws. A picture that cannot be fetched (no bytes, a status
// other than 2xx, too large, bytes that are no known picture) is handled by
// the description-picture mode (keep, delete, download again then delete) and
// logged with the reason; only an empty or invalid answer is downloaded
// again, a time-out or an unreachable host is deleted at once. A file that
// cannot be written is logged and the description keeps the remote address.
// Both count in the job's `lost_pictures`, as do the pictures skipped once
// the item's time has run out (one line says so; their addresses stay
// remote). Only whole addresses are rewritten or deleted, never the start of
// a longer one. Every outcome goes on with the next picture.
//
// Fetching: the pictures of a pass are fetched together (see
// package/picture_downloads.h); the description is rewritten and the lines
// logged afterwards in the order of the matches.
//
// Threads: one object per worker thread, created once and reused for every
// item of that worker (it owns the worker's two regular-expression objects).
// The options source and the log must outlive it; both are called from the
// worker's thread.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "package/item_job.h"
#include "package/picture_downloads.h"
#include "package/picture_fetcher.h"
#include "text/regex_object.h"

namespace zantiro::model {
class ItemLog;
class OptionsSource;
}  // namespace zantiro::model
namespace zantiro::openplatform {
struct ItemAnswer;
}  // namespace zantiro::openplatform

namespace zantiro::package {

class DescriptionStage {
 public:
  DescriptionStage(const model::OptionsSource& options, model::ItemLog& log,
                   PictureFetcher fetcher = {});

  // Processes the answer's description (read without the blanks and line
  // breaks around it).
  std::string process(const openplatform::ItemAnswer& answer, ItemJob& job);

  // The same for a description text taken from the answer by the caller.
  // Returns the UTF-8 description column (quotes already doubled). After a
  // stop, returns what it has without logging anything more.
  std::string process_text(std::string_view raw_description, ItemJob& job);

 private:
  struct ItemState;

  void run_pass(ItemState& item);
  // The address a picture is fetched from (characters a host expects encoded).
  std::string content_address(const std::string& address, std::string_view scheme);
  // Rewrites the description and logs for one fetched picture.
  void settle_picture(ItemState& item, const std::string& address, const PictureOutcome& outcome,
                      const std::string& counter, int mode);

  const model::OptionsSource& options_;
  model::ItemLog& log_;
  PictureFetcher fetcher_;
  text::RegexObject picture_finder_;
  text::RegexObject character_finder_;
};

// The longest folder name file systems take (bytes of UTF-8).
inline constexpr std::size_t kMaxFolderNameBytes = 255;
// The shortest a cut name gets, however deep its folder: the mark and a little.
inline constexpr std::size_t kMinFolderNameBytes = 16;
// What a picture file in the item's folder adds to its path: the separator
// and a name of an MD5 and an extension, with some to spare.
inline constexpr std::size_t kPictureFileNameRoom = 48;

// The item's picture folder name: the title without "/", "\", ".", "%",
// blanks, NUL and other control characters, so it can never leave the
// ImageFolder, and without what Windows refuses in a name (: " | ? * < >) on
// every system, since a package is copied between them; a name Windows keeps
// for a device (CON, NUL, COM1...) gets a "_". May be empty (the pictures then
// go into the ImageFolder itself). A name longer than `max_bytes` (at most
// kMaxFolderNameBytes) is cut on a character boundary and ends in "~" and 8
// hex digits of the whole name, so two titles that agree up to the cut still
// get folders of their own.
std::string item_picture_folder_name(std::string_view title, std::size_t max_bytes = kMaxFolderNameBytes);

// A file:// URL of an absolute native path ("file:///tmp/a/b.jpg",
// "file:///C:/a/b.jpg"); bytes other than unreserved characters, "/" and a
// drive's ":" are percent-encoded (UTF-8).
std::string file_url(const std::filesystem::path& absolute_path);

}  // namespace zantiro::package
