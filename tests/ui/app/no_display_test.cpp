// The built window program started where there is no display: it says so and
// ends with status 1, instead of aborting inside Qt.

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "ui/window_program.h"

namespace zantiro::ui {
namespace {

#ifdef ZANTIRO_GUI_BIN
TEST(NoDisplay, TheProgramSaysSoAndEndsWithStatusOne) {
  testing::TempDir dir{"zantiro-no-display"};
  const std::filesystem::path home = dir / "home";
  std::filesystem::create_directories(home);
  const std::filesystem::path err = dir / "err.txt";
  // A bare environment: no DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM, and
  // a home of its own so nothing of the user's is read or written.
  const std::string command = "env -i PATH=/usr/bin:/bin HOME='" + home.string() +
                              "' XDG_CONFIG_HOME='" + (home / "config").string() +
                              "' XDG_CACHE_HOME='" + (home / "cache").string() +
                              "' XDG_DATA_HOME='" + (home / "data").string() +
                              "' XDG_RUNTIME_DIR='" + home.string() + "' '" ZANTIRO_GUI_BIN "' 2>'" +
                              err.string() + "' </dev/null >/dev/null";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), kExitNoDisplay);
  std::ifstream printed(err, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(printed), {}), std::string(kNoDisplayMessage));
}
#endif

}  // namespace
}  // namespace zantiro::ui
