#pragma once
// options/server.ini: where the program finds its outside services. Section
// [server] with the keys vendor_api, gateway, item_host, mall_host, news_page,
// help_page and ca_file (a PEM file trusted by https besides the system's
// certificates, as typed: a relative path is taken from the working folder);
// a missing or empty key keeps the compiled-in default, and a missing file
// gives all defaults. A file that exists but has no [server]
// section, or a key in it that is none of these, is refused with an error
// that names it: a typo must never send traffic to the public services.
// Failures are values. Plain functions without shared state; safe from any
// thread.

#include <filesystem>
#include <string>

#include "model/endpoints.h"
#include "text/atomic_file.h"

namespace zantiro::store {

// run_dir / "options" / "server.ini"
std::filesystem::path endpoints_path(const std::filesystem::path& run_dir);

struct EndpointsLoad {
  model::Endpoints endpoints;  // the defaults where the file says nothing
  // "" or why an existing file could not be read or is refused (its path is
  // not part of the text: the caller names the file)
  std::string error;
  bool ok() const { return error.empty(); }
};

EndpointsLoad load_endpoints(const std::filesystem::path& path);

// Writes every key into the file (other lines kept), creating its folder
// when missing; a file that could not be read is left alone.
text::WriteResult save_endpoints(const std::filesystem::path& path,
                                 const model::Endpoints& endpoints);

}  // namespace zantiro::store
