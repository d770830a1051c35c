#include "platform/utf8_paths.h"

namespace platform {

std::filesystem::path FsPathOf(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string AbsoluteHostPath(std::string_view utf8) {
  return Utf8Of(std::filesystem::absolute(FsPathOf(utf8)).lexically_normal());
}

}  // namespace platform
