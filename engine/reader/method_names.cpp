#include "engine/reader/method_names.h"

#include <array>
#include <utility>

#include "engine/records/zip_records.h"

namespace engine {

namespace {

constexpr std::array<std::pair<uint16_t, const char16_t*>, 23> kMethodNames = {{
    {kMethodStored, u"stored"},
    {1, u"shrink"},
    {2, u"reduce"},
    {3, u"reduce"},
    {4, u"reduce"},
    {5, u"reduce"},
    {6, u"implode"},
    {7, u"tokenize"},
    {kMethodDeflated, u"deflate"},
    {kMethodDeflate64, u"Deflate64"},
    {10, u"PKWARE DCL implode"},
    {kMethodBzip2, u"bzip2"},
    {kMethodLzma, u"LZMA"},
    {16, u"IBM z/OS CMPSC"},
    {18, u"IBM TERSE"},
    {19, u"IBM LZ77"},
    {kMethodZstdOld, u"Zstandard"},
    {kMethodZstd, u"Zstandard"},
    {94, u"MP3"},
    {kMethodXz, u"xz"},
    {96, u"JPEG"},
    {97, u"WavPack"},
    {98, u"PPMd"},
}};

}  // namespace

std::u16string MethodName(uint16_t method) {
  for (const auto& [number, name] : kMethodNames) {
    if (number == method) return name;
  }
  std::u16string text = u"method ";
  for (char c : std::to_string(method)) text.push_back(static_cast<char16_t>(c));
  return text;
}

}  // namespace engine
