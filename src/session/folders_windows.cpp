// Where the folders are on Windows: the user's known folders.

#include <windows.h>
#include <io.h>
#include <shlobj.h>

#include "session/folders.h"
#include "session/folders_detail.h"
#include "text/path_text.h"

namespace zantiro::session {
namespace {

std::string known_folder(const KNOWNFOLDERID& id) {
  wchar_t* path = nullptr;
  std::string utf8;
  if (::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path) == S_OK) utf8 = text::wide_to_utf8(path);
  ::CoTaskMemFree(path);
  return utf8;
}

}  // namespace

Environment current_environment() {
  Environment environment;
  environment.home = known_folder(FOLDERID_Profile);
  environment.roaming_app_data = known_folder(FOLDERID_RoamingAppData);
  environment.local_app_data = known_folder(FOLDERID_LocalAppData);
  environment.documents_dir = known_folder(FOLDERID_Documents);
  return environment;
}

std::filesystem::path program_directory() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) break;
    if (length < name.size()) {
      name.resize(length);
      const std::filesystem::path exe(name);
      if (exe.has_parent_path()) return exe.parent_path();
      break;
    }
    name.resize(name.size() * 2);
  }
  std::error_code error;
  return std::filesystem::current_path(error);
}

namespace detail {

// The read-only attribute is what Windows itself honours for a folder; an
// access list that forbids writing shows up when the first file is written.
bool is_writable_folder(const std::filesystem::path& folder) { return ::_waccess(folder.c_str(), 2) == 0; }

}  // namespace detail

}  // namespace zantiro::session
