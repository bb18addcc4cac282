#pragma once
// The window program as a whole: its command line
//   zantiro [--options FILE] [--server FILE] [--shop URL] [--help] [--version]
// and its life from the single-instance check to the end of the event loop.
// src/app's main is a thin caller; tests run the same path in one process.
// Errors: wrong usage is an exit status of 2 with a usage line on the error
// stream; a second start ends with 0 after asking the first for its window;
// the start's own outcomes are those of AppStart. Threads: window thread, with
// a QApplication made.

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "session/session.h"

class QTranslator;

namespace zantiro::ui {

class AppStart;
class MainWindow;
class SingleInstance;

// A start without a display ends with status 1 and this on the error stream.
inline constexpr int kExitNoDisplay = 1;
inline constexpr std::string_view kNoDisplayMessage =
    "zantiro: 没有找到图形显示（DISPLAY 未设置）：请在桌面环境中运行，或使用 zantiro-cli\n"
    "zantiro: no display found (DISPLAY and WAYLAND_DISPLAY are unset): run it on a desktop, "
    "or use zantiro-cli\n";

// Whether Qt has something to draw on: a platform named by QT_QPA_PLATFORM
// or by a "-platform" flag in `args`, or DISPLAY or WAYLAND_DISPLAY set.
// Without one, making the QApplication aborts the program, so main asks first.
bool display_available(const std::vector<std::string>& args);

// Qt's own texts (file dialogs, standard buttons, the replace question) in
// Chinese: loads qtbase_zh_CN.qm into `translator` from a "translations"
// folder beside the program (a portable copy), else the package's
// share/zantiro/translations, else Qt's own translations folder, installs it
// on the application and makes zh_CN the default locale. Returns the file
// loaded, "" when none was found (Qt's texts stay English then). Needs the
// application; `translator` must stay until the event loop has ended.
std::string install_qt_translation(QTranslator& translator,
                                   const std::filesystem::path& program_dir);

// A single-instance socket that could not be listened on (a later start
// cannot reach this window): a warning on `err`, as no window is up yet, and
// a line in the session's log. Nothing when it listens.
void report_single_instance(const SingleInstance& instance, session::Session& session,
                            std::ostream& err);

struct ProgramArguments {
  enum class Action { run, help, version, usage_error };
  Action action = Action::run;
  std::string options_file;  // --options
  std::string server_file;   // --server
  std::string shop_address;  // --shop
  std::string error;         // what was wrong, for usage_error
};

// `args` without the program name; "--flag VALUE" and "--flag=VALUE" alike.
ProgramArguments parse_program_arguments(const std::vector<std::string>& args);

// Help, version and wrong usage are answered here; nullopt means "run".
std::optional<int> answer_without_window(const ProgramArguments& arguments, std::ostream& out,
                                         std::ostream& err);

struct ProgramHooks {
  // Before the start begins (the screenshot hooks attach here).
  std::function<void(AppStart&, session::Session&)> starting;
  // Options the command line does not reach (tests: short time-outs).
  std::function<void(session::SessionOptions&)> adjust_options;
};

// Runs the program for `arguments` (action run) and returns its exit status.
int run_window_program(const ProgramArguments& arguments, const ProgramHooks& hooks = {});

}  // namespace zantiro::ui
