#pragma once
// Paths the tests find through compile definitions: fixtures and built programs.

#include <filesystem>

namespace zantiro::testing {

inline std::filesystem::path test_data_dir() { return TEST_DATA_DIR; }

}  // namespace zantiro::testing
