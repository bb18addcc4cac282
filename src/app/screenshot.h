#pragma once
// The hooks scripts/screenshots uses. With ZANTIRO_SCREENSHOT set to a PNG
// path, the window runs command ZANTIRO_SCREENSHOT_COMMAND (1 to 6, the page
// to show), lets the pages settle, saves what the display shows of the
// window to that file and ends the program (status 1 if the file could not be
// written). ZANTIRO_SCREENSHOT_SPLASH=FILE saves the splash as it shows
// "正在加载预定信息--" and ends the program the same way.
// ZANTIRO_SCREENSHOT_FAILURES=FOLDER with ZANTIRO_SCREENSHOT_LIST=FILE runs
// the item-list FILE into "out/failures.csv" beside it and, once its summary
// window is up, saves FOLDER/summary_failures.png, opens "查看失败" and
// saves FOLDER/failure_list.png (meant for a marketplace that fails some
// items). ZANTIRO_SCREENSHOT_FILE_DIALOG=FILE opens the file dialog of
// 导入列表 over the collect page (Qt's own dialog, in the language the
// program loaded for Qt) and saves it to FILE. Without the variables nothing
// happens.
// Errors: reported on stderr and in the exit status. Threads: window thread.

#include "session/session.h"
#include "ui/app_start.h"
#include "ui/main_window.h"

namespace zantiro::app {

// True when a screenshot was asked for (and is now scheduled).
bool schedule_screenshot(ui::MainWindow& window);
bool schedule_splash_screenshot(ui::AppStart& start);
bool schedule_failure_screenshots(ui::MainWindow& window, session::Session& session);
bool schedule_file_dialog_screenshot(ui::MainWindow& window);

}  // namespace zantiro::app
