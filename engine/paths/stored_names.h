// Conversions between disk paths and the names stored in the archive, and between stored
// names and the 8-bit name bytes of the ZIP headers. Stored names use '/' separators, have
// no leading separator and carry a drive only under spFullPathWithDrive. No state;
// thread-safe. Nothing here raises.
#pragma once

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

// The 8-bit header bytes of name: the ANSI code page, then OEM when oem is set. Characters a
// code page lacks become its default character.
std::string NameToHeaderBytes(const std::u16string& name, bool oem);

// The name held by 8-bit header bytes: OEM to ANSI when oem is set, then ANSI to Unicode.
std::u16string HeaderBytesToName(std::string_view bytes, bool oem);
// The name of a header: a Unicode name block with a valid marker among the record's extra
// blocks wins; then bytes another tool flagged as UTF-8 (flags bit 11) are read as UTF-8; then
// an Info-ZIP Unicode path block that still matches the bytes gives its UTF-8 name; otherwise
// as above.
std::u16string HeaderBytesToName(std::string_view bytes, bool oem,
                                 std::span<const TExtraBlock> extraBlocks, uint16_t flags);
// The bytes the header of an entry with these flags holds for name: UTF-8 when the entry came
// flagged so from another tool (it keeps its flag and loses nothing), else NameToHeaderBytes.
std::string EntryNameBytes(const std::u16string& name, bool oem, uint16_t flags);

}  // namespace engine
