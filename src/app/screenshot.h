#pragma once
// The hook scripts/screenshots uses: with ZANTIRO_SCREENSHOT set to a PNG
// path, the window runs command ZANTIRO_SCREENSHOT_COMMAND (1 to 6, the page
// to show), lets the pages settle, saves what the display shows of the
// window to that file and ends the program (status 1 if the file could not be
// written). Without the variable nothing happens.
// Errors: reported on stderr and in the exit status. Threads: window thread.

#include "ui/main_window.h"

namespace zantiro::app {

// True when a screenshot was asked for (and is now scheduled).
bool schedule_screenshot(ui::MainWindow& window);

}  // namespace zantiro::app
