// ZIP compression method numbers beyond the ones every entry writer knows (stored, deflated,
// Deflate64, the AES marker: engine/records/zip_records.h), and the names under which the
// engine's messages show every method. Pure functions; thread-safe; raise nothing.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

constexpr uint16_t kMethodBzip2 = 12;
constexpr uint16_t kMethodLzma = 14;     // 4-byte header, 5 property bytes, raw LZMA1 data
constexpr uint16_t kMethodZstdOld = 20;  // the number Zstandard had before 93 was assigned
constexpr uint16_t kMethodZstd = 93;
constexpr uint16_t kMethodXz = 95;  // a whole xz stream

// The method's common name ("bzip2", "LZMA", "PPMd", "implode", ...), or "method N" for a
// number without one.
std::u16string MethodName(uint16_t method);

}  // namespace engine
