// TItemExpander: reads one archive item's data back. It finds the data behind the local
// header, checks the password of an encrypted item, decrypts, decodes, and verifies the
// result against the recorded size and CRC-32 or authentication code. What it produces, and
// every point where progress is reported, goes to a TExpandSink; so the same reading runs on
// the component's thread (the sink raises events and writes the file) and on a worker (the
// sink queues the output for the component's thread to replay in order).
//
// Memory per item is fixed (the caller's buffers), whatever the item's size.
// Threading: an expander, its sink, its buffers and its archive stream belong to one thread;
// the item and settings are only read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/reader/item_buffers.h"

namespace platform {
class TStream;
}  // namespace platform

namespace engine {

class TComponent;
struct TDirItem;
struct TItemReading;

// What a password check that failed gets from the sink.
enum class TPasswordAnswer {
  Retry,  // a new password is in place: check again
  Skip,   // leave the item: nothing is written
  Defer,  // this sink cannot ask: stop before any output, for a caller that can
};

// Where an expansion's output and questions go.
class TExpandSink {
 public:
  virtual ~TExpandSink() = default;
  // The item's size for progress (2 for an empty one); told before any Progress.
  virtual void Begin(int64_t size) = 0;
  // Raised before each piece of output, with the bytes done so far. False stops the item.
  virtual bool Progress(int64_t done) = 0;
  // The next count bytes of the item. False (the write was given up) stops the item.
  virtual bool Write(const uint8_t* data, int64_t count) = 0;
  // What was written so far is void: the item is read again from its first byte.
  virtual void Restart() = 0;
  // The password (given to the expander) failed for the item with this stored name.
  virtual TPasswordAnswer AskPassword(const std::u16string& storedName) = 0;
};

enum class TExpandResult {
  Passed,    // read whole and passed its checks (or gets none)
  Failed,    // Problem() says what was wrong
  Skipped,   // the password request was answered with Skip: nothing written
  Stopped,   // the sink stopped it (a cancel or a declined write)
  Deferred,  // the password needs asking and the sink cannot: nothing written
};

struct TExpandSettings {
  const TComponent* Owner = nullptr;  // names the component in error messages
  int64_t DirStart = -1;              // the data of an item never reads past it (-1: no limit)
  uint16_t CompressionMethod = 0;     // what a new AES transform is told (writing side)
  // Small deflated items are inflated whole when their data is clean (same output, events and
  // results as streaming them; off only to compare the two).
  bool WholeInflate = true;
};

class TItemExpander {
 public:
  // password is read at each check and may be replaced by the sink between checks.
  TItemExpander(const TExpandSettings& settings, TItemBuffers& buffers, TExpandSink& sink,
                const std::string& password)
      : settings_(settings), buffers_(buffers), sink_(sink), password_(password) {}

  // Reads item from archive, positioned at its local header. Raises EZAException 8 naming
  // the item when nothing of it can be read (strong encryption, a method the reader lacks, a
  // local or encryption header cut short or missing), 55 for Deflate64, and what the archive
  // stream and the sink raise.
  TExpandResult Expand(platform::TStream& archive, const TDirItem& item);

  // Why the last Expand failed its checks; empty when it did not.
  const std::u16string& Problem() const { return problem_; }

 private:
  TExpandResult Finish(TItemReading& r, bool result, int64_t dataStart);
  bool RereadFromDescriptor(TItemReading& r, int64_t dataStart);
  bool RunDataLoop(TItemReading& r);
  std::optional<bool> TryWholeInflate(TItemReading& r, uint8_t* input);
  bool RunPasswordStep(TItemReading& r);
  bool ProcessChunk(TItemReading& r, uint8_t* buffer, int64_t count);
  bool Emit(TItemReading& r, const uint8_t* data, int64_t count);

  const TExpandSettings& settings_;
  TItemBuffers& buffers_;
  TExpandSink& sink_;
  const std::string& password_;
  std::u16string problem_;
};

}  // namespace engine
