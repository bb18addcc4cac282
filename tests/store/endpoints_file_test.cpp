#include "store/endpoints_file.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "text/atomic_file.h"

namespace zantiro::store {
namespace {

TEST(EndpointsFile, MissingFileOrFolderGivesDefaults) {
  testing::TempDir dir;
  const EndpointsLoad loaded = load_endpoints(endpoints_path(dir.path()));
  EXPECT_TRUE(loaded.ok()) << loaded.error;
  EXPECT_EQ(loaded.endpoints, model::Endpoints{});
}

TEST(EndpointsFile, KeysOverrideDefaultsOneByOne) {
  testing::TempDir dir;
  const auto path = dir / "server.ini";
  ASSERT_EQ(text::write_file_atomically(
                path,
                "[other]\r\ngateway=wrong\r\n"
                "[Server]\nGATEWAY = 127.0.0.1:8080 \nitem_host=\nnews_page=http://n/\n")
                .error,
            "");
  const EndpointsLoad loaded = load_endpoints(path);
  EXPECT_TRUE(loaded.ok());
  model::Endpoints expected;
  expected.gateway = "127.0.0.1:8080";
  expected.news_page = "http://n/";
  EXPECT_EQ(loaded.endpoints, expected);
}

TEST(EndpointsFile, SaveThenLoadRoundTrip) {
  testing::TempDir dir;
  const auto path = endpoints_path(dir / "program");  // folder made on save
  model::Endpoints endpoints;
  endpoints.vendor_api = "http://127.0.0.1:9/zntr_api/";
  endpoints.gateway = "127.0.0.1:9";
  endpoints.item_host = "127.0.0.1:9";
  endpoints.mall_host = "127.0.0.1:9";
  endpoints.news_page = "http://127.0.0.1:9/news.htm";
  endpoints.help_page = "http://127.0.0.1:9/help.htm";
  ASSERT_EQ(save_endpoints(path, endpoints).error, "");
  EXPECT_EQ(text::read_file_bytes(path).bytes,
            "[server]\r\nvendor_api=http://127.0.0.1:9/zntr_api/\r\ngateway=127.0.0.1:9\r\n"
            "item_host=127.0.0.1:9\r\nmall_host=127.0.0.1:9\r\n"
            "news_page=http://127.0.0.1:9/news.htm\r\nhelp_page=http://127.0.0.1:9/help.htm\r\n");
  EXPECT_EQ(load_endpoints(path).endpoints, endpoints);
}

TEST(EndpointsFile, UnreadableFileIsReportedWithDefaults) {
  testing::TempDir dir;
  const auto path = endpoints_path(dir.path());
  std::filesystem::create_directories(path);
  const EndpointsLoad loaded = load_endpoints(path);
  EXPECT_EQ(loaded.error, "cannot read " + path.string() + ": Is a directory");
  EXPECT_EQ(loaded.endpoints, model::Endpoints{});
  EXPECT_EQ(save_endpoints(path, {}).error, "cannot read " + path.string() + ": Is a directory");
}

}  // namespace
}  // namespace zantiro::store
