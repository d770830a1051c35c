#include "engine/paths/stored_names.h"

#include <algorithm>
#include <optional>

#include "engine/compress/crc32.h"
#include "engine/paths/path_primitives.h"
#include "engine/paths/resolve.h"
#include "platform/code_pages.h"
#include "platform/host_names.h"
#include "platform/host_paths.h"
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
  // A "." part names the folder before it on every host; a dot ending a name goes only where
  // the host drops it, or a backup would store "x." as "x" and lose one of the two.
  if (!p.empty() && p.back() == u'.' &&
      (p.size() == 1 || IsSeparator(p[p.size() - 2]) || platform::HostDropsTrailingDot())) {
    p.pop_back();
  }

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
  return oem ? platform::UnicodeToOem(name) : platform::UnicodeToAnsi(name);
}

std::u16string HeaderBytesToName(std::string_view bytes, bool oem) {
  return oem ? platform::OemToUnicode(bytes) : platform::AnsiToUnicode(bytes);
}

namespace {

constexpr uint8_t kHostUnix = 3;
constexpr uint8_t kHostMacOs = 19;

bool IsAscii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool IsAscii(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; });
}

bool IsUtf8(std::string_view bytes) {
  char32_t cp = 0;
  for (size_t i = 0; i < bytes.size();) {
    const size_t len = platform::DecodeUtf8(bytes, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

uint32_t NameCrc(std::string_view bytes) {
  return ~CalcCrc32(kCrc32Preset, bytes.data(), static_cast<int32_t>(bytes.size()));
}

// The UTF-8 name of an Info-ZIP Unicode path block, while the CRC-32 it carries still matches
// the header's 8-bit bytes.
std::optional<std::u16string> InfoZipUnicodePath(std::string_view bytes,
                                                 std::span<const uint8_t> data) {
  const auto path = TUnicodePathData::Decode(data);
  if (!path || path->Version != kUnicodePathVersion || path->NameCrc32 != NameCrc(bytes))
    return std::nullopt;
  return platform::Utf8ToUtf16(path->Utf8Name);
}

// Unix tools store a backslash of a file name as it is: there it is a character of the name,
// never a separator (unzip reads it so). It becomes the host layer's private-use stand-in.
std::u16string UnixHostName(std::u16string name) {
  std::replace(name.begin(), name.end(), u'\\', platform::EscapedNameChar(u'\\'));
  return name;
}

// The name the header's bytes and peer blocks give, before the host's own rules.
std::u16string PeerHeaderName(std::string_view bytes, bool oem,
                              std::span<const TExtraBlock> extraBlocks, uint16_t flags,
                              uint8_t host) {
  if ((flags & kFlagUtf8Name) != 0) return platform::Utf8ToUtf16(bytes);
  for (const TExtraBlock& block : extraBlocks) {
    if (block.HeaderId != kInfoZipUnicodePathTag) continue;
    if (auto name = InfoZipUnicodePath(bytes, block.BlockData)) return *name;
  }
  // Unix and macOS tools write the bytes of the host's (UTF-8) name without saying so.
  if ((host == kHostUnix || host == kHostMacOs) && !IsAscii(bytes) && IsUtf8(bytes))
    return platform::Utf8ToUtf16(bytes);
  return HeaderBytesToName(bytes, oem);
}

}  // namespace

std::u16string HeaderBytesToName(std::string_view bytes, bool oem,
                                 std::span<const TExtraBlock> extraBlocks, uint16_t flags,
                                 uint16_t versionMadeBy) {
  for (const TExtraBlock& block : extraBlocks) {
    if (block.HeaderId != kUnicodeNameTag) continue;
    TUnicodeExtendedInfo info;
    if (info.ParseBlock(block.BlockData)) return info.FUnicodeName;
  }
  const auto host = static_cast<uint8_t>(versionMadeBy >> 8);
  std::u16string name = PeerHeaderName(bytes, oem, extraBlocks, flags, host);
  return host == kHostUnix ? UnixHostName(std::move(name)) : name;
}

std::string PeerSpelling(const std::u16string& name) {
  std::string host = platform::EngineNameToHost(name);
  if (IsUtf8(host)) return host;
  // Host bytes that were never UTF-8 cannot be told in it; each becomes U+FFFD.
  return platform::Utf16ToUtf8(platform::Utf8ToUtf16(host));
}

THeaderName EncodeHeaderName(const std::u16string& name, bool oem) {
  THeaderName out;
  out.Bytes = NameToHeaderBytes(name, oem);
  if (IsAscii(name)) return out;
  if (HeaderBytesToName(out.Bytes, oem) == name) {
    out.UnicodePath = TUnicodePathData{kUnicodePathVersion, NameCrc(out.Bytes), PeerSpelling(name)};
  } else {
    out.Bytes = PeerSpelling(name);
    out.Utf8 = true;
  }
  return out;
}

}  // namespace engine
