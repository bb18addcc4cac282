// Pictures the importer can read, against a real sandbox: a size or format
// variant's address leads to the original, a WebP answer is saved as JPEG,
// and a protocol-relative address is fetched over https, trusted through the
// extra CA file or failing as untrusted, never silently.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/file_bytes.h"
#include "common/log_lines.h"
#include "common/picture_codecs.h"
#include "common/recording_sink.h"
#include "common/sandbox_process.h"
#include "common/temp_dir.h"
#include "model/fetch_result.h"
#include "model/item_log.h"
#include "model/processing_options.h"
#include "net/download_bytes.h"
#include "net/extra_ca_file.h"
#include "net/run_control.h"
#include "openplatform/credential_pool.h"
#include "openplatform/item_answer.h"
#include "package/description_stage.h"
#include "package/picture_stage.h"
#include "package/picture_type.h"
#include "run/collection_run.h"
#include "store/endpoints_file.h"
#include "store/item_list_file.h"
#include "text/text_codec.h"
#include "text/text_helpers.h"

namespace zantiro::package {
namespace {

namespace fs = std::filesystem;
using testing::file_bytes;
using testing::RecordingSink;
using testing::SandboxProcess;
using testing::strip_stamp;
using testing::TempDir;

// The names in a picture column, in order.
std::vector<std::string> column_names(const std::string& column) {
  // Takes the text before the first colon of each "|;"-terminated entry. A trailing fragment
  // without the terminator is ignored.
  std::vector<std::string> names;
  for (std::size_t pos = 0; pos < column.size();) {
    const std::size_t end = column.find("|;", pos);
    if (end == std::string::npos) break;
    names.push_back(column.substr(pos, column.find(':', pos) - pos));
    pos = end + 2;
  }
  return names;
}

// Builds the answer directly and skips the XML parser. Every property picture gets the same
// property string, because these tests check only names and bytes.
openplatform::ItemAnswer answer_with(std::vector<std::string> main,
                                     std::vector<std::string> property) {
  openplatform::ItemAnswer answer;
  answer.item.title = "t";
  answer.item.main_pictures = std::move(main);
  for (std::string& url : property) {
    answer.item.property_pictures.push_back({"1627207:28320", std::move(url)});
  }
  return answer;
}

// One sandbox that serves https too; its certificate is the CA file that
// tests trust or not.
class PictureVariantsTest : public ::testing::Test {
 protected:
  // One temp folder and one sandbox serve the whole suite. The sandbox writes its certificate to
  // certificate(), and the https port is read back over plain http before any test runs.
  static void SetUpTestSuite() {
    folder_ = std::make_unique<TempDir>("zantiro-variants");
    sandbox_ = std::make_unique<SandboxProcess>(std::vector<std::string>{
        "--items", "10", "--tls-port", "0", "--tls-cert-out", certificate().string()});
    tls_port_ = net::DownloadBytes(http("/_diag/tls-port"));
  }
  // The sandbox is stopped before the folder holding its certificate file is removed.
  static void TearDownTestSuite() {
    sandbox_.reset();
    folder_.reset();
  }
  // Stops the test if the sandbox did not start (port 0) or the https port is unknown. Every test
  // starts in description mode 3 and can switch with options().
  void SetUp() override {
    ASSERT_NE(sandbox_->port(), 0);
    ASSERT_FALSE(tls_port_.empty());
    options(3);
  }
  // set_extra_ca_file is called without an object, so the setting outlives the test. Clearing it
  // here keeps one test's trust from reaching the next.
  void TearDown() override { trust(false); }

  static fs::path certificate() { return folder_->path() / "sandbox.pem"; }
  static std::string http(const std::string& path) { return sandbox_->base_url() + path; }
  // The same path over https, as a page writes it: "//127.0.0.1:TLSPORT/...".
  static std::string relative(const std::string& path) { return "//127.0.0.1:" + tls_port_ + path; }
  // An empty path withdraws the extra CA file. The assertion requires that to succeed, just like
  // setting the file.
  static void trust(bool sandbox) {
    ASSERT_EQ(net::set_extra_ca_file(sandbox ? certificate() : fs::path()).error, "");
  }
  void options(int description_mode) {
    model::ProcessingOptions o;
    o.download_description_pictures = true;
    o.description_picture_mode = description_mode;
    options_.set(o);
  }
  // The test's one item: what the stages count adds up in it.
  ItemJob& job() { return job_; }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& line : sink_.lines()) out.push_back(strip_stamp(line));
    return out;
  }
  // True when any stamp-stripped line holds the reason marker followed by the given reason. Tests
  // use it when the rest of the line may vary.
  bool logged_with(std::string_view reason) const {
    for (const auto& line : lines()) {
      if (line.find("原因：" + std::string(reason)) != std::string::npos) return true;
    }
    return false;
  }

  // Static members shared by every test of the suite. They are created in SetUpTestSuite and
  // released in TearDownTestSuite.
  static inline std::unique_ptr<TempDir> folder_;
  static inline std::unique_ptr<SandboxProcess> sandbox_;
  static inline std::string tls_port_;
  TempDir temp_;
  model::OptionsSnapshot options_;
  RecordingSink sink_;
  model::StampingLog log_{sink_};
  // The item's image folder is temp_.path(). Main and property files land directly in it, and
  // description pictures land in its "T1" subfolder.
  ItemJob job_{"T1", "520000000001", 2, 3, 7, temp_.path()};
  PictureStage pictures_{options_, log_};
  DescriptionStage description_{options_, log_};
};

// The hosts' variants answer other, smaller bytes than the original: the
// file must hold what the address without the suffix serves.
struct SuffixCase {
  const char* name;
  const char* suffix;
};

class SuffixedPicture : public PictureVariantsTest,
                        public ::testing::WithParamInterface<SuffixCase> {};

TEST_P(SuffixedPicture, FileHoldsTheOriginal) {
  const std::string main = http("/img/main/v_1.jpg");
  const std::string property = http("/img/prop/v_2.png");
  const std::string suffix = GetParam().suffix;
  // Guards the premise: if the variant served the same bytes as the original, the check below
  // could not tell them apart.
  ASSERT_NE(net::DownloadBytes(main + suffix), net::DownloadBytes(main));

  const std::string column =
      pictures_.download_pictures(answer_with({main + suffix}, {property + suffix}), job());
  const std::vector<std::string> names = column_names(column);
  ASSERT_EQ(names.size(), 2u) << column;
  EXPECT_EQ(file_bytes(temp_ / (names[0] + ".tbi")), net::DownloadBytes(main));
  EXPECT_EQ(file_bytes(temp_ / (names[1] + ".tbi")), net::DownloadBytes(property));
  EXPECT_EQ(job_.lost_pictures, 0);
}

INSTANTIATE_TEST_SUITE_P(Suffixes, SuffixedPicture,
                         ::testing::Values(SuffixCase{"Size", "_400x400.jpg"},
                                           SuffixCase{"Webp", "_.webp"},
                                           SuffixCase{"Quality", "_Q90.jpg"},
                                           SuffixCase{"SizeAndQuality", "_640x640Q90.jpg_.webp"}),
                         [](const auto& info) { return std::string(info.param.name); });

// This host serves every picture as WebP, and both served bodies are first confirmed as WebP. Both
// stages must save JPEG files whose dimensions match the WebP source.
TEST_F(PictureVariantsTest, WebpAnswersAreSavedAsJpegOfTheSameSize) {
  SandboxProcess webp_host({"--items", "10", "--webp-rate", "1"});
  ASSERT_NE(webp_host.port(), 0);
  const std::string main = webp_host.base_url() + "/img/main/w_1.jpg";
  const std::string picture = "127.0.0.1:" + std::to_string(webp_host.port()) + "/img/desc/w.jpg";
  const std::string served_main = net::DownloadBytes(main);
  const std::string served_picture = net::DownloadBytes("http://" + picture);
  ASSERT_EQ(SniffPictureType(served_main), "webp");
  ASSERT_EQ(SniffPictureType(served_picture), "webp");

  const std::vector<std::string> names =
      column_names(pictures_.download_pictures(answer_with({main}, {}), job()));
  ASSERT_EQ(names.size(), 1u);
  const std::string saved_main = file_bytes(temp_ / (names[0] + ".tbi"));
  EXPECT_EQ(SniffPictureType(saved_main), "jpg");
  EXPECT_EQ(testing::jpeg_size(saved_main), testing::webp_size(served_main));

  const std::string text =
      description_.process_text("&lt;img src=&quot;http://" + picture + "&quot;&gt;", job());
  // A description file is named after the MD5 of the address without its scheme, then the saved
  // type. The rewritten tag points at it through file_url, keeping the quotes doubled.
  const fs::path file = temp_ / "T1" / (text::Md5Hex(picture, true) + ".jpg");
  EXPECT_EQ(text, "<img src=\"\"" + file_url(file) + "\"\">");
  const std::string saved_picture = file_bytes(file);
  EXPECT_EQ(SniffPictureType(saved_picture), "jpg");
  EXPECT_EQ(testing::jpeg_size(saved_picture), testing::webp_size(served_picture));
  EXPECT_EQ(job_.lost_pictures, 0);
}

// With the sandbox certificate trusted, protocol-relative addresses are fetched over https. Main
// and property files must equal the http bytes.
TEST_F(PictureVariantsTest, ProtocolRelativePicturesComeOverHttpsWithTheCaFile) {
  trust(true);
  const std::string column = pictures_.download_pictures(
      answer_with({relative("/img/main/r_1.jpg")}, {relative("/img/prop/r_2.gif")}), job());
  const std::vector<std::string> names = column_names(column);
  ASSERT_EQ(names.size(), 2u) << column;
  // The sandbox serves the same bytes over http and https.
  EXPECT_EQ(file_bytes(temp_ / (names[0] + ".tbi")), net::DownloadBytes(http("/img/main/r_1.jpg")));
  EXPECT_EQ(file_bytes(temp_ / (names[1] + ".tbi")), net::DownloadBytes(http("/img/prop/r_2.gif")));

  const std::string image = "127.0.0.1:" + tls_port_ + "/img/desc/r_3.png";
  const std::string background = "127.0.0.1:" + tls_port_ + "/img/desc/r_4.jpg";
  const std::string text = description_.process_text(
      "&lt;img alt=&quot;x&quot; src=&quot;//" + image + "&quot;&gt;&lt;td background=&quot;//" +
          background + "&quot;&gt;&lt;a href=&quot;//shop1.localhost/&quot;&gt;",
      job());
  const std::string image_bytes = net::DownloadBytes(http("/img/desc/r_3.png"));
  const std::string background_bytes = net::DownloadBytes(http("/img/desc/r_4.jpg"));
  // Each file name is the MD5 of the address after the "//", plus the type sniffed from its bytes.
  // The img src and td background are rewritten, while the anchor's href stays as written.
  const fs::path image_file =
      temp_ / "T1" / (text::Md5Hex(image, true) + "." + SniffPictureType(image_bytes));
  const fs::path background_file =
      temp_ / "T1" / (text::Md5Hex(background, true) + "." + SniffPictureType(background_bytes));
  EXPECT_EQ(text, "<img alt=\"\"x\"\" src=\"\"" + file_url(image_file) +
                      "\"\"><td background=\"\"" + file_url(background_file) +
                      "\"\"><a href=\"\"//shop1.localhost/\"\">");
  EXPECT_EQ(file_bytes(image_file), image_bytes);
  EXPECT_EQ(file_bytes(background_file), background_bytes);
  EXPECT_EQ(job_.lost_pictures, 0);
}

// Without trust, both stage pictures fail with the untrusted reason and the column is empty.
TEST_F(PictureVariantsTest, WithoutTheCaFileTheyFailAsUntrusted) {
  const std::string column = pictures_.download_pictures(
      answer_with({relative("/img/main/r_1.jpg")}, {relative("/img/prop/r_2.gif")}), job());
  EXPECT_EQ(column, "");
  EXPECT_TRUE(logged_with("证书不受信任\r\n"));

  // Kept as written where the mode keeps a failed picture.
  options(1);
  const std::string html = "&lt;img src=&quot;" + relative("/img/desc/r_3.png") + "&quot;&gt;";
  EXPECT_EQ(description_.process_text(html, job()),
            "<img src=\"\"" + relative("/img/desc/r_3.png") + "\"\">");
  // Three losses: two from the picture stage and the one description picture. No file is written
  // in the item's folder.
  EXPECT_EQ(job_.lost_pictures, 3);
  EXPECT_TRUE(fs::is_empty(temp_ / "T1"));
}

// The whole chain on the gateway's own addresses: variant suffixes, WebP
// answers and protocol-relative pictures (main, property and description)
// end as files the importer reads, and no picture is lost.
TEST_F(PictureVariantsTest, RunSavesOnlyPicturesTheImporterReads) {
  // An end-to-end run on a seeded sandbox that writes its own endpoints file, item list and
  // certificate. Suffixed variants, WebP answers at rate 0.4 and protocol-relative addresses at
  // rate 0.5 all pass through the whole chain.
  TempDir dir("zantiro-variants-run");
  SandboxProcess market({"--items", "12", "--seed", "3", "--suffixed-pictures", "1", "--webp-rate",
                         "0.4", "--protocol-relative-pictures", "0.5", "--tls-port", "0",
                         "--tls-cert-out", (dir / "ca.pem").string(), "--write-server-ini",
                         (dir / "server.ini").string(), "--write-list",
                         (dir / "list.txt").string()});
  ASSERT_NE(market.port(), 0);
  ASSERT_EQ(net::set_extra_ca_file(dir / "ca.pem").error, "");
  const store::EndpointsLoad endpoints = store::load_endpoints(dir / "server.ini");
  ASSERT_TRUE(endpoints.ok()) << endpoints.error;
  store::ItemListImport list = store::import_item_list(dir / "list.txt");
  ASSERT_TRUE(list.ok()) << list.error;
  const auto credentials = openplatform::LoadPresetInfo(endpoints.endpoints.vendor_api).pool;
  ASSERT_NE(credentials, nullptr);

  run::RunConfig config;
  config.rows = std::move(list.rows);
  config.endpoints = endpoints.endpoints;
  config.credentials = *credentials;
  config.package_path = dir / "out" / "package.csv";
  config.request_timeout_seconds = 60;
  fs::create_directories(dir / "out");
  model::ProcessingOptions o;
  o.download_description_pictures = true;
  o.description_picture_mode = 3;
  model::OptionsSnapshot options(o);
  RecordingSink sink;
  net::RunControl control;
  run::CollectionRun run(sink, options, control);
  // start must report started, and wait() blocks until the run has finished, so the summary below
  // is complete.
  ASSERT_EQ(run.start(config).kind, run::StartKind::started);
  run.wait();

  const std::optional<model::RunSummary> summary = sink.summary();
  ASSERT_TRUE(summary.has_value());
  // All 12 listed items succeed, and no picture fails.
  EXPECT_EQ(summary->succeeded, 12);
  EXPECT_EQ(summary->pictures_failed, 0);
  ASSERT_TRUE(summary->package_written) << summary->error;
  int pictures = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir / "out" / "package")) {
    if (!entry.is_regular_file()) continue;
    ++pictures;
    const std::string type = SniffPictureType(file_bytes(entry.path()));
    // Every file in the package folder must sniff as jpg, png or gif. No WebP or unknown bytes may
    // remain.
    EXPECT_TRUE(type == "jpg" || type == "png" || type == "gif") << entry.path() << ": " << type;
  }
  // More than three pictures per item on average, so description pictures were saved as well as
  // main and property ones.
  EXPECT_GT(pictures, 12 * 3);
  // Every https picture of the descriptions was downloaded and pointed at.
  const std::string package = text::gbk_to_utf8(file_bytes(config.package_path));
  EXPECT_EQ(package.find("//127.0.0.1:"), std::string::npos);
}

// "//host/a.jpg" is the end of "http://host/a.jpg": rewriting the one must
// leave the other whole.
TEST(ProtocolRelativeDescription, RewritesOnlyItsOwnAddress) {
  TempDir temp;
  model::OptionsSnapshot options;
  model::ProcessingOptions o;
  o.download_description_pictures = true;
  o.description_picture_mode = 1;
  options.set(o);
  RecordingSink sink;
  model::StampingLog log(sink);
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "bytes";
  // Only the https copy answers.
  DescriptionStage stage(options, log,
                         [&](std::string_view address, const net::RunControl*, std::size_t) {
                           model::FetchResult result;
                           result.kind = model::FetchKind::connection_failed;
                           if (address.starts_with("https://")) {
                             result.kind = model::FetchKind::ok;
                             result.bytes = png;
                           }
                           return result;
                         });
  ItemJob job{"T1", "", 1, 1, 1, temp.path()};
  const std::string text = stage.process_text(
      "&lt;img src=&quot;http://h.example/a.jpg&quot;&gt;&lt;img "
      "src=&quot;//h.example/a.jpg&quot;&gt;",
      job);
  const fs::path file = temp.path() / "T1" / (text::Md5Hex("h.example/a.jpg", true) + ".png");
  EXPECT_EQ(text,
            "<img src=\"\"http://h.example/a.jpg\"\"><img src=\"\"" + file_url(file) + "\"\">");
  EXPECT_EQ(file_bytes(file), png);
  EXPECT_EQ(job.lost_pictures, 1);
}

}  // namespace
}  // namespace zantiro::package
