#include "model/fetch_result.h"

namespace zantiro::model {

std::string FetchResult::reason() const {
  switch (kind) {
    case FetchKind::ok:
      return {};
    case FetchKind::bad_address:
      return "bad address";
    case FetchKind::refused_address:
      return "address refused";
    case FetchKind::connection_failed:
      return "connection failed";
    case FetchKind::timed_out:
      return "time-out";
    case FetchKind::stopped:
      return "stopped";
    case FetchKind::http_status:
      return "HTTP status " + std::to_string(http_status);
    case FetchKind::empty_body:
      return "empty body";
    case FetchKind::truncated:
      return "cut short";
    case FetchKind::too_large:
      return "too large";
    case FetchKind::not_a_picture:
      return "not a picture";
    case FetchKind::out_of_time:
      return "out of time";
    case FetchKind::certificate:
      return "certificate not trusted";
  }
  return "failed";
}

}  // namespace zantiro::model
