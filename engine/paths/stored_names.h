// Conversions between disk paths and the names stored in the archive, and between stored
// names and the 8-bit name bytes of the ZIP headers. Stored names use '/' separators, have
// no leading separator and carry a drive only under spFullPathWithDrive. No state;
// thread-safe. Nothing here raises.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/component/za_types.h"
#include "engine/records/zip_records.h"

namespace engine {

// The stored name of the disk file or directory path, resolved against baseDir (defaultDir
// when baseDir is empty). A trailing separator and then one trailing dot are dropped; unless
// the mode keeps the drive, the drive or "\\server\" head is dropped too. The caller appends
// '/' for a directory. Empty when nothing is left (a path that is only a drive).
std::u16string MakeStoredName(const std::u16string& path, const std::u16string& baseDir,
                              TZAStorePathMode mode, const std::u16string& defaultDir);

// A stored name in disk form: every '/' becomes '\'.
std::u16string DiskNameOf(const std::u16string& stored);

// The 8-bit header bytes of name in the ANSI code page, or code page 437 when oem is set.
// Characters the code page lacks become its default character '?'.
std::string NameToHeaderBytes(const std::u16string& name, bool oem);

// The name held by 8-bit header bytes: code page 437 when oem is set (every byte has its own
// character), else the ANSI code page.
std::u16string HeaderBytesToName(std::string_view bytes, bool oem);
// The name of a header, first rule that applies: a Unicode name block with a valid marker
// among the record's blocks; bytes flagged as UTF-8 (flags bit 11); an Info-ZIP Unicode path
// block that still matches the bytes; bytes that are valid UTF-8 and not plain ASCII from a
// Unix or macOS host (high byte of versionMadeBy 3 or 19), as those tools write them
// unflagged; otherwise the code page as above. In a name from a Unix host (high byte 3) other
// than our own block's, a backslash is a character of the name, not a separator: it becomes
// U+F05C, which the host layer turns back into a backslash.
std::u16string HeaderBytesToName(std::string_view bytes, bool oem,
                                 std::span<const TExtraBlock> extraBlocks, uint16_t flags,
                                 uint16_t versionMadeBy = 0);

// A name as other tools should see it, in UTF-8: characters the host layer keeps in private
// use (U+F000 + one of \:*?"<>|) are the host's own again; host bytes that were not UTF-8
// become U+FFFD.
std::string PeerSpelling(const std::u16string& name);

// How an entry written now carries name in its headers. An ASCII name: its bytes alone. A name
// the code page holds exactly: the code-page bytes plus an Info-ZIP Unicode path block (UTF-8
// for tools that do not read our own block). Any other name: UTF-8 bytes flagged with bit 11,
// since code-page bytes would hold '?' where characters were.
struct THeaderName {
  std::string Bytes;
  bool Utf8 = false;                            // set flag bit 11
  std::optional<TUnicodePathData> UnicodePath;  // add a 0x7075 block
};
THeaderName EncodeHeaderName(const std::u16string& name, bool oem);

}  // namespace engine
