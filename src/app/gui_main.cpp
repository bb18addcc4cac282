// The window program: help and version need no display, so they are answered
// before the application is made; the rest is ui::run_window_program.
#include <QApplication>
#include <QGuiApplication>
#include <QString>

#include <iostream>
#include <string>
#include <vector>

#include "app/screenshot.h"
#include "ui/app_start.h"
#include "ui/window_program.h"

namespace {

std::vector<std::string> arguments_of(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace

int main(int argc, char** argv) {
  using zantiro::ui::ProgramArguments;
  // Qt's own flags (-platform, -style, ...) count as wrong usage here; they
  // are judged again once the application has taken them out.
  const ProgramArguments early = zantiro::ui::parse_program_arguments(arguments_of(argc, argv));
  if (early.action == ProgramArguments::Action::help ||
      early.action == ProgramArguments::Action::version) {
    return *zantiro::ui::answer_without_window(early, std::cout, std::cerr);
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

  zantiro::ui::ProgramHooks hooks;
  hooks.starting = [](zantiro::ui::AppStart& start, zantiro::session::Session&) {
    zantiro::app::schedule_splash_screenshot(start);
    QObject::connect(&start, &zantiro::ui::AppStart::shown, &start,
                     [&start] { zantiro::app::schedule_screenshot(*start.window()); });
  };
  return zantiro::ui::run_window_program(arguments, hooks);
}
