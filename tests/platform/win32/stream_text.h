// Whole files written and read through TFileStream, for the Windows-only cases.
#pragma once

#include <string>

#include "platform/streams.h"

namespace testing_support {

inline void WriteAll(const std::u16string& path, const std::string& text) {
  platform::TFileStream file(path, platform::fmCreate);
  file.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

inline std::string ReadAll(const std::u16string& path) {
  platform::TFileStream file(path, platform::fmOpenRead | platform::fmShareDenyNone);
  std::string text(static_cast<size_t>(file.Size()), '\0');
  file.ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
  return text;
}

}  // namespace testing_support
