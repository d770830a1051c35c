// The engine's shared enumerations, used by the component, its options and the jobs. Values
// are numbered from 0 in declaration order and are never renumbered. Plain data; no ownership
// or threading concerns.
#pragma once

namespace engine {

enum class TZACompressionLevel : int { clNone, clFastest, clNormal, clMax };

enum class TZACryptoAlgorithm : int { caPkzipClassic, caAES_128, caAES_192, caAES_256 };

// Key length of a WinZip AES choice; 256 for caAES_256 (and caPkzipClassic, which has none).
constexpr int AesKeyBits(TZACryptoAlgorithm method) {
  return method == TZACryptoAlgorithm::caAES_128   ? 128
         : method == TZACryptoAlgorithm::caAES_192 ? 192
                                                   : 256;
}

enum class TZAProcessOperation : int {
  poAdd,
  poMove,
  poDelete,
  poUpdate,
  poExtract,
  poTest,
  poRename,
  poChangeAttr,
  poChangeComment,
  poMakeSFX
};

enum class TZAProgressPhase : int { ppStart, ppProcess, ppEnd };

// The answer to a per-entry failure.
enum class TZAAction : int { fxaRetry, fxaIgnore, fxaAbort };

enum class TZAOverwriteMode : int { omPrompt, omAlways, omNever, omIfNewer, omIfOlder };

enum class TZAFileShareMode : int {
  smShareCompat,
  smShareExclusive,
  smShareDenyWrite,
  smShareDenyRead,
  smShareDenyNone
};

// How much of a file's disk path goes into its stored name.
enum class TZAStorePathMode : int { spNoPath, spRelativePath, spFullPath, spFullPathWithDrive };

enum class TZip64Mode : int { zmDisabled, zmAuto, zmAlways };

// smSpanning: volumes on removable disks; smSplitting: volume files side by side.
enum class TZASpanningMode : int { smNone, smSpanning, smSplitting };

enum class TZAVolumeSize : int {
  vsAutoDetect,
  vsCustom,
  vs1_44MB,
  vs100MB,
  vs200MB,
  vs250MB,
  vs600MB,
  vs650MB,
  vs700MB,
  vs4700MB
};

}  // namespace engine
