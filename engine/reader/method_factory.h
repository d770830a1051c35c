// Choosing the decompression stage for an entry's method, and the error that names a method
// the reader cannot decode. Thread-safe (no state); the decoders follow method_decoder.h.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/errors/za_exception.h"
#include "engine/reader/method_decoder.h"

namespace engine {

class TComponent;

// Whether entries of this method can be read: stored, deflate, bzip2, LZMA, xz, Zstandard.
bool IsDecodable(uint16_t method);

// A fresh decoder for one entry's data, or nullptr for a stored entry or a method that is not
// decodable. expectedSize is the recorded uncompressed size: LZMA data without an end marker
// ends there, and no entry refers back further than its own size.
std::unique_ptr<TItemDecoder> MakeDecoder(uint16_t method, uint64_t expectedSize);

// The failure of an entry whose method cannot be read: code 8, its text naming the method
// ("... (PPMd is not supported)").
EZAException UnsupportedMethodError(uint16_t method, const TComponent* component);

// Whether this build has the library of an optional method; a build may leave any of them
// out, and the method is then not decodable.
bool HasBzip2Library();
bool HasLzmaLibrary();  // LZMA and xz
bool HasZstdLibrary();

// The library decoders (one source file each; nullptr where the build has no library).
std::unique_ptr<TItemDecoder> MakeInflateDecoder();
std::unique_ptr<TItemDecoder> MakeBzip2Decoder();
std::unique_ptr<TItemDecoder> MakeLzmaDecoder(uint64_t expectedSize);
std::unique_ptr<TItemDecoder> MakeXzDecoder();
std::unique_ptr<TItemDecoder> MakeZstdDecoder();

}  // namespace engine
