#include "jobs/pattern_mask.h"

#include "platform/host_paths.h"
#include "platform/text.h"

namespace jobs {

std::u16string PatternMask(const std::string& typed) {
  const std::u16string text = platform::Utf8ToUtf16(typed);
  const bool drive = text.size() >= 3 && text[1] == u':' &&
                     platform::StoredPatternChar(text[2]) == u'/' &&
                     ((text[0] >= u'A' && text[0] <= u'Z') || (text[0] >= u'a' && text[0] <= u'z'));
  // A rooted host path is on the drive a backup gives it; a network path keeps its "//".
  const bool rooted = !text.empty() && text[0] == u'/' &&
                      !(text.size() > 1 && platform::StoredPatternChar(text[1]) == u'/');
  std::u16string mask = rooted ? u"C:" : u"";
  const size_t start = drive ? 2 : 0;
  if (drive) mask = text.substr(0, 2);
  for (size_t i = start; i < text.size(); ++i) mask.push_back(platform::StoredPatternChar(text[i]));
  if (!mask.empty() && mask.back() == u'/') mask.push_back(u'*');
  return mask;
}

}  // namespace jobs
