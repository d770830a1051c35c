// WriteWithRetry: every write of entry data, with the disk-full event deciding between
// another try and giving up.
#include "engine/component/base_archiver.h"
#include "platform/streams.h"

namespace engine {

bool TZABaseArchiver::WriteWithRetry(platform::TStream& stream, const void* buffer, int64_t count) {
  const int64_t start = stream.Position();
  for (;;) {
    if (stream.Write(buffer, count) == count) return true;
    if (!AskForRoom()) return false;
    stream.SetPosition(start);
  }
}

bool TZABaseArchiver::AskForRoom() {
  bool cancel = false;
  try {
    DoDiskFull(0, FileName, cancel);
  } catch (...) {
    // A failing handler must not leave a half-written entry behind an exception; its
    // answer so far stands.
  }
  if (cancel) FCancelRequest = true;
  return !cancel;
}

}  // namespace engine
