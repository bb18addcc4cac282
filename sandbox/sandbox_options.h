#pragma once
// The sandbox's command line: what marketplace to generate and which faults to
// inject. Parsing never throws; a bad flag comes back as an error text.
// Plain data, safe to copy between threads.

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zantiro::sandbox {

struct SandboxOptions {
  int port = 0;
  int items = 60;
  std::uint64_t seed = 1;
  int latency_ms = 0;
  int credentials = 3;
  // Given pairs replace the generated credentials (--credential KEY:SECRET).
  std::vector<std::pair<std::string, std::string>> fixed_credentials;
  int invalid_credentials = 0;
  int shops = 4;
  int page_size = 20;

  double hang_rate = 0;
  double reset_rate = 0;
  double truncate_rate = 0;
  double garbage_rate = 0;
  double rate_limit_rate = 0;
  double missing_rate = 0;
  double empty_pictures_rate = 0;
  double bad_pictures_rate = 0;
  double hang_picture_rate = 0;  // like hang_rate, for /img/ addresses only
  // The rate switches above hit only the first N requests of each key; 0: every one.
  int fault_attempts = 0;
  int credential_delay_ms = 0;  // before the credential document's answer
  // Every picture asked for under this host name (the Host header's, lower
  // case) hangs; "": none.
  std::string hang_host;
  // Every picture that is answered whole is this many MiB instead, sent in
  // chunks with no length announced; 0: their own size.
  int huge_pictures_mb = 0;
  // Pictures every description of a shop shows (banners, size charts).
  int shared_pictures = 0;
  bool shared_empty_first = false;  // a shared picture's first answer is empty
  bool error_all = false;
  bool pretty_answers = false;
  std::set<std::string> missing_items;

  // Platform limits: from the first gateway call on, every call is banned
  // for ban_seconds; each credential's item calls beyond daily_quota
  // (-1: none) answer the daily-quota error.
  int ban_seconds = 0;
  int daily_quota = -1;
  // Titles with characters GBK lacks.
  double emoji_titles = 0;
  // Picture addresses in gateway answers: host size/format suffixes,
  // scheme-less https addresses, WebP bytes under any name.
  double suffixed_pictures = 0;
  double protocol_relative_pictures = 0;
  double webp_rate = 0;
  // HTTPS beside HTTP: -1 none, 0 a free port; the certificate's PEM is
  // written to tls_cert_out when given.
  int tls_port = -1;
  std::string tls_cert_out;

  std::string write_server_ini;
  std::string write_list;
  bool help = false;
  bool version = false;  // --version: print the release and end
};

struct ParsedOptions {
  SandboxOptions options;
  std::string error;  // "" when the command line was good
};

ParsedOptions parse_sandbox_options(const std::vector<std::string>& args);
std::string sandbox_help_text();

}  // namespace zantiro::sandbox
