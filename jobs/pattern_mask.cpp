#include "jobs/pattern_mask.h"

#include "platform/host_paths.h"
#include "platform/text.h"

namespace jobs {

std::u16string PatternMask(const std::string& typed) {
  const std::u16string text = platform::Utf8ToUtf16(typed);
  const bool hostPath = !text.empty() && text[0] == u'/';
  const bool storedPath =
      text.size() >= 3 && text[1] == u':' && text[2] == u'/' &&
      ((text[0] >= u'A' && text[0] <= u'Z') || (text[0] >= u'a' && text[0] <= u'z'));
  std::u16string mask = hostPath ? u"C:" : u"";
  const size_t start = storedPath ? 2 : 0;
  if (storedPath) mask = text.substr(0, 2);
  for (size_t i = start; i < text.size(); ++i) {
    const char16_t c = text[i];
    // Stored names hold these as the platform's escaped characters.
    const bool escaped =
        c == u':' || c == u'"' || c == u'<' || c == u'>' || c == u'|' || c == u'\\';
    mask.push_back(escaped ? platform::EscapedNameChar(c) : c);
  }
  if (!mask.empty() && mask.back() == u'/') mask.push_back(u'*');
  return mask;
}

}  // namespace jobs
