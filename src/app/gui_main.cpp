// The window program: help, version and wrong usage need no display, so they
// are answered before the application is made, and so is a start without a
// display, which would otherwise abort inside Qt; the rest is
// ui::run_window_program.
#include <QApplication>
#include <QGuiApplication>
#include <QString>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "app/program_hooks.h"
#include "ui/app_start.h"
#include "ui/window_program.h"

namespace {

std::vector<std::string> arguments_of(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

// Qt's own flags have one dash ("-platform", "-style"); ours have two.
bool has_qt_style_flag(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(), [](const std::string& arg) {
    return arg.size() > 1 && arg[0] == '-' && arg[1] != '-';
  });
}

}  // namespace

int main(int argc, char** argv) {
  using zantiro::ui::ProgramArguments;
  // Wrong usage and missing named files are judged here, before a display is
  // needed, unless a flag may be Qt's own: then only once the application has
  // taken those out.
  const std::vector<std::string> given = arguments_of(argc, argv);
  const ProgramArguments early = zantiro::ui::parse_program_arguments(given);
  if (early.action != ProgramArguments::Action::usage_error || !has_qt_style_flag(given)) {
    if (const auto status = zantiro::ui::answer_without_window(early, std::cout, std::cerr))
      return *status;
  }
  if (!zantiro::ui::display_available(given)) {
    std::cerr << zantiro::ui::kNoDisplayMessage;
    return zantiro::ui::kExitNoDisplay;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("zantiro"));
  QApplication::setApplicationVersion(QStringLiteral(ZANTIRO_VERSION));
  // Wayland finds the icon and name through the installed zantiro.desktop.
  QGuiApplication::setDesktopFileName(QStringLiteral("zantiro"));
  // Hidden in the tray, the window is not the last one standing: only the
  // exit window's confirmation ends the program.
  QApplication::setQuitOnLastWindowClosed(false);

  const ProgramArguments arguments = zantiro::ui::parse_program_arguments(arguments_of(argc, argv));
  if (const auto status = zantiro::ui::answer_without_window(arguments, std::cout, std::cerr))
    return *status;

  return zantiro::ui::run_window_program(arguments, zantiro::app::program_hooks());
}
