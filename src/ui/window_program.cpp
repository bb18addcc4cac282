#include "ui/window_program.h"

#include <QCoreApplication>
#include <QString>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "session/folders.h"
#include "ui/app_start.h"
#include "ui/session_bridge.h"
#include "ui/single_instance.h"

namespace zantiro::ui {

namespace {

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
    const std::size_t equals = arg.find('=');
    const std::string_view flag = arg.substr(0, equals);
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
  return kExitUsage;
}

int run_window_program(const ProgramArguments& arguments, const ProgramHooks& hooks) {
  session::SessionOptions options;
  options.environment = session::current_environment();
  options.options_file = arguments.options_file;
  options.endpoints_file = arguments.server_file;
  if (hooks.adjust_options) hooks.adjust_options(options);

  // Before anything reads the settings: a second program must not touch them.
  const std::filesystem::path settings_file =
      !options.options_file.empty()
          ? options.options_file
          : session::resolve_folders(
                options.program_dir.empty() ? session::program_directory() : options.program_dir,
                options.environment)
                .options_file();
  SingleInstance instance(SingleInstance::server_name(settings_file));
  if (!instance.claim()) {
    std::fprintf(stderr, "zantiro: already running; its window comes to the front\n");
    return 0;
  }

  // The bridge outlives the session, whose destructor joins the jobs that
  // report to it; the window goes first of all.
  SessionBridge bridge;
  session::Session session(std::move(options), &bridge);
  AppStart::Options start_options;
  start_options.shop_address = QString::fromStdString(arguments.shop_address);
  AppStart start(session, bridge, start_options);
  QObject::connect(&instance, &SingleInstance::showRequested, &start, &AppStart::bring_to_front);
  QObject::connect(
      &start, &AppStart::ended, &start, [](int status) { QCoreApplication::exit(status); },
      Qt::QueuedConnection);
  if (hooks.starting) hooks.starting(start, session);
  QTimer::singleShot(0, &start, &AppStart::begin);
  return QCoreApplication::exec();
}

}  // namespace zantiro::ui
