/*
 * Builds a folder name from the prefix, the process id, a per-process counter and a random number.
 * It retries until create_directory makes a new folder, and removes the tree on destruction,
 * ignoring errors.
 */
#include "common/temp_dir.h"

#include <atomic>
#include <random>
#include <string>
#include <system_error>

#include "common/test_system.h"

namespace zantiro::testing {

TempDir::TempDir(std::string_view prefix) {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  const auto base = std::filesystem::temp_directory_path();
  for (;;) {
    auto name = std::string(prefix) + "-" + std::to_string(process_id()) + "-" +
                std::to_string(counter++) + "-" + std::to_string(random() % 100000);
    path_ = base / name;
    // false means the name already exists, so the loop tries another.
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace zantiro::testing
