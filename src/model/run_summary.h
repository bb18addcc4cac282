#pragma once
// RunSummary: the totals of a finished collection run. A plain value; any
// thread. All text is UTF-8.

#include <string>
#include <vector>

#include "model/item_row.h"

namespace zantiro::model {

// An item the run could not collect, with why: the platform's error code and
// message, the kind of transfer failure, "no title", or why it was never
// fetched (a stop of new fetches, such as a used-up daily quota).
struct FailedItem {
  ItemRow row;
  std::string reason;  // Chinese, as the seller reads it
  // A stable English name of the reason for machine-readable output
  // ("time-out", "platform-error", "no-title", ...); "" when unknown (a list
  // read back from its file).
  std::string kind{};

  bool operator==(const FailedItem&) const = default;
};

struct RunSummary {
  int total = 0;
  int succeeded = 0;
  int failed = 0;
  int not_done = 0;          // items a stopped run never finished: neither collected nor failed
  int pictures_failed = 0;   // pictures of the run that could not be fetched or saved
  std::string package_path;  // UTF-8 path of the data package
  bool package_written = false;
  std::string error;  // why the package was not written (Chinese), else empty
  // Not written because there was nothing (new) to write, which is no
  // failure of the write: an existing package is as it was.
  bool nothing_to_write = false;
  // Where the collected lines went when the package itself could not be
  // written; empty when they did not need rescuing or could not be rescued.
  std::string rescue_path;
  // Every item that failed, in list order, and the failure list written
  // beside the package ("" when none was written).
  std::vector<FailedItem> failures;
  std::string failed_list_path;
  // Whether the package and a failure list beside it are on disk once the
  // run has ended (this run's list or, when it wrote none, an earlier one's):
  // what a retry needs. Filled in by the session.
  bool failed_list_exists = false;
  // The list of the items that lost pictures, beside the package ("" when
  // none is there).
  std::string pictures_lost_list_path;
};

}  // namespace zantiro::model
