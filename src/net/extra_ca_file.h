#pragma once
// The certificates every https transfer trusts besides the system's: one
// process-wide setting, like the proxy (net/proxy_setting.h), because the
// transfers start in many modules; the session sets it from server.ini's
// `ca_file` at start-up. For hosts whose certificate no public authority
// signed (a company's own picture mirror, a test marketplace). Verification
// of peers and host names stays on whatever is set.
//
// The file is read when it is set: its PEM certificates are added to the
// system bundle that libcurl was built to use, and the transport hands the
// whole to each transfer, so a later change of the file on disk needs
// another set_extra_ca_file.
//
// Errors: set_extra_ca_file's outcome says why (with the path) when
// the file cannot be read or holds no PEM certificate; the setting is left as
// it was then. Threads: any thread; guarded by a mutex.

#include <filesystem>
#include <memory>
#include <string>

#include "text/outcome.h"

namespace zantiro::net {

// Empty path: no extra certificates (the system store alone).
text::Outcome set_extra_ca_file(const std::filesystem::path& path);

// The system bundle followed by the extra certificates, null when none are
// set.
std::shared_ptr<const std::string> extra_ca_bundle();

}  // namespace zantiro::net
