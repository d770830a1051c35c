// The engine's modal prompts (message boxes and the input box) behind a replaceable
// implementation. The desktop program installs one that asks on the UI thread while the
// calling worker waits; the command line installs one that asks on the terminal. With none
// installed every box answers as if it were closed (TMsgResult::None, input cancelled).
// Installing is meant for program start-up; asking is thread-safe.
#pragma once

#include <memory>
#include <string>

namespace platform {

// AbortRetryIgnoreAll adds "Ignore All", so a job can be told once to skip every file that
// fails the same way. SkipKeepDamaged is for an item whose data failed its checks: "Skip"
// (Ignore, the default) or "Keep damaged copy" (KeepDamaged); a retry could not help.
enum class TMsgButtons {
  YesNoNoToAllYesToAll,
  AbortRetryIgnore,
  AbortIgnore,
  OkCancel,
  AbortRetryIgnoreAll,
  SkipKeepDamaged
};
enum class TMsgResult {
  None,
  Ok,
  Cancel,
  Abort,
  Retry,
  Ignore,
  Yes,
  No,
  NoToAll,
  YesToAll,
  IgnoreAll,
  KeepDamaged
};

class IPrompts {
 public:
  virtual ~IPrompts() = default;
  // A confirmation box with the engine's text and one of the button sets.
  virtual TMsgResult MessageBox(const std::u16string& text, TMsgButtons buttons) = 0;
  // The input box: value comes in pre-filled and goes out as typed (8-bit text).
  // True for OK, false for Cancel.
  virtual bool InputBox(const std::u16string& caption, const std::u16string& prompt,
                        std::string& value) = 0;
};

// Replaces the process's prompt implementation; nullptr restores the closed-box default.
void SetPrompts(std::shared_ptr<IPrompts> prompts);
std::shared_ptr<IPrompts> Prompts();

}  // namespace platform
