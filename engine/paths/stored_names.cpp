#include "engine/paths/stored_names.h"

#include <algorithm>
#include <optional>

#include "engine/compress/crc32.h"
#include "engine/paths/path_primitives.h"
#include "engine/paths/resolve.h"
#include "engine/records/byte_io.h"
#include "platform/code_pages.h"
#include "platform/text.h"

namespace engine {

namespace {

bool IsSeparator(char16_t c) {
  return c == u'\\' || c == u'/';
}

// Drops the drive, or the "\\server\" head of a network path, and then one leading
// separator. Empty when the path was nothing but a drive.
std::u16string DropHead(std::u16string p) {
  const size_t colon = p.find(u':');
  if (colon != std::u16string::npos) {
    p.erase(0, colon + 1);
    if (p.empty()) return p;
  } else if (p.size() >= 2) {
    for (size_t i = 0; i + 1 < p.size(); ++i) {
      if (!IsSeparator(p[i]) || !IsSeparator(p[i + 1])) continue;
      p.erase(0, i + 2);
      const size_t sep = p.find_first_of(u"\\/");
      if (sep != std::u16string::npos) p.erase(0, sep + 1);
      break;
    }
  }
  if (!p.empty() && IsSeparator(p.front())) p.erase(0, 1);
  return p;
}

}  // namespace

std::u16string MakeStoredName(const std::u16string& path, const std::u16string& baseDir,
                              TZAStorePathMode mode, const std::u16string& defaultDir) {
  const std::u16string d = ResolvePath(baseDir, u"", defaultDir);
  std::u16string p = ResolvePath(d, path, defaultDir);
  // A drive root ("C:\") loses its separator below; expanding the bare "C:" that is left
  // would give the current directory of that drive instead of its root.
  const bool driveRoot = p.size() == 3 && p[1] == u':' && IsSeparator(p[2]);
  if (!p.empty() && IsSeparator(p.back())) p.pop_back();
  if (!p.empty() && p.back() == u'.') p.pop_back();

  switch (mode) {
    case TZAStorePathMode::spNoPath:
      p = FileNamePart(p);
      break;
    case TZAStorePathMode::spRelativePath: {
      // Files outside the base directory keep their full path (without the drive).
      const std::u16string r = RelativePath(DirOrFallback(d, defaultDir), p);
      if (r.find(u"..\\") == std::u16string::npos && r.find(u"../") == std::u16string::npos) {
        p = r;
      }
      break;
    }
    case TZAStorePathMode::spFullPath:
      break;
    case TZAStorePathMode::spFullPathWithDrive:
      if (!driveRoot) p = ExpandPath(p);
      break;
  }
  if (mode != TZAStorePathMode::spFullPathWithDrive) p = DropHead(std::move(p));
  std::replace(p.begin(), p.end(), u'\\', u'/');
  return p;
}

std::u16string DiskNameOf(const std::u16string& stored) {
  std::u16string name = stored;
  std::replace(name.begin(), name.end(), u'/', u'\\');
  return name;
}

std::string NameToHeaderBytes(const std::u16string& name, bool oem) {
  const std::string ansi = platform::UnicodeToAnsi(name);
  return oem ? platform::AnsiToOem(ansi) : ansi;
}

namespace {

// The UTF-8 name of an Info-ZIP Unicode path block, while the CRC-32 it carries still matches
// the header's 8-bit bytes (a tool that renamed the entry without knowing the block leaves a
// stale one behind).
std::optional<std::u16string> InfoZipUnicodePath(std::string_view bytes,
                                                 std::span<const uint8_t> data) {
  ByteReader r(data);
  const uint8_t version = r.U8();
  const uint32_t crc = r.U32();
  if (!r.ok() || version != 1) return std::nullopt;
  if (~CalcCrc32(kCrc32Preset, bytes.data(), static_cast<int32_t>(bytes.size())) != crc)
    return std::nullopt;
  const auto rest = data.subspan(r.Pos());
  return platform::Utf8ToUtf16(
      std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size()));
}

}  // namespace

std::u16string HeaderBytesToName(std::string_view bytes, bool oem) {
  return oem ? platform::AnsiToUnicode(platform::OemToAnsi(bytes)) : platform::AnsiToUnicode(bytes);
}

std::u16string HeaderBytesToName(std::string_view bytes, bool oem,
                                 std::span<const TExtraBlock> extraBlocks, uint16_t flags) {
  for (const TExtraBlock& block : extraBlocks) {
    if (block.HeaderId != kUnicodeNameTag) continue;
    TUnicodeExtendedInfo info;
    if (info.ParseBlock(block.BlockData)) return info.FUnicodeName;
  }
  if ((flags & kFlagUtf8Name) != 0) return platform::Utf8ToUtf16(bytes);
  for (const TExtraBlock& block : extraBlocks) {
    if (block.HeaderId != kInfoZipUnicodePathTag) continue;
    if (auto name = InfoZipUnicodePath(bytes, block.BlockData)) return *name;
  }
  return HeaderBytesToName(bytes, oem);
}

std::string EntryNameBytes(const std::u16string& name, bool oem, uint16_t flags) {
  if ((flags & kFlagUtf8Name) != 0) return platform::Utf16ToUtf8(name);
  return NameToHeaderBytes(name, oem);
}

}  // namespace engine
