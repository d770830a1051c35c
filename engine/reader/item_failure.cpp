#include "engine/reader/item_failure.h"

#include <string>

namespace engine {

namespace {

constexpr int kNativeItemFailed = 8;

}  // namespace

std::u16string MethodName(uint16_t method) {
  switch (method) {
    case 0:
      return u"stored";
    case 1:
      return u"shrink";
    case 2:
    case 3:
    case 4:
    case 5:
      return u"reduce";
    case 6:
      return u"implode";
    case 8:
      return u"deflate";
    case 9:
      return u"Deflate64";
    case 10:
      return u"PKWARE DCL implode";
    case 12:
      return u"bzip2";
    case 14:
      return u"LZMA";
    case 18:
      return u"IBM TERSE";
    case 19:
      return u"IBM LZ77";
    case 93:
      return u"Zstandard";
    case 95:
      return u"xz";
    case 96:
      return u"JPEG";
    case 97:
      return u"WavPack";
    case 98:
      return u"PPMd";
    default:
      break;
  }
  std::u16string out = u"method ";
  for (const char c : std::to_string(method)) out.push_back(static_cast<char16_t>(c));
  return out;
}

EZAException ItemFailure(const TComponent* component, const std::u16string& storedName,
                         std::u16string_view problem) {
  return EZAException(kNativeItemFailed, component, {},
                      u"\"" + storedName + u"\": " + std::u16string(problem));
}

}  // namespace engine
