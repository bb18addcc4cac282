/*
 * Supplies the program hooks as an empty, value-initialized ui::ProgramHooks.
 */
#include "app/program_hooks.h"

namespace zantiro::app {

ui::ProgramHooks program_hooks() { return {}; }

}  // namespace zantiro::app
