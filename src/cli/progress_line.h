#pragma once
// The one-line progress display of a zantiro-cli run on a terminal: what it
// says, cut to the terminal's width so that it never wraps (a wrapped line
// cannot be erased with "\r"), and that width. Plain ASCII, no colour. No
// state; any thread.

#include <string>

namespace zantiro::cli {

struct Progress {
  int done = 0;
  int total = 0;
  int failed = 0;
  double seconds = 0;  // since the run began
};

// "DONE/TOTAL items, F failed, R items/s, M:SS left" ("?" left before the
// first item ends), at most `width - 1` characters so the cursor never
// reaches the last column; "" when the width leaves no room at all.
std::string progress_text(const Progress& progress, int width);

// The width of the terminal on `fd`; the COLUMNS variable when the terminal
// does not say; 80 when neither does.
int terminal_width(int fd);

}  // namespace zantiro::cli
