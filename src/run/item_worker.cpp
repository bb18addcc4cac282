#include "run/item_worker.h"

#include <string>
#include <utility>

#include "package/data_package_writer.h"
#include "run/collection_run.h"
#include "support/http_requester.h"

namespace zantiro::run {

void ItemWorker::StageSink::log_line(const std::string& text) { run_.log_stamped(text); }

ItemWorker::ItemWorker(CollectionRun& run, int thread_number)
    : run_(run),
      thread_number_(thread_number),
      builder_(run.config().endpoints.gateway),
      image_folder_(package::image_folder_for(run.config().package_path)),
      stage_sink_(run),
      description_(run.options(), stage_sink_),
      pictures_(run.options(), stage_sink_) {}

bool ItemWorker::stopped() const { return run_.control().stop_requested(); }

void ItemWorker::run() {
  int last_index = 0;
  for (;;) {
    if (!run_.control().checkpoint()) return;
    const auto index = run_.take_next_item();
    if (!index) break;
    last_index = *index;
    if (!process_item(*index)) return;
  }
  run_.worker_finished(thread_number_, last_index);
}

void ItemWorker::advance_credential() {
  // Each item starts one credential further on, wrapping after the last.
  if (credential_cursor_ == run_.config().credentials.size()) credential_cursor_ = 0;
  ++credential_cursor_;
}

bool ItemWorker::fetch(const std::string& item_id) {
  if (!run_.control().checkpoint()) return false;
  const auto& credential = run_.config().credentials.at(credential_cursor_);
  support::HttpRequester request;
  request.address = builder_(item_id, credential.key, credential.secret);
  request.timeout_seconds = run_.config().request_timeout_seconds;
  std::string body = request.perform(&run_.control());
  if (stopped()) return false;
  // The answer ends at its first zero byte, as a text would.
  if (const auto zero = body.find('\0'); zero != std::string::npos) body.resize(zero);
  response_.Load(body);
  return true;
}

bool ItemWorker::process_item(int index) {
  const RunConfig& config = run_.config();
  advance_credential();
  const support::ItemRow& row = config.rows[static_cast<std::size_t>(index - 1)];
  retry_count_ = 0;

  const std::string n = std::to_string(thread_number_);
  const std::string of = std::to_string(index) + "/" + std::to_string(run_.total());

  if (!run_.log("线程：" + n + "  开始下载 第：" + of + " 个宝贝:" + row.name + "\r\n"))
    return false;
  if (!fetch(row.id)) return false;

  const int pool_size = config.credentials.size();
  while (!response_.GetText("@1/msg").empty()) {
    advance_credential();
    ++retry_count_;
    if (!fetch(row.id)) return false;
    if (!run_.log("线程：" + n +
                  "  通过当前App参数调用'淘宝官方接口'失败！正在尝试下一组App\r\n")) {
      return false;
    }
    if (retry_count_ >= pool_size) {
      // Every credential was refused: the item goes on with this last answer,
      // and the next item starts again at the first credential.
      credential_cursor_ = 0;
      if (!run_.log("线程：" + n +
                    " ####################淘宝接口忙,请点'暂停'按钮，停五分钟后点'继续'"
                    "按钮接着处理\r\n")) {
        return false;
      }
      break;
    }
  }

  if (!run_.log("线程：" + n + "  开始获取 第：" + of + " 个宝贝   基本信息！\r\n")) return false;
  package::ItemRecord record = package::map_item_record(response_, row.id, run_.options());
  if (!run_.log("线程：" + n + "  获取成功 第：" + of + " 个宝贝   基本信息！\r\n")) return false;

  package::DescriptionJob description_job;
  description_job.title = record.title;
  description_job.thread_number = thread_number_;
  description_job.index = index;
  description_job.total = run_.total();
  description_job.image_folder = image_folder_;
  description_job.control = &run_.control();
  record.desc = description_.process(response_, description_job);
  if (stopped()) return false;

  package::PictureJob picture_job;
  picture_job.title = record.title;
  picture_job.item_id = row.id;
  picture_job.index = index;
  picture_job.total = run_.total();
  picture_job.image_folder = image_folder_;
  picture_job.control = &run_.control();
  record.picture = pictures_.download_pictures(response_, picture_job);
  if (!run_.control().checkpoint()) return false;

  // An item without a title has failed: no line, no count.
  const bool succeeded = !record.title.empty();
  if (succeeded) {
    const int layout_version = run_.options().current().layout_version;
    run_.add_data_line(
        package::build_data_line(record, layout_version, config.endpoints.mall_host));
  }
  if (!run_.log(" 线程：" + n + " 第：" + of + " 个宝贝 下载完成！\r\n")) return false;
  return run_.report_item(index, succeeded);
}

}  // namespace zantiro::run
