#pragma once
// What one collection run works on, fixed when the run starts: the rows of
// the item list as they were at that moment, where the data package goes,
// the credentials, the services and the request time-out. A plain value,
// copied into the run; safe to build on any thread.

#include <filesystem>
#include <string>
#include <vector>

#include "model/endpoints.h"
#include "model/item_row.h"
#include "openplatform/credential_pool.h"

namespace zantiro::run {

struct RunConfig {
  // The item list at the moment of the start; later edits of the list do
  // not reach the run.
  std::vector<model::ItemRow> rows;
  // The CSV file of the data package; its picture folder lies beside it. A
  // file name without "." gains ".csv" when the run starts.
  std::filesystem::path package_path;
  // Where a rescue copy of the package goes when it cannot be written beside
  // the picture folder either; empty means run::default_data_folder().
  std::filesystem::path data_folder;
  openplatform::CredentialPool credentials;
  model::Endpoints endpoints;
  // Bound of each open-platform request (whole seconds, pauses not counted).
  int request_timeout_seconds = 90;
};

}  // namespace zantiro::run
