#include "platform/prompts.h"

#include <mutex>

namespace platform {

namespace {

// Answers every box as if it were closed.
class TClosedPrompts : public IPrompts {
 public:
  TMsgResult MessageBox(const std::u16string&, TMsgButtons) override { return TMsgResult::None; }
  bool InputBox(const std::u16string&, const std::u16string&, std::string&) override {
    return false;
  }
};

struct TInstalled {
  std::mutex lock;
  std::shared_ptr<IPrompts> prompts;
};

TInstalled& Installed() {
  static TInstalled installed;
  return installed;
}

}  // namespace

void SetPrompts(std::shared_ptr<IPrompts> prompts) {
  TInstalled& s = Installed();
  std::lock_guard<std::mutex> guard(s.lock);
  s.prompts = std::move(prompts);
}

std::shared_ptr<IPrompts> Prompts() {
  TInstalled& s = Installed();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.prompts) return s.prompts;
  }
  static const auto closed = std::make_shared<TClosedPrompts>();
  return closed;
}

}  // namespace platform
