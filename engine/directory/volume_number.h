// TZAVolumeNumberInfo: which volume of an archive is meant — the first, the last, or a
// numbered one. Single-file archives only ever use volume 0; the record exists so that the
// directory reader can tell from the end records whether an archive spans several volumes.
// Plain data, one thread at a time.
#pragma once

#include <cstdint>

namespace engine {

enum class TZAVolumeNumberKind { First, Last, Numbered, Unknown };

class TZAVolumeNumberInfo {
 public:
  void Reset() {
    FNumberKind = TZAVolumeNumberKind::Unknown;
    FNumber = -1;
    FLastNumber = -1;
  }
  void SetFirst() {
    FNumber = 0;
    FNumberKind = TZAVolumeNumberKind::First;
  }
  void SetLast() {
    FNumber = FLastNumber;
    FNumberKind = TZAVolumeNumberKind::Last;
  }
  void SetNumber(int32_t n) {
    FNumberKind = TZAVolumeNumberKind::Numbered;
    FNumber = n;
  }
  bool IsFirst() const { return FNumber == 0; }
  bool IsLast() const {
    return FLastNumber == -1 ? FNumberKind == TZAVolumeNumberKind::Last : FNumber == FLastNumber;
  }
  // The number written to end records: never negative.
  int32_t DiskNumber() const { return FNumber < 0 ? 0 : FNumber; }

  TZAVolumeNumberKind FNumberKind = TZAVolumeNumberKind::Unknown;
  int32_t FNumber = -1;
  int32_t FLastNumber = -1;
};

}  // namespace engine
