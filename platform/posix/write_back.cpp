#include "platform/write_back.h"

#include <fcntl.h>

#include "platform/streams.h"

namespace platform {

void StartWriteBack(TStream& stream, int64_t from, int64_t to) noexcept {
  auto* file = dynamic_cast<TFileStream*>(&stream);
  if (file == nullptr || to <= from) return;
  sync_file_range(file->Handle(), from, to - from, SYNC_FILE_RANGE_WRITE);
}

}  // namespace platform
