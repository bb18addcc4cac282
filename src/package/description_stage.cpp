#include "package/description_stage.h"

#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "support/atomic_file.h"
#include "support/download_bytes.h"
#include "support/event_sink.h"
#include "support/options_source.h"
#include "support/picture_type.h"
#include "support/run_control.h"
#include "support/text_helpers.h"
#include "support/text_search.h"
#include "support/xml_document.h"

namespace zantiro::package {
namespace {

constexpr std::string_view kImagePattern = "<IMG .*?\"http://(.*?)\".*?>";
// Step one turned "&quot;" into doubled quotes, which is what this matches.
constexpr std::string_view kBackgroundPattern = "background=\"\"http://(.*?)\"\"";
constexpr std::string_view kChinesePattern = "([\\u4e00-\\u9fa5])";

std::string replace_all_ignore_case(std::string_view text, std::string_view from,
                                    std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t hit = support::find_text(text, from, pos, false);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

// The sniffer's failure text must never become part of a file name.
bool is_known_extension(std::string_view type) {
  if (type.empty() || type.size() > 4) return false;
  for (char c : type) {
    if (c < 'a' || c > 'z') return false;
  }
  return true;
}

std::filesystem::path utf8_path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

bool stop_requested(const support::RunControl* control) {
  return control != nullptr && control->stop_requested();
}

}  // namespace

struct DescriptionStage::ItemState {
  const DescriptionJob& job;
  std::string text;
  std::filesystem::path folder;
  bool folder_settled = false;
  bool stopped = false;

  std::string numbers() const {
    return std::to_string(job.index) + "/" + std::to_string(job.total);
  }
  void log(support::EventSink& sink, std::string_view message) const {
    sink.log_line(support::date_time_text() + std::string(message));
  }
  // The lines of the picture loop start with the thread number.
  void log_picture(support::EventSink& sink, std::string_view message) const {
    log(sink, " 线程：" + std::to_string(job.thread_number) + std::string(message));
  }
};

DescriptionStage::DescriptionStage(const support::OptionsSource& options, support::EventSink& sink)
    : options_(options), sink_(sink) {
  character_finder_.Create(kChinesePattern);
}

std::string DescriptionStage::process(const support::XmlDocument& answer,
                                      const DescriptionJob& job) {
  return process_text(answer.GetText("item_get_response/item/desc"), job);
}

std::string DescriptionStage::process_text(std::string_view raw_description,
                                           const DescriptionJob& job) {
  ItemState item{job, std::string(raw_description), {}, false, false};
  if (stop_requested(job.control)) return item.text;
  const std::string thread = "线程：" + std::to_string(job.thread_number);
  item.log(sink_, thread + "  开始获取 第：" + item.numbers() + "  个宝贝   描述信息！\r\n");

  // Quotes are doubled and commas made full-width so the text fits one quoted CSV field.
  item.text = support::replace_all(item.text, "&quot;", "\"\"");
  item.text = support::replace_all(item.text, ",", "，");
  item.text = support::replace_all(item.text, "&lt;", "<");
  item.text = support::replace_all(item.text, "&gt;", ">");
  item.text = support::replace_all(item.text, "&amp;nbsp;", " ");
  item.text = support::replace_all(item.text, "\r\n", "");

  item.log(sink_, thread + "  成功获取 第：" + item.numbers() + "  个宝贝   描述信息！\r\n");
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
    if (stop_requested(item.job.control)) {
      item.stopped = true;
      return;
    }
    handle_picture(item, addresses[static_cast<std::size_t>(i - 1)], i, n);
    if (item.stopped) return;
  }
}

void DescriptionStage::handle_picture(ItemState& item, const std::string& address, int i, int n) {
  const support::ProcessingOptions options = options_.current();
  const std::string counter = std::to_string(i) + "/" + std::to_string(n);
  const std::string remote = "http://" + address;
  if (options.taobao_pictures_only && address.find("taobao") == std::string::npos) {
    item.log_picture(sink_, "  正在下载第:" + item.numbers() + " 个宝贝 描述图片 " + counter +
                                "  非淘宝空间图片 已跳过\r\n");
    return;
  }
  item.log_picture(sink_, "  正在下载第:" + item.numbers() + " 个宝贝 描述图片 " + counter + "\r\n");

  const std::string name = support::Md5Hex(address, true);
  const std::string unescaped = support::replace_all(address, "amp;", "");
  const std::string type = support::SniffPictureType(
      support::DownloadBytes("http://" + unescaped, item.job.control));

  // Picture hosts expect Chinese path characters as percent-encoded GBK.
  std::string content_address = unescaped;
  const int characters = character_finder_.Execute(address);
  for (int j = 1; j <= characters; ++j) {
    const std::string character = character_finder_.SubMatch(j, 1);
    content_address = support::replace_all(content_address, character,
                                           support::PercentEncodeBytes(character));
  }
  content_address = "http://" + content_address;

  std::string bytes = support::DownloadBytes(content_address, item.job.control);
  if (stop_requested(item.job.control)) {
    item.stopped = true;
    return;
  }
  if (bytes.empty()) {
    const int mode = options.description_picture_mode;
    // 1 keeps the remote address; so does a mode no settings file ever set.
    if (mode != 2 && mode != 3) return;
    if (mode == 2) {
      item.text = replace_all_ignore_case(item.text, remote, "");
      item.log_picture(sink_, "  第:" + item.numbers() + " 个宝贝 描述图片 字节集为0 已经删除 " +
                                  counter + "\r\n");
      return;
    }
    item.log_picture(sink_, "  第:" + item.numbers() + " 个宝贝 描述图片 字节集为0 正在重新下载 " +
                                counter + "\r\n");
    bytes = support::DownloadBytes(content_address, item.job.control);
    if (stop_requested(item.job.control)) {
      item.stopped = true;
      return;
    }
    if (bytes.empty()) {
      item.text = replace_all_ignore_case(item.text, remote, "");
      item.log_picture(sink_, "  第:" + item.numbers() +
                                  " 个宝贝 描述图片 字节集为0 重新下载失败===已经删除图片 " +
                                  counter + "\r\n");
      return;
    }
  }

  std::string extension = type;
  if (!is_known_extension(extension)) extension = support::SniffPictureType(bytes);
  // Viewers go by the content, so an unknown picture is still usable as .jpg.
  if (!is_known_extension(extension)) extension = "jpg";
  const std::filesystem::path file = item.folder / (name + "." + extension);
  if (!support::write_file_atomically(file, bytes).empty()) {
    item.log_picture(sink_, "  第:" + item.numbers() + " 个宝贝 描述图片 保存失败 " + counter +
                                "\r\n");
    return;
  }
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(file, error);
  if (error) absolute = file;
  item.text = replace_all_ignore_case(item.text, remote, file_url(absolute));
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
    const bool drive_colon = c == ':' && i == 1 &&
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
