// libFuzzer target for the way an item's answer becomes a package line: the
// input is read as the run reads an answer (parse_item_answer), mapped, its description
// rewritten and its main and property pictures stored, with every picture
// coming from a fixed byte source instead of the network; then the line of
// each layout is built. Byte 0 picks the options and what the byte source
// answers (a PNG, nothing, or an HTML page).
//
// What must hold whatever the answer says:
//   - each layout's line, placeholders turned into quotes, reads as one CSV
//     record of that layout's width;
//   - nothing is written outside the picture folder;
//   - every local address in the description names a file that exists;
//   - every entry of the picture column names a stored ".tbi" picture;
//   - when the source gives no picture, nothing is stored and nothing local
//     is named.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "model/event_sink.h"
#include "model/fetch_result.h"
#include "model/item_log.h"
#include "model/package_layout.h"
#include "model/processing_options.h"
#include "openplatform/item_answer.h"
#include "package/data_package_writer.h"
#include "package/description_stage.h"
#include "package/item_record.h"
#include "package/picture_fetcher.h"
#include "package/picture_stage.h"

namespace {

namespace fs = std::filesystem;
using zantiro::model::FetchKind;
using zantiro::model::FetchResult;

// A complete 1x1 PNG.
constexpr unsigned char kPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
    0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78,
    0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99,
    0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
const std::string_view kPngBytes(reinterpret_cast<const char*>(kPng), sizeof kPng);

enum class Source { png, nothing, html_page };

// The fields of one CSV record, or -1 when the text is not exactly one
// well-formed record ended by CR LF.
int csv_fields(std::string_view line) {
  if (line.size() < 2 || line.substr(line.size() - 2) != "\r\n") return -1;
  line.remove_suffix(2);
  int fields = 1;
  std::size_t i = 0;
  for (;;) {
    if (i < line.size() && line[i] == '"') {
      ++i;
      for (;;) {
        if (i >= line.size()) return -1;
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
    } else {
      while (i < line.size() && line[i] != ',') {
        if (line[i] == '"' || line[i] == '\r' || line[i] == '\n') return -1;
        ++i;
      }
    }
    if (i == line.size()) return fields;
    if (line[i] != ',') return -1;
    ++fields;
    ++i;
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

fs::path utf8_path(std::string_view text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

// The folders of one process: `base` holds nothing but `pictures`, the
// package's picture folder. Every input gets a new picture folder with a
// random name: the fuzzer learns the strings this target compares against, and
// an answer that already names the folder would pass for a rewritten address.
struct Folders {
  fs::path base;
  fs::path pictures;
  std::string pictures_url;  // file_url of `pictures`, with its closing "/"
  std::mt19937_64 random{std::random_device{}()};

  Folders() {
    std::string pattern = (fs::temp_directory_path() / "item_answer_fuzz.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    base = pattern;
  }
  ~Folders() {
    std::error_code ignored;
    fs::remove_all(base, ignored);
  }
  void next() {
    std::error_code ignored;
    if (!pictures.empty()) fs::remove_all(pictures, ignored);
    pictures = base / ("pictures-" + std::to_string(random()));
    if (!fs::create_directories(pictures, ignored)) std::abort();
    pictures_url = zantiro::package::file_url(pictures) + "/";
  }
  // Nothing but the picture folder may appear beside it.
  void check_nothing_escaped() const {
    for (const auto& entry : fs::directory_iterator(base)) {
      if (entry.path() != pictures) std::abort();
    }
  }
};

// Every local address of the description names an existing file; returns how many there are.
int check_local_addresses(std::string_view desc, const Folders& folders) {
  constexpr std::string_view kUrlCharacters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~/%:";
  int count = 0;
  for (std::size_t at = desc.find(folders.pictures_url); at != std::string_view::npos;
       at = desc.find(folders.pictures_url, at + 1)) {
    const std::size_t start = at + std::string_view("file://").size();
    std::size_t end = desc.find_first_not_of(kUrlCharacters, start);
    if (end == std::string_view::npos) end = desc.size();
    std::error_code error;
    if (!fs::is_regular_file(utf8_path(percent_decoded(desc.substr(start, end - start))), error)) {
      std::abort();
    }
    ++count;
  }
  return count;
}

// Every entry of the picture column ("name:type:position:properties|;")
// names a stored picture; returns how many there are.
int check_picture_column(std::string_view column, const Folders& folders) {
  int count = 0;
  std::size_t start = 0;
  while (start < column.size()) {
    std::size_t end = column.find("|;", start);
    if (end == std::string_view::npos) std::abort();
    const std::string_view entry = column.substr(start, end - start);
    const std::string name(entry.substr(0, entry.find(':')));
    std::error_code error;
    const fs::path file = folders.pictures / utf8_path(name + ".tbi");
    if (name.empty() || fs::file_size(file, error) != kPngBytes.size() || error) std::abort();
    ++count;
    start = end + 2;
  }
  return count;
}

bool any_file(const fs::path& folder) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file()) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zantiro;
  if (size == 0) return 0;
  static Folders folders;
  folders.next();

  const unsigned flags = data[0];
  const std::string_view answer_bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  model::ProcessingOptions settings;
  settings.download_description_pictures = true;
  settings.adjust_price = (flags & 1) != 0;
  settings.price_percent = "120";
  settings.uniform_stock = (flags & 2) != 0;
  settings.description_picture_mode = static_cast<int>((flags >> 3) & 3);
  settings.taobao_pictures_only = (flags & 32) != 0;
  const model::OptionsSnapshot options(settings);
  const model::PackageLayout layout =
      (flags & 4) != 0 ? model::PackageLayout::v4 : model::PackageLayout::v5;
  const Source source = (flags >> 6) == 1   ? Source::nothing
                        : (flags >> 6) == 2 ? Source::html_page
                                            : Source::png;

  package::PictureFetcher fetcher = [source](std::string_view, const net::RunControl*,
                                             std::size_t max_bytes) {
    FetchResult result;
    result.kind = FetchKind::ok;
    result.http_status = 200;
    if (source == Source::png) result.bytes = kPngBytes;
    if (source == Source::html_page) result.bytes = "<!DOCTYPE html><html><body>404</body></html>";
    if (source == Source::nothing) result.kind = FetchKind::empty_body;
    if (result.bytes.size() > max_bytes) {
      result.kind = FetchKind::too_large;
      result.bytes.clear();
    }
    return result;
  };

  // The run maps only an item answer; a refusal or anything else ends the item.
  const openplatform::ItemAnswer answer = openplatform::parse_item_answer(answer_bytes);
  if (!answer.ok()) return 0;
  model::EventSink sink;
  model::StampingLog log(sink);
  package::ItemRecord record = package::map_item_record(answer, "520000000001", options, layout);

  package::DescriptionStage description(options, log, fetcher);
  package::ItemJob job;
  job.title = record.title;
  job.item_id = record.num_iid;
  job.thread_number = 1;
  job.index = 1;
  job.total = 1;
  job.image_folder = folders.pictures;
  job.layout = layout;
  record.desc = description.process(answer, job);

  package::PictureStage pictures(options, log, fetcher);
  record.picture = pictures.download_pictures(answer, job);

  folders.check_nothing_escaped();
  const int local = check_local_addresses(record.desc, folders);
  const int stored = check_picture_column(record.picture, folders);
  if (source != Source::png && (local != 0 || stored != 0 || any_file(folders.pictures))) {
    std::abort();
  }
  if (job.lost_pictures < 0) std::abort();

  for (const model::PackageLayout line_layout :
       {model::PackageLayout::v4, model::PackageLayout::v5}) {
    const std::string line = package::placeholders_to_quotes(
        package::build_data_line(record, line_layout, "mall.example"));
    const int width = line_layout == model::PackageLayout::v4 ? package::kLayout4Columns
                                                              : package::kLayout5Columns;
    if (csv_fields(line) != width) std::abort();
  }
  return 0;
}
