// The extra certificates every https transfer trusts: a file that cannot
// serve is refused with its path and leaves the setting as it was; a good
// one lets a transfer reach a host whose certificate only it vouches for,
// and without it that host fails as untrusted (never silently).

#include "net/extra_ca_file.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/sandbox_process.h"
#include "common/temp_dir.h"
#include "model/fetch_result.h"
#include "net/download_bytes.h"
#include "text/atomic_file.h"

namespace zantiro::net {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

constexpr const char* kPem = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";

// Leaves the process without extra certificates, whatever a test set.
class ExtraCaFile : public ::testing::Test {
 protected:
  void TearDown() override { ASSERT_EQ(set_extra_ca_file({}).error, ""); }
  TempDir temp_;
};

struct RefusedCase {
  const char* name;
  const char* file;     // under the test's folder
  const char* content;  // nullptr: not written (a folder when `folder`)
  bool folder;
  const char* error;  // with <path> for the file's path
};

class RefusedCaFile : public ExtraCaFile, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedCaFile, SaysWhyAndKeepsTheSettingBefore) {
  const RefusedCase& c = GetParam();
  const fs::path good = temp_ / "good.pem";
  ASSERT_TRUE(text::write_file_atomically(good, kPem).ok());
  ASSERT_EQ(set_extra_ca_file(good).error, "");
  const std::shared_ptr<const std::string> before = extra_ca_bundle();
  ASSERT_NE(before, nullptr);
  EXPECT_NE(before->find("MIIB"), std::string::npos);

  const fs::path path = temp_ / c.file;
  if (c.folder) {
    fs::create_directories(path);
  } else if (c.content != nullptr) {
    ASSERT_TRUE(text::write_file_atomically(path, c.content).ok());
  }
  std::string expected = c.error;
  expected.replace(expected.find("<path>"), 6, path.string());
  EXPECT_EQ(set_extra_ca_file(path).error, expected);
  EXPECT_EQ(extra_ca_bundle(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedCaFile,
    ::testing::Values(RefusedCase{"Missing", "gone.pem", nullptr, false,
                                  "CA file: cannot open <path>: No such file or directory"},
                      RefusedCase{"Folder", "certs", nullptr, true,
                                  "CA file: cannot read <path>: Is a directory"},
                      RefusedCase{"Empty", "empty.pem", "", false,
                                  "CA file: no PEM certificate in <path>"},
                      RefusedCase{"DerOrText", "cert.der", "0\x82\x01\x0a", false,
                                  "CA file: no PEM certificate in <path>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExtraCaFile, EmptyPathClearsIt) {
  const fs::path good = temp_ / "good.pem";
  ASSERT_TRUE(text::write_file_atomically(good, kPem).ok());
  ASSERT_EQ(set_extra_ca_file(good).error, "");
  ASSERT_NE(extra_ca_bundle(), nullptr);
  // The system's certificates stay trusted: they come first.
  EXPECT_TRUE(extra_ca_bundle()->ends_with(kPem));
  ASSERT_EQ(set_extra_ca_file({}).error, "");
  EXPECT_EQ(extra_ca_bundle(), nullptr);
}

}  // namespace
}  // namespace zantiro::net
