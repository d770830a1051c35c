/*
 * Answers from the method number whether an entry can be read and which decoder reads it. The two
 * switches must cover the same methods: one added only to IsDecodable would be accepted and then
 * get no decoder.
 */
#include "engine/reader/method_factory.h"

#include "engine/reader/method_names.h"
#include "engine/records/zip_records.h"

namespace engine {

bool IsDecodable(uint16_t method) {
  switch (method) {
    case kMethodStored:
    case kMethodDeflated:
      return true;
    case kMethodBzip2:
      return HasBzip2Library();
    case kMethodLzma:
    case kMethodXz:
      return HasLzmaLibrary();
    case kMethodZstdOld:
    case kMethodZstd:
      return HasZstdLibrary();
    default:
      return false;
  }
}

std::unique_ptr<TItemDecoder> MakeDecoder(uint16_t method, uint64_t expectedSize) {
  switch (method) {
    case kMethodDeflated:
      return MakeInflateDecoder();
    case kMethodBzip2:
      return MakeBzip2Decoder();
    case kMethodLzma:
      return MakeLzmaDecoder(expectedSize);
    case kMethodXz:
      return MakeXzDecoder();
    case kMethodZstdOld:
    case kMethodZstd:
      return MakeZstdDecoder();
    // Stored entries land here too, so nullptr alone does not mean unsupported; IsDecodable tells
    // the two apart.
    default:
      return nullptr;
  }
}

EZAException UnsupportedMethodError(uint16_t method, const TComponent* component) {
  return EZAException(8, component, {}, MethodName(method) + u" is not supported");
}

}  // namespace engine
