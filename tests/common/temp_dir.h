#pragma once
// A fresh folder under the system temp folder, removed with everything in it
// when the object goes away. For tests only.

#include <filesystem>
#include <string_view>

namespace zantiro::testing {

class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "zantiro-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace zantiro::testing
