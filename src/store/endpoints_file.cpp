#include "store/endpoints_file.h"

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>
#include <vector>

#include "store/profile_file.h"
#include "text/text_helpers.h"

namespace zantiro::store {

namespace {

constexpr const char* kSection = "server";

struct Field {
  const char* key;
  std::string model::Endpoints::*member;
  // Written only when set or already in the file, so a file saved without
  // it stays readable by releases that do not know the key.
  bool optional = false;
};

constexpr std::array<Field, 7> kFields = {{
    {"vendor_api", &model::Endpoints::vendor_api},
    {"gateway", &model::Endpoints::gateway},
    {"item_host", &model::Endpoints::item_host},
    {"mall_host", &model::Endpoints::mall_host},
    {"news_page", &model::Endpoints::news_page},
    {"help_page", &model::Endpoints::help_page},
    {"ca_file", &model::Endpoints::ca_file, true},
}};

}  // namespace

std::filesystem::path endpoints_path(const std::filesystem::path& run_dir) {
  return run_dir / "options" / "server.ini";
}

namespace {

// "" when the file's [server] section is there and holds only known keys.
std::string check_server_section(const std::filesystem::path& path, const ProfileFile& file) {
  std::error_code ec;
  // A missing file is a first start; an existing one was written to be used.
  if (!std::filesystem::exists(path, ec)) return "";
  if (!file.has_section(kSection)) {
    return std::string("no [") + kSection + "] section (the public services would be used)";
  }
  for (const std::string& key : file.keys(kSection)) {
    const bool known = std::any_of(kFields.begin(), kFields.end(), [&key](const Field& field) {
      return text::equal_ignoring_ascii_case(key, field.key);
    });
    if (!known) {
      std::string names;
      for (const Field& field : kFields)
        names += std::string(names.empty() ? "" : ", ") + field.key;
      return "unknown key '" + key + "' in [" + kSection + "] (known keys: " + names + ")";
    }
  }
  return "";
}

}  // namespace

EndpointsLoad load_endpoints(const std::filesystem::path& path) {
  EndpointsLoad result;
  const ProfileLoad read = load_profile(path);
  result.error = read.ok() ? check_server_section(path, read.file) : read.error;
  // A refused file gives none of its values: half of a mistyped file is no
  // better than none of it.
  if (!result.ok()) return result;
  for (const Field& field : kFields) {
    std::string value = read.file.value(kSection, field.key);
    if (!value.empty()) result.endpoints.*field.member = std::move(value);
  }
  return result;
}

text::WriteResult save_endpoints(const std::filesystem::path& path,
                                 const model::Endpoints& endpoints) {
  ProfileLoad read = load_profile(path);
  if (!read.ok()) return {std::move(read.error)};
  const std::vector<std::string> present = read.file.keys(kSection);
  for (const Field& field : kFields) {
    const bool in_file = std::any_of(present.begin(), present.end(), [&](const std::string& key) {
      return text::equal_ignoring_ascii_case(key, field.key);
    });
    if (field.optional && (endpoints.*field.member).empty() && !in_file) continue;
    read.file.set_value(kSection, field.key, endpoints.*field.member);
  }
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return {"无法创建文件夹 " + path.parent_path().string() + "：" + ec.message()};
  }
  return read.file.save(path);
}

}  // namespace zantiro::store
