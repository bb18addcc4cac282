#include "ui/logic/save_path.h"

namespace zantiro::ui {

SavePathParts split_save_path(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::string_view name = path.substr(name_start);
  const std::size_t dot = name.find('.');
  // A name without a dot has no package name: its picture folder would be
  // the package file itself.
  return {std::string(path.substr(0, name_start)),
          dot == std::string_view::npos ? std::string() : std::string(name.substr(0, dot))};
}

SavePathChoice choose_save_path(std::string_view chosen) {
  SavePathChoice choice;
  choice.box_text = std::string(chosen);
  // A dot anywhere counts, a folder's included: that is what makes "/d/a.b/c"
  // a refused name rather than "/d/a.b/c.csv".
  if (chosen.find('.') == std::string_view::npos) choice.box_text += ".csv";
  choice.parts = split_save_path(choice.box_text);
  if (choice.parts.package_name.empty()) {
    choice.name_error = true;
    choice.box_text.clear();
  }
  return choice;
}

}  // namespace zantiro::ui
