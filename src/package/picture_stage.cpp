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
#include "text/atomic_file.h"
#include "text/text_helpers.h"

namespace zantiro::package {
namespace {

enum class Outcome { saved, not_fetched, not_written, stopped };

struct Stored {
  Outcome outcome = Outcome::saved;
  std::string reason;  // why it was not fetched or not written
};

// Two pictures of one item fetched within the same millisecond would get the
// same name and overwrite each other, so wait for the clock to move on.
std::string fresh_name(const ItemJob& job, std::set<std::string>& used) {
  for (;;) {
    std::string name = text::Md5Hex(text::UnixTimeText() + job.title + job.item_id, false);
    if (used.insert(name).second) return name;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A failed fetch (no bytes, an error status, something that is no picture) is
// tried once more; a picture that still fails is never written, so the
// package does not list a file that holds nothing usable.
Stored fetch_and_save(const PictureFetcher& fetcher, std::size_t max_bytes,
                      const std::string& address, const std::string& name, const ItemJob& job) {
  model::FetchResult result = fetch_stored_picture(fetcher, address, job.control, max_bytes);
  if (job.stop_requested()) return {Outcome::stopped, {}};
  if (!result.ok()) {
    result = fetch_stored_picture(fetcher, address, job.control, max_bytes);
    if (job.stop_requested()) return {Outcome::stopped, {}};
    if (!result.ok()) return {Outcome::not_fetched, result.reason()};
  }
  std::string error =
      text::write_file_atomically(job.image_folder / (name + ".tbi"), result.bytes).error;
  if (!error.empty()) return {Outcome::not_written, std::move(error)};
  return {Outcome::saved, {}};
}

}  // namespace

PictureStage::PictureStage(const model::OptionsSource& options, model::ItemLog& log,
                           PictureFetcher fetcher)
    : options_(options), log_(log), fetcher_(std::move(fetcher)) {}

std::string PictureStage::download_pictures(const openplatform::ItemAnswer& answer,
                                            const ItemJob& job) {
  std::string column;
  if (job.stop_requested()) return column;
  const std::string numbers = std::to_string(job.index) + "/" + std::to_string(job.total);
  const auto log = [this](const std::string& message) { log_.log(message); };
  std::set<std::string> used_names;

  // Returns false after a stop: nothing more is logged then.
  const auto report = [&](const Stored& stored, const std::string& counter, std::string_view kind) {
    if (stored.outcome == Outcome::not_fetched || stored.outcome == Outcome::not_written) {
      const char* what =
          stored.outcome == Outcome::not_fetched ? "  下载失败 第：" : "  保存失败 第：";
      log(what + counter + "  张 " + std::string(kind) + "！ 原因：" + stored.reason + "\r\n");
      if (job.lost_pictures != nullptr) ++*job.lost_pictures;
    }
    return stored.outcome != Outcome::stopped;
  };
  const std::size_t max_bytes = options_.current().max_picture_bytes;

  log("  开始下载 第：" + numbers + "  个宝贝   宝贝主图数据！\r\n");
  const std::vector<std::string>& main_pictures = answer.item.main_pictures;
  const std::string main_count = std::to_string(main_pictures.size());
  int position = 0;
  for (std::size_t k = 0; k < main_pictures.size(); ++k) {
    if (job.stop_requested()) return column;
    const std::string counter = std::to_string(k + 1) + "/" + main_count;
    log("  正在下载 第：" + counter + "  张 宝贝主图数据... \r\n");
    const std::string name = fresh_name(job, used_names);
    const Stored stored = fetch_and_save(fetcher_, max_bytes, main_pictures[k], name, job);
    if (stored.outcome == Outcome::saved) {
      const char* type = job.layout == model::PackageLayout::v4 ? "0" : "1";
      column += name + ":" + type + ":" + std::to_string(position++) + ":|;";
    }
    if (!report(stored, counter, "宝贝主图数据")) return column;
  }
  log("  下载完毕 第：" + numbers + "  个宝贝   宝贝主图数据！\r\n");

  log("  开始下载 第：" + numbers + "  个宝贝   销售属性图片数据！\r\n");
  const std::vector<openplatform::PropertyPicture>& property_pictures =
      answer.item.property_pictures;
  const std::string property_count = std::to_string(property_pictures.size());
  for (std::size_t k = 0; k < property_pictures.size(); ++k) {
    if (job.stop_requested()) return column;
    const std::string counter = std::to_string(k + 1) + "/" + property_count;
    log("  正在下载 第：" + counter + "  张 销售属性图片数据... \r\n");
    const std::string name = fresh_name(job, used_names);
    // "|" ends an entry of the column: from the answer it could add entries
    // for pictures that were never stored.
    std::string properties = property_pictures[k].properties;
    std::erase(properties, '|');
    const Stored stored = fetch_and_save(fetcher_, max_bytes, property_pictures[k].url, name, job);
    if (stored.outcome == Outcome::saved) {
      const char* type = job.layout == model::PackageLayout::v4 ? "1" : "2";
      column += name + ":" + type + ":0:" + properties + "|;";
    }
    if (!report(stored, counter, "销售属性图片数据")) return column;
  }
  log("  下载完毕 第：" + numbers + "  个宝贝   销售属性图片数据！\r\n");
  return column;
}

}  // namespace zantiro::package
