#pragma once
// ItemWorker: what each of a run's five worker threads executes. It takes
// items from the run's shared cursor one at a time and carries each from the
// signed `taobao.item.get` request (rotating to the next credential on an
// error answer, at most one request per credential more than the first)
// through the record, description and pictures to the data line.
//
// An item's pictures share the run's picture cache and per-host cap, and
// have the item's time budget (item_budget_seconds, pauses not counted).
//
// An entry of the pool that cannot sign (empty key or secret) counts as
// refused, like an error answer. An item whose answer never came, is no item
// answer, stays an error answer after every credential, or has no title is
// logged as failed with the reason, and its pictures are not fetched.
//
// Errors: a failed item is only counted (no data line); the worker goes on
// until the list is exhausted. A stopped run ends the worker at once without
// worker_finished and without further events.
// Threads: one object per worker thread, created and used on that thread.

#include <filesystem>
#include <string>

#include "model/package_layout.h"
#include "model/processing_options.h"
#include "net/host_slots.h"
#include "net/run_control.h"
#include "openplatform/api_request_builder.h"
#include "openplatform/item_answer.h"
#include "package/description_stage.h"
#include "package/item_record.h"
#include "package/picture_cache.h"
#include "package/picture_stage.h"
#include "run/run_config.h"
#include "run/worker_host.h"

namespace zantiro::run {

class ItemWorker {
 public:
  // Everything given must outlive the worker. `layout` is the run's,
  // resolved when it started; `pictures` and `hosts` are shared by the run's
  // workers.
  ItemWorker(WorkerHost& host, const RunConfig& config, const model::OptionsSource& options,
             net::RunControl& control, model::PackageLayout layout, int thread_number,
             package::PictureCache& pictures, net::HostSlots& hosts);
  ItemWorker(const ItemWorker&) = delete;
  ItemWorker& operator=(const ItemWorker&) = delete;

  // The thread's entry; returns after worker_finished, or at once on a stop.
  void run();

 private:
  // False when the run was stopped during the item.
  bool process_item(int index);
  void advance_credential();
  // Fetches and reads the answer for the credential in use; false when
  // stopped. Sets failure_ when nothing usable came back.
  bool fetch(const std::string& item_id);
  // The answer in answer_ is the platform's refusal (or no request could be
  // signed with the credential in use).
  bool refused() const;
  // The item's failure line for the log.
  std::string failure_line(const std::string& of, const std::string& item_id,
                           const std::string& reason) const;
  bool stopped() const;

  WorkerHost& host_;
  const RunConfig& config_;
  const model::OptionsSource& options_;
  net::RunControl& control_;
  const model::PackageLayout layout_;
  const int thread_number_;
  package::PictureCache& picture_cache_;
  net::HostSlots& hosts_;
  int credential_cursor_ = 0;
  int retry_count_ = 0;
  bool unsigned_ = false;  // the credential in use could not sign the request
  std::string failure_;    // why the last fetch brought no item answer; empty when it did
  openplatform::ApiRequestBuilder builder_;
  std::filesystem::path image_folder_;
  openplatform::ItemAnswer answer_;
  package::DescriptionStage description_;
  package::PictureStage pictures_;
};

}  // namespace zantiro::run
