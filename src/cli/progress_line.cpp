/*
 * Builds the one-line progress text from the counts and the elapsed time, estimating the time left
 * as the remaining items divided by the average rate so far. It also finds the width that text
 * must fit: the terminal's, else COLUMNS, else 80.
 */
#include "cli/progress_line.h"


#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "cli/terminal.h"

namespace zantiro::cli {

namespace {

std::string duration_text(double seconds) {
  const long whole = std::lround(seconds);
  char text[32];
  if (whole >= 3600) {
    // For example, 3725 seconds give "1:02:05" and 125 seconds give "2:05".
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  }
  return text;
}

}  // namespace

std::string progress_text(const Progress& progress, int width) {
  // The rate is averaged over the whole run. With no elapsed time it is 0, and the time left shows
  // "?".
  const double rate = progress.seconds > 0 ? progress.done / progress.seconds : 0.0;
  char rate_text[32];
  std::snprintf(rate_text, sizeof rate_text, "%.1f", rate);
  const int left = progress.total - progress.done;
  std::string text = std::to_string(progress.done) + "/" + std::to_string(progress.total) +
                     " items, " + std::to_string(progress.failed) + " failed, " + rate_text +
                     " items/s, " + (rate > 0 ? duration_text(left / rate) : std::string("?")) +
                     " left";
  // A width of 80 leaves 79 characters; a width of 1 or less leaves none, so the text is "".
  const std::size_t room = width > 1 ? static_cast<std::size_t>(width - 1) : 0;
  if (text.size() > room) text.resize(room);
  return text;
}

int terminal_width(int fd) {
  if (const int known = terminal::columns(fd); known > 0) return known;
  if (const char* columns = std::getenv("COLUMNS"); columns != nullptr) {
    const std::string_view text(columns);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Only a whole positive number is accepted: "120" is used, while "120x" or "0" fall through to
    // 80.
    if (error == std::errc() && end == text.data() + text.size() && value > 0) return value;
  }
  return 80;
}

}  // namespace zantiro::cli
