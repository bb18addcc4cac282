/*
 * Fetches pictures by HTTP GET. picture_request builds each request, or rejects the address.
 * perform_transfer or perform_transfers runs it, and picture_result turns the transfer into a
 * FetchResult, recasting any answer outside 2xx as http_status. fetch_picture does one address and
 * keeps only the FetchResult. DownloadBytes returns the raw body or nothing. fetch_pictures
 * reports bad addresses at once, then runs the rest together and maps each result back to its
 * address's index.
 */
#include "net/download_bytes.h"

#include <optional>
#include <utility>

#include "net/run_control.h"

namespace zantiro::net {
namespace {

// nullopt: the address is unusable and nothing can be sent.
std::optional<TransferRequest> picture_request(std::string_view address, std::size_t max_bytes,
                                               std::chrono::milliseconds timeout) {
  // An empty address, or one that wire_url rejects, is never sent; callers report it as
  // bad_address.
  if (address.empty()) return std::nullopt;
  std::optional<std::string> url = wire_url(address);
  if (!url) return std::nullopt;
  TransferRequest request;
  request.url = std::move(*url);
  request.headers = {"Accept: */*"};
  // A picture host that never answers must not hold a worker for ever.
  request.total_timeout = timeout;
  request.max_body_bytes = max_bytes;
  request.allow_http2 = true;
  return request;
}

model::FetchResult bad_address() {
  // Only the kind is set: http_status stays 0 and bytes stays empty, since nothing was sent.
  model::FetchResult fetched;
  fetched.kind = model::FetchKind::bad_address;
  return fetched;
}

FetchedPicture picture_result(TransferResult&& transfer) {
  FetchedPicture picture;
  model::FetchResult& fetched = picture.fetch;
  // fetch_result takes the body in memory only.
  fetched = fetch_result(std::move(transfer));
  picture.body_file = std::move(transfer.body_file);
  picture.disk_error = std::move(transfer.disk_error);
  // An empty body also counts as an answer, so a 404 with no body becomes http_status rather than
  // empty_body. A 204 is inside 200-299 and stays empty_body.
  const bool answered = fetched.ok() || fetched.kind == model::FetchKind::empty_body;
  if (answered && (fetched.http_status < 200 || fetched.http_status > 299)) {
    // An error page is no picture, whatever its bytes.
    fetched.kind = model::FetchKind::http_status;
    fetched.bytes.clear();
    // The body file is dropped together with the in-memory bytes, so an error page keeps nothing
    // on disk either.
    picture.body_file.reset();
  }
  return picture;
}

}  // namespace

model::FetchResult fetch_picture(std::string_view address, const RunControl* control,
                                 std::size_t max_bytes) {
  const std::optional<TransferRequest> request =
      picture_request(address, max_bytes, kDefaultPictureTimeout);
  if (!request) return bad_address();
  return picture_result(perform_transfer(*request, control)).fetch;
}

std::string DownloadBytes(std::string_view address, const RunControl* control) {
  const std::optional<TransferRequest> request =
      picture_request(address, kDefaultMaxPictureBytes, kDefaultPictureTimeout);
  if (!request) return {};
  TransferResult result = perform_transfer(*request, control);
  // Only the transfer's status is checked, so a 404 page's body is returned like a picture.
  if (result.status != TransferStatus::ok) return {};
  return std::move(result.body);
}

void fetch_pictures(const std::vector<std::string>& addresses, const RunControl* control,
                    const PictureFetchOptions& options,
                    const std::function<void(std::size_t index, FetchedPicture&&)>& done) {
  std::vector<TransferRequest> requests;
  // Maps each request back to its address. For addresses [a, "", c], the empty one is reported at
  // once as index 1, requests hold a and c, positions is [0, 2], and transfer 1 is reported as
  // index 2.
  std::vector<std::size_t> positions;  // of each request among the addresses
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    std::optional<TransferRequest> request =
        picture_request(addresses[i], options.max_bytes, options.timeout);
    if (!request) {
      // Bad addresses are reported before any transfer starts, so done can be called out of
      // address order.
      done(i, {bad_address(), std::nullopt, {}});
      continue;
    }
    // Only batch requests get a body folder and memory bound, so only fetch_pictures can return a
    // body_file.
    request->body_folder = options.body_folder;
    request->memory_body_bytes = options.memory_bytes;
    requests.push_back(std::move(*request));
    positions.push_back(i);
  }
  perform_transfers(requests, control, options.limits,
                    [&](std::size_t index, TransferResult&& transfer) {
                      done(positions[index], picture_result(std::move(transfer)));
                    });
}

}  // namespace zantiro::net
