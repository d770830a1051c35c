/*
 * Looks up one of the user's folders, such as Music or Desktop, by using the enum value as an
 * index into a table of known-folder ids, and returns it as a host path, or an empty string when
 * the lookup or the conversion gives nothing.
 */
#include "platform/special_folders.h"

#include <shlobj.h>

#include "platform/host_paths.h"
#include "platform/win32/win32_api.h"

namespace platform {

std::string SpecialFolder(TSpecialFolder kind) {
  // In the order of TSpecialFolder.
  static const GUID* const kIds[] = {&FOLDERID_Music,     &FOLDERID_Videos,
                                     &FOLDERID_Pictures,  &FOLDERID_Documents,
                                     &FOLDERID_Favorites, &FOLDERID_Desktop};
  const std::u16string folder = win32::KnownFolder(*kIds[static_cast<int>(kind)]);
  if (folder.empty()) return {};
  return EngineToHostPath(folder).value_or(std::string());
}

}  // namespace platform
