#include "package/description_stage.h"

#include <cstdio>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "model/item_log.h"
#include "model/processing_options.h"
#include "net/run_control.h"
#include "openplatform/item_answer.h"
#include "package/picture_type.h"
#include "text/atomic_file.h"
#include "text/text_helpers.h"
#include "text/text_search.h"

namespace zantiro::package {
namespace {

constexpr std::string_view kImagePattern = "<IMG .*?\"http://(.*?)\".*?>";
// Step one turned "&quot;" into doubled quotes, which is what this matches.
constexpr std::string_view kBackgroundPattern = "background=\"\"http://(.*?)\"\"";
constexpr std::string_view kChinesePattern = "([\\u4e00-\\u9fa5])";

// An address may be the start of a longer one ("a.jpg" and "a.jpg_400x400.jpg"
// on the same page), so only an occurrence that ends where an address must
// end is replaced.
bool ends_an_address(std::string_view text, std::size_t end) {
  if (end == text.size()) return true;
  const char c = text[end];
  return c == '"' || c == '\'' || c == '>' || c == ')' || c == ' ' || c == '\t' || c == '\r' ||
         c == '\n' || c == '\f' || c == '\v';
}

// Every whole occurrence of `address`, without regard to case, becomes `to`.
std::string replace_whole_address(std::string_view text, std::string_view address,
                                  std::string_view to) {
  if (address.empty()) return std::string(text);
  std::string out;
  std::size_t copied = 0;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t hit = text::find_text(text, address, pos, false);
    if (hit == std::string_view::npos) break;
    pos = hit + address.size();
    if (!ends_an_address(text, pos)) {
      pos = hit + 1;
      continue;
    }
    out.append(text.substr(copied, hit - copied));
    out.append(to);
    copied = pos;
  }
  out.append(text.substr(copied));
  return out;
}

std::filesystem::path utf8_path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace

struct DescriptionStage::ItemState {
  const ItemJob& job;
  std::string text;
  std::filesystem::path folder;
  bool folder_settled = false;
  bool stopped = false;

  std::string numbers() const {
    return std::to_string(job.index) + "/" + std::to_string(job.total);
  }
  // The lines of the picture loop start with the thread number.
  void log_picture(model::ItemLog& log, std::string_view message) const {
    log.log(" 线程：" + std::to_string(job.thread_number) + std::string(message));
  }
};

DescriptionStage::DescriptionStage(const model::OptionsSource& options, model::ItemLog& log,
                                   PictureFetcher fetcher)
    : options_(options), log_(log), fetcher_(std::move(fetcher)) {
  character_finder_.Create(kChinesePattern);
}

std::string DescriptionStage::process(const openplatform::ItemAnswer& answer, const ItemJob& job) {
  return process_text(answer.item.desc, job);
}

std::string DescriptionStage::process_text(std::string_view raw_description, const ItemJob& job) {
  ItemState item{job, std::string(raw_description), {}, false, false};
  if (job.stop_requested()) return item.text;
  const std::string thread = "线程：" + std::to_string(job.thread_number);
  log_.log(thread + "  开始获取 第：" + item.numbers() + "  个宝贝   描述信息！\r\n");

  // Quotes are doubled and commas made full-width so the text fits one quoted CSV field.
  item.text = text::replace_all(item.text, "&quot;", "\"\"");
  item.text = text::replace_all(item.text, ",", "，");
  item.text = text::replace_all(item.text, "&lt;", "<");
  item.text = text::replace_all(item.text, "&gt;", ">");
  item.text = text::replace_all(item.text, "&amp;nbsp;", " ");
  item.text = text::replace_all(item.text, "\r\n", "");

  log_.log(thread + "  成功获取 第：" + item.numbers() + "  个宝贝   描述信息！\r\n");
  if (!options_.current().download_description_pictures) return item.text;

  for (std::string_view pattern : {kImagePattern, kBackgroundPattern}) {
    picture_finder_.Create(pattern);
    picture_finder_.Execute(item.text);
    run_pass(item);
    if (item.stopped) break;
  }
  return item.text;
}

void DescriptionStage::run_pass(ItemState& item) {
  const int n = picture_finder_.MatchCount();
  if (n <= 0) return;
  if (!item.folder_settled) {
    item.folder = item.job.image_folder / utf8_path(item_picture_folder_name(item.job.title));
    std::error_code ignored;
    // A folder that cannot be made shows up as failed writes, picture by picture.
    std::filesystem::create_directories(item.folder, ignored);
    item.folder_settled = true;
  }
  std::vector<std::string> addresses;
  addresses.reserve(static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i) addresses.push_back(picture_finder_.SubMatch(i, 1));
  for (int i = 1; i <= n; ++i) {
    if (item.job.stop_requested()) {
      item.stopped = true;
      return;
    }
    handle_picture(item, addresses[static_cast<std::size_t>(i - 1)], i, n);
    if (item.stopped) return;
  }
}

void DescriptionStage::handle_picture(ItemState& item, const std::string& address, int i, int n) {
  const model::ProcessingOptions options = options_.current();
  const std::string counter = std::to_string(i) + "/" + std::to_string(n);
  const std::string remote = "http://" + address;
  if (options.taobao_pictures_only && address.find("taobao") == std::string::npos) {
    item.log_picture(log_, "  正在下载第:" + item.numbers() + " 个宝贝 描述图片 " + counter +
                               "  非淘宝空间图片 已跳过\r\n");
    return;
  }
  item.log_picture(log_, "  正在下载第:" + item.numbers() + " 个宝贝 描述图片 " + counter + "\r\n");
  const auto log_failure = [&](std::string_view what, const std::string& reason) {
    item.log_picture(log_, "  第:" + item.numbers() + " 个宝贝 描述图片 " + std::string(what) +
                               counter + " 原因：" + reason + "\r\n");
  };
  const auto lose = [&] {
    if (item.job.lost_pictures != nullptr) ++*item.job.lost_pictures;
  };

  // Picture hosts expect Chinese path characters as percent-encoded GBK.
  std::string content_address = text::replace_all(address, "amp;", "");
  const int characters = character_finder_.Execute(address);
  for (int j = 1; j <= characters; ++j) {
    const std::string character = character_finder_.SubMatch(j, 1);
    content_address =
        text::replace_all(content_address, character, text::PercentEncodeBytes(character));
  }
  content_address = "http://" + content_address;

  // The stored bytes themselves decide the extension, so one fetch serves both.
  model::FetchResult fetched =
      fetch_stored_picture(fetcher_, content_address, item.job.control, options.max_picture_bytes);
  if (item.job.stop_requested()) {
    item.stopped = true;
    return;
  }
  if (!fetched.ok()) {
    const int mode = options.description_picture_mode;
    // 1 keeps the remote address; so does a mode no settings file ever set.
    if (mode != 2 && mode != 3) {
      log_failure("下载失败 保持不变 ", fetched.reason());
      lose();
      return;
    }
    if (mode == 2) {
      item.text = replace_whole_address(item.text, remote, "");
      log_failure("字节集为0 已经删除 ", fetched.reason());
      lose();
      return;
    }
    log_failure("字节集为0 正在重新下载 ", fetched.reason());
    fetched = fetch_stored_picture(fetcher_, content_address, item.job.control,
                                   options.max_picture_bytes);
    if (item.job.stop_requested()) {
      item.stopped = true;
      return;
    }
    if (!fetched.ok()) {
      item.text = replace_whole_address(item.text, remote, "");
      log_failure("字节集为0 重新下载失败===已经删除图片 ", fetched.reason());
      lose();
      return;
    }
  }

  const std::string name = text::Md5Hex(address, true);
  const std::filesystem::path file =
      item.folder / (name + "." + package::SniffPictureType(fetched.bytes));
  if (const std::string error = text::write_file_atomically(file, fetched.bytes).error;
      !error.empty()) {
    log_failure("保存失败 ", error);
    lose();
    return;
  }
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(file, error);
  if (error) absolute = file;
  item.text = replace_whole_address(item.text, remote, file_url(absolute));
}

std::string item_picture_folder_name(std::string_view title) {
  std::string name;
  name.reserve(title.size());
  for (char c : title) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == '.' || c == '%' || c == ' ') continue;
    if (byte < 0x20 || byte == 0x7F) continue;
    name.push_back(c);
  }
  return name;
}

std::string file_url(const std::filesystem::path& absolute_path) {
  const std::u8string generic = absolute_path.generic_u8string();
  const std::string path(generic.begin(), generic.end());
  std::string url = "file://";
  if (path.empty() || path.front() != '/') url += '/';
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                            c == '~' || c == '/';
    const bool drive_colon =
        c == ':' && i == 1 &&
        ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'));
    if (unreserved || drive_colon) {
      url += c;
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      url += escaped;
    }
  }
  return url;
}

}  // namespace zantiro::package
