// Early write-back of a file stream: the device starts writing a range of what was written
// without anyone waiting, so a later flush has little left to do and the disk works while the
// CPU does something else. Any thread; the stream is used as its owner allows.
#pragma once

#include <cstdint>

namespace platform {

class TStream;

// Starts writing bytes [from, to) of a file stream to its device. Only a hint: nothing
// happens for other streams or where the file system does not take it. Never raises.
void StartWriteBack(TStream& stream, int64_t from, int64_t to) noexcept;

}  // namespace platform
