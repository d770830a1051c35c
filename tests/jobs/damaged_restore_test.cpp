// A restore in place from a backup whose copy of one file is damaged: the file on disk is
// never touched, and the damaged data is kept beside it (never over it, never over an earlier
// kept copy) only when the question's answer or the request says so; the result names it.
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "jobs/backup_job.h"
#include "jobs/restore_job.h"
#include "platform/host_paths.h"
#include "platform/prompts.h"
#include "platform/text.h"
#include "tests/support/test_support.h"

namespace jobs {
namespace {

namespace fs = std::filesystem;
using platform::TMsgButtons;
using platform::TMsgResult;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileText;

// Answers every question with one answer and notes what was asked.
class TAnswering : public platform::IPrompts {
 public:
  explicit TAnswering(TMsgResult answer) : answer_(answer) {}
  TMsgResult MessageBox(const std::u16string& text, TMsgButtons buttons) override {
    texts.push_back(platform::Utf16ToUtf8(text));
    buttons_.push_back(buttons);
    return answer_;
  }
  bool InputBox(const std::u16string&, const std::u16string&, std::string&) override {
    return false;
  }
  std::vector<std::string> texts;
  std::vector<TMsgButtons> buttons_;

 private:
  TMsgResult answer_;
};

// Puts the closed-box prompts back whatever a test does.
struct TPromptsScope {
  explicit TPromptsScope(std::shared_ptr<platform::IPrompts> p) { platform::SetPrompts(p); }
  ~TPromptsScope() { platform::SetPrompts(nullptr); }
};

const std::string kDamagedText = "the first draft of a letter that the backup holds damaged";

class DamagedRestore : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.Host("data"));
    WriteFileText(dir_.Host("data/letter.txt"), kDamagedText);
    WriteFileText(dir_.Host("data/fine.txt"), "a file the backup holds whole");
    TBackupRequest backup;
    backup.Folders = {platform::HostToEnginePath(dir_.Host("data") + "/")};
    backup.ArchivePath = dir_.Engine("backup.swk");
    const TJobResult r = RunBackup(backup);
    ASSERT_TRUE(r.Completed) << platform::Utf16ToUtf8(r.FatalMessage);
    // Stored as it is: flip two bytes of letter.txt's data in the archive.
    auto bytes = ReadFileBytes(dir_.Host("backup.swk"));
    const auto it =
        std::search(bytes.begin(), bytes.end(), kDamagedText.begin(), kDamagedText.end());
    ASSERT_NE(it, bytes.end());
    it[4] ^= 0xFF;
    it[10] ^= 0x55;
    damaged_.assign(it, it + static_cast<std::ptrdiff_t>(kDamagedText.size()));
    testing_support::WriteFileBytes(dir_.Host("backup.swk"), bytes);
    // The user's files as they are now: the restore must leave letter.txt exactly so.
    WriteFileText(dir_.Host("data/letter.txt"), "edited since the backup");
    WriteFileText(dir_.Host("data/fine.txt"), "changed");
  }

  TJobResult Restore(bool keepDamaged) {
    TRestoreRequest request;
    request.ArchivePath = dir_.Engine("backup.swk");
    request.KeepDamaged = keepDamaged;
    return RunRestore(request, TSettings{});
  }
  std::string Text(const std::string& rel) const {
    const auto b = ReadFileBytes(dir_.Host(rel));
    return {b.begin(), b.end()};
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_.Host("data")))
      out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  TempDir dir_;
  std::vector<uint8_t> damaged_;
};

TEST_F(DamagedRestore, TheAnswerDecidesWhetherTheDamagedDataIsKeptBesideTheUntouchedFile) {
  struct TCase {
    const char* name;
    TMsgResult answer;  // to the question
    bool keepDamaged;   // the request's choice, asked nothing then
    bool kept;
  };
  const TCase cases[] = {
      {"Skip", TMsgResult::Ignore, false, false},
      {"closed box", TMsgResult::None, false, false},
      {"Keep damaged copy", TMsgResult::KeepDamaged, false, true},
      {"KeepDamaged asks nothing", TMsgResult::Ignore, true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_.Host("data/letter.txt.corrupted-2"));
    // A name already taken (an earlier run's kept copy) is never written over.
    WriteFileText(dir_.Host("data/letter.txt.corrupted"), "kept by an earlier run");
    WriteFileText(dir_.Host("data/fine.txt"), "changed");
    const auto prompts = std::make_shared<TAnswering>(c.answer);
    TPromptsScope scope(prompts);
    const TJobResult r = Restore(c.keepDamaged);

    ASSERT_TRUE(r.Completed) << platform::Utf16ToUtf8(r.FatalMessage);
    EXPECT_EQ(Text("data/letter.txt"), "edited since the backup");
    EXPECT_EQ(Text("data/fine.txt"), "a file the backup holds whole");
    EXPECT_EQ(Text("data/letter.txt.corrupted"), "kept by an earlier run");
    EXPECT_EQ(r.FilesDone, 1);
    ASSERT_EQ(r.Outcomes.size(), 1u);
    EXPECT_EQ(r.Outcomes[0].Path, platform::HostToEnginePath(dir_.Host("data/fine.txt")));

    const std::string letter = dir_.Host("data/letter.txt");
    if (c.keepDamaged) {
      EXPECT_TRUE(prompts->texts.empty());
    } else {
      ASSERT_EQ(prompts->texts.size(), 1u);
      EXPECT_EQ(prompts->buttons_[0], TMsgButtons::SkipKeepDamaged);
      EXPECT_NE(prompts->texts[0].find("\"" + letter + "\" in the backup is damaged"),
                std::string::npos)
          << prompts->texts[0];
    }
    ASSERT_EQ(r.Skipped.size(), 1u);
    const std::string line = platform::Utf16ToUtf8(r.Skipped[0]);
    const std::string damagedLine = "The copy of \"" + letter +
                                    "\" in the backup is damaged (its size or checksum does "
                                    "not match); it was not restored.";
    if (c.kept) {
      EXPECT_EQ(line, damagedLine + " Kept the damaged data as \"" + letter + ".corrupted-2\".");
      EXPECT_EQ(ReadFileBytes(letter + ".corrupted-2"), damaged_);
      EXPECT_EQ(Names(),
                (std::vector<std::string>{".stashwick-replaced", "fine.txt", "letter.txt",
                                          "letter.txt.corrupted", "letter.txt.corrupted-2"}));
    } else {
      EXPECT_EQ(line, damagedLine);
      // Nothing else is left beside the file, no temporary file either (the replaced
      // fine.txt is held for an undo).
      EXPECT_EQ(Names(), (std::vector<std::string>{".stashwick-replaced", "fine.txt", "letter.txt",
                                                   "letter.txt.corrupted"}));
    }
  }
}

// Keeping one damaged copy does not keep the data of the next item that fails another way,
// nor turn the next damaged item's question into a yes.
TEST_F(DamagedRestore, EachDamagedItemIsAskedForItself) {
  // A second damaged file: flip a byte of fine.txt's data too.
  auto bytes = ReadFileBytes(dir_.Host("backup.swk"));
  const std::string fine = "a file the backup holds whole";
  const auto it = std::search(bytes.begin(), bytes.end(), fine.begin(), fine.end());
  ASSERT_NE(it, bytes.end());
  it[3] ^= 0xFF;
  testing_support::WriteFileBytes(dir_.Host("backup.swk"), bytes);

  // Keep the first one asked about, skip the second.
  class TFirstOnly : public TAnswering {
   public:
    TFirstOnly() : TAnswering(TMsgResult::KeepDamaged) {}
    TMsgResult MessageBox(const std::u16string& text, TMsgButtons buttons) override {
      TAnswering::MessageBox(text, buttons);
      return texts.size() == 1 ? TMsgResult::KeepDamaged : TMsgResult::Ignore;
    }
  };
  const auto prompts = std::make_shared<TFirstOnly>();
  TPromptsScope scope(prompts);
  const TJobResult r = Restore(false);
  ASSERT_TRUE(r.Completed) << platform::Utf16ToUtf8(r.FatalMessage);
  EXPECT_EQ(prompts->texts.size(), 2u);
  EXPECT_EQ(r.Skipped.size(), 2u);
  EXPECT_EQ(Text("data/letter.txt"), "edited since the backup");
  EXPECT_EQ(Text("data/fine.txt"), "changed");
  const bool letterFirst = prompts->texts[0].find("letter.txt") != std::string::npos;
  const std::string first = letterFirst ? "letter.txt" : "fine.txt";
  const std::string second = letterFirst ? "fine.txt" : "letter.txt";
  EXPECT_TRUE(fs::exists(dir_.Host("data/" + first + ".corrupted")));
  EXPECT_FALSE(fs::exists(dir_.Host("data/" + second + ".corrupted")));
}

}  // namespace
}  // namespace jobs
