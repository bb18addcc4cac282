#include "store/endpoints_file.h"

#include <array>
#include <system_error>
#include <utility>

#include "store/profile_file.h"

namespace zantiro::store {

namespace {

constexpr const char* kSection = "server";

struct Field {
  const char* key;
  std::string model::Endpoints::*member;
};

constexpr std::array<Field, 6> kFields = {{
    {"vendor_api", &model::Endpoints::vendor_api},
    {"gateway", &model::Endpoints::gateway},
    {"item_host", &model::Endpoints::item_host},
    {"mall_host", &model::Endpoints::mall_host},
    {"news_page", &model::Endpoints::news_page},
    {"help_page", &model::Endpoints::help_page},
}};

}  // namespace

std::filesystem::path endpoints_path(const std::filesystem::path& run_dir) {
  return run_dir / "options" / "server.ini";
}

EndpointsLoad load_endpoints(const std::filesystem::path& path) {
  EndpointsLoad result;
  const ProfileLoad read = load_profile(path);
  result.error = read.error;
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
  for (const Field& field : kFields) {
    read.file.set_value(kSection, field.key, endpoints.*field.member);
  }
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return {"cannot create folder " + path.parent_path().string() + ": " + ec.message()};
  }
  return read.file.save(path);
}

}  // namespace zantiro::store
