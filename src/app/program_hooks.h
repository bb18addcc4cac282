#pragma once
// What the window program attaches at its start. The shipped zantiro attaches
// nothing; zantiro-screenshots (scripts/screenshots) links the screenshot
// hooks instead, so the documentation tooling never ships.

#include "ui/window_program.h"

namespace zantiro::app {

ui::ProgramHooks program_hooks();

}  // namespace zantiro::app
