#pragma once
// What one collection run works on, fixed when the run starts: the rows of
// the item list as they were at that moment, where the data package goes,
// the credentials, the services and the request time-out. A plain value,
// copied into the run; safe to build on any thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/endpoints.h"
#include "model/item_row.h"
#include "model/package_layout.h"
#include "openplatform/credential_pool.h"
#include "package/data_package_writer.h"
#include "run/run_journal.h"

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
  // The proxy of every request of the run, as set when it started (the forms
  // of net/proxy_setting.h; "": none of ours, the proxy variables apply).
  // nullopt: each request reads the process proxy when it begins.
  std::optional<std::string> proxy;

  // Where the run keeps its journal (run/run_journal.h); empty: no journal.
  std::filesystem::path journal_folder;
  // The layout of the package, when it is not the settings' (a resume keeps
  // the journal's, a retry the existing package's).
  std::optional<model::PackageLayout> layout;
  // A retry: the package the new lines go after, as read when the run was
  // set up. Items whose id is in it already are not added again.
  std::shared_ptr<const package::PackageContent> existing_package;
  // A resume: the items the journal holds are not fetched again, their lines
  // come first in the package, and the journal (cut to its whole records)
  // goes on.
  struct Resume {
    std::vector<JournalRecord> done;
    std::uint64_t journal_size = 0;
  };
  std::optional<Resume> resume;
};

}  // namespace zantiro::run
