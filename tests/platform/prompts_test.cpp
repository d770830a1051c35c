#include "platform/prompts.h"

#include <gtest/gtest.h>

#include <future>

#include "platform/process_lock.h"

namespace platform {
namespace {

class TScripted : public IPrompts {
 public:
  TMsgResult MessageBox(const std::u16string& text, TMsgButtons buttons) override {
    lastText = text;
    lastButtons = buttons;
    return TMsgResult::NoToAll;
  }
  bool InputBox(const std::u16string&, const std::u16string&, std::string& value) override {
    value += "!";
    return true;
  }
  std::u16string lastText;
  TMsgButtons lastButtons = TMsgButtons::OkCancel;
};

TEST(Prompts, ClosedByDefaultAndReplaceable) {
  SetPrompts(nullptr);
  std::string value = "pre";
  EXPECT_EQ(Prompts()->MessageBox(u"Overwrite?", TMsgButtons::YesNoNoToAllYesToAll),
            TMsgResult::None);
  EXPECT_FALSE(Prompts()->InputBox(u"Password", u"Enter", value));
  EXPECT_EQ(value, "pre");

  auto scripted = std::make_shared<TScripted>();
  SetPrompts(scripted);
  EXPECT_EQ(Prompts()->MessageBox(u"Overwrite?", TMsgButtons::AbortRetryIgnore),
            TMsgResult::NoToAll);
  EXPECT_EQ(scripted->lastText, u"Overwrite?");
  EXPECT_EQ(scripted->lastButtons, TMsgButtons::AbortRetryIgnore);
  EXPECT_TRUE(Prompts()->InputBox(u"Password", u"Enter", value));
  EXPECT_EQ(value, "pre!");

  SetPrompts(nullptr);
  EXPECT_EQ(Prompts()->MessageBox(u"x", TMsgButtons::OkCancel), TMsgResult::None);
}

TEST(EngineLock, RecursiveOnItsThreadExclusiveAcrossThreads) {
  std::lock_guard<std::recursive_mutex> outer(EngineLock());
  {
    std::lock_guard<std::recursive_mutex> inner(EngineLock());  // would deadlock if not
  }
  auto other = std::async(std::launch::async, [] {
    const bool got = EngineLock().try_lock();
    if (got) EngineLock().unlock();
    return got;
  });
  EXPECT_FALSE(other.get());
}

}  // namespace
}  // namespace platform
