// Volume sizes of the spanning options.
#include "engine/component/za_options.h"

namespace engine {

// Picks the byte limit of one volume: a positive FirstVolumeSize wins for the first volume,
// otherwise the VolumeSize choice decides, so with FirstVolumeSize 0 the first volume gets the
// same limit as the others.
int64_t TZASpanningOptions::VolumeSizeBytes(bool firstVolume) const {
  if (firstVolume && FirstVolumeSize > 0) return FirstVolumeSize;
  switch (VolumeSize) {
    case TZAVolumeSize::vsAutoDetect:
      return -1;
    case TZAVolumeSize::vsCustom:
      // Still 0 if SetCustomVolumeSize was not called, since the 65536 floor is applied only
      // there.
      return custom_volume_size_;
    case TZAVolumeSize::vs1_44MB:
      return 1457664;
    case TZAVolumeSize::vs100MB:
      return 104857600;
    case TZAVolumeSize::vs200MB:
      return 209715200;
    case TZAVolumeSize::vs250MB:
      return 262144000;
    case TZAVolumeSize::vs600MB:
      return 629145600;
    case TZAVolumeSize::vs650MB:
      return 681574400;
    case TZAVolumeSize::vs700MB:
      return 734003200;
    case TZAVolumeSize::vs4700MB:
      return 4928307200LL;
  }
  return -1;
}

}  // namespace engine
