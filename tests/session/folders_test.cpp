/*
 * Checks how resolve_folders picks the config, cache, data and packages folders from a program
 * folder and an environment. One parameterised test is driven by a table of FolderCase rows. The
 * fixture saves HOME and the three XDG variables in SetUp and puts them back in TearDown. Each
 * case builds the entries it needs under a temporary HOME, sets the variables and compares every
 * resolved folder with its expected path below HOME. Two further tests check the file name
 * default_save_path builds and the Windows known-folder choice, which is fed an Environment
 * directly instead of variables.
 */
#include "session/folders.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "text/atomic_file.h"
#include "text/path_text.h"

namespace zantiro::session {
namespace {

namespace fs = std::filesystem;

// Paths in a case are relative to a temp HOME ("" = not set); the program
// folder is HOME/app.
struct FolderCase {
  // Also becomes the gtest case name through the generator lambda in INSTANTIATE_TEST_SUITE_P, so
  // it may hold only ASCII letters, digits and underscores.
  const char* name;
  // When true, HOME/app/options is made as a directory before resolving.
  bool options_dir_beside_program;
  // Written as a one-byte file, so an "options" entry exists without being a folder.
  bool options_is_a_file;                       // an "options" that is not a folder
  // Empty unsets the variable. A value starting with '/' is glued to the HOME string, so "/cfg"
  // becomes HOME/cfg. Anything else, such as "rel", is set verbatim.
  std::string xdg_config, xdg_cache, xdg_data;  // "/..." below HOME, "rel" for a relative value
  // nullopt writes no file. Otherwise the text goes to user-dirs.dirs in the config base chosen by
  // the test body.
  std::optional<std::string> user_dirs;         // content of user-dirs.dirs
  bool portable;
  // Each is joined to HOME with operator/, so "app/options" expects HOME/app/options.
  std::string config, cache, data, packages;  // expected, relative to HOME
};

// gtest prints a parameter with this in failure messages; only the case name is shown.
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class FoldersTable : public ::testing::TestWithParam<FolderCase> {
 protected:
  void SetUp() override {
    // Runs before the test body changes anything. The array order here must match the indexes 0..3
    // used in TearDown.
    saved_ = {keep("HOME"), keep("XDG_CONFIG_HOME"), keep("XDG_CACHE_HOME"), keep("XDG_DATA_HOME")};
  }
  void TearDown() override {
    restore("HOME", saved_[0]);
    restore("XDG_CONFIG_HOME", saved_[1]);
    restore("XDG_CACHE_HOME", saved_[2]);
    restore("XDG_DATA_HOME", saved_[3]);
  }
  // Returning nullopt for an unset variable lets restore unset it again rather than set it to an
  // empty value.
  static std::optional<std::string> keep(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Uses string concatenation rather than a path join, because value already starts with '/'. For
  // example "/cache" gives "<home>/cache".
  void set_xdg(const char* name, const std::string& value) {
    if (value.empty()) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value.front() == '/' ? (home_.path().string() + value).c_str() : value.c_str(),
               1);
    }
  }

  // A member, so it is constructed before SetUp and home_.path() is usable in every step of the
  // test.
  zantiro::testing::TempDir home_{"zantiro-home"};
  std::array<std::optional<std::string>, 4> saved_;
};

TEST_P(FoldersTable, ChoosesTheExpectedFolders) {
  const FolderCase& c = GetParam();
  const fs::path home = home_.path();
  const fs::path program = home / "app";
  // The program folder must exist before any options entry can be created inside it.
  fs::create_directories(program);
  if (c.options_dir_beside_program) fs::create_directories(program / "options");
  if (c.options_is_a_file) {
    // The test reads an empty error from write_file_atomically as success.
    ASSERT_EQ(text::write_file_atomically(program / "options", "x").error, "");
  }
  ::setenv("HOME", home.c_str(), 1);
  set_xdg("XDG_CONFIG_HOME", c.xdg_config);
  set_xdg("XDG_CACHE_HOME", c.xdg_cache);
  set_xdg("XDG_DATA_HOME", c.xdg_data);
  if (c.user_dirs) {
    // Puts user-dirs.dirs where the resolver is expected to look. That is below XDG_CONFIG_HOME
    // when the case gives an absolute "/..." value. Otherwise it is HOME/.config, which also
    // covers a relative value the resolver ignores.
    const fs::path config_base = !c.xdg_config.empty() && c.xdg_config.front() == '/'
                                     ? home / c.xdg_config.substr(1)
                                     : home / ".config";
    fs::create_directories(config_base);
    ASSERT_EQ(text::write_file_atomically(config_base / "user-dirs.dirs", *c.user_dirs).error,
              "");
  }

  // Reads the variables just set, so every case sees only its own environment.
  const Folders folders = resolve_folders(program, current_environment());
  EXPECT_EQ(folders.portable, c.portable);
  EXPECT_EQ(folders.program_dir, program);
  EXPECT_EQ(folders.config_dir, home / c.config);
  EXPECT_EQ(folders.cache_dir, home / c.cache);
  EXPECT_EQ(folders.data_dir, home / c.data);
  EXPECT_EQ(folders.packages_dir, home / c.packages);
  // Both files are expected directly inside config_dir, whichever way config_dir was chosen.
  EXPECT_EQ(folders.options_file(), home / c.config / "options.ini");
  EXPECT_EQ(folders.endpoints_file(), home / c.config / "server.ini");
}

// Shaped like the desktop user-dirs file: a comment line, then quoted $HOME-relative entries. The
// documents entry names a non-ASCII folder, so the case also checks that UTF-8 path text survives.
const std::string kUserDirs =
    "# written by xdg-user-dirs-update\n"
    "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
    "XDG_DOCUMENTS_DIR=\"$HOME/文档\"\n";

// In the portable case config and cache move into app/options and packages into the program
// folder, while data stays in the XDG data folder. Documents entries must be quoted. A trailing
// slash, "\r\n" line ends and "$HOME/" itself are all tolerated.
INSTANTIATE_TEST_SUITE_P(
    Cases, FoldersTable,
    ::testing::Values(
        FolderCase{"PortableWhenOptionsFolderBesideProgram", true, false, "", "", "", kUserDirs,
                   true, "app/options", "app/options", ".local/share/zantiro", "app"},
        FolderCase{"XdgDefaultsWithoutOptionsFolder", false, false, "", "", "", std::nullopt, false,
                   ".config/zantiro", ".cache/zantiro", ".local/share/zantiro", "Zantiro"},
        FolderCase{"OptionsThatIsAFileIsNotPortable", false, true, "", "", "", std::nullopt, false,
                   ".config/zantiro", ".cache/zantiro", ".local/share/zantiro", "Zantiro"},
        FolderCase{"XdgVariablesFollowed", false, false, "/cfg", "/cache", "/share", std::nullopt,
                   false, "cfg/zantiro", "cache/zantiro", "share/zantiro", "Zantiro"},
        FolderCase{"RelativeXdgValuesIgnored", false, false, "rel", "rel", "rel", std::nullopt,
                   false, ".config/zantiro", ".cache/zantiro", ".local/share/zantiro", "Zantiro"},
        FolderCase{"DocumentsFolderFromUserDirs", false, false, "", "", "", kUserDirs, false,
                   ".config/zantiro", ".cache/zantiro", ".local/share/zantiro", "文档/Zantiro"},
        FolderCase{"UserDirsUnderXdgConfigHome", false, false, "/cfg", "", "",
                   "XDG_DOCUMENTS_DIR=\"$HOME/Docs/\"\r\n", false, "cfg/zantiro", ".cache/zantiro",
                   ".local/share/zantiro", "Docs/Zantiro"},
        FolderCase{"DocumentsAsHomeItself", false, false, "", "", "",
                   "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", false, ".config/zantiro", ".cache/zantiro",
                   ".local/share/zantiro", "Zantiro"},
        FolderCase{"UnquotedEntryIgnored", false, false, "", "", "",
                   "XDG_DOCUMENTS_DIR=$HOME/Docs\n", false, ".config/zantiro", ".cache/zantiro",
                   ".local/share/zantiro", "Zantiro"}),
    [](const auto& info) { return std::string(info.param.name); });

// The expected name is "csv", then decimal digits, then ".csv".
TEST(DefaultSavePath, CsvNamedByUnixSecondsInPackagesFolder) {
  Folders folders;
  folders.packages_dir = "/somewhere/Zantiro";
  const fs::path path = default_save_path(folders);
  EXPECT_EQ(path.parent_path(), folders.packages_dir);
  const std::string name = path.filename().string();
  // More than 7 characters guarantees the prefix and suffix substr calls below stay in range.
  ASSERT_GT(name.size(), 7u);
  EXPECT_EQ(name.substr(0, 3), "csv");
  EXPECT_EQ(name.substr(name.size() - 4), ".csv");
  // Strips 3 prefix and 4 suffix characters. For example a 17-character name leaves 17 - 7 = 10
  // digits.
  const std::string digits = name.substr(3, name.size() - 7);
  // Together with the next check this demands exactly 10 digits.
  EXPECT_GE(digits.size(), 10u);  // seconds, not milliseconds
  EXPECT_LE(digits.size(), 10u);
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos);
}

}  // namespace
}  // namespace zantiro::session

namespace zantiro::session {
namespace {

// Windows' known folders (as current_environment() reads them there) take
// the place of the XDG ones; options\ beside the program still wins.
TEST(WindowsFolders, KnownFoldersHoldSettingsWorkingFilesAndPackages) {
  // The Environment is filled by hand, so this runs on any platform without reading real known
  // folders.
  const zantiro::testing::TempDir root{"zantiro-known"};
  const fs::path program = root.path() / "app";
  fs::create_directories(program);
  // Builds a UTF-8 string for root/below through path_from_utf8, so the non-ASCII names below
  // round-trip into fs::path correctly.
  const auto utf8 = [&root](const char* below) {
    return text::path_to_utf8(root.path() / text::path_from_utf8(below));
  };
  Environment environment;
  environment.home = utf8("店主");
  environment.roaming_app_data = utf8("Roaming");
  environment.local_app_data = utf8("Local");
  environment.documents_dir = utf8("文档");

  Folders folders = resolve_folders(program, environment);
  EXPECT_FALSE(folders.portable);
  // Set because the Windows fields of the Environment are filled in.
  EXPECT_TRUE(folders.known_folders);
  EXPECT_EQ(folders.config_dir, root.path() / "Roaming" / "Zantiro");
  EXPECT_EQ(folders.cache_dir, root.path() / "Local" / "Zantiro");
  // Cache and data share the local folder on this path.
  EXPECT_EQ(folders.data_dir, root.path() / "Local" / "Zantiro");
  EXPECT_EQ(folders.packages_dir, root.path() / text::path_from_utf8("文档") / "Zantiro");

  // With no documents folder the packages folder falls back to home/Zantiro.
  environment.documents_dir.clear();
  EXPECT_EQ(resolve_folders(program, environment).packages_dir, root.path() / text::path_from_utf8("店主") / "Zantiro");

  // Creating options beside the program switches to portable. Config and cache move into it and
  // packages into the program folder, but data stays in the local folder.
  fs::create_directories(program / "options");
  folders = resolve_folders(program, environment);
  EXPECT_TRUE(folders.portable);
  EXPECT_EQ(folders.config_dir, program / "options");
  EXPECT_EQ(folders.cache_dir, program / "options");
  EXPECT_EQ(folders.packages_dir, program);
  EXPECT_EQ(folders.data_dir, root.path() / "Local" / "Zantiro");
}

}  // namespace
}  // namespace zantiro::session
