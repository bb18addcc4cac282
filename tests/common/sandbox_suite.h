#pragma once
// A GoogleTest fixture whose suite shares one zantiro-sandbox (ten items)
// started before its first test and ended after its last; url() names a path
// on it. Derive from SandboxSuite<> (or SandboxSuite<TestWithParam<T>>). Tests
// only; the suite's tests run on one thread.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/sandbox_process.h"

namespace zantiro::testing {

template <class Base = ::testing::Test>
class SandboxSuite : public Base {
 protected:
  static void SetUpTestSuite() {
    sandbox_ = std::make_unique<SandboxProcess>(std::vector<std::string>{"--items", "10"});
  }
  static void TearDownTestSuite() { sandbox_.reset(); }
  void SetUp() override { ASSERT_NE(sandbox_->port(), 0); }

  static std::string url(const std::string& path) { return sandbox_->base_url() + path; }

  static inline std::unique_ptr<SandboxProcess> sandbox_;
};

}  // namespace zantiro::testing
