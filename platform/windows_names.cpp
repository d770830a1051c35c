#include "platform/windows_names.h"

#include "platform/host_paths.h"
#include "platform/text.h"

namespace platform {

namespace {

bool IsForbidden(char16_t c) {
  return (c >= 1 && c < 0x20) || std::u16string_view(u":*?\"<>|").find(c) != std::u16string_view::npos;
}

// The part of a name Windows compares with the device names: up to the first dot, trailing
// spaces dropped.
size_t StemEnd(std::u16string_view name) {
  size_t end = name.find(u'.');
  if (end == std::u16string_view::npos) end = name.size();
  while (end > 0 && name[end - 1] == u' ') --end;
  return end;
}

bool IsDeviceStem(std::u16string_view stem) {
  const std::u16string upper = UpperString(stem);
  static constexpr std::u16string_view kDevices[] = {u"CON", u"PRN", u"AUX", u"NUL",
                                                     u"CONIN$", u"CONOUT$"};
  for (const std::u16string_view device : kDevices) {
    if (upper == device) return true;
  }
  return upper.size() == 4 && (upper.starts_with(u"COM") || upper.starts_with(u"LPT")) &&
         upper[3] >= u'1' && upper[3] <= u'9';
}

}  // namespace

std::u16string WindowsHoldableName(std::u16string_view name) {
  std::u16string out;
  out.reserve(name.size() + 1);
  for (const char16_t c : name) out.push_back(IsForbidden(c) ? EscapedNameChar(c) : c);
  if (!out.empty() && (out.back() == u'.' || out.back() == u' ')) {
    // "." and ".." are the folder's own names, never an entry's.
    if (out != u"." && out != u"..") out.back() = EscapedNameChar(out.back());
  }
  const size_t stem = StemEnd(out);
  if (IsDeviceStem(std::u16string_view(out).substr(0, stem))) out.insert(stem, u"_");
  return out;
}

}  // namespace platform
