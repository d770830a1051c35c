#include "engine/reader/method_decoder.h"

namespace engine {

void TStreamDecoder::SetInput(const uint8_t* data, size_t count) {
  in_ = data;
  left_ = count;
  if (count > 0) fed_ = true;
}

int64_t TStreamDecoder::Decode(uint8_t* out, size_t capacity) {
  if (failed_ || !started_) return -1;
  bool restarted = false;
  if (finished_) {
    if (left_ == 0) return 0;
    if (ContinueAfterEnd(in_, left_)) {
      finished_ = false;
      restarted = true;
    } else {
      spare_ += static_cast<int64_t>(left_);
      left_ = 0;
      failed_ = spare_ > kMaxSpareBytes;
      return failed_ ? -1 : 0;
    }
  }

  const TStep step = Step(in_, left_, out, capacity);
  if (step.Consumed > left_ || step.Produced > capacity) {
    failed_ = true;
    return -1;
  }
  if (step.Result == TStepResult::Error) {
    // What was decoded before the fault is passed on (up to a bomb's recorded size, say); the
    // error is reported by the next call and by Complete().
    failed_ = true;
    return step.Produced > 0 ? static_cast<int64_t>(step.Produced) : -1;
  }
  // Input that the library neither takes nor turns into output would be offered forever. (A
  // stream may end without progress: its last output was drained by the call before.)
  if (step.Consumed == 0 && step.Produced == 0 && left_ > 0 &&
      (step.Result != TStepResult::StreamEnd || restarted)) {
    failed_ = true;
    return -1;
  }
  in_ += step.Consumed;
  left_ -= step.Consumed;
  if (step.Result == TStepResult::StreamEnd) finished_ = true;
  return static_cast<int64_t>(step.Produced);
}

}  // namespace engine
