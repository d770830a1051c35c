// Helpers of the component suites: a component that exposes the event dispatch, and a
// prompt implementation that records what it was asked and answers from a script.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/component/base_archiver.h"
#include "platform/prompts.h"

namespace engine::test {

// Gives component tests direct access to the archiver's event dispatch and control over the
// prompts raised meanwhile. The using-declarations make those base-class members public, so a test
// can call each one without running an archive operation. TPromptScope installs a scripted prompt
// object through platform::SetPrompts; the test queues answers through the scope, runs the code,
// and then reads the recorded questions from the same object.
class TExposedArchiver : public TZipArchiver {
 public:
  using TZABaseArchiver::DoConfirmOverwrite;
  using TZABaseArchiver::DoConfirmProcessFile;
  using TZABaseArchiver::DoCopyTempFileProgress;
  using TZABaseArchiver::DoDiskFull;
  using TZABaseArchiver::DoOverallProgress;
  using TZABaseArchiver::DoPassword;
  using TZABaseArchiver::DoProcessFileFailure;
  using TZABaseArchiver::DoRequestBlankVolume;
  using TZABaseArchiver::DoRequestLastVolume;
  using TZABaseArchiver::FRebuildDamaged;
};

class TScriptedPrompts : public platform::IPrompts {
 public:
  struct Box {
    std::u16string Text;
    platform::TMsgButtons Buttons;
  };
  platform::TMsgResult MessageBox(const std::u16string& text,
                                  platform::TMsgButtons buttons) override {
    Boxes.push_back({text, buttons});
    // Answers are used front to back, one per box; an unscripted box gets None but is still
    // recorded.
    if (Answers.empty()) return platform::TMsgResult::None;
    const auto answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
  bool InputBox(const std::u16string& caption, const std::u16string& prompt,
                std::string& value) override {
    Captions.push_back(caption);
    Prompts.push_back(prompt);
    // Must come before value is overwritten, to keep what the caller offered as default.
    Prefilled.push_back(value);
    if (!InputOk) return false;
    value = InputText;
    return true;
  }

  std::vector<Box> Boxes;
  std::deque<platform::TMsgResult> Answers;
  std::vector<std::u16string> Captions, Prompts;
  std::vector<std::string> Prefilled;
  bool InputOk = true;
  std::string InputText;
};

// Installs a scripted prompt implementation for the life of the object.
class TPromptScope {
 public:
  TPromptScope() : prompts_(std::make_shared<TScriptedPrompts>()) {
    platform::SetPrompts(prompts_);
  }
  // Resets to null, not to an earlier implementation, so scopes must not be nested.
  ~TPromptScope() { platform::SetPrompts(nullptr); }
  TScriptedPrompts& operator*() { return *prompts_; }
  TScriptedPrompts* operator->() { return prompts_.get(); }

 private:
  std::shared_ptr<TScriptedPrompts> prompts_;
};

}  // namespace engine::test
