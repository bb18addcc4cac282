// zantiro-sandbox: serves the generated marketplace until SIGTERM or SIGINT
// (on Windows: Ctrl-C, Ctrl-Break or the console closing).

#include <cstdio>
#include <string>
#include <vector>

#include "platform.h"
#include "sandbox.h"
#include "sandbox_options.h"

int main(int argc, char** argv) {
  using namespace zantiro::sandbox;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const ParsedOptions parsed = parse_sandbox_options(args);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "zantiro-sandbox: %s (see --help)\n", parsed.error.c_str());
    return 2;
  }
  if (parsed.options.help) {
    std::fputs(sandbox_help_text().c_str(), stdout);
    return 0;
  }
  if (parsed.options.version) {
    std::puts("zantiro-sandbox " ZANTIRO_VERSION);
    return 0;
  }

  platform::prepare_for_stop();

  Sandbox sandbox(parsed.options);
  if (!sandbox.start()) {
    std::fprintf(stderr, "zantiro-sandbox: %s\n", sandbox.start_error().c_str());
    return 1;
  }
  const auto& o = parsed.options;
  if (!o.tls_cert_out.empty() &&
      !Sandbox::write_file(o.tls_cert_out, sandbox.tls_certificate_pem())) {
    std::fprintf(stderr, "zantiro-sandbox: cannot write %s\n", o.tls_cert_out.c_str());
    return 1;
  }
  if (!o.write_server_ini.empty() &&
      !Sandbox::write_file(o.write_server_ini, sandbox.server_ini_text())) {
    std::fprintf(stderr, "zantiro-sandbox: cannot write %s\n", o.write_server_ini.c_str());
    return 1;
  }
  if (!o.write_list.empty() && !Sandbox::write_file(o.write_list, sandbox.item_list_bytes())) {
    std::fprintf(stderr, "zantiro-sandbox: cannot write %s\n", o.write_list.c_str());
    return 1;
  }
  std::printf("listening on http://127.0.0.1:%d\n", sandbox.port());
  std::fflush(stdout);
  std::fprintf(stderr, "zantiro-sandbox: %d items, %d shops, seed %llu\n", o.items, o.shops,
               static_cast<unsigned long long>(o.seed));
  if (sandbox.tls_port() > 0)
    std::fprintf(stderr, "zantiro-sandbox: https on 127.0.0.1:%d\n", sandbox.tls_port());

  const std::string reason = platform::wait_for_stop();
  std::fprintf(stderr, "zantiro-sandbox: stopping on %s\n", reason.c_str());
  sandbox.stop();
  return 0;
}
