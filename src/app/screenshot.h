#pragma once
// The hooks scripts/screenshots uses. With ZANTIRO_SCREENSHOT set to a PNG
// path, the window runs command ZANTIRO_SCREENSHOT_COMMAND (1 to 6, the page
// to show), lets the pages settle, saves what the display shows of the
// window to that file and ends the program (status 1 if the file could not be
// written). ZANTIRO_SCREENSHOT_SPLASH=FILE saves the splash as it shows
// "正在加载预定信息--" and ends the program the same way. Without the
// variables nothing happens.
// Errors: reported on stderr and in the exit status. Threads: window thread.

#include "ui/app_start.h"
#include "ui/main_window.h"

namespace zantiro::app {

// True when a screenshot was asked for (and is now scheduled).
bool schedule_screenshot(ui::MainWindow& window);
bool schedule_splash_screenshot(ui::AppStart& start);

}  // namespace zantiro::app
