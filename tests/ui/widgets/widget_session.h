#pragma once
// A started session for widget tests: a portable program folder in a fresh
// temporary folder, its bridge made first and destroyed last. The news and
// help addresses point at a closed loopback port, so no test reaches the
// network and every page fetch fails fast; `adjust` may change the endpoints
// before start-up reads them. For tests only; window thread.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "model/endpoints.h"
#include "session/session.h"
#include "store/endpoints_file.h"
#include "ui/session_bridge.h"

namespace zantiro::testing {

class WidgetSession {
 public:
  explicit WidgetSession(const std::function<void(model::Endpoints&)>& adjust = {}) {
    const std::filesystem::path program_dir = dir_ / "app";
    std::filesystem::create_directories(program_dir / "options");
    model::Endpoints endpoints;
    endpoints.news_page = "http://127.0.0.1:9/news.htm";
    endpoints.help_page = "http://127.0.0.1:9/help.htm";
    if (adjust) adjust(endpoints);
    const std::string saved =
        store::save_endpoints(program_dir / "options" / "server.ini", endpoints).error;
    EXPECT_EQ(saved, "");
    session::SessionOptions options;
    options.program_dir = program_dir;
    options.environment.home = (dir_ / "home").string();
    session_ = std::make_unique<session::Session>(std::move(options), &bridge_);
    const session::StartupResult started = session_->start_up();
    EXPECT_TRUE(started.ok()) << started.error;
  }

  session::Session& session() { return *session_; }
  ui::SessionBridge& bridge() { return bridge_; }
  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  TempDir dir_{"zantiro-widget"};
  ui::SessionBridge bridge_;
  std::unique_ptr<session::Session> session_;
};

}  // namespace zantiro::testing
