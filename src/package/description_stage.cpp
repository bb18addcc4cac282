#include "package/description_stage.h"

#include <algorithm>
#include <cstdint>

#include <chrono>
#include <cstdio>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "model/item_log.h"
#include "model/processing_options.h"
#include "net/run_control.h"
#include "openplatform/item_answer.h"
#include "package/item_record.h"
#include "package/picture_downloads.h"
#include "text/path_text.h"
#include "text/text_helpers.h"
#include "text/text_search.h"

namespace zantiro::package {
namespace {

constexpr std::string_view kImagePattern = "<IMG .*?\"http://(.*?)\".*?>";
// Step one turned "&quot;" into doubled quotes, which is what this matches.
constexpr std::string_view kBackgroundPattern = "background=\"\"http://(.*?)\"\"";
// The same two for protocol-relative addresses ("//host/..."); within one
// tag, so that a link ("<a href=\"//shop...\">") after a picture is never
// taken for one.
constexpr std::string_view kRelativeImagePattern = "<IMG [^>]*?\"//(.*?)\".*?>";
constexpr std::string_view kRelativeBackgroundPattern = "background=\"\"//(.*?)\"\"";

// A pass of the picture finder: what precedes a match's address in the
// text, and the scheme it is fetched with.
struct PicturePass {
  std::string_view pattern;
  std::string_view written;
  std::string_view scheme;
};
// Protocol-relative addresses go over https, what such a page is served
// with; where one is not downloaded the text keeps it as written.
constexpr PicturePass kPasses[] = {
    {kImagePattern, "http://", "http://"},
    {kBackgroundPattern, "http://", "http://"},
    {kRelativeImagePattern, "//", "https://"},
    {kRelativeBackgroundPattern, "//", "https://"},
};
constexpr std::string_view kChinesePattern = "([\\u4e00-\\u9fa5])";
// A match that is not fetched (another host than the filter allows).
constexpr std::size_t kSkipped = static_cast<std::size_t>(-1);

// An address may be the start of a longer one ("a.jpg" and "a.jpg_400x400.jpg"
// on the same page), so only an occurrence that ends where an address must
// end is replaced.
bool ends_an_address(std::string_view text, std::size_t end) {
  if (end == text.size()) return true;
  const char c = text[end];
  return c == '"' || c == '\'' || c == '>' || c == ')' || c == ' ' || c == '\t' || c == '\r' ||
         c == '\n' || c == '\f' || c == '\v';
}

// Nor is "//host/a.jpg" one where it is the end of "http://host/a.jpg" or
// of a file URL.
bool starts_an_address(std::string_view text, std::size_t hit, std::string_view address) {
  if (!address.starts_with("//") || hit == 0) return true;
  return text[hit - 1] != ':' && text[hit - 1] != '/';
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
    if (!ends_an_address(text, pos) || !starts_an_address(text, hit, address)) {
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

}  // namespace

struct DescriptionStage::ItemState {
  ItemJob& job;
  std::string text;
  std::filesystem::path folder;
  bool folder_settled = false;
  bool stopped = false;
  const PicturePass* pass = nullptr;  // the one under way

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

std::string DescriptionStage::process(const openplatform::ItemAnswer& answer, ItemJob& job) {
  return process_text(answer.item.desc, job);
}

std::string DescriptionStage::process_text(std::string_view raw_description, ItemJob& job) {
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
  // The user's replacements see the text as the package will hold it, and
  // come before the picture passes so that a replaced address is the one fetched.
  const model::ProcessingOptions options = options_.current();
  item.text = apply_replacements(item.text, options.replacements);

  log_.log(thread + "  成功获取 第：" + item.numbers() + "  个宝贝   描述信息！\r\n");
  if (!options.download_description_pictures) return item.text;

  for (const PicturePass& pass : kPasses) {
    item.pass = &pass;
    picture_finder_.Create(pass.pattern);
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
    // The folder's name leaves room in the system's path limit for the picture files in it.
    const std::size_t room = text::name_room(item.job.image_folder, kPictureFileNameRoom, kMinFolderNameBytes);
    item.folder = item.job.image_folder / text::path_from_utf8(item_picture_folder_name(item.job.title, room));
    std::error_code ignored;
    // A folder that cannot be made shows up as failed writes, picture by picture.
    std::filesystem::create_directories(item.folder, ignored);
    item.folder_settled = true;
  }
  const model::ProcessingOptions options = options_.current();
  std::vector<std::string> addresses;
  addresses.reserve(static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i) addresses.push_back(picture_finder_.SubMatch(i, 1));

  // The pass's pictures are fetched at once; the description is rewritten
  // and the lines logged afterwards, in the matches' order.
  std::vector<PictureTask> tasks;
  std::vector<std::size_t> task_of(addresses.size(), kSkipped);
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (options.taobao_pictures_only && addresses[i].find("taobao") == std::string::npos) continue;
    task_of[i] = tasks.size();
    tasks.push_back({content_address(addresses[i], item.pass->scheme), item.folder,
                     text::Md5Hex(addresses[i], true), true});
  }
  const std::vector<PictureOutcome> outcomes = download_pictures(
      tasks,
      picture_setup(item.job, options.max_picture_bytes, options.picture_parallel,
                    std::chrono::seconds(options.picture_timeout_seconds), fetcher_),
      options.description_picture_mode == 3);
  for (const PictureOutcome& outcome : outcomes) {
    if (outcome.state == PictureOutcome::State::saved) item.job.note_saved(outcome.file);
  }
  if (item.job.stop_requested()) {
    item.stopped = true;
    return;
  }
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const std::string counter = std::to_string(i + 1) + "/" + std::to_string(n);
    if (task_of[i] == kSkipped) {
      item.log_picture(log_, "  正在下载第:" + item.numbers() + " 个宝贝 描述图片 " + counter +
                                 "  非淘宝空间图片 已跳过\r\n");
      continue;
    }
    settle_picture(item, addresses[i], outcomes[task_of[i]], counter,
                   options.description_picture_mode);
  }
}

std::string DescriptionStage::content_address(const std::string& address, std::string_view scheme) {
  // Picture hosts expect Chinese path characters as percent-encoded GBK.
  std::string content = text::replace_all(address, "amp;", "");
  const int characters = character_finder_.Execute(address);
  for (int j = 1; j <= characters; ++j) {
    const std::string character = character_finder_.SubMatch(j, 1);
    content = text::replace_all(content, character, text::PercentEncodeBytes(character));
  }
  return std::string(scheme) + content;
}

void DescriptionStage::settle_picture(ItemState& item, const std::string& address,
                                      const PictureOutcome& outcome, const std::string& counter,
                                      int mode) {
  const std::string picture = "描述图片 " + counter;
  if (outcome.state == PictureOutcome::State::skipped) {
    // The description keeps the remote address of a picture there was no time for.
    if (const std::string line = item.job.out_of_time_line(); !line.empty()) log_.log(line);
    item.job.lose_picture(picture + ": 图片超时，已跳过");
    return;
  }
  item.log_picture(log_, "  正在下载第:" + item.numbers() + " 个宝贝 描述图片 " + counter + "\r\n");
  const auto log_failure = [&](std::string_view what, const std::string& reason) {
    item.log_picture(log_, "  第:" + item.numbers() + " 个宝贝 描述图片 " + std::string(what) +
                               counter + " 原因：" + reason + "\r\n");
  };
  const std::string remote = std::string(item.pass->written) + address;
  if (outcome.retried) log_failure("字节集为0 正在重新下载 ", outcome.first_reason);

  switch (outcome.state) {
    case PictureOutcome::State::saved: {
      std::error_code error;
      std::filesystem::path absolute = std::filesystem::absolute(outcome.file, error);
      if (error) absolute = outcome.file;
      item.text = replace_whole_address(item.text, remote, file_url(absolute));
      return;
    }
    case PictureOutcome::State::not_written:
      log_failure("保存失败 ", outcome.reason);
      break;
    case PictureOutcome::State::not_fetched:
      if (mode != 2 && mode != 3) {
        // 1 keeps the remote address; so does a mode no settings file ever set.
        log_failure("下载失败 保持不变 ", outcome.reason);
      } else {
        item.text = replace_whole_address(item.text, remote, "");
        // Only an empty or invalid answer is fetched again; a picture that
        // timed out or could not be reached is deleted at once.
        log_failure(
            outcome.retried ? "字节集为0 重新下载失败===已经删除图片 " : "字节集为0 已经删除 ",
            outcome.reason);
      }
      break;
    case PictureOutcome::State::skipped:
    case PictureOutcome::State::stopped:
      return;
  }
  item.job.lose_picture(picture + ": " + outcome.reason);
}

namespace {

// Names Windows keeps for devices, whatever follows a dot; a folder so named
// cannot be made there, and a package made here may be copied there.
bool is_reserved_windows_name(std::string_view name) {
  std::string upper(name.substr(0, name.find('.')));
  for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
         upper[3] <= '9';
}

}  // namespace

std::string item_picture_folder_name(std::string_view title, std::size_t max_bytes) {
  max_bytes = std::clamp<std::size_t>(max_bytes, kMinFolderNameBytes, kMaxFolderNameBytes);
  std::string name;
  name.reserve(title.size());
  for (char c : title) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || c == '.' || c == '%' || c == ' ') continue;
    // What else Windows refuses in a name.
    if (std::string_view(":\"|?*<>").find(c) != std::string_view::npos) continue;
    if (byte < 0x20 || byte == 0x7F) continue;
    name.push_back(c);
  }
  if (is_reserved_windows_name(name)) name.push_back('_');
  if (name.size() <= max_bytes) return name;
  // Titles that agree up to the cut keep folders of their own: the mark is
  // taken from the whole name (FNV-1a), so a later run finds the same one.
  std::uint32_t hash = 2166136261u;
  for (const char c : name) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  }
  char mark[10];
  std::snprintf(mark, sizeof mark, "~%08x", static_cast<unsigned>(hash));
  std::size_t keep = max_bytes - (sizeof mark - 1);
  // Never inside a character: back up over UTF-8 continuation bytes.
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  name.resize(keep);
  name += mark;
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
