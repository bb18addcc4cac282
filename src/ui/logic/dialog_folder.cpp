/*
 * Keeps the folder of the last chosen file as where dialogs open, falling back to the packages
 * folder, which is created on demand with errors ignored.
 */
#include "ui/logic/dialog_folder.h"

#include <system_error>

namespace zantiro::ui {

std::filesystem::path DialogFolder::start_folder() const {
  if (!last_.empty()) return last_;
  std::error_code ignored;
  std::filesystem::create_directories(packages_dir_, ignored);
  return packages_dir_;
}

void DialogFolder::chosen(const std::filesystem::path& file) {
  if (file.has_parent_path()) last_ = file.parent_path();
}

}  // namespace zantiro::ui
