// The built programs as a user starts them: --version of zantiro-cli and
// zantiro-sandbox, and the folders zantiro-cli chooses from where it lies and
// from its environment, shown in --help and at the head of its log.

#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli_test_support.h"
#include "common/temp_dir.h"
#include "text/atomic_file.h"

namespace zantiro::cli {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

struct ProgramResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `program` to its end with the variables in `environment` set, its
// output kept in files of `dir`.
ProgramResult run_program(const fs::path& program, const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& environment,
                          const fs::path& dir) {
  // Output goes to files in `dir`. Through spawn_program, HOME and the XDG folders default to
  // private ones there, unless `environment` names them.
  const fs::path out = dir / "program.out";
  const fs::path err = dir / "program.err";
  auto child = spawn_program(program, args, out, err, environment);
  ProgramResult result;
  const int status = child.wait_exit(std::chrono::seconds(60));
  // A program still running after 60 s leaves status at -1. Its output so far is still read, for
  // the failure message.
  if (status >= 0) result.status = status;
  result.out = text::read_file_bytes(out).bytes;
  result.err = text::read_file_bytes(err).bytes;
  return result;
}

struct VersionCase {
  const char* name;
  const char* program;
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class Version : public ::testing::TestWithParam<VersionCase> {};

TEST_P(Version, PrintsOneLineWithTheReleaseAndExitsZero) {
  TempDir dir("zantiro-version");
  // Empty environment, so the program's version output cannot depend on any folder variables.
  const ProgramResult result = run_program(GetParam().program, {"--version"}, {}, dir.path());
  EXPECT_EQ(result.status, 0) << result.err;
  // Exactly one line, "name version". The regex also requires a three-part numeric version.
  EXPECT_EQ(result.out, std::string(GetParam().name) + " " + ZANTIRO_VERSION + "\n");
  EXPECT_TRUE(std::regex_match(result.out, std::regex(R"(zantiro-\w+ \d+\.\d+\.\d+\n)")))
      << result.out;
  EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(Programs, Version,
                         ::testing::Values(VersionCase{"zantiro-cli", ZANTIRO_CLI_BIN},
                                           VersionCase{"zantiro-sandbox", ZANTIRO_SANDBOX_BIN}),
                         [](const auto& info) {
                           // Instance names drop everything up to the first '-': "zantiro-cli"
                           // becomes "cli".
                           std::string name = info.param.name;
                           name.erase(0, name.find('-') + 1);
                           return name;
                         });

// Where a copy of zantiro-cli lies decides its folders: beside it when it has
// an options/ folder it can write, else the XDG folders of its environment.
enum class OptionsFolder { none, writable, read_only };

// `options_folder` sets up the copy's folder; `portable` is whether the program is then expected
// to choose it.
struct FolderCase {
  const char* name;
  OptionsFolder options_folder;
  bool portable;
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class Folders : public ::testing::TestWithParam<FolderCase> {
 protected:
  void SetUp() override {
    const FolderCase& c = GetParam();
    // Permissions do not stop root from writing, so under root the read-only case would not be
    // read-only.
    if (c.options_folder == OptionsFolder::read_only && ::geteuid() == 0) {
      GTEST_SKIP() << "root writes into a read-only folder";
    }
    // The built program is copied into a folder of its own, so whether an options/ folder lies
    // beside it is up to this test.
    fs::create_directories(app());
    fs::copy_file(ZANTIRO_CLI_BIN, program());
    if (c.options_folder != OptionsFolder::none) fs::create_directories(app() / "options");
    if (c.options_folder == OptionsFolder::read_only) {
      // Owner read and execute only: the folder can be listed but not written.
      fs::permissions(app() / "options", fs::perms::owner_read | fs::perms::owner_exec);
    }
  }
  void TearDown() override {
    std::error_code ignored;
    // Write access is restored so TempDir can remove the folder. The error code absorbs the case
    // where options/ does not exist.
    fs::permissions(app() / "options", fs::perms::owner_all, ignored);
  }

  fs::path app() const { return dir_ / "app"; }
  fs::path program() const { return app() / "zantiro-cli"; }
  std::map<std::string, std::string> environment() const {
    // Every variable points at a different folder under dir_, so the checks can tell which one the
    // program chose.
    return {{"HOME", (dir_ / "home").string()},
            {"XDG_CONFIG_HOME", (dir_ / "config").string()},
            {"XDG_CACHE_HOME", (dir_ / "cache").string()},
            {"XDG_DATA_HOME", (dir_ / "data").string()}};
  }
  fs::path settings_folder() const {
    return GetParam().portable ? app() / "options" : dir_ / "config" / "zantiro";
  }

  TempDir dir_{"zantiro-cli-folders"};
};

TEST_P(Folders, HelpShowsTheFoldersChosenAtRunTime) {
  const ProgramResult help = run_program(program(), {"--help"}, environment(), dir_.path());
  ASSERT_EQ(help.status, 0) << help.err;
  const bool portable = GetParam().portable;
  EXPECT_NE(help.out.find(portable ? "Chosen now (portable):\n" : "Chosen now (XDG):\n"),
            std::string::npos)
      << help.out;
  EXPECT_NE(
      help.out.find("  settings       " + (settings_folder() / "options.ini").string() + "\n"),
      std::string::npos)
      << help.out;
  EXPECT_NE(help.out.find("  endpoints      " + (settings_folder() / "server.ini").string() + "\n"),
            std::string::npos);
  // Working files share options/ when portable. Rescue copies always go to the XDG data folder,
  // even when portable.
  const fs::path cache = portable ? app() / "options" : dir_ / "cache" / "zantiro";
  EXPECT_NE(help.out.find("  working files  " + cache.string() + "\n"), std::string::npos);
  EXPECT_NE(help.out.find("  rescue copies  " + (dir_ / "data" / "zantiro").string() + "\n"),
            std::string::npos);
  // Packages go beside the program when portable, else to a folder under HOME.
  const fs::path packages = portable ? app() : dir_ / "home" / "Zantiro";
  EXPECT_NE(help.out.find("  packages       " + packages.string() + "\n"), std::string::npos);
  // A subcommand's help shows them too.
  const ProgramResult run_help =
      run_program(program(), {"run", "--help"}, environment(), dir_.path());
  EXPECT_NE(run_help.out.find("  settings       " + (settings_folder() / "options.ini").string()),
            std::string::npos)
      << run_help.out;
}

TEST_P(Folders, TheLogOpensWithTheFoldersInUse) {
  // A shop on a port where nothing listens: the crawl fails at once, no
  // network beyond loopback, and the log still opens with the folders.
  const ProgramResult list = run_program(
      program(),
      {"list", "--mode", "shop", "--out", (dir_ / "list.txt").string(), "http://127.0.0.1:1/"},
      environment(), dir_.path());
  EXPECT_EQ(list.status, 1) << list.err;
  const std::string first_line = list.out.substr(0, list.out.find('\n'));
  // The first line's label differs between portable and XDG mode; the paths after it must match
  // settings_folder.
  EXPECT_NE(
      first_line.find((GetParam().portable ? "便携目录" : "XDG 目录") + std::string("：配置文件 ") +
                      (settings_folder() / "options.ini").string() + "，服务器配置 " +
                      (settings_folder() / "server.ini").string()),
      std::string::npos)
      << list.out;
}

// A read-only options/ falls back to XDG just like a missing one.
INSTANTIATE_TEST_SUITE_P(
    ProgramFolder, Folders,
    ::testing::Values(FolderCase{"WritableOptionsFolderIsPortable", OptionsFolder::writable, true},
                      FolderCase{"NoOptionsFolderUsesXdg", OptionsFolder::none, false},
                      FolderCase{"ReadOnlyOptionsFolderUsesXdg", OptionsFolder::read_only, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zantiro::cli
