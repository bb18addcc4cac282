/*
 * Keeps the list of items that lost pictures in step with a written package.
 * settle_pictures_lost_list puts the old list's entries (when kept) before the new items, then
 * writes the result through FailureList, or removes the file when nothing is left. Each step adds
 * a line to log_lines for the operation log.
 */
#include "run/pictures_lost_list.h"

#include <system_error>

#include "run/failure_list.h"

namespace zantiro::run {

std::filesystem::path pictures_lost_list_path(const std::filesystem::path& package_path) {
  const std::string name = package_path.filename().string();
  // The name is cut at the first '.', so shop.csv and shop.v2.csv share shop.pictures-lost.txt; a
  // name without '.' is kept whole, because find returns npos and substr then takes everything.
  return package_path.parent_path() / (name.substr(0, name.find('.')) + ".pictures-lost.txt");
}

PicturesLostSettled settle_pictures_lost_list(const std::filesystem::path& package_path,
                                              const std::vector<model::FailedItem>& items,
                                              bool keep_old) {
  PicturesLostSettled settled;
  const std::filesystem::path path = pictures_lost_list_path(package_path);
  std::vector<model::FailedItem> listed;
  std::error_code missing;
  // An error while checking counts as no old list.
  if (keep_old && std::filesystem::exists(path, missing)) {
    FailureList::Read old = FailureList::read(path);
    if (!old.ok()) {
      // Replacing a list that cannot be read would lose what it names.
      settled.log_lines.push_back(" 丢失图片列表读取失败，不再更新：" + old.error + "\r\n");
      // The path is reported although nothing was written, because the unreadable old list is
      // still there.
      settled.path = path.string();
      return settled;
    }
    listed = std::move(old.failures);
  }
  // Old entries come first, then the new ones; duplicate items are not merged.
  listed.insert(listed.end(), items.begin(), items.end());
  if (listed.empty()) {
    std::error_code removed;
    // remove returns false without an error when the file is absent, so an empty run with no old
    // list logs nothing.
    if (std::filesystem::remove(path, removed)) {
      settled.log_lines.push_back(" 已删除丢失图片列表：" + path.string() + "\r\n");
    }
    // The error is checked separately, because a false result alone can just mean there was no
    // file.
    if (removed) {
      settled.log_lines.push_back(" 丢失图片列表删除失败！" + path.string() + ": " +
                                  removed.message() + "\r\n");
    }
    return settled;
  }
  if (const text::WriteResult written = FailureList::write(path, listed); !written.ok()) {
    settled.log_lines.push_back(" 丢失图片列表写失败！" + written.error + "\r\n");
    return settled;
  }
  settled.path = path.string();
  settled.log_lines.push_back(" 丢失图片的 " + std::to_string(listed.size()) +
                              " 个宝贝已写入：" + settled.path + "\r\n");
  return settled;
}

}  // namespace zantiro::run
