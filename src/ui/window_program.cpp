/*
 * Parses the command line and starts the window program. parse_program_arguments turns the
 * arguments into an action and file values. answer_without_window handles help, version, usage
 * errors and missing files on the given streams, returning an exit status, or nothing when the
 * window should run. run_window_program installs Qt's Chinese texts, builds the session options
 * and claims the single instance for the settings file before the session reads it. It then makes
 * the bridge, the session and AppStart, and runs the event loop until AppStart ends with a status.
 */
#include "ui/window_program.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QString>
#include <QTimer>
#include <QTranslator>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <system_error>
#include <utility>

#include "session/folders.h"
#include "text/text_helpers.h"
#include "ui/app_start.h"
#include "ui/session_bridge.h"
#include "ui/single_instance.h"

namespace zantiro::ui {

namespace {

// The exit status for a wrong command line and for a named file that is missing.
constexpr int kExitUsage = 2;

constexpr std::string_view kUsage =
    "usage: zantiro [--options FILE] [--server FILE] [--shop URL] [--help] [--version]";

constexpr std::string_view kHelp =
    "\n"
    "The window of Zantiro: collects marketplace items into a data package.\n"
    "\n"
    "  --options FILE  the settings file (default: options.ini in the settings folder)\n"
    "  --server FILE   the endpoints file (default: server.ini in the settings folder)\n"
    "  --shop URL      open the shop collection with URL in the address box\n"
    "  --help          show this text\n"
    "  --version       show the version\n"
    "\n"
    "A second start brings the running window to the front and ends.\n";

// The flags that take a value, and where the value goes.
std::string* value_slot(ProgramArguments& arguments, std::string_view flag) {
  // Only these three flags take a value; "--help" and "--version" are matched before this is
  // reached.
  if (flag == "--options") return &arguments.options_file;
  if (flag == "--server") return &arguments.server_file;
  if (flag == "--shop") return &arguments.shop_address;
  return nullptr;
}

ProgramArguments usage_error(std::string error) {
  ProgramArguments wrong;
  wrong.action = ProgramArguments::Action::usage_error;
  wrong.error = std::move(error);
  return wrong;
}

}  // namespace

// Arguments are read in order, and a repeated value flag keeps its last value. Help outranks
// version in either order: "--version --help" and "--help --version" both give help. The first bad
// argument ends parsing with its error.
ProgramArguments parse_program_arguments(const std::vector<std::string>& args) {
  ProgramArguments arguments;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      arguments.action = ProgramArguments::Action::help;
      continue;
    }
    if (arg == "--version") {
      if (arguments.action != ProgramArguments::Action::help)
        arguments.action = ProgramArguments::Action::version;
      continue;
    }
    // The flag ends at the first "=", so "--options=a=b" sets "a=b". Without "=", the next
    // argument is taken whole even when it starts with dashes: "--options --help" sets the options
    // file to "--help".
    const std::size_t equals = arg.find('=');
    const std::string_view flag = arg.substr(0, equals);
    // Only "--" arguments are looked up. "-x" is reported as an unknown option and "foo" as an
    // unexpected argument; "--help=1" is also unknown.
    std::string* slot = arg.starts_with("--") ? value_slot(arguments, flag) : nullptr;
    if (slot == nullptr) {
      return usage_error(arg.starts_with("-") ? "unknown option '" + std::string(arg) + "'"
                                              : "unexpected argument '" + std::string(arg) + "'");
    }
    if (equals != std::string_view::npos) {
      *slot = std::string(arg.substr(equals + 1));
    } else if (i + 1 < args.size()) {
      *slot = args[++i];
    } else {
      return usage_error(std::string(flag) + " needs a value");
    }
    // "--options=" and an empty following argument are both rejected.
    if (slot->empty()) return usage_error(std::string(flag) + " needs a value");
  }
  return arguments;
}

std::optional<int> answer_without_window(const ProgramArguments& arguments, std::ostream& out,
                                         std::ostream& err) {
  switch (arguments.action) {
    case ProgramArguments::Action::run:
      // A mistyped name would otherwise start on the defaults: the public
      // services, or settings the user did not mean.
      for (const auto& [flag, file] : {std::pair{"--options", &arguments.options_file},
                                       std::pair{"--server", &arguments.server_file}}) {
        std::error_code ignored;
        // The error_code overload does not throw. A folder, or a path whose status cannot be read,
        // counts as no such file.
        if (!file->empty() && !std::filesystem::is_regular_file(*file, ignored)) {
          err << "zantiro: " << flag << ' ' << *file << ": no such file\n" << kUsage << '\n';
          return kExitUsage;
        }
      }
      return std::nullopt;
    case ProgramArguments::Action::help:
      out << kUsage << '\n' << kHelp;
      return 0;
    case ProgramArguments::Action::version:
      out << "zantiro " ZANTIRO_VERSION "\n";
      return 0;
    case ProgramArguments::Action::usage_error:
      err << "zantiro: " << arguments.error << '\n' << kUsage << '\n';
      return kExitUsage;
  }
  // Reached only when the action holds a value outside the enumeration.
  return kExitUsage;
}

bool display_available(const std::vector<std::string>& args) {
  // A platform named in the environment is left to Qt. Otherwise a display is assumed only when a
  // platform flag or an X11 or Wayland display variable is present.
  if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return true;
  // Qt takes its flags with one dash or two, the value apart or after "=".
  const bool platform_flag = std::any_of(args.begin(), args.end(), [](const std::string& arg) {
    // "-platform=offscreen" and "--platform" both match; "-platform offscreen" matches on the flag
    // argument alone.
    const std::string_view flag = std::string_view(arg).substr(0, arg.find('='));
    return flag == "-platform" || flag == "--platform";
  });
  return platform_flag || !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

std::string install_qt_translation(QTranslator& translator,
                                   const std::filesystem::path& program_dir) {
  const QString program = QString::fromStdString(program_dir.string());
  // The folders are tried in this order: beside the program, the share folder one level up, then
  // Qt's own. The first one that loads wins.
  const QString folders[] = {
      program + QStringLiteral("/translations"),
      program + QStringLiteral("/../share/zantiro/translations"),
      QLibraryInfo::path(QLibraryInfo::TranslationsPath),
  };
  // The window's own dialogs (dates, numbers, the file dialog's sizes) follow.
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  for (const QString& folder : folders) {
    if (!translator.load(QStringLiteral("qtbase_zh_CN"), folder)) continue;
    QCoreApplication::installTranslator(&translator);
    // Returns the path of the file loaded; an empty result means none was found, and the caller
    // reports that.
    return QDir::cleanPath(folder + QStringLiteral("/qtbase_zh_CN.qm")).toStdString();
  }
  return {};
}

void report_single_instance(const SingleInstance& instance, session::Session& session,
                            std::ostream& err) {
  // Nothing is said when the socket is listening.
  if (instance.listening()) return;
  const std::string why = instance.listen_error().toStdString();
  // The same notice goes to err in Chinese and English, and into the session log in Chinese with
  // the date and time and a CRLF ending.
  err << "zantiro: 单实例通道没有建立（" << why
      << "）：再次启动时不能唤出这个窗口\n"
         "zantiro: cannot listen on the single-instance socket ("
      << why << "): a second start cannot bring this window to the front\n";
  session.log().append(text::date_time_text() + "单实例通道没有建立（" + why +
                       "）：再次启动时不能唤出这个窗口\r\n");
}

int run_window_program(const ProgramArguments& arguments, const ProgramHooks& hooks) {
  // Before any window or dialog is made.
  QTranslator qt_texts;
  const std::filesystem::path program_dir = session::program_directory();
  if (install_qt_translation(qt_texts, program_dir).empty()) {
    std::fprintf(stderr, "zantiro: qtbase_zh_CN.qm not found: Qt's own dialogs stay English\n");
  }

  session::SessionOptions options;
  options.environment = session::current_environment();
  options.keep_item_list = true;
  options.options_file = arguments.options_file;
  options.endpoints_file = arguments.server_file;
  // Hooks run before the settings path is worked out, so a changed options file or program folder
  // decides the instance name too.
  if (hooks.adjust_options) hooks.adjust_options(options);

  // Before anything reads the settings: a second program must not touch them.
  const std::filesystem::path settings_file =
      !options.options_file.empty()
          ? options.options_file
          : session::resolve_folders(
                options.program_dir.empty() ? session::program_directory() : options.program_dir,
                options.environment)
                .options_file();
  // The name is hashed from the settings path, so programs with different settings files run side
  // by side.
  SingleInstance instance(SingleInstance::server_name(settings_file));
  if (!instance.claim()) {
    std::fprintf(stderr, "zantiro: already running; its window comes to the front\n");
    // Status 0: this start has been answered by the window already running.
    return 0;
  }

  // The bridge outlives the session, whose destructor joins the jobs that
  // report to it; the window goes first of all.
  SessionBridge bridge;
  session::Session session(std::move(options), &bridge);
  report_single_instance(instance, session, std::cerr);
  AppStart::Options start_options;
  start_options.shop_address = QString::fromStdString(arguments.shop_address);
  AppStart start(session, bridge, start_options);
  // A later start's request brings this window forward.
  QObject::connect(&instance, &SingleInstance::showRequested, &start, &AppStart::bring_to_front);
  // The queued connection delivers ended through the event loop, so exit is called only after the
  // code that emitted it has returned.
  QObject::connect(
      &start, &AppStart::ended, &start, [](int status) { QCoreApplication::exit(status); },
      Qt::QueuedConnection);
  if (hooks.starting) hooks.starting(start, session);
  // begin runs once the loop is turning, so an exit requested from within it reaches a running
  // exec.
  QTimer::singleShot(0, &start, &AppStart::begin);
  return QCoreApplication::exec();
}

}  // namespace zantiro::ui
