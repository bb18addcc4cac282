#include "run/item_worker.h"

#include <string>
#include <utility>

#include "net/http_requester.h"
#include "package/data_package_writer.h"
#include "run/collection_run.h"

namespace zantiro::run {

namespace {

constexpr const char* kCannotSign = "the credential cannot sign the request";

// The platform's words for a refusal: msg, with sub_msg when it says more.
std::string refusal_reason(const text::XmlDocument& answer, bool cannot_sign) {
  if (cannot_sign) return kCannotSign;
  std::string reason = answer.GetText("@1/msg");
  if (const std::string detail = answer.GetText("@1/sub_msg"); !detail.empty()) {
    reason += " (" + detail + ")";
  }
  return reason;
}

}  // namespace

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
  net::HttpRequester request;
  request.address = builder_(item_id, credential.key, credential.secret);
  response_.Clear();
  failure_.clear();
  unsigned_ = request.address.empty();
  if (unsigned_) {
    failure_ = kCannotSign;
    return true;
  }
  request.timeout_seconds = run_.config().request_timeout_seconds;
  request.max_body_bytes = run_.options().current().max_answer_bytes;
  model::FetchResult result = request.fetch(&run_.control());
  if (stopped()) return false;
  if (!result.ok()) {
    failure_ = result.reason();
    return true;
  }
  // The answer ends at its first zero byte, as a text would.
  if (const auto zero = result.bytes.find('\0'); zero != std::string::npos) {
    result.bytes.resize(zero);
  }
  if (!response_.Load(result.bytes) ||
      (response_.RootName() != "item_get_response" && !refused())) {
    failure_ = "not an item answer";
  }
  return true;
}

bool ItemWorker::refused() const { return unsigned_ || !response_.GetText("@1/msg").empty(); }

bool ItemWorker::log_failure(const std::string& of, const std::string& item_id,
                             const std::string& reason) {
  return run_.log("线程：" + std::to_string(thread_number_) + "  获取失败 第：" + of +
                  " 个宝贝 ID：" + item_id + " 原因：" + reason + "\r\n");
}

bool ItemWorker::process_item(int index) {
  const RunConfig& config = run_.config();
  advance_credential();
  const model::ItemRow& row = config.rows[static_cast<std::size_t>(index - 1)];
  retry_count_ = 0;

  const std::string n = std::to_string(thread_number_);
  const std::string of = std::to_string(index) + "/" + std::to_string(run_.total());

  if (!run_.log("线程：" + n + "  开始下载 第：" + of + " 个宝贝:" + row.name + "\r\n"))
    return false;
  if (!fetch(row.id)) return false;

  const int pool_size = config.credentials.size();
  bool cycle_failed = false;
  while (refused()) {
    advance_credential();
    ++retry_count_;
    if (!fetch(row.id)) return false;
    if (!run_.log("线程：" + n +
                  "  通过当前App参数调用'淘宝官方接口'失败！正在尝试下一组App\r\n")) {
      return false;
    }
    if (retry_count_ >= pool_size) {
      // Every credential was refused: the item ends with this last answer,
      // and the next item starts again at the first credential.
      credential_cursor_ = 0;
      cycle_failed = refused();
      if (!run_.log("线程：" + n +
                    " ####################淘宝接口忙,请点'暂停'按钮，停五分钟后点'继续'"
                    "按钮接着处理\r\n")) {
        return false;
      }
      break;
    }
  }

  if (!run_.log("线程：" + n + "  开始获取 第：" + of + " 个宝贝   基本信息！\r\n")) return false;
  std::string failure = failure_;
  if (cycle_failed) failure = refusal_reason(response_, unsigned_);
  package::ItemRecord record;
  if (failure.empty()) {
    record = package::map_item_record(response_, row.id, run_.options());
    if (record.title.empty()) failure = "the answer holds no title";
  }
  if (!failure.empty()) {
    if (!log_failure(of, row.id, failure)) return false;
    return run_.report_item(index, false);
  }
  if (!run_.log("线程：" + n + "  获取成功 第：" + of + " 个宝贝   基本信息！\r\n")) return false;

  int lost_pictures = 0;
  package::ItemJob job;
  job.title = record.title;
  job.item_id = row.id;
  job.thread_number = thread_number_;
  job.index = index;
  job.total = run_.total();
  job.image_folder = image_folder_;
  job.control = &run_.control();
  job.lost_pictures = &lost_pictures;
  record.desc = description_.process(response_, job);
  if (stopped()) return false;

  record.picture = pictures_.download_pictures(response_, job);
  if (!run_.control().checkpoint()) return false;

  const int layout_version = run_.options().current().layout_version;
  run_.add_data_line(package::build_data_line(record, layout_version, config.endpoints.mall_host));
  run_.add_lost_pictures(lost_pictures);
  if (!run_.log(" 线程：" + n + " 第：" + of + " 个宝贝 下载完成！\r\n")) return false;
  return run_.report_item(index, true);
}

}  // namespace zantiro::run
