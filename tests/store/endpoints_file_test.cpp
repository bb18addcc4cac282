/*
 * Tests how the endpoints file is read and written: `load_endpoints` takes values from the
 * `[server]` section over the defaults of `model::Endpoints`, and `save_endpoints` writes them
 * back as CRLF lines. The strict cases show that `load_endpoints` rejects a file that would
 * otherwise leave every endpoint at its default. Any rejected or unreadable file yields both an
 * error text and default endpoints. Each test works in its own `TempDir`, so no test sees another
 * test's files.
 */
#include "store/endpoints_file.h"

#include <filesystem>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "common/temp_dir.h"
#include "text/atomic_file.h"

namespace zantiro::store {
namespace {

// Neither the folder nor the file exists here, yet the load still succeeds with defaults, because
// no file at all is not an error.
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
  // Only the two keys with non-empty values under `[server]` differ from a default-built
  // `Endpoints`.
  model::Endpoints expected;
  expected.gateway = "127.0.0.1:8080";
  expected.news_page = "http://n/";
  EXPECT_EQ(loaded.endpoints, expected);
}

// One file content and what `load_endpoints` must return for it: either an exact error text or the
// gateway it yields.
struct StrictCase {
  const char* name;
  std::string content;  // the file's bytes
  std::string error;    // "" when the file is taken
  std::string gateway;  // what it gives when taken
};

// Lets gtest name a failing case by its `name` instead of dumping its bytes.
void PrintTo(const StrictCase& c, std::ostream* os) { *os << c.name; }

// Every unknown-key error ends with this list of the seven keys that `[server]` accepts.
const std::string kKnownKeys =
    " (known keys: vendor_api, gateway, item_host, mall_host, news_page, help_page, ca_file)";

// Each name also becomes the test's suffix through the generator on the instantiation below.
const StrictCase kStrictCases[] = {
    {"AsTheSandboxWritesIt",
     "[server]\r\nvendor_api=http://127.0.0.1:9/zntr_api/\r\ngateway=127.0.0.1:9\r\n"
     "item_host=127.0.0.1:9\r\nmall_host=127.0.0.1:9\r\nnews_page=http://127.0.0.1:9/news.htm\r\n"
     "help_page=http://127.0.0.1:9/help.htm\r\n",
     "", "127.0.0.1:9"},
    {"CommentsBlankLinesAndOtherSections",
     "; the sandbox\n# of the demo\n[server]\n\n; gateway=no\ngateway=g:1\n[mine]\nx=1\n", "",
     "g:1"},
    {"Utf8WithByteOrderMark", "\xEF\xBB\xBF[server]\r\ngateway=g:2\r\nnews_page=http://新闻/\r\n",
     "", "g:2"},
    {"EmptyFile", "", "no [server] section (the public services would be used)", ""},
    {"SectionMisspelt", "[sever]\r\ngateway=127.0.0.1:9\r\n",
     "no [server] section (the public services would be used)", ""},
    {"KeysBeforeAnySection", "gateway=127.0.0.1:9\r\n",
     "no [server] section (the public services would be used)", ""},
    {"KeyMisspelt", "[server]\r\ngateway=127.0.0.1:9\r\nitem_hots=127.0.0.1:9\r\n",
     "unknown key 'item_hots' in [server]" + kKnownKeys, ""},
    {"LineWithoutEquals", "[server]\r\ngateway 127.0.0.1:9\r\n",
     "unknown key 'gateway 127.0.0.1:9' in [server]" + kKnownKeys, ""},
    {"GbkKey", "[server]\r\n\xCD\xF8\xB9\xD8=127.0.0.1:9\r\n",
     "unknown key '网关' in [server]" + kKnownKeys, ""},
};

// The parameterised fixture that runs once per entry of `kStrictCases`.
class EndpointsFileCheck : public ::testing::TestWithParam<StrictCase> {};

// A file must have a `[server]` section, and every key in it must be known. Comments starting with
// `;` or `#`, blank lines, other sections and a UTF-8 byte order mark are all accepted. A line
// with no `=` is reported whole as the key, and a key in GBK bytes is shown converted in the
// message.
TEST_P(EndpointsFileCheck, RefusesWhatWouldSilentlyUseThePublicServices) {
  const StrictCase& c = GetParam();
  testing::TempDir dir;
  const auto path = dir / "server.ini";
  ASSERT_EQ(text::write_file_atomically(path, c.content).error, "");
  const EndpointsLoad loaded = load_endpoints(path);
  EXPECT_EQ(loaded.error, c.error);
  if (c.error.empty()) {
    EXPECT_EQ(loaded.endpoints.gateway, c.gateway);
  } else {
    // A rejected file keeps none of its values, not even those from valid lines such as the
    // `gateway` in `KeyMisspelt`.
    EXPECT_EQ(loaded.endpoints, model::Endpoints{});
  }
}

INSTANTIATE_TEST_SUITE_P(Files, EndpointsFileCheck, ::testing::ValuesIn(kStrictCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Saving writes a lowercase `[server]` header and the six keys in a fixed order with CRLF ends. It
// leaves out `ca_file` because that field is empty. The bytes are compared exactly, and the reload
// must give back equal endpoints.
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

// The extra CA file is optional: written when set (or when the file has it
// already), left out otherwise, so files without it stay as they were.
TEST(EndpointsFile, CaFileIsReadAndWrittenOnlyWhenThere) {
  testing::TempDir dir;
  const auto path = dir / "server.ini";
  ASSERT_EQ(
      text::write_file_atomically(path, "[server]\r\ngateway=g:1\r\nCA_File = /etc/x.pem \r\n")
          .error,
      "");
  EndpointsLoad loaded = load_endpoints(path);
  ASSERT_TRUE(loaded.ok()) << loaded.error;
  EXPECT_EQ(loaded.endpoints.ca_file, "/etc/x.pem");

  // Clearing the field and saving again must remove the old path from the file, even though the
  // file held the key before.
  loaded.endpoints.ca_file.clear();
  ASSERT_EQ(save_endpoints(path, loaded.endpoints).error, "");
  EXPECT_EQ(text::read_file_bytes(path).bytes.find("x.pem"), std::string::npos)
      << "a key the file had is emptied, not left with the old path";
  EXPECT_EQ(load_endpoints(path).endpoints.ca_file, "");

  // A file that has never had `ca_file` gets no such line while the field is empty. It gains the
  // line once the field is set, and the value with its space reloads as it was.
  const auto fresh = dir / "fresh.ini";
  model::Endpoints endpoints;
  ASSERT_EQ(save_endpoints(fresh, endpoints).error, "");
  EXPECT_EQ(text::read_file_bytes(fresh).bytes.find("ca_file"), std::string::npos);
  endpoints.ca_file = "/tmp/sandbox ca.pem";
  ASSERT_EQ(save_endpoints(fresh, endpoints).error, "");
  EXPECT_EQ(load_endpoints(fresh).endpoints, endpoints);
}

// A directory sits where the file should be. The error carries the system's reason text, and the
// endpoints stay at their defaults.
TEST(EndpointsFile, UnreadableFileIsReportedWithDefaults) {
  testing::TempDir dir;
  const auto path = endpoints_path(dir.path());
  std::filesystem::create_directories(path);
  const EndpointsLoad loaded = load_endpoints(path);
  EXPECT_EQ(loaded.error, "cannot read " + path.string() + ": Is a directory");
  EXPECT_EQ(loaded.endpoints, model::Endpoints{});
  // Saving fails with the same "cannot read" text, so `save_endpoints` reads the existing file
  // before it writes anything.
  EXPECT_EQ(save_endpoints(path, {}).error, "cannot read " + path.string() + ": Is a directory");
}

}  // namespace
}  // namespace zantiro::store
