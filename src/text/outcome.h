#pragma once
// Outcome: the one shape of "done, or why not" for a step that yields no
// value (a write, a removal, a setting taken). Steps that yield a value carry
// the same `error` + ok() beside it (text::ReadResult, model::FetchResult
// adds a kind). A plain value; no threads involved.

#include <string>

namespace zantiro::text {

struct Outcome {
  std::string error;  // "" when done, else why not, readable as it stands
  bool ok() const { return error.empty(); }
};

}  // namespace zantiro::text
