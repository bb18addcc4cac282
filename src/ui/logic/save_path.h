#pragma once
// The rules of the save path box: what a path chosen with "更改" becomes
// (the box text, SaveFolder, PackageName and whether the file name is
// refused), and the SaveFolder/PackageName split start-up makes of its
// default path. Paths are UTF-8 text with "/" as the separator. Pure
// functions without state; any thread. Nothing here shows a message: the
// caller shows kCheckFileNameMessage (ui/message_texts.h) when name_error
// says so.

#include <string>
#include <string_view>

namespace zantiro::ui {

struct SavePathParts {
  std::string save_folder;   // the path up to and including its last "/" ("" without one)
  std::string package_name;  // the file name up to, not including, its first "."; "" without one

  bool operator==(const SavePathParts&) const = default;
};

// Splits a box text into SaveFolder and PackageName, as start-up does with
// its default path.
SavePathParts split_save_path(std::string_view path);

struct SavePathChoice {
  // What the save path box shows: the chosen path, with ".csv" appended when
  // it holds no "." at all; "" when name_error.
  std::string box_text;
  // Derived from the path before the box is emptied, so SaveFolder keeps its
  // new value even when the name is refused.
  SavePathParts parts;
  // The file name has nothing before a "." (it starts with one, or holds
  // none because the path's only "." is in a folder name): the box is
  // emptied and the caller says "请检查文件名是否正确！".
  bool name_error = false;

  bool operator==(const SavePathChoice&) const = default;
};

// What a path chosen in the save dialog makes of the box. A cancelled dialog
// is not a choice: the caller changes nothing then.
SavePathChoice choose_save_path(std::string_view chosen);

}  // namespace zantiro::ui
