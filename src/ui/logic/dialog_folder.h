#pragma once
// DialogFolder: where the window's file dialogs (the list's import and
// export, the save path's "更改") open: the folder of the file last chosen in
// any of them, else the packages folder, which is made when it is missing so
// the dialog can show it. Errors: a folder that cannot be made is still
// returned (the dialog then shows what it can). Threads: one thread (the
// window's).

#include <filesystem>

namespace zantiro::ui {

class DialogFolder {
 public:
  explicit DialogFolder(std::filesystem::path packages_dir)
      : packages_dir_(std::move(packages_dir)) {}

  std::filesystem::path start_folder() const;
  // A file was chosen (or typed) in one of the dialogs.
  void chosen(const std::filesystem::path& file);

 private:
  std::filesystem::path packages_dir_;
  std::filesystem::path last_;
};

}  // namespace zantiro::ui
