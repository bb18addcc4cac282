/*
 * Holds the table of every key that `settings` commands may show or change, each pairing a section
 * and key with help texts and a getter and setter over model::Settings. A setter checks a text and
 * either stores it and returns "", or returns the accepted form. Setters also serve as the rule
 * check: settings_rule_breaks runs every raw file value through its setter on a scratch Settings.
 * show_settings joins the values LoadSettings produced with those breaks. change_settings checks
 * all assignments on a scratch Settings before it reads the file, then writes each getter's
 * normalized text and saves once.
 */
#include "store/settings_keys.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <optional>
#include <system_error>
#include <utility>

#include "store/profile_file.h"
#include "store/setting_rules.h"
#include "text/text_helpers.h"

namespace zantiro::store {

namespace {

// The texts a check box is kept as, as the window's save writes them.
constexpr std::string_view kCheckedValue = "真";
constexpr std::string_view kUncheckedValue = "假";
// instead_of recognises a flag key by comparing its accepts text with this one, so every flag
// entry in kKeys must use this constant.
constexpr std::string_view kFlagAccepts = "真 or 假 (true/false and 1/0 are taken too)";

std::string_view blanks_trimmed(std::string_view value) { return text::trim(value, " \t"); }

// A line break anywhere is refused here because ProfileFile::set_value would cut the value at it
// and store only the first line.
bool one_line(std::string_view value) {
  return value.find_first_of("\r\n") == std::string_view::npos;
}

// The getter always yields 真 or 假. Because change_settings writes the getter's text,
// DL_PIC.download=TRUE is stored in the file as 真.
template <bool model::Settings::*Flag>
std::string get_flag(const model::Settings& settings) {
  return std::string(settings.*Flag ? kCheckedValue : kUncheckedValue);
}

template <bool model::Settings::*Flag>
std::string set_flag(model::Settings& settings, std::string_view value) {
  const std::optional<bool> flag = flag_of(value);
  if (!flag) return std::string(kFlagAccepts);
  settings.*Flag = *flag;
  return "";
}

// Gives the entry's 1-based position as text. It gives "" when failure_handling matches no entry,
// as on a default-constructed Settings.
std::string get_failure_handling(const model::Settings& settings) {
  for (std::size_t i = 0; i < model::kFailureHandlingEntries.size(); ++i) {
    if (settings.failure_handling == model::kFailureHandlingEntries[i])
      return std::to_string(i + 1);
  }
  return "";  // no entry chosen: the window asks for one before it saves
}

// Accepts either the position or the entry's exact text, with blanks trimmed, and stores the entry
// text. The getter then turns it back into the number: a value of "2" or entry two's text both
// read back as "2".
std::string set_failure_handling(model::Settings& settings, std::string_view value) {
  value = blanks_trimmed(value);
  for (std::size_t i = 0; i < model::kFailureHandlingEntries.size(); ++i) {
    if (value == std::to_string(i + 1) || value == model::kFailureHandlingEntries[i]) {
      settings.failure_handling = model::kFailureHandlingEntries[i];
      return "";
    }
  }
  return "1, 2 or 3";
}

template <std::string model::Settings::*Text>
std::string get_text(const model::Settings& settings) {
  return settings.*Text;
}

// The trimmed text is stored as written, with no rewriting of its digits, so " 12.50 " is kept as
// "12.50".
std::string set_price_percent(model::Settings& settings, std::string_view value) {
  value = blanks_trimmed(value);
  if (!positive_decimal(value, kMaxPricePercent)) return "a number above 0 and at most 1000";
  settings.price_percent = std::string(value);
  return "";
}

// Whole-number setters store the parsed number rather than the text, so " 03 " becomes "3". An
// empty value is refused here, although an empty file value is never reported as a break.
std::string set_price_decimals(model::Settings& settings, std::string_view value) {
  const std::optional<int> places = whole_number(value, 0, 4);
  if (!places) return "a whole number from 0 to 4";
  settings.price_decimals = std::to_string(*places);
  return "";
}

std::string set_stock_quantity(model::Settings& settings, std::string_view value) {
  const std::optional<int> quantity = whole_number(value, 0, kMaxStockQuantity);
  if (!quantity) return "a whole number from 0 to 999999";
  settings.stock_quantity = std::to_string(*quantity);
  return "";
}

template <std::size_t Row, std::string model::Settings::Replacement::*Part>
std::string get_replacement(const model::Settings& settings) {
  return settings.replacements[Row].*Part;
}

// Replacement texts are stored untrimmed, so blanks around them stay part of the text to find or
// put in.
template <std::size_t Row, std::string model::Settings::Replacement::*Part>
std::string set_replacement(model::Settings& settings, std::string_view value) {
  if (!one_line(value)) return "one line of text";
  settings.replacements[Row].*Part = std::string(value);
  return "";
}

std::string get_layout(const model::Settings& settings) {
  return settings.layout4_checked ? "4" : "5";
}

// After trimming, only "4" or "5" passes. layout4_checked holds the choice, and get_layout maps it
// back to the same text.
std::string set_layout(model::Settings& settings, std::string_view value) {
  value = blanks_trimmed(value);
  if (value != "4" && value != "5") return "4 or 5";
  settings.layout4_checked = value == "4";
  return "";
}

// Only inner blanks and line breaks are refused; the address itself is not parsed. An empty value
// passes and clears the proxy.
std::string set_proxy(model::Settings& settings, std::string_view value) {
  value = blanks_trimmed(value);
  if (!one_line(value) || value.find_first_of(" \t") != std::string_view::npos) {
    return "one address without blanks, or nothing";
  }
  settings.proxy = std::string(value);
  return "";
}

template <int model::Settings::*Number>
std::string get_number(const model::Settings& settings) {
  return std::to_string(settings.*Number);
}

// Low and High are template arguments so that the refusal names the range. For example, "40" under
// the 1-to-32 key gives "a whole number from 1 to 32".
template <int model::Settings::*Number, int Low, int High>
std::string set_number(model::Settings& settings, std::string_view value) {
  const std::optional<int> number = whole_number(value, Low, High);
  if (!number) return "a whole number from " + std::to_string(Low) + " to " + std::to_string(High);
  settings.*Number = *number;
  return "";
}

using R = model::Settings::Replacement;

// Each entry gives the section, key, meaning, window label ("" when there is none), accepts text,
// getter and setter. The order here is the order of the help, of show_settings and of the
// rule-break list.
const std::array kKeys = {
    SettingKey{"DL_PIC", "download", "download the pictures of item descriptions", "下载描述图片",
               kFlagAccepts, get_flag<&model::Settings::download_description_pictures>,
               set_flag<&model::Settings::download_description_pictures>},
    SettingKey{"DL_PIC", "taobao_only", "download only pictures on Taobao's own hosts",
               "只下载淘宝空间图片", kFlagAccepts, get_flag<&model::Settings::taobao_pictures_only>,
               set_flag<&model::Settings::taobao_pictures_only>},
    SettingKey{"DL_PIC", "fall",
               "a description picture that fails: 1 keep it, 2 delete it, 3 download again and "
               "delete it when that fails",
               "描述图片下载失败处理方式", "1, 2 or 3", get_failure_handling, set_failure_handling},
    SettingKey{"PR_INFO", "p_type", "adjust every price by PR_INFO.price", "价格调整", kFlagAccepts,
               get_flag<&model::Settings::adjust_price>, set_flag<&model::Settings::adjust_price>},
    SettingKey{"PR_INFO", "price", "the percentage of the price an adjusted price is",
               "价格调整 ％", "a number above 0 and at most 1000",
               get_text<&model::Settings::price_percent>, set_price_percent},
    SettingKey{"PR_INFO", "price_num", "decimal places of adjusted prices (empty: unrounded)",
               "保留小数位", "0 to 4", get_text<&model::Settings::price_decimals>,
               set_price_decimals},
    SettingKey{"PR_INFO", "n_type", "give every item the stock quantity PR_INFO.num", "库存统一为",
               kFlagAccepts, get_flag<&model::Settings::uniform_stock>,
               set_flag<&model::Settings::uniform_stock>},
    SettingKey{"PR_INFO", "num", "the stock quantity every item gets", "库存统一为",
               "a whole number from 0 to 999999", get_text<&model::Settings::stock_quantity>,
               set_stock_quantity},
    SettingKey{"REPLACE", "1", "replacement row one: the text to find", "替换一：",
               "one line of text", get_replacement<0, &R::find>, set_replacement<0, &R::find>},
    SettingKey{"REPLACE", "to1", "replacement row one: what replaces it", "替换一：",
               "one line of text", get_replacement<0, &R::replace>,
               set_replacement<0, &R::replace>},
    SettingKey{"REPLACE", "2", "replacement row two: the text to find", "替换二：",
               "one line of text", get_replacement<1, &R::find>, set_replacement<1, &R::find>},
    // Row two's replacement is kept under "to3" and row three's under "to2".
    SettingKey{"REPLACE", "to3", "replacement row two: what replaces it", "替换二：",
               "one line of text", get_replacement<1, &R::replace>,
               set_replacement<1, &R::replace>},
    SettingKey{"REPLACE", "3", "replacement row three: the text to find", "替换三：",
               "one line of text", get_replacement<2, &R::find>, set_replacement<2, &R::find>},
    SettingKey{"REPLACE", "to2", "replacement row three: what replaces it", "替换三：",
               "one line of text", get_replacement<2, &R::replace>,
               set_replacement<2, &R::replace>},
    SettingKey{"SAVE", "type", "the Taobao Assistant layout of the data package",
               "生成淘宝助理4.X数据 / 5.X数据", "4 or 5", get_layout, set_layout},
    SettingKey{"NET", "proxy",
               "the proxy of every request (empty: http_proxy, https_proxy and ALL_PROXY apply)",
               "代理服务器：", "host:port, http://, socks5:// or socks5h://host:port, or nothing",
               get_text<&model::Settings::proxy>, set_proxy},
    SettingKey{"NET", "picture_parallel", "pictures of one item fetched at once", "",
               "a whole number from 1 to 32", get_number<&model::Settings::picture_parallel>,
               set_number<&model::Settings::picture_parallel, 1, 32>},
    SettingKey{"NET", "host_connections",
               "connections to one picture host at once, in the whole run", "",
               "a whole number from 1 to 256", get_number<&model::Settings::host_connections>,
               set_number<&model::Settings::host_connections, 1, 256>},
    SettingKey{"NET", "item_budget_seconds",
               "seconds an item's pictures may take before the rest are skipped", "",
               "a whole number from 1 to 86400", get_number<&model::Settings::item_budget_seconds>,
               set_number<&model::Settings::item_budget_seconds, 1, 86400>},
    SettingKey{"limits", "max_answer_mb", "the largest open-platform answer taken, in MiB", "",
               "a whole number from 1 to 4096", get_number<&model::Settings::max_answer_mb>,
               set_number<&model::Settings::max_answer_mb, 1, kMaxLimitMb>},
    SettingKey{"limits", "max_page_mb", "the largest marketplace page taken, in MiB", "",
               "a whole number from 1 to 4096", get_number<&model::Settings::max_page_mb>,
               set_number<&model::Settings::max_page_mb, 1, kMaxLimitMb>},
    SettingKey{"limits", "max_picture_mb", "the largest picture taken, in MiB", "",
               "a whole number from 1 to 4096", get_number<&model::Settings::max_picture_mb>,
               set_number<&model::Settings::max_picture_mb, 1, kMaxLimitMb>},
};

// The key and the getter's normalized text for one accepted assignment, to be written once the
// whole command has passed.
struct Assignment {
  const SettingKey* key;
  std::string value;
};

}  // namespace

std::span<const SettingKey> setting_keys() { return kKeys; }

// Joins section and key with a dot, as in "limits.max_page_mb", which is also the name users type.
std::string setting_name(const SettingKey& key) {
  return std::string(key.section) + "." + std::string(key.key);
}

// Scans the table and compares names ignoring ASCII case, so "dl_pic.DOWNLOAD" finds
// DL_PIC.download. It returns null for an unknown name.
const SettingKey* find_setting_key(std::string_view name) {
  for (const SettingKey& key : kKeys) {
    if (text::equal_ignoring_ascii_case(name, setting_name(key))) return &key;
  }
  return nullptr;
}

// Names are padded to 24 columns with at least one space after them. The longest name,
// "NET.item_budget_seconds" (23 characters), therefore gets exactly one space before its meaning.
std::string setting_keys_help() {
  constexpr std::size_t kNameWidth = 24;
  std::string text;
  for (const SettingKey& key : kKeys) {
    std::string name = setting_name(key);
    name.resize(std::max(kNameWidth, name.size() + 1), ' ');
    text += "  " + name + std::string(key.meaning);
    if (!key.label.empty()) text += " (" + std::string(key.label) + ")";
    text += "; " + std::string(key.accepts) + "\n";
  }
  return text;
}

// The values come from LoadSettings, so they show what reading made of the file (an invalid flag
// as 假, an unknown mode as 3). `broken` carries the raw file text. On a load error only the error
// is returned, with no values.
SettingsShow show_settings(const std::filesystem::path& path) {
  SettingsShow result;
  const SettingsLoad loaded = LoadSettings(path);
  if (!loaded.ok()) {
    result.error = loaded.error;
    return result;
  }
  const std::vector<SettingRuleBreak> breaks = settings_rule_breaks(path);
  for (const SettingKey& key : kKeys) {
    SettingValue shown{&key, key.get(loaded.settings), ""};
    for (const SettingRuleBreak& broken : breaks) {
      // settings_rule_breaks gives at most one break per key, so at most one match is found here.
      if (broken.key == &key) shown.broken = broken.value;
    }
    result.values.push_back(std::move(shown));
  }
  return result;
}

namespace {

struct Instead {
  std::string_view english;
  std::string_view chinese;
};

// What reading puts in place of a value that breaks its key's rule.
Instead instead_of(const SettingKey& key) {
  const std::string name = setting_name(key);
  if (key.accepts == kFlagAccepts) return {"counts as 假", "按 假 处理"};
  if (name == "DL_PIC.fall") return {"the default 3 is used", "按 3 处理"};
  if (name == "SAVE.type") return {"the 5.x layout is used", "按 5.X 数据处理"};
  if (name == "PR_INFO.price") return {"prices stay as they are", "价格保持不变"};
  if (name == "PR_INFO.price_num") return {"prices are not rounded", "价格不取整"};
  if (name == "PR_INFO.num") return {"stock quantities stay as they are", "库存保持不变"};
  if (name == "NET.proxy") return {"used as it is", "照原样使用"};
  return {"the default is used", "使用默认值"};
}

}  // namespace

// Reads raw values straight from the profile rather than through LoadSettings, so the reported
// text is what the file holds. One scratch Settings is reused because each setter writes only its
// own field. An unreadable file gives an empty list.
std::vector<SettingRuleBreak> settings_rule_breaks(const std::filesystem::path& path) {
  std::vector<SettingRuleBreak> breaks;
  const ProfileLoad read = load_profile(path);
  if (!read.ok()) return breaks;
  model::Settings scratch;
  for (const SettingKey& key : kKeys) {
    const std::string value = read.file.value(key.section, key.key);
    // Empty values are skipped, so a missing key is never a break. Values with blanks around them
    // pass because the setters trim.
    if (value.empty() || key.set(scratch, value).empty()) continue;
    const Instead instead = instead_of(key);
    breaks.push_back({&key, value, instead.english, instead.chinese});
  }
  return breaks;
}

// Example: SAVE.type=6 gives "SAVE.type=6 breaks its rule (4 or 5): the 5.x layout is used".
std::string rule_break_text(const SettingRuleBreak& broken) {
  return setting_name(*broken.key) + "=" + broken.value + " breaks its rule (" +
         std::string(broken.key->accepts) + "): " + std::string(broken.instead);
}

// Joins entries with a full-width semicolon and prefixes a Chinese heading; an empty list gives
// "".
std::string rule_breaks_log_text(const std::vector<SettingRuleBreak>& breaks) {
  std::string text;
  for (const SettingRuleBreak& broken : breaks) {
    text += (text.empty() ? "" : "；") + setting_name(*broken.key) + "=" + broken.value + "（" +
            std::string(broken.instead_zh) + "）";
  }
  return text.empty() ? text : "  设置文件中有无效的值：" + text;
}

SettingsChange change_settings(const std::filesystem::path& path,
                               const std::vector<std::string>& assignments) {
  SettingsChange result;
  // Marks the failure as bad command input, unlike file errors further down, which leave
  // usage_error false. It returns a copy of the result so that callers can return it directly.
  const auto refuse = [&result](std::string why) {
    result.error = std::move(why);
    result.usage_error = true;
    return result;
  };
  if (assignments.empty()) return refuse("nothing to set (SECTION.KEY=VALUE ...)");

  // Every assignment is checked before the file is touched, so a bad one
  // changes nothing.
  model::Settings scratch;
  std::vector<Assignment> parsed;
  for (const std::string& assignment : assignments) {
    // Splits at the first "=", so a value may contain more: REPLACE.1=a=b sets the text to find to
    // "a=b".
    const std::size_t equals = assignment.find('=');
    if (equals == std::string::npos) {
      return refuse("'" + assignment + "' is not SECTION.KEY=VALUE");
    }
    const std::string name = assignment.substr(0, equals);
    const SettingKey* key = find_setting_key(name);
    if (key == nullptr) return refuse("unknown setting '" + name + "'");
    // The same key given twice is refused even when its two names differ in case.
    if (std::any_of(parsed.begin(), parsed.end(),
                    [key](const Assignment& earlier) { return earlier.key == key; })) {
      return refuse(setting_name(*key) + " is given twice");
    }
    const std::string value = assignment.substr(equals + 1);
    // The setter both checks and normalizes. The getter then gives the text to write: PR_INFO.num=
    // 007 is written as "7".
    if (const std::string why = key->set(scratch, value); !why.empty()) {
      return refuse("bad value '" + value + "' for " + setting_name(*key) + " (" + why + ")");
    }
    parsed.push_back({key, key->get(scratch)});
  }

  // The file is read only once every assignment has passed. A missing file reads as an empty
  // document, so the save creates it holding only the given keys, while an unreadable one is left
  // untouched.
  ProfileLoad read = load_profile(path);
  if (!read.ok()) {
    result.error = std::move(read.error);
    return result;
  }
  for (const Assignment& assignment : parsed) {
    read.file.set_value(assignment.key->section, assignment.key->key, assignment.value);
  }
  // ProfileFile::save needs its folder to exist, so the folder is created first.
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) {
      result.error = "无法创建文件夹 " + path.parent_path().string() + "：" + ec.message();
      return result;
    }
  }
  // All assignments go out in one atomic save; if it fails, `written` stays empty.
  if (const text::WriteResult written = read.file.save(path); !written.ok()) {
    result.error = written.error;
    return result;
  }
  // Lists the written values in command order, in their normalized form and with no broken text.
  for (Assignment& assignment : parsed) {
    result.written.push_back({assignment.key, std::move(assignment.value), ""});
  }
  return result;
}

}  // namespace zantiro::store
