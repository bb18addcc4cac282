#include "package/picture_stage.h"

#include <chrono>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "support/atomic_file.h"
#include "support/download_bytes.h"
#include "support/event_sink.h"
#include "support/options_source.h"
#include "support/run_control.h"
#include "support/text_helpers.h"
#include "support/xml_document.h"

namespace zantiro::package {
namespace {

enum class Outcome { saved, empty, not_written, stopped };

bool stop_requested(const support::RunControl* control) {
  return control != nullptr && control->stop_requested();
}

// Two pictures of one item fetched within the same millisecond would get the
// same name and overwrite each other, so wait for the clock to move on.
std::string fresh_name(const PictureJob& job, std::set<std::string>& used) {
  for (;;) {
    std::string name = support::Md5Hex(support::UnixTimeText() + job.title + job.item_id, false);
    if (used.insert(name).second) return name;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// An empty answer is tried once more; a picture that stays empty is never
// written, so the package does not list a file that holds nothing.
Outcome fetch_and_save(const std::string& address, const std::string& name, const PictureJob& job) {
  std::string bytes = support::DownloadBytes(address, job.control);
  if (stop_requested(job.control)) return Outcome::stopped;
  if (bytes.empty()) {
    bytes = support::DownloadBytes(address, job.control);
    if (stop_requested(job.control)) return Outcome::stopped;
    if (bytes.empty()) return Outcome::empty;
  }
  const std::string error = support::write_file_atomically(job.image_folder / (name + ".tbi"), bytes);
  return error.empty() ? Outcome::saved : Outcome::not_written;
}

}  // namespace

PictureStage::PictureStage(const support::OptionsSource& options, support::EventSink& sink)
    : options_(options), sink_(sink) {}

std::string PictureStage::download_pictures(const support::XmlDocument& answer,
                                            const PictureJob& job) {
  std::string column;
  if (stop_requested(job.control)) return column;
  const std::string numbers = std::to_string(job.index) + "/" + std::to_string(job.total);
  const auto log = [this](const std::string& message) {
    sink_.log_line(support::date_time_text() + message);
  };
  std::set<std::string> used_names;

  // Returns false after a stop: nothing more is logged then.
  const auto report = [&](Outcome outcome, const std::string& counter, std::string_view kind) {
    if (outcome == Outcome::empty) {
      log("  下载失败 第：" + counter + "  张 " + std::string(kind) + "！\r\n");
    } else if (outcome == Outcome::not_written) {
      log("  保存失败 第：" + counter + "  张 " + std::string(kind) + "！\r\n");
    }
    return outcome != Outcome::stopped;
  };

  log("  开始下载 第：" + numbers + "  个宝贝   宝贝主图数据！\r\n");
  const int main_count = answer.ChildCount("item_get_response/item/item_imgs");
  int position = 0;
  for (int k = 1; k <= main_count; ++k) {
    if (stop_requested(job.control)) return column;
    const std::string counter = std::to_string(k) + "/" + std::to_string(main_count);
    log("  正在下载 第：" + counter + "  张 宝贝主图数据... \r\n");
    const std::string name = fresh_name(job, used_names);
    const std::string address =
        answer.GetText("item_get_response/item/item_imgs/@" + std::to_string(k) + "/url");
    const Outcome outcome = fetch_and_save(address, name, job);
    if (outcome == Outcome::saved) {
      const char* type = options_.current().layout_version == 4 ? "0" : "1";
      column += name + ":" + type + ":" + std::to_string(position++) + ":|;";
    }
    if (!report(outcome, counter, "宝贝主图数据")) return column;
  }
  log("  下载完毕 第：" + numbers + "  个宝贝   宝贝主图数据！\r\n");

  log("  开始下载 第：" + numbers + "  个宝贝   销售属性图片数据！\r\n");
  const int property_count = answer.ChildCount("item_get_response/item/prop_imgs");
  for (int k = 1; k <= property_count; ++k) {
    if (stop_requested(job.control)) return column;
    const std::string counter = std::to_string(k) + "/" + std::to_string(property_count);
    log("  正在下载 第：" + counter + "  张 销售属性图片数据... \r\n");
    const std::string name = fresh_name(job, used_names);
    const std::string path = "item_get_response/item/prop_imgs/@" + std::to_string(k);
    const std::string properties = answer.GetText(path + "/properties");
    const Outcome outcome = fetch_and_save(answer.GetText(path + "/url"), name, job);
    if (outcome == Outcome::saved) {
      const char* type = options_.current().layout4_checked ? "1" : "2";
      column += name + ":" + type + ":0:" + properties + "|;";
    }
    if (!report(outcome, counter, "销售属性图片数据")) return column;
  }
  log("  下载完毕 第：" + numbers + "  个宝贝   销售属性图片数据！\r\n");
  return column;
}

}  // namespace zantiro::package
