#pragma once
// One compiled regular expression (PCRE2, UTF-8) and the matches of its last
// Execute, with the operations of the scripting engine the description stage
// was written for: case-insensitive, multi-line and global by default, "."
// stops at a line feed, \uXXXX escapes, 1-based match and group indices.
// Failures are values: a bad pattern makes Create return false and every query
// report no match; an index out of range gives "". A copy shares the pattern
// and the last matches. One object belongs to one thread; separate objects
// may be used on separate threads, except copies of one page pattern: they
// share its JIT stack, so they stay on one thread.
//
// page_pattern() compiles for scanning whole marketplace pages instead:
// case-insensitive, global, "." matching line breaks too, no \uXXXX escapes,
// and a JIT stack deep enough for a lazy ".*?" over a page. find_all() gives
// the matches without keeping them.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zantiro::text {

class RegexObject {
 public:
  // Groups of one match: [0] the whole match, [1].. the numbered groups; a
  // group that took no part is "".
  using Groups = std::vector<std::string>;

  // A page pattern; one that does not compile gives an object without a
  // pattern.
  static RegexObject page_pattern(std::string_view pattern);

  // Compiles `pattern`; false (and no pattern) when it does not compile.
  bool Create(std::string_view pattern, bool ignore_case = true, bool multiline = true,
              bool global = true);

  // Finds the matches in `text` (all of them when global), keeps them in
  // place of the previous ones and returns their count.
  int Execute(std::string_view text);

  int MatchCount() const;
  // Group j (1-based) of match i (1-based); "" for a group that took no part.
  std::string SubMatch(int i, int j) const;

  // Every match in `text` (only the first when not global), left to right;
  // the kept matches stay as they are.
  std::vector<Groups> find_all(std::string_view text) const;

 private:
  struct Compiled;

  std::shared_ptr<const Compiled> compiled_;
  std::shared_ptr<const std::vector<Groups>> matches_;
};

}  // namespace zantiro::text
