// Linked into every test program: before main, HOME and the XDG folders (and
// on Windows USERPROFILE, APPDATA and LOCALAPPDATA) point into a folder of
// this process's own, so neither the tests nor the programs they start
// (which inherit them) keep settings, journals or packages in the real home.
// The folder goes when the program ends. A test that needs other folders
// sets its own.

#include "common/temp_dir.h"
#include "common/test_system.h"

namespace {

struct PrivateHome {
  zantiro::testing::TempDir dir{"zantiro-test-home"};

  PrivateHome() {
    const auto set = [](const char* name, const std::filesystem::path& path) {
      zantiro::testing::set_variable(name, path.string());
    };
    set("HOME", dir.path());
    set("XDG_CONFIG_HOME", dir / ".config");
    set("XDG_CACHE_HOME", dir / ".cache");
    set("XDG_DATA_HOME", dir / ".local" / "share");
    set("USERPROFILE", dir.path());
    set("APPDATA", dir / "AppData" / "Roaming");
    set("LOCALAPPDATA", dir / "AppData" / "Local");
  }
};

const PrivateHome private_home;

}  // namespace
