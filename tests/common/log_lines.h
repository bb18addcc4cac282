#pragma once
// Helpers for asserting OperationLog lines without their time stamp.

#include <string>
#include <string_view>

namespace zantiro::testing {

// The line without its leading "…年…月…日[…时[…分[…秒]]]" stamp; a line
// without a stamp comes back marked so the assertion shows it.
inline std::string strip_stamp(const std::string& line) {
  std::size_t pos = 0;
  const auto digits = [&] {
    const std::size_t start = pos;
    while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') ++pos;
    return pos > start;
  };
  const auto word = [&](std::string_view w) {
    if (line.compare(pos, w.size(), w) != 0) return false;
    pos += w.size();
    return true;
  };
  if (!(digits() && word("年") && digits() && word("月") && digits() && word("日"))) {
    return "NO STAMP: " + line;
  }
  for (std::string_view unit : {"时", "分", "秒"}) {
    const std::size_t before = pos;
    if (!(digits() && word(unit))) {
      pos = before;
      break;
    }
  }
  return line.substr(pos);
}

}  // namespace zantiro::testing
