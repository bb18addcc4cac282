/*
 * Tests write_file_atomically, remove_stale_temporaries and read_file_bytes. A write must replace
 * the whole content and leave no temporary file behind. A new file follows the umask, and a
 * replaced one keeps its permissions. A failure is reported by reason and leaves any existing file
 * untouched, and concurrent writers never produce a mixed file. Stale removal deletes only regular
 * files with the exact temporary-name pattern stamped before program start.
 */
#include "text/atomic_file.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "common/file_bytes.h"
#include "common/temp_dir.h"

namespace zantiro::text {
namespace {

namespace fs = std::filesystem;
using testing::file_bytes;

// Returns the folder's entry names sorted, so comparisons do not depend on directory order.
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The binary content holds a NUL, CR LF and 0xFF, so its length is given explicitly. Shorter and
// then empty replacements show that no old bytes survive.
TEST(AtomicFile, WritesNewAndReplacesExistingLeavingNoTemporaryFile) {
  testing::TempDir dir;
  const auto target = dir / "list.txt";
  const std::string binary("a\0b\r\n\xFF", 6);
  ASSERT_EQ(write_file_atomically(target, binary).error, "");
  EXPECT_EQ(file_bytes(target), binary);
  ASSERT_EQ(write_file_atomically(target, "short").error, "");
  EXPECT_EQ(file_bytes(target), "short");
  ASSERT_EQ(write_file_atomically(target, "").error, "");
  EXPECT_EQ(file_bytes(target), "");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"list.txt"});
}

// With umask 027, a new file gets 0666 & ~027 = 0640. The umask is restored before the assert, so
// a failure cannot leave it changed. A mode set on the existing file, 0604, must survive a
// replacement.
TEST(AtomicFile, NewFileFollowsUmaskAndReplacementKeepsPermissions) {
  testing::TempDir dir;
  const auto target = dir / "options.ini";
  const mode_t mask = ::umask(027);
  const std::string error = write_file_atomically(target, "a").error;
  ::umask(mask);
  ASSERT_EQ(error, "");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));

  fs::permissions(target, fs::perms(0604));
  ASSERT_EQ(write_file_atomically(target, "b").error, "");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0604));
}

// The missing folder is not created, and the empty listing shows no temporary file was left
// either.
TEST(AtomicFile, MissingFolderFailsWithReason) {
  testing::TempDir dir;
  const auto target = dir / "missing" / "options.ini";
  const std::string error = write_file_atomically(target, "x").error;
  EXPECT_EQ(error, "cannot create " + target.string() + ": No such file or directory");
  EXPECT_TRUE(entries(dir.path()).empty());
}

// A folder in the target's place yields a "cannot replace" error, and the folder and its contents
// stay.
TEST(AtomicFile, FolderInPlaceOfTargetFailsAndStaysIntact) {
  testing::TempDir dir;
  const auto target = dir / "taken";
  fs::create_directories(target / "inside");
  const std::string error = write_file_atomically(target, "x").error;
  EXPECT_EQ(error.rfind("cannot replace " + target.string() + ": ", 0), 0u) << error;
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"taken"});
}

// A write that fails half-way (here: the process may not grow a file beyond
// 4 KiB) must leave the previous content whole.
TEST(AtomicFile, FailedWriteLeavesExistingTargetIntact) {
  testing::TempDir dir;
  const auto target = dir / "options.ini";
  ASSERT_EQ(write_file_atomically(target, "old content").error, "");

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // SIGXFSZ is ignored so that going past the limit makes the write fail with an error instead of
  // ending the process. Both the limit and the handler are restored before any assert.
  auto* previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string error = write_file_atomically(target, std::string(100000, 'x')).error;
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous_handler);

  EXPECT_EQ(error, "cannot write " + target.string() + ": File too large");
  EXPECT_EQ(file_bytes(target), "old content");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"options.ini"});
}

// Four threads write 5000 copies of 'a' to 'd', 20 times each. The surviving file must be 5000
// bytes of a single letter, with no temporary files left.
TEST(AtomicFile, ConcurrentWritersLeaveOneWholeFile) {
  testing::TempDir dir;
  const auto target = dir / "shared.txt";
  std::vector<std::thread> writers;
  for (char c = 'a'; c < 'e'; ++c) {
    writers.emplace_back([&target, c] {
      for (int i = 0; i < 20; ++i)
        EXPECT_EQ(write_file_atomically(target, std::string(5000, c)).error, "");
    });
  }
  for (auto& writer : writers) writer.join();
  const std::string content = file_bytes(target);
  ASSERT_EQ(content.size(), 5000u);
  EXPECT_EQ(content, std::string(5000, content[0]));
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"shared.txt"});
}

// What a write killed half way leaves beside pkg.csv, and files that only
// look like it: only the package's own temporary files from before the
// program started go.
TEST(StaleTemporaries, OnlyThePackagesOwnFromBeforeTheStartAreRemoved) {
  testing::TempDir dir;
  const auto target = dir / "pkg.csv";
  // Writes a small file by name. With old set, it is stamped one hour before program start.
  const auto plant = [&](const std::string& name, bool old) {
    std::ofstream(dir / name, std::ios::binary) << "half a package";
    if (old) fs::last_write_time(dir / name, program_start_time() - std::chrono::hours(1));
  };
  plant("pkg.csv", true);
  plant(".pkg.csv.tmp-a1B2c3", true);
  plant(".pkg.csv.tmp-Zz9Yy8", true);
  plant(".pkg.csv.tmp-n3wN3w", false);  // begun since the start: a write going on
  // Written just after the start, yet stamped a tick before it by the file
  // system's coarser clock.
  plant(".pkg.csv.tmp-JustIn", false);
  fs::last_write_time(dir / ".pkg.csv.tmp-JustIn",
                      program_start_time() - std::chrono::milliseconds(5));
  for (const char* look_alike :
       {".pkg.csv.tmp-a1B2c", ".pkg.csv.tmp-a1B2c3d", "pkg.csv.tmp-a1B2c3", ".pkg.csv.tmp-a1B2c!",
        ".pkg.csv.tmp-a1B2c3.jpg", ".pkg.csv.tmp_a1B2c3", ".other.csv.tmp-a1B2c3",
        ".pkg.csv.v2.tmp-a1B2c3"}) {
    plant(look_alike, true);
  }
  fs::create_directory(dir / ".pkg.csv.tmp-Folder");
  fs::last_write_time(dir / ".pkg.csv.tmp-Folder", program_start_time() - std::chrono::hours(1));
  fs::create_symlink(dir / "pkg.csv", dir / ".pkg.csv.tmp-Linked");

  // Only .pkg.csv.tmp-a1B2c3 and .pkg.csv.tmp-Zz9Yy8 go, so the count is 2. Names with a suffix of
  // five or seven characters, a '!', an extension, an underscore, no leading dot, another base
  // name or an extra component all stay. A folder and a symlink with matching names stay, as do
  // files stamped after start or just before it.
  EXPECT_EQ(remove_stale_temporaries(target, program_start_time()), 2);
  EXPECT_EQ(entries(dir.path()),
            (std::vector<std::string>{
                ".other.csv.tmp-a1B2c3", ".pkg.csv.tmp-Folder", ".pkg.csv.tmp-JustIn",
                ".pkg.csv.tmp-Linked", ".pkg.csv.tmp-a1B2c", ".pkg.csv.tmp-a1B2c!",
                ".pkg.csv.tmp-a1B2c3.jpg", ".pkg.csv.tmp-a1B2c3d", ".pkg.csv.tmp-n3wN3w",
                ".pkg.csv.tmp_a1B2c3", ".pkg.csv.v2.tmp-a1B2c3", "pkg.csv", "pkg.csv.tmp-a1B2c3"}));
  // A folder that does not exist is not an error; it gives 0 removed.
  EXPECT_EQ(remove_stale_temporaries(dir / "missing" / "pkg.csv", program_start_time()), 0);
}

// A missing file fails at open. A folder opens but fails at read with "Is a directory", and its
// bytes stay empty.
TEST(ReadFileBytes, ReportsMissingFileAndFolder) {
  testing::TempDir dir;
  const ReadResult missing = read_file_bytes(dir / "none.txt");
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.error,
            "cannot open " + (dir / "none.txt").string() + ": No such file or directory");
  const ReadResult folder = read_file_bytes(dir.path());
  EXPECT_FALSE(folder.ok());
  EXPECT_EQ(folder.error, "cannot read " + dir.path().string() + ": Is a directory");
  EXPECT_EQ(folder.bytes, "");
}

// An empty file is a successful read of zero bytes, not a failure.
TEST(ReadFileBytes, EmptyFileIsReadNotFailed) {
  testing::TempDir dir;
  ASSERT_TRUE(write_file_atomically(dir / "empty.txt", "").ok());
  const ReadResult empty = read_file_bytes(dir / "empty.txt");
  EXPECT_TRUE(empty.ok()) << empty.error;
  EXPECT_EQ(empty.bytes, "");
}

}  // namespace
}  // namespace zantiro::text
