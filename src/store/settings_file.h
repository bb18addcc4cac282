#pragma once
// The user's download and processing options (model::Settings) as they are
// kept in options/options.ini between two starts of the program;
// LoadSettings and SaveSettings move them to and from the file. Failures are
// values: nothing here throws or shows anything, the window shows the texts
// the results carry. Plain functions without shared state: call them from
// one thread at a time per file (the window thread).

#include <filesystem>
#include <string>

#include "model/processing_options.h"
#include "model/settings.h"

namespace zantiro::store {

// The most a limit of [limits] may be, in MiB.
inline constexpr int kMaxLimitMb = 4096;

// run_dir / "options" / "options.ini"
std::filesystem::path options_path(const std::filesystem::path& run_dir);

struct SettingsLoad {
  model::Settings settings;  // the controls and in-memory values after the load
  // "" when the file was read or is missing (a normal first start); else why
  // it could not be read, for the window to show or log (it is loaded as if
  // missing then).
  std::string error;
  bool ok() const { return error.empty(); }
};

// Reads the file over `controls` (the controls as they stand before the
// load: a value the file does not set right may keep theirs). Keys the file
// lacks read as empty; without a file (missing, or unreadable and loaded as
// if missing) the three number boxes keep the texts of `controls`.
SettingsLoad LoadSettings(const std::filesystem::path& path, model::Settings controls = {});

struct SaveSettingsResult {
  // The message box text: kSavedMessage once the file is written, or
  // kChooseFailureHandlingMessage when the failure-handling list is empty
  // (only the check boxes are saved then); "" when a full save failed.
  std::string message;
  // Why the file could not be written ("" when it was); the window shows it
  // (in place of kSavedMessage, or after the prompt).
  std::string error;
  // The in-memory values after the save, taken from the controls even when
  // the write failed (the controls say what the user chose); unchanged when
  // the list was empty.
  int description_picture_mode = 0;
  int layout_version = 0;

  bool ok() const { return error.empty(); }
};

// Writes the controls of `settings` into the file, keeping every other line
// of it, in one atomic write; creates the "options" folder when it is missing.
SaveSettingsResult SaveSettings(const std::filesystem::path& path, const model::Settings& settings);

// The options the workers read, as the controls and in-memory values stand.
model::ProcessingOptions to_processing_options(const model::Settings& settings);

}  // namespace zantiro::store
