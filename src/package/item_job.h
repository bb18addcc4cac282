#pragma once
// ItemJob: what one item's description and picture stages need besides the
// answer - who the item is, where its pictures go, how to stop, and where to
// count the pictures that were lost.
//
// Errors: plain data, no checks. Threads: built and read by one worker; the
// control and the counter it points to must outlive the stage call.

#include <filesystem>
#include <string>

#include "model/package_layout.h"
#include "net/run_control.h"

namespace zantiro::package {

struct ItemJob {
  std::string title;                         // the fixed title: picture names and folder
  std::string item_id;                       // the row's item id (part of each picture name)
  int thread_number = 0;                     // 1-based, shown in the log lines
  int index = 0;                             // 1-based item index, shown in the log lines
  int total = 0;                             // the run's item count, shown in the log lines
  std::filesystem::path image_folder;        // the package's ImageFolder (exists already)
  const net::RunControl* control = nullptr;  // pause/stop for the downloads; may be null
  // Counts each picture that could not be fetched or saved; may be null.
  int* lost_pictures = nullptr;
  // The run's package layout, which the picture type codes follow.
  model::PackageLayout layout = model::PackageLayout::v5;

  bool stop_requested() const { return control != nullptr && control->stop_requested(); }
};

}  // namespace zantiro::package
