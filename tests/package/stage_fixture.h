#pragma once
// What the description and picture stage tests share: one sandbox per suite
// whose hosts serve the pictures, a folder for them, the options, the log the
// stage writes to, every address the stage asked for, and the test's one item,
// whose counts add up over the stage calls of a test.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/log_lines.h"
#include "common/recording_sink.h"
#include "common/sandbox_process.h"
#include "common/temp_dir.h"
#include "model/item_log.h"
#include "model/processing_options.h"
#include "net/download_bytes.h"
#include "net/run_control.h"
#include "package/item_job.h"
#include "package/picture_fetcher.h"

namespace zantiro::package {

class StageTest : public ::testing::Test {
 protected:
  StageTest(std::string title, std::string item_id, int thread_number, int index, int total)
      : job_{std::move(title), std::move(item_id), thread_number, index, total, temp_.path()} {}

  static void SetUpTestSuite() {
    sandbox_ = std::make_unique<zantiro::testing::SandboxProcess>(
        std::vector<std::string>{"--items", "20"});
  }
  static void TearDownTestSuite() { sandbox_.reset(); }
  static std::string port() { return std::to_string(sandbox_->port()); }

  // The log's lines without their time stamps.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& line : sink_.lines()) out.push_back(zantiro::testing::strip_stamp(line));
    return out;
  }

  // The real fetch, noting in fetched_ every address the stage asks for.
  PictureFetcher recording_fetcher() {
    return [this](std::string_view address, const net::RunControl* control, std::size_t max_bytes) {
      fetched_.emplace_back(address);
      return net::fetch_picture(address, control, max_bytes);
    };
  }

  static inline std::unique_ptr<zantiro::testing::SandboxProcess> sandbox_;
  zantiro::testing::TempDir temp_;
  model::OptionsSnapshot options_;
  zantiro::testing::RecordingSink sink_;
  model::StampingLog log_{sink_};
  std::vector<std::string> fetched_;
  ItemJob job_;
};

}  // namespace zantiro::package
