#include "package/picture_stage.h"

#include <chrono>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "model/item_log.h"
#include "model/processing_options.h"
#include "net/run_control.h"
#include "openplatform/item_answer.h"
#include "package/picture_address.h"
#include "package/picture_downloads.h"
#include "text/text_helpers.h"

namespace zantiro::package {
namespace {

// Two pictures of one item named within the same millisecond would get the
// same name and overwrite each other, so wait for the clock to move on. The
// names are made one after another before any transfer begins, so the order
// in which transfers end cannot matter.
std::string fresh_name(const ItemJob& job, std::set<std::string>& used) {
  for (;;) {
    std::string name = text::Md5Hex(text::UnixTimeText() + job.title + job.item_id, false);
    if (used.insert(name).second) return name;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

PictureStage::PictureStage(const model::OptionsSource& options, model::ItemLog& log,
                           PictureFetcher fetcher)
    : options_(options), log_(log), fetcher_(std::move(fetcher)) {}

std::string PictureStage::download_pictures(const openplatform::ItemAnswer& answer, ItemJob& job) {
  std::string column;
  if (job.stop_requested()) return column;
  const std::string numbers = std::to_string(job.index) + "/" + std::to_string(job.total);
  const auto log = [this](const std::string& message) { log_.log(message); };
  const model::ProcessingOptions options = options_.current();
  const std::vector<std::string>& main_pictures = answer.item.main_pictures;
  const std::vector<openplatform::PropertyPicture>& property_pictures =
      answer.item.property_pictures;

  // Every picture of the item is fetched at once; the lines and the column
  // follow afterwards, in the pictures' order.
  std::set<std::string> used_names;
  std::vector<PictureTask> tasks;
  tasks.reserve(main_pictures.size() + property_pictures.size());
  // The full-size original, not the size or format variant the answer names.
  for (const std::string& address : main_pictures) {
    tasks.push_back(
        {original_picture_address(address), job.image_folder, fresh_name(job, used_names), false});
  }
  for (const openplatform::PropertyPicture& picture : property_pictures) {
    tasks.push_back({original_picture_address(picture.url), job.image_folder,
                     fresh_name(job, used_names), false});
  }
  const std::vector<PictureOutcome> outcomes = package::download_pictures(
      tasks,
      picture_setup(job, options.max_picture_bytes, options.picture_parallel,
                    std::chrono::seconds(options.picture_timeout_seconds), fetcher_),
      true);
  for (const PictureOutcome& outcome : outcomes) {
    if (outcome.state == PictureOutcome::State::saved) job.note_saved(outcome.file);
  }
  if (job.stop_requested()) return column;

  // False for a picture skipped because the item's time ran out: it gets no
  // line of its own, only the one line that says so.
  const auto report = [&](const PictureOutcome& outcome, const std::string& counter,
                          std::string_view kind) {
    const std::string picture = std::string(kind) + " " + counter;
    if (outcome.state == PictureOutcome::State::skipped) {
      if (const std::string line = job.out_of_time_line(); !line.empty()) log(line);
      job.lose_picture(picture + ": 图片超时，已跳过");
      return false;
    }
    log("  正在下载 第：" + counter + "  张 " + std::string(kind) + "... \r\n");
    if (outcome.state == PictureOutcome::State::not_fetched ||
        outcome.state == PictureOutcome::State::not_written) {
      const char* what = outcome.state == PictureOutcome::State::not_fetched ? "  下载失败 第："
                                                                             : "  保存失败 第：";
      // The item is named too: pictures of five items are fetched side by side.
      log(what + numbers + " 个宝贝 第：" + counter + "  张 " + std::string(kind) + "！ 原因：" +
          outcome.reason + "\r\n");
      job.lose_picture(picture + ": " + outcome.reason);
    }
    return outcome.state == PictureOutcome::State::saved;
  };
  // The stem of a saved picture's file: its name in the column.
  const auto name_of = [&](std::size_t task) { return tasks[task].stem; };

  log("  开始下载 第：" + numbers + "  个宝贝   宝贝主图数据！\r\n");
  const std::string main_count = std::to_string(main_pictures.size());
  int position = 0;
  for (std::size_t k = 0; k < main_pictures.size(); ++k) {
    const std::string counter = std::to_string(k + 1) + "/" + main_count;
    if (report(outcomes[k], counter, "宝贝主图数据")) {
      const char* type = job.layout == model::PackageLayout::v4 ? "0" : "1";
      column += name_of(k) + ":" + type + ":" + std::to_string(position++) + ":|;";
    }
  }
  log("  下载完毕 第：" + numbers + "  个宝贝   宝贝主图数据！\r\n");

  log("  开始下载 第：" + numbers + "  个宝贝   销售属性图片数据！\r\n");
  const std::string property_count = std::to_string(property_pictures.size());
  for (std::size_t k = 0; k < property_pictures.size(); ++k) {
    const std::string counter = std::to_string(k + 1) + "/" + property_count;
    if (report(outcomes[main_pictures.size() + k], counter, "销售属性图片数据")) {
      // "|" ends an entry of the column: from the answer it could add entries
      // for pictures that were never stored.
      std::string properties = property_pictures[k].properties;
      std::erase(properties, '|');
      const char* type = job.layout == model::PackageLayout::v4 ? "1" : "2";
      column += name_of(main_pictures.size() + k) + ":" + type + ":0:" + properties + "|;";
    }
  }
  log("  下载完毕 第：" + numbers + "  个宝贝   销售属性图片数据！\r\n");
  return column;
}

}  // namespace zantiro::package
