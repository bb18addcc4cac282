#include "store/settings_file.h"

#include <cstddef>
#include <system_error>
#include <utility>

#include "store/profile_file.h"
#include "store/setting_rules.h"
#include "text/text_helpers.h"

namespace zantiro::store {

namespace {

constexpr const char* kChecked = "真";
constexpr const char* kUnchecked = "假";

const char* check_text(bool checked) { return checked ? kChecked : kUnchecked; }

// The replacement of row two is kept under "to3" and that of row three under
// "to2"; existing files depend on this, so both directions use this table.
struct ReplacementKeys {
  const char* find;
  const char* replace;
};
constexpr std::array<ReplacementKeys, 3> kReplacementKeys = {{
    {"1", "to1"},
    {"2", "to3"},
    {"3", "to2"},
}};

constexpr const char* kLimitsSection = "limits";
constexpr const char* kNetSection = "NET";
constexpr const char* kProxyKey = "proxy";


struct LimitKey {
  const char* key;
  int model::Settings::*mb;
  std::size_t model::ProcessingOptions::*bytes;
};
constexpr std::array<LimitKey, 3> kLimitKeys = {{
    {"max_answer_mb", &model::Settings::max_answer_mb, &model::ProcessingOptions::max_answer_bytes},
    {"max_page_mb", &model::Settings::max_page_mb, &model::ProcessingOptions::max_page_bytes},
    {"max_picture_mb", &model::Settings::max_picture_mb,
     &model::ProcessingOptions::max_picture_bytes},
}};

constexpr std::size_t kMiB = 1024 * 1024;

// The [NET] numbers of picture fetching, with the whole numbers each accepts.
struct FetchKey {
  const char* key;
  int model::Settings::*value;
  int model::ProcessingOptions::*option;
  int low;
  int high;
};
constexpr std::array<FetchKey, 3> kFetchKeys = {{
    {"picture_parallel", &model::Settings::picture_parallel,
     &model::ProcessingOptions::picture_parallel, 1, 32},
    {"host_connections", &model::Settings::host_connections,
     &model::ProcessingOptions::host_connections, 1, 256},
    {"item_budget_seconds", &model::Settings::item_budget_seconds,
     &model::ProcessingOptions::item_budget_seconds, 1, 86400},
}};

int fetch_number(const std::string& text, const FetchKey& key) {
  const int fallback = model::ProcessingOptions{}.*key.option;
  if (text.empty() || text.size() > 5) return fallback;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return fallback;
    value = value * 10 + (c - '0');
  }
  return value >= key.low && value <= key.high ? value : fallback;
}

// A whole number of MiB from 1 to kMaxLimitMb, or `fallback`.
int limit_mb(const std::string& text, int fallback) {
  if (text.empty() || text.size() > 4) return fallback;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return fallback;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= kMaxLimitMb ? value : fallback;
}

}  // namespace

std::filesystem::path options_path(const std::filesystem::path& run_dir) {
  return run_dir / "options" / "options.ini";
}

SettingsLoad LoadSettings(const std::filesystem::path& path, model::Settings controls) {
  const ProfileLoad read = load_profile(path);
  const ProfileFile& file = read.file;
  model::Settings& settings = controls;

  // Read by the rules `settings set` writes by; a box that is neither on nor
  // off counts as off.
  const auto checked = [&file](const char* section, const char* key) {
    return flag_of(file.value(section, key)).value_or(false);
  };
  settings.download_description_pictures = checked("DL_PIC", "download");
  settings.taobao_pictures_only = checked("DL_PIC", "taobao_only");
  settings.adjust_price = checked("PR_INFO", "p_type");
  settings.uniform_stock = checked("PR_INFO", "n_type");
  settings.taobao_pictures_only_enabled = settings.download_description_pictures;

  const std::string fall = file.value("DL_PIC", "fall");
  // An unknown mode takes the default, as a missing one does; an entry's
  // own text is taken as `settings set` takes it.
  int mode = whole_number(fall, 1, 3).value_or(3);
  for (std::size_t i = 0; i < model::kFailureHandlingEntries.size(); ++i) {
    if (text::trim(fall) == model::kFailureHandlingEntries[i]) mode = static_cast<int>(i) + 1;
  }
  settings.failure_handling = model::kFailureHandlingEntries[static_cast<std::size_t>(mode - 1)];
  settings.description_picture_mode = mode;

  // Without a file (a first start) the boxes keep their starting texts; a
  // file without the key empties its box.
  std::error_code missing;
  if (read.ok() && std::filesystem::exists(path, missing)) {
    settings.price_percent = file.value("PR_INFO", "price");
    settings.price_decimals = file.value("PR_INFO", "price_num");
    settings.stock_quantity = file.value("PR_INFO", "num");
  }

  for (std::size_t row = 0; row < kReplacementKeys.size(); ++row) {
    settings.replacements[row].find = file.value("REPLACE", kReplacementKeys[row].find);
  }
  for (std::size_t row = 0; row < kReplacementKeys.size(); ++row) {
    settings.replacements[row].replace = file.value("REPLACE", kReplacementKeys[row].replace);
  }

  settings.layout4_checked = file.value("SAVE", "type") == "4";
  settings.layout_version = settings.layout4_checked ? 4 : 5;
  settings.proxy = std::string(text::trim(file.value(kNetSection, kProxyKey)));
  for (const FetchKey& key : kFetchKeys) {
    settings.*key.value =
        fetch_number(std::string(text::trim(file.value(kNetSection, key.key))), key);
  }

  for (const LimitKey& limit : kLimitKeys) {
    settings.*limit.mb =
        limit_mb(file.value(kLimitsSection, limit.key), model::default_limit_mb(limit.bytes));
  }
  return {std::move(controls), read.error};
}

SaveSettingsResult SaveSettings(const std::filesystem::path& path,
                                const model::Settings& settings) {
  SaveSettingsResult result;
  result.description_picture_mode = settings.description_picture_mode;
  result.layout_version = settings.layout_version;

  ProfileLoad read = load_profile(path);
  ProfileFile& file = read.file;
  // Rewriting a file we could not read would lose whatever else it holds, so
  // such a file is left alone and the reason reported.
  result.error = std::move(read.error);

  file.set_value("DL_PIC", "download", check_text(settings.download_description_pictures));
  file.set_value("DL_PIC", "taobao_only", check_text(settings.taobao_pictures_only));
  file.set_value("PR_INFO", "p_type", check_text(settings.adjust_price));
  file.set_value("PR_INFO", "n_type", check_text(settings.uniform_stock));

  const bool complete = !settings.failure_handling.empty();
  if (complete) {
    for (std::size_t i = 0; i < model::kFailureHandlingEntries.size(); ++i) {
      if (settings.failure_handling == model::kFailureHandlingEntries[i]) {
        const int mode = static_cast<int>(i) + 1;
        file.set_value("DL_PIC", "fall", std::to_string(mode));
        result.description_picture_mode = mode;
      }
    }

    file.set_value("PR_INFO", "price", settings.price_percent);
    file.set_value("PR_INFO", "price_num", settings.price_decimals);
    file.set_value("PR_INFO", "num", settings.stock_quantity);

    for (std::size_t row = 0; row < kReplacementKeys.size(); ++row) {
      file.set_value("REPLACE", kReplacementKeys[row].find, settings.replacements[row].find);
    }
    for (std::size_t row = 0; row < kReplacementKeys.size(); ++row) {
      file.set_value("REPLACE", kReplacementKeys[row].replace, settings.replacements[row].replace);
    }

    file.set_value("SAVE", "type", settings.layout4_checked ? "4" : "5");
    result.layout_version = settings.layout4_checked ? 4 : 5;

    for (const LimitKey& limit : kLimitKeys) {
      file.set_value(kLimitsSection, limit.key, std::to_string(settings.*limit.mb));
    }
  }
  // Saved like the check boxes: it does not wait for a failure handling.
  file.set_value(kNetSection, kProxyKey, text::trim(settings.proxy));

  if (result.error.empty() && path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) {
      result.error = "无法创建文件夹 " + path.parent_path().string() + "：" + ec.message();
    }
  }
  if (result.error.empty()) result.error = file.save(path).error;
  result.message = !complete              ? model::kChooseFailureHandlingMessage
                   : result.error.empty() ? model::kSavedMessage
                                          : "";
  return result;
}

model::ProcessingOptions to_processing_options(const model::Settings& settings) {
  model::ProcessingOptions options;
  options.download_description_pictures = settings.download_description_pictures;
  options.taobao_pictures_only = settings.taobao_pictures_only;
  options.adjust_price = settings.adjust_price;
  options.price_percent = settings.price_percent;
  options.price_decimals = settings.price_decimals;
  options.uniform_stock = settings.uniform_stock;
  // A number outside its rule (a negative or huge percentage, a stock that is
  // no count) leaves its switch's values as they are rather than writing such
  // prices or stocks; the start of the run says so. A percentage that is no
  // number at all keeps the packager's own message.
  const std::string_view percent = text::trim(settings.price_percent);
  if (!positive_decimal(percent, kMaxPricePercent) && !percent.empty() &&
      std::string_view("+-.0123456789").find(percent.front()) != std::string_view::npos) {
    options.adjust_price = false;
  }
  if (!whole_number(settings.stock_quantity, 0, kMaxStockQuantity)) options.uniform_stock = false;
  options.stock_quantity = settings.stock_quantity;
  for (std::size_t row = 0; row < settings.replacements.size(); ++row) {
    options.replacements[row] = {settings.replacements[row].find,
                                 settings.replacements[row].replace};
  }
  options.layout4_checked = settings.layout4_checked;
  options.description_picture_mode = settings.description_picture_mode;
  options.layout_version = settings.layout_version;
  for (const LimitKey& limit : kLimitKeys) {
    // Held to the rule of a loaded value, whoever set the field.
    const int mb =
        limit_mb(std::to_string(settings.*limit.mb), model::default_limit_mb(limit.bytes));
    options.*limit.bytes = static_cast<std::size_t>(mb) * kMiB;
  }
  for (const FetchKey& key : kFetchKeys) {
    options.*key.option = fetch_number(std::to_string(settings.*key.value), key);
  }
  return options;
}

}  // namespace zantiro::store
