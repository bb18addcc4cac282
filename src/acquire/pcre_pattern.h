#pragma once
// PcrePattern: one compiled PCRE2 pattern for the listing crawl: UTF-8,
// case-insensitive, "." matching line breaks too, JIT-compiled when the
// library offers it. find_all() returns every non-overlapping match, left to
// right, with its groups.
//
// Errors: a pattern that does not compile gives ok() == false and no matches;
// a subject that is not valid UTF-8 is still searched (invalid bytes never
// match). Never throws.
// Threads: one object belongs to one thread at a time (it keeps its own JIT
// stack); separate objects may run on separate threads.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zantiro::acquire {

class PcrePattern {
 public:
  // Groups of one match: [0] the whole match, [1].. the numbered groups; a
  // group that took no part is "".
  using Match = std::vector<std::string>;

  explicit PcrePattern(std::string_view pattern);
  ~PcrePattern();
  PcrePattern(PcrePattern&&) noexcept;
  PcrePattern& operator=(PcrePattern&&) noexcept;
  PcrePattern(const PcrePattern&) = delete;
  PcrePattern& operator=(const PcrePattern&) = delete;

  bool ok() const;
  // Why the pattern did not compile, "" when it did.
  const std::string& error() const { return error_; }

  std::vector<Match> find_all(std::string_view subject) const;

 private:
  struct Handles;
  std::unique_ptr<Handles> handles_;
  std::string error_;
};

}  // namespace zantiro::acquire
