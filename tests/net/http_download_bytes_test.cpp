#include "net/download_bytes.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/sandbox_suite.h"
#include "common/temp_dir.h"
#include "common/timing.h"
#include "net/http_requester.h"
#include "net/http_test_echo.h"
#include "net/http_transport.h"
#include "net/run_control.h"

namespace zantiro::net {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using model::FetchKind;
using model::FetchResult;
using testing::parse_echo;
using testing::SandboxProcess;
using testing::scaled;

using DownloadBytesTest = testing::SandboxSuite<>;

TEST_F(DownloadBytesTest, ReturnsTheExactBytes) {
  std::string expected(100000, '\0');
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<char>(i % 251);
  const std::string bytes = DownloadBytes(url("/_diag/bytes?n=100000"));
  ASSERT_EQ(bytes.size(), expected.size());
  EXPECT_TRUE(bytes == expected);
}

TEST_F(DownloadBytesTest, ErrorPageBodyIsReturned) {
  EXPECT_EQ(DownloadBytes(url("/_diag/status/404")), "status 404");
}

TEST_F(DownloadBytesTest, PlainRequestWithEscapedAddress) {
  clear_cookie_store();
  ASSERT_EQ(http_get(url("/_diag/set-cookies")), "cookies");  // fills the process store
  const auto echo = parse_echo(DownloadBytes(url("/_diag/echo/图片 1.jpg")));
  ASSERT_TRUE(echo.parsed);
  EXPECT_EQ(echo.method, "GET");
  EXPECT_EQ(echo.target, "/_diag/echo/%E5%9B%BE%E7%89%87%201.jpg");
  EXPECT_EQ(echo.header("Accept"), "*/*");
  EXPECT_EQ(echo.header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)");
  EXPECT_EQ(echo.header("Referer"), "<absent>");
  EXPECT_EQ(echo.header("Cookie"), "<absent>");
  clear_cookie_store();
}

TEST_F(DownloadBytesTest, FailuresGiveEmptyBytes) {
  const std::vector<std::string> addresses = {
      // Never a name that needs a resolver: tests stay on the loopback.
      "", url("/_diag/reset"), "http://", "ftp://127.0.0.1/x"};
  // A body that stalls half-way and is stopped: see hung_transfer_stop_test.
  for (const std::string& address : addresses) EXPECT_EQ(DownloadBytes(address), "") << address;
}

TEST_F(DownloadBytesTest, SeveralThreadsAtOnce) {
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 5; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        const std::size_t n = 1000 + static_cast<std::size_t>(t * 100 + i);
        const std::string bytes = DownloadBytes(url("/_diag/bytes?n=" + std::to_string(n)));
        bool same = bytes.size() == n;
        for (std::size_t k = 0; same && k < n; ++k) same = bytes[k] == static_cast<char>(k % 251);
        if (same) ++good;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good, 100);
}

// --- what fetch_picture reports -------------------------------------------

struct PictureCase {
  const char* name;
  const char* path;  // appended to the sandbox address; a full address when it has "://"
  std::size_t max_bytes;
  FetchKind kind;
  long status;
  std::size_t size;  // of the bytes that come back
};

class FetchPictureKinds : public DownloadBytesTest,
                          public ::testing::WithParamInterface<PictureCase> {};

TEST_P(FetchPictureKinds, SaysWhyNothingCameBack) {
  const auto& c = GetParam();
  const std::string address =
      std::string_view(c.path).find("://") == std::string_view::npos ? url(c.path) : c.path;
  const FetchResult fetched = fetch_picture(address, nullptr, c.max_bytes);
  EXPECT_EQ(fetched.kind, c.kind) << fetched.reason();
  EXPECT_EQ(fetched.http_status, c.status);
  EXPECT_EQ(fetched.bytes.size(), c.size);
  EXPECT_EQ(fetched.ok(), fetched.reason().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, FetchPictureKinds,
    ::testing::Values(
        PictureCase{"Ok", "/_diag/bytes?n=5000", kDefaultMaxPictureBytes, FetchKind::ok, 200, 5000},
        PictureCase{"NotFoundPage", "/_diag/status/404", kDefaultMaxPictureBytes,
                    FetchKind::http_status, 404, 0},
        PictureCase{"ServerErrorPage", "/_diag/status/500", kDefaultMaxPictureBytes,
                    FetchKind::http_status, 500, 0},
        PictureCase{"EmptyBody", "/_diag/bytes?n=0", kDefaultMaxPictureBytes, FetchKind::empty_body,
                    200, 0},
        PictureCase{"Reset", "/_diag/reset", kDefaultMaxPictureBytes, FetchKind::connection_failed,
                    0, 0},
        PictureCase{"NotHttp", "ftp://127.0.0.1/x", kDefaultMaxPictureBytes, FetchKind::bad_address,
                    0, 0},
        PictureCase{"NothingListening", "http://127.0.0.1:1/a.jpg", kDefaultMaxPictureBytes,
                    FetchKind::connection_failed, 0, 0},
        PictureCase{"AtTheBound", "/_diag/bytes?n=4096", 4096, FetchKind::ok, 200, 4096},
        PictureCase{"OneOverTheBound", "/_diag/bytes?n=4097", 4096, FetchKind::too_large, 200, 0},
        PictureCase{"FarOverTheBound", "/_diag/bytes?n=3000000", 4096, FetchKind::too_large, 200,
                    0},
        PictureCase{"NoBound", "/_diag/bytes?n=4097", 0, FetchKind::ok, 200, 4097}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DownloadBytesTest, TooLargeSaysSo) {
  EXPECT_NE(fetch_picture(url("/_diag/bytes?n=11"), nullptr, 10).reason().find("文件过大"),
            std::string::npos);
}

// The stalled answer announces twice what it sends and then sends nothing
// more: only the announced length can end it before a stop does.
TEST_F(DownloadBytesTest, AnnouncedLengthOverTheBoundEndsTheTransferAtOnce) {
  RunControl control;
  std::atomic<bool> finished{false};
  FetchResult fetched;
  std::thread worker([&] {
    fetched = fetch_picture(url("/_diag/stall?bytes=1000"), &control, 1500);
    finished = true;
  });
  // A fault keeps the worker waiting: the stop (after far more than the
  // transfer needs) lets the test end and the kind tell what happened.
  testing::wait_until([&] { return finished.load(); }, 10s);
  control.stop();
  worker.join();
  EXPECT_EQ(fetched.kind, FetchKind::too_large) << fetched.reason();
}

TEST(DownloadBytesCut, BodyShorterThanAnnouncedIsTruncated) {
  const SandboxProcess cutting({"--items", "10", "--truncate-rate", "1"});
  ASSERT_NE(cutting.port(), 0);
  const FetchResult fetched = fetch_picture(cutting.base_url() + "/img/cut.png");
  EXPECT_EQ(fetched.kind, FetchKind::truncated) << fetched.reason();
  EXPECT_EQ(fetched.bytes, "");
  EXPECT_EQ(DownloadBytes(cutting.base_url() + "/img/cut.png"), "");
}

// --- addresses a picture must never reach ---------------------------------

struct AddressCase {
  const char* address;
  bool refused;
};

class RefusedAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(RefusedAddress, OnlyLinkLocalAndMetadataAddressesAreRefused) {
  EXPECT_EQ(is_refused_address(GetParam().address), GetParam().refused);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, RefusedAddress,
    ::testing::Values(AddressCase{"169.254.169.254", true}, AddressCase{"169.254.0.1", true},
                      AddressCase{"169.254.255.255", true}, AddressCase{"::ffff:169.254.1.1", true},
                      AddressCase{"::ffff:a9fe:a9fe", true}, AddressCase{"fe80::1", true},
                      AddressCase{"febf:ffff::1", true}, AddressCase{"fec0::1", false},
                      AddressCase{"169.253.255.255", false}, AddressCase{"169.255.0.0", false},
                      AddressCase{"127.0.0.1", false}, AddressCase{"10.0.0.1", false},
                      AddressCase{"172.16.0.1", false}, AddressCase{"192.168.1.1", false},
                      AddressCase{"::1", false}, AddressCase{"::ffff:127.0.0.1", false},
                      AddressCase{"::169.254.1.1", false}, AddressCase{"", false},
                      AddressCase{"metadata.local", false}, AddressCase{"100.100.100.200", true},
                      AddressCase{"100.100.100.201", false}, AddressCase{"fd00:ec2::254", true},
                      AddressCase{"fd00:ec2::253", false}, AddressCase{"::ffff:100.100.100.200", true}),
    [](const auto& info) {
      std::string name;
      for (const char c : std::string(info.param.address)) {
        name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
      }
      return "At_" + name;
    });

// The transport is made to refuse 127.0.0.2 as well, so the refusal is seen
// without any packet leaving the machine even if the check were broken.
class RefusedPeer : public DownloadBytesTest {
 protected:
  void SetUp() override {
    DownloadBytesTest::SetUp();
    ASSERT_TRUE(refuse_extra_address_for_testing("127.0.0.2"));
  }
  void TearDown() override { refuse_extra_address_for_testing(""); }

  static std::string refused_url(const std::string& path) {
    return "http://127.0.0.2:" + std::to_string(sandbox_->port()) + path;
  }
  static std::string redirect_to(const std::string& target) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    for (const char c : target) {
      const auto byte = static_cast<unsigned char>(c);
      if (std::isalnum(byte) != 0) {
        escaped.push_back(c);
      } else {
        escaped += {'%', kHex[byte >> 4], kHex[byte & 0x0F]};
      }
    }
    return url("/_diag/redirect?to=" + escaped);
  }
};

TEST_F(RefusedPeer, DirectAddressIsNeverContacted) {
  const FetchResult fetched = fetch_picture(refused_url("/_diag/bytes?n=10"));
  EXPECT_EQ(fetched.kind, FetchKind::refused_address) << fetched.reason();
  EXPECT_EQ(DownloadBytes(refused_url("/_diag/bytes?n=10")), "");
  EXPECT_EQ(fetch_page(refused_url("/_diag/bytes?n=10")).kind, FetchKind::refused_address);
}

TEST_F(RefusedPeer, HostNameResolvingToItIsRefused) {
  // "*.localhost" names resolve to the loopback address; the check is made
  // on what the name resolved to, so a refused number behind a name is caught.
  ASSERT_TRUE(refuse_extra_address_for_testing("127.0.0.1"));
  const FetchResult fetched = fetch_picture(
      "http://pic.localhost:" + std::to_string(sandbox_->port()) + "/_diag/bytes?n=10");
  EXPECT_EQ(fetched.kind, FetchKind::refused_address) << fetched.reason();
}

TEST_F(RefusedPeer, RedirectIsFollowedOnlyToAllowedHttpAddresses) {
  const FetchResult allowed = fetch_picture(redirect_to(url("/_diag/bytes?n=10")));
  EXPECT_EQ(allowed.kind, FetchKind::ok) << allowed.reason();
  EXPECT_EQ(allowed.bytes.size(), 10u);

  const FetchResult refused = fetch_picture(redirect_to(refused_url("/_diag/bytes?n=10")));
  EXPECT_EQ(refused.kind, FetchKind::refused_address) << refused.reason();

  for (const char* target : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"}) {
    const FetchResult other = fetch_picture(redirect_to(target));
    EXPECT_FALSE(other.ok()) << target;
    EXPECT_EQ(other.bytes, "") << target;
    EXPECT_EQ(DownloadBytes(redirect_to(target)), "") << target;
  }
}

// --- large bodies wait on disk ---------------------------------------------

constexpr std::size_t kInMemory = 1024 * 1024;

bool folder_is_empty(const std::filesystem::path& folder) {
  return std::filesystem::is_empty(folder);
}

std::string body_on_disk(const FetchedPicture& picture) {
  std::string bytes;
  if (picture.body_file) {
    EXPECT_TRUE(picture.body_file->read([&](std::string_view piece) { bytes.append(piece); }).ok());
  }
  return bytes;
}

struct BodyCase {
  const char* name;
  const char* path;
  std::size_t max_bytes;
  bool folder_exists;
  FetchKind kind;
  std::size_t in_memory;  // bytes of the fetch itself
  std::size_t on_disk;    // bytes of its body file
};

void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

class BodyOnDisk : public testing::SandboxSuite<::testing::TestWithParam<BodyCase>> {};

TEST_P(BodyOnDisk, OnlyWhatGoesOverTheMemoryShareWaitsOnDiskAndNothingIsLeftThere) {
  const BodyCase& c = GetParam();
  const testing::TempDir temp;
  PictureFetchOptions options;
  options.max_bytes = c.max_bytes;
  options.memory_bytes = kInMemory;
  options.body_folder = c.folder_exists ? temp.path() : temp.path() / "gone";
  std::vector<FetchedPicture> got;
  fetch_pictures({url(c.path)}, nullptr, options,
                 [&](std::size_t, FetchedPicture&& picture) { got.push_back(std::move(picture)); });
  ASSERT_EQ(got.size(), 1u);
  const FetchedPicture& picture = got.front();
  EXPECT_EQ(picture.fetch.kind, c.kind) << picture.fetch.reason() << " " << picture.disk_error;
  EXPECT_EQ(picture.fetch.bytes.size(), c.in_memory);
  EXPECT_EQ(picture.body_file ? picture.body_file->size() : 0u, c.on_disk);
  EXPECT_EQ(picture.disk_error.empty(), c.folder_exists) << picture.disk_error;
  if (c.on_disk > 0) {
    const std::string bytes = body_on_disk(picture);
    EXPECT_EQ(bytes.size(), c.on_disk);
    EXPECT_EQ(bytes.substr(0, 4), "\x89PNG");
    EXPECT_EQ(bytes.find_first_not_of('\0', 4096), std::string::npos);
  }
  // The body's file has no name, held or not.
  EXPECT_TRUE(folder_is_empty(temp.path()));
  got.clear();
  EXPECT_TRUE(folder_is_empty(temp.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, BodyOnDisk,
    ::testing::Values(
        BodyCase{"SmallStaysInMemory", "/_diag/chunked?n=300000", 0, true, FetchKind::ok, 300000,
                 0},
        BodyCase{"LargeGoesToDisk", "/_diag/chunked?n=5000000", 0, true, FetchKind::ok, 0,
                 5000000},
        BodyCase{"OverTheBoundOnDisk", "/_diag/chunked?n=5000000", 4000000, true,
                 FetchKind::too_large, 0, 0},
        BodyCase{"NoFolderForIt", "/_diag/chunked?n=5000000", 0, false,
                 FetchKind::connection_failed, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Four large pictures arriving at once hold at most the memory share each
// (a string may reserve up to twice what it holds); kept in memory whole
// they held 64 MiB.
TEST_F(DownloadBytesTest, LargePicturesAtOnceHoldOnlyTheirMemoryShare) {
  const testing::TempDir temp;
  PictureFetchOptions options;
  options.max_bytes = 0;
  options.memory_bytes = kInMemory;
  options.body_folder = temp.path();
  options.limits.max_parallel = 4;
  constexpr std::size_t kSize = 16 * 1024 * 1024;
  const std::string address = url("/_diag/chunked?n=" + std::to_string(kSize));
  reset_body_memory_peak();
  std::vector<std::uint64_t> sizes;
  fetch_pictures({address, address + "&copy=2", address + "&copy=3", address + "&copy=4"},
                 nullptr, options, [&](std::size_t, FetchedPicture&& picture) {
                   EXPECT_EQ(picture.fetch.kind, FetchKind::ok) << picture.fetch.reason();
                   sizes.push_back(picture.body_file ? picture.body_file->size() : 0u);
                 });
  EXPECT_EQ(sizes, std::vector<std::uint64_t>(4, kSize));
  EXPECT_LE(body_memory().peak, 4 * 2 * kInMemory);
  EXPECT_TRUE(folder_is_empty(temp.path()));
}

}  // namespace
}  // namespace zantiro::net
