#pragma once
// The keys of the settings file as a table: each key's section and name, its
// meaning, the settings page's label, what it accepts, and how its value is
// read from and put into Settings. The one source for `zantiro-cli settings
// show`, `settings set` and the key list of --help; values go through the
// same Settings, LoadSettings and profile-file code as the window's save, so
// the file stays GBK and keeps every other line.
//
// Errors are values (texts that name the key or file); nothing throws. Plain
// functions over a constant table: any thread, one file per caller at a time.

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/settings_file.h"

namespace zantiro::store {

struct SettingKey {
  std::string_view section;
  std::string_view key;
  std::string_view meaning;  // a short English phrase
  std::string_view label;    // the settings page's label, "" when it has none
  std::string_view accepts;  // what a value may be, for help and refusals
  // The value as the file keeps it.
  std::string (*get)(const model::Settings& settings);
  // Checks `value` and puts it into `settings`: "" or why it is refused.
  std::string (*set)(model::Settings& settings, std::string_view value);
};

// Every key, section by section in the order a first save writes them.
std::span<const SettingKey> setting_keys();

// "SECTION.KEY".
std::string setting_name(const SettingKey& key);

// The key named "SECTION.KEY" (ASCII letters in either case), or nullptr.
const SettingKey* find_setting_key(std::string_view name);

// One line per key, "  SECTION.KEY  meaning (label); accepts", for --help.
std::string setting_keys_help();

struct SettingValue {
  const SettingKey* key = nullptr;
  std::string value;  // as the file keeps it
  // For a value of the file that breaks its key's rule: that value as
  // written (`value` is then what is used in its place); else "".
  std::string broken;
};

struct SettingsShow {
  std::vector<SettingValue> values;  // every key, as a start-up would load it
  std::string error;                 // "" or why the file could not be read
  bool ok() const { return error.empty(); }
};

// The file as the program reads it at start-up (a missing file gives the
// values of a first start), each value that breaks its rule marked.
SettingsShow show_settings(const std::filesystem::path& path);

// A value of the settings file outside the rule `settings set` holds its key
// to, and what is used in its place.
struct SettingRuleBreak {
  const SettingKey* key = nullptr;
  std::string value;        // as the file keeps it
  std::string_view instead;     // what is used instead, in English
  std::string_view instead_zh;  // the same for the operation log
};

// The values of the file at `path` that break their key's rule, in table
// order. A key the file lacks, or leaves empty, breaks none; a file that
// cannot be read gives none (its reading reports that).
std::vector<SettingRuleBreak> settings_rule_breaks(const std::filesystem::path& path);

// "SECTION.KEY=VALUE breaks its rule (ACCEPTS): INSTEAD".
std::string rule_break_text(const SettingRuleBreak& broken);

// The operation log's line (without stamp and line end) for the values that
// break their rules; "" when none does.
std::string rule_breaks_log_text(const std::vector<SettingRuleBreak>& breaks);

struct SettingsChange {
  // The keys written, with the values the file now holds, in the order given.
  std::vector<SettingValue> written;
  // "" or why nothing was written. A wrong assignment (no "=", an unknown or
  // repeated key, a refused value) is a usage error; a file that cannot be
  // read or written is not.
  std::string error;
  bool usage_error = false;
  bool ok() const { return error.empty(); }
};

// Applies "SECTION.KEY=VALUE" assignments: all are checked first, and only
// when every one is good are those keys written, in place, in one atomic
// write (the folder is made when missing); every other line stays as it was.
SettingsChange change_settings(const std::filesystem::path& path,
                               const std::vector<std::string>& assignments);

}  // namespace zantiro::store
