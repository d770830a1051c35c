// TItemDecoder: the decompression stage of the item data reader, one implementation per
// compression method that needs a library (deflate over zlib, bzip2 over libbz2, LZMA and xz
// over liblzma, Zstandard over libzstd), so the reader's data loop is the same for each.
// A decoder takes an entry's decrypted data chunk by chunk and yields the original bytes; it
// decides nothing about sizes or CRCs: the reader caps what it writes at the recorded size and
// checks the CRC-32 itself.
//
// Ownership: a decoder owns its library state (released on destruction) and borrows the
// caller's input and output buffers for the length of one call. Threading: one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

class TItemDecoder {
 public:
  virtual ~TItemDecoder() = default;

  // False when the library refused to start (out of memory): the item fails.
  virtual bool Started() const = 0;
  // Hands over the next chunk of compressed data. The previous chunk must be used up
  // (InputLeft() false); the buffer must stay valid until it is.
  virtual void SetInput(const uint8_t* data, size_t count) = 0;
  // The current chunk still holds bytes that Decode has not taken.
  virtual bool InputLeft() const = 0;
  // Decodes from the current chunk into out. Returns the bytes produced (0 when the input given
  // so far yields no more), or -1 on a data error: corrupt data, a call that can make no
  // progress, or more spare bytes after the end of the data than the method allows. An error
  // is reported again by every later call (a library decoder first returns the bytes it
  // decoded before the fault, and Complete() is then false). Every call with input left takes
  // input, yields output or fails, so a caller looping while input is left always ends.
  virtual int64_t Decode(uint8_t* out, size_t capacity) = 0;
  // After the last chunk: the data reached the end its format marks (no stream cut short).
  virtual bool Complete() const = 0;
};

// The shared driver of the library decoders: input bookkeeping, sticky errors, the
// no-progress guard, and what follows the end of a stream (a further stream where the method
// chains them, else at most kMaxSpareBytes spare bytes, the rule raw deflate follows too).
class TStreamDecoder : public TItemDecoder {
 public:
  static constexpr int64_t kMaxSpareBytes = 3;

  bool Started() const override { return started_; }
  void SetInput(const uint8_t* data, size_t count) override;
  bool InputLeft() const override { return left_ > 0; }
  int64_t Decode(uint8_t* out, size_t capacity) final;
  // An entry with no data at all has no stream to finish; the size check judges it.
  bool Complete() const override { return !failed_ && (finished_ || !fed_); }

  // What one library call did.
  enum class TStepResult { Ok, StreamEnd, Error };
  struct TStep {
    size_t Consumed = 0;
    size_t Produced = 0;
    TStepResult Result = TStepResult::Ok;
  };

 protected:
  // One library call over the given input and output.
  virtual TStep Step(const uint8_t* in, size_t count, uint8_t* out, size_t capacity) = 0;
  // Called when bytes follow the end of a stream: true when they begin another stream the
  // method chains (the decoder is then ready for it), false when they are spare bytes.
  virtual bool ContinueAfterEnd(const uint8_t* in, size_t count) {
    (void)in;
    (void)count;
    return false;
  }
  void SetStarted(bool started) { started_ = started; }

 private:
  const uint8_t* in_ = nullptr;
  size_t left_ = 0;
  bool started_ = false;
  bool fed_ = false;
  bool finished_ = false;
  bool failed_ = false;
  int64_t spare_ = 0;
};

}  // namespace engine
