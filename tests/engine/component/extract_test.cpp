// Extraction passes: where items land, clashes with existing files, selection, failures and
// the events around them.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <mutex>

#include "engine/paths/dos_time.h"
#include "platform/file_system.h"
#include "platform/file_times.h"
#include "platform/process_lock.h"
#include "tests/engine/component/extract_fixture.h"

namespace engine::test {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::WriteFileText;

// DOS packed date and time: the high word 0x5821 gives year 1980+44, month 1, day 1, and the low
// word 0x6000 gives hour 12 in its top five bits. The archives here name no time for their
// entries, so this has to equal what the builder stamps by itself.
constexpr int32_t kItemTime = (0x5821 << 16) | 0x6000;  // 2024-01-01 12:00:00 local

std::string Text(const std::string& hostPath) {
  const auto bytes = ReadFileBytes(hostPath);
  return std::string(bytes.begin(), bytes.end());
}

void SetHostTime(const std::string& hostPath, int64_t unixSeconds) {
  testing_support::SetModifiedTime(hostPath, unixSeconds);
}

class Extract : public ExtractFixture {};

// Items whose stored name carries a drive go to that place, whatever BaseDir says. Attribute 0x21
// is read-only plus archive, so a.txt must come out read-only, while b.txt, built with no
// attribute, must stay writable.
TEST_F(Extract, RestoresFullPathNamesWithTimesAndAttributes) {
  MakeZip(R"PY(
base = 'C:' + ROOT + '/data/'
build(ZIP, [entry(base, attr=0x10), entry(base + 'a.txt', b'alpha', attr=0x21),
            entry(base + 'Sub/', attr=0x10), entry(base + 'Sub/b.txt', b'beta' * 100, method=8)])
)PY");
  // An existing read-only file is replaced.
  fs::create_directories(tmp_.Host("data"));
  WriteFileText(tmp_.Host("data/a.txt"), "old");
  // Taking away the write bits makes the old file read-only, so the pass has to get past that
  // before it can put "alpha" in place.
  fs::permissions(tmp_.Host("data/a.txt"), fs::perms::owner_read | fs::perms::group_read |
                                             fs::perms::others_read);
  OpenZip();
  zip_.BaseDir = MakeOutDir();  // a colon in the name overrides it
  // 63 is 0x3F, the six low attribute bits, so read-only, hidden, system and directory items are
  // all let through. The selection test below shows what a filter of 0 leaves behind.
  zip_.ExtractMatching(u"*.*", 63, u"");

  EXPECT_TRUE(failures_.empty());
  EXPECT_EQ(Text(tmp_.Host("data/a.txt")), "alpha");
  std::string beta;
  for (int i = 0; i < 100; ++i) beta += "beta";
  EXPECT_EQ(Text(tmp_.Host("data/Sub/b.txt")), beta);
  EXPECT_EQ(GetFileDosTime(tmp_.Engine("data/a.txt")), kItemTime);
  EXPECT_EQ(GetFileDosTime(tmp_.Engine("data/Sub/b.txt")), kItemTime);
  EXPECT_EQ(platform::GetFileAttr(tmp_.Engine("data/a.txt")) & platform::kAttrReadOnly, 1u);
  EXPECT_EQ(platform::GetFileAttr(tmp_.Engine("data/Sub/b.txt")) & platform::kAttrReadOnly, 0u);
  // BaseDir was set but must stay unused; a file here would mean the drive in the name had been
  // ignored.
  EXPECT_TRUE(fs::is_empty(tmp_.Host("out")));
}

TEST_F(Extract, RelativeNamesLandBelowBaseDir) {
  MakeZip(
      "build(ZIP, [entry('docs/c.txt', b'c'), entry('top.txt', b't'),"
      " entry('C:' + ROOT + '/elsewhere/full.txt', b'f')])\n");
  OpenZip();
  zip_.BaseDir = MakeOutDir();
  zip_.ExtractMatching(u"*.*", 63, u"");
  EXPECT_EQ(Text(tmp_.Host("out/docs/c.txt")), "c");
  EXPECT_EQ(Text(tmp_.Host("out/top.txt")), "t");

  // Without CreateDirs every item lands directly in the destination.
  zip_.BaseDir = MakeOutDir("flat");
  // With CreateDirs off the folder part of the name is dropped, so docs/c.txt becomes flat/c.txt.
  // The same open archive serves a second pass without being reopened.
  zip_.Options.CreateDirs = false;
  zip_.ExtractMatching(u"*.*", 63, u"");
  EXPECT_EQ(Text(tmp_.Host("flat/c.txt")), "c");
  EXPECT_FALSE(fs::exists(tmp_.Host("flat/docs")));
  // A full path too, rather than the process's current folder.
  EXPECT_EQ(Text(tmp_.Host("flat/full.txt")), "f");
  // A relative path, so this looks in the test process's own current folder.
  EXPECT_FALSE(fs::exists("full.txt"));
}

// The check is on where the name ends up, not on whether it holds "..". a/../../evil2.txt goes
// down one and up two, ending above the base, and fails; good/../fine.txt goes down one and up
// one, ending in the base, and is extracted.
TEST_F(Extract, NamesClimbingOutOfTheDestinationFailWithCode19) {
  MakeZip(R"PY(
build(ZIP, [entry('../evil.txt', b'x'), entry('a/../../evil2.txt', b'x'),
            entry('../evildir/', attr=0x10), entry('good/../fine.txt', b'ok')])
)PY");
  OpenZip();
  // The base sits one level down, so an item that climbs out by one step would land in out, still
  // inside the temporary folder, where the checks below can see it.
  zip_.BaseDir = MakeOutDir("out/inner");
  zip_.ExtractMatching(u"*.*", 63, u"");
  // Three failures for four items also shows that the pass goes on after each refusal.
  ASSERT_EQ(failures_.size(), 3u);
  for (const Failure& f : failures_) {
    EXPECT_EQ(f.NativeError, 19);
    EXPECT_EQ(f.ErrorCode, 9);
  }
  EXPECT_FALSE(fs::exists(tmp_.Host("out/evil.txt")));
  EXPECT_FALSE(fs::exists(tmp_.Host("out/evil2.txt")));
  EXPECT_FALSE(fs::exists(tmp_.Host("out/evildir")));
  EXPECT_EQ(Text(tmp_.Host("out/inner/fine.txt")), "ok");
}

TEST_F(Extract, FolderBlockedByAFileFailsWithCode20) {
  MakeZip("build(ZIP, [entry('blocked/', attr=0x10), entry('blocked/x.txt', b'x')])\n");
  OpenZip();
  zip_.BaseDir = MakeOutDir();
  // A plain file now holds the name that the folder needs. Both items need that folder, the second
  // as its parent, so each is reported on its own and in archive order.
  WriteFileText(tmp_.Host("out/blocked"), "a file in the way");
  zip_.ExtractMatching(u"*.*", 63, u"");
  ASSERT_EQ(failures_.size(), 2u);
  EXPECT_EQ(failures_[0].NativeError, 20);
  EXPECT_EQ(failures_[0].ErrorCode, 10);
  EXPECT_EQ(failures_[1].NativeError, 20);
}

TEST_F(Extract, CorruptedItemIsKeptOnlyWhenAskedFor) {
  // The stored checksum is forced to 1, which does not match "payload", so the data can be read in
  // full and the mismatch shows at the checksum.
  MakeZip("build(ZIP, [entry('bad.txt', b'payload', crc=1), entry('ok.txt', b'fine')])\n");
  OpenZip();
  zip_.BaseDir = MakeOutDir();
  zip_.ExtractMatching(u"*.*", 63, u"");
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_EQ(failures_[0].FileName, u"bad.txt");
  EXPECT_EQ(failures_[0].NativeError, 8);
  EXPECT_EQ(failures_[0].ErrorCode, 4);
  EXPECT_FALSE(fs::exists(tmp_.Host("out/bad.txt")));
  EXPECT_EQ(Text(tmp_.Host("out/ok.txt")), "fine");

  // Kept, the damaged data never takes the item's own name and the item is still reported.
  failures_.clear();
  zip_.ExtractCorruptedFiles = true;
  zip_.ExtractMatching(u"*.*", 63, u"");
  ASSERT_EQ(failures_.size(), 1u);
  EXPECT_EQ(failures_[0].FileName, u"bad.txt");
  EXPECT_EQ(failures_[0].NativeError, 8);
  EXPECT_FALSE(fs::exists(tmp_.Host("out/bad.txt")));
  // The suffix is added after the whole name, extension included, and the file still gets the
  // item's time.
  EXPECT_EQ(Text(tmp_.Host("out/bad.txt.corrupted")), "payload");
  EXPECT_EQ(GetFileDosTime(tmp_.Engine("out/bad.txt.corrupted")), kItemTime);
}

// Equal times keep the local file in both omIfNewer and omIfOlder. For example, omIfNewer with age
// -31536000 dates the local file 2023-01-01, so the item from 2024-01-01 is newer and replaces it;
// with age +31536000 the local file stays.
TEST_F(Extract, OverwriteModesDecideAboutExistingFiles) {
  MakeZip("build(ZIP, [entry('f.txt', b'archive')])\n");
  OpenZip();
  zip_.BaseDir = MakeOutDir();
  // The item time is local and the host file time is in Unix seconds, so it is converted first;
  // otherwise the zero-age cases would be off by the time zone.
  const int64_t itemUtc = *platform::DosTimeToUtc(kItemTime);
  const int64_t year = 365 * 86400;
  struct Case {
    TZAOverwriteMode mode;
    int64_t existingAge;  // existing file's time minus the item's
    bool replaced;
  } cases[] = {
      {TZAOverwriteMode::omAlways, 0, true},       {TZAOverwriteMode::omNever, -year, false},
      {TZAOverwriteMode::omIfNewer, 0, false},     {TZAOverwriteMode::omIfNewer, -year, true},
      {TZAOverwriteMode::omIfNewer, year, false},  {TZAOverwriteMode::omIfOlder, 0, false},
      {TZAOverwriteMode::omIfOlder, -year, false}, {TZAOverwriteMode::omIfOlder, year, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "mode " << static_cast<int>(c.mode) << " age " << c.existingAge);
    // Every case starts from a fresh local file, since an earlier case may have replaced it. The
    // time is set after the write, because writing stamps the current time.
    WriteFileText(tmp_.Host("out/f.txt"), "local");
    SetHostTime(tmp_.Host("out/f.txt"), itemUtc + c.existingAge);
    zip_.Options.OverwriteMode = c.mode;
    zip_.ExtractMatching(u"*.*", 63, u"");
    EXPECT_EQ(Text(tmp_.Host("out/f.txt")), c.replaced ? "archive" : "local");
  }
  // Keeping the local file is a decision, not a failure, so nothing may be reported for the
  // skipped cases.
  EXPECT_TRUE(failures_.empty());
}

TEST_F(Extract, PromptModeAsksTheHandler) {
  MakeZip("build(ZIP, [entry('f.txt', b'archive')])\n");
  OpenZip();
  zip_.BaseDir = MakeOutDir();
  zip_.Options.OverwriteMode = TZAOverwriteMode::omPrompt;
  std::vector<std::pair<std::u16string, std::u16string>> asked;
  bool answer = false;
  // The handler captures answer by reference, so changing it between the passes changes the reply
  // without installing a new handler.
  zip_.OnConfirmOverwrite = [&](TZABaseArchiver&, const std::u16string& source,
                                std::u16string& dest, bool& confirm) {
    EXPECT_FALSE(confirm);  // reaches the handler as False
    asked.emplace_back(source, dest);
    confirm = answer;
  };
  WriteFileText(tmp_.Host("out/f.txt"), "local");
  zip_.ExtractMatching(u"*.*", 63, u"");
  EXPECT_EQ(Text(tmp_.Host("out/f.txt")), "local");
  answer = true;
  zip_.ExtractMatching(u"*.*", 63, u"");
  EXPECT_EQ(Text(tmp_.Host("out/f.txt")), "archive");
  // One question for each pass, asked with the stored name as source and the full engine path as
  // destination.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].first, u"f.txt");
  EXPECT_EQ(asked[0].second, tmp_.Engine("out/f.txt"));
}

// Attributes 0x22 and 0x24 are hidden and system, each with the archive bit. The expected lists
// are compared in order, so they also fix that a search returns items in archive order.
TEST_F(Extract, SelectionByMaskAttributesRecursionAndExclusion) {
  MakeZip(R"PY(
build(ZIP, [entry('a.txt', b'1'), entry('b.tmp', b'2'), entry('sub/', attr=0x10),
            entry('sub/c.txt', b'3'), entry('h.txt', b'4', attr=0x22), entry('s.txt', b'5', attr=0x24)])
)PY");
  OpenZip();
  struct Case {
    const char16_t* mask;
    int32_t attr;
    const char16_t* skip;
    bool recurse;
    std::vector<std::u16string> found;
  } cases[] = {
      {u"*.*", 63, u"", true, {u"a.txt", u"b.tmp", u"sub", u"c.txt", u"h.txt", u"s.txt"}},
      {u"*.*", 0, u"", true, {u"a.txt", u"b.tmp", u"c.txt"}},
      {u"*.txt", 63, u"", false, {u"a.txt", u"h.txt", u"s.txt"}},
      {u"*.txt", 63, u"", true, {u"a.txt", u"c.txt", u"h.txt", u"s.txt"}},
      {u"*.*", 63, u"*.tmp", true, {u"a.txt", u"sub", u"c.txt", u"h.txt", u"s.txt"}},
      {u"sub\\*.*", 63, u"", false, {u"c.txt"}},
      {u"C:sub\\c.txt", 63, u"", true, {u"c.txt"}},  // the drive is dropped
  };
  // The found names carry no folder: sub/c.txt is reported as c.txt. Without Recurse, *.txt does
  // not reach it, but a mask that names the folder, such as sub\*.*, does.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    zip_.Options.Recurse = c.recurse;
    std::vector<std::u16string> found;
    TZAArchiveItem item;
    // The same item is handed back to FindNextItem to move the search on, and each case starts
    // with a new one.
    for (bool f = zip_.FindFirstItem(c.mask, item, c.attr, c.skip); f;
         f = zip_.FindNextItem(item)) {
      found.push_back(item.ItemName);
    }
    EXPECT_EQ(found, c.found);
  }

  // Filter 0 through a whole pass: hidden, system and directory items stay behind.
  zip_.Options.Recurse = true;
  zip_.BaseDir = MakeOutDir();
  zip_.ExtractMatching(u"*.*", 0, u"");
  EXPECT_TRUE(fs::exists(tmp_.Host("out/a.txt")));
  // The directory item sub is filtered out, yet the folder must still be made because the selected
  // sub/c.txt needs it.
  EXPECT_TRUE(fs::exists(tmp_.Host("out/sub/c.txt")));
  EXPECT_FALSE(fs::exists(tmp_.Host("out/h.txt")));
  EXPECT_FALSE(fs::exists(tmp_.Host("out/s.txt")));
}

// Both refusals must come before the first progress event, so the counter is checked once at the
// end, after the closed case (13) and the open update case (26).
TEST_F(Extract, ClosedArchiveAndOpenUpdateAreRefusedBeforeAnyEvent) {
  MakeZip("build(ZIP, [entry('a.txt', b'1')])\n");
  int events = 0;
  zip_.OnOverallProgress = [&](TZABaseArchiver&, double, TZAProcessOperation, TZAProgressPhase,
                               bool&) { ++events; };
  try {
    zip_.ExtractMatching(u"*.*", 63, u"");
    ADD_FAILURE() << "no exception";
  } catch (const EZAException& e) {
    EXPECT_EQ(e.NativeError, 13);
  }
  OpenZip();
  zip_.BeginUpdate();
  try {
    zip_.ExtractMatching(u"*.*", 63, u"");
    ADD_FAILURE() << "no exception";
  } catch (const EZAException& e) {
    EXPECT_EQ(e.NativeError, 26);
  }
  // The update is dropped explicitly, so that the archive is not left with an open update when the
  // test ends.
  zip_.AbandonUpdate();
  EXPECT_EQ(events, 0);
}

TEST_F(Extract, FailureAnswersRetryIgnoreAndAbort) {
  MakeZip(
      "build(ZIP, [entry('bad1', b'x', crc=1), entry('bad2', b'y', crc=1), entry('ok', b'z')])\n");
  OpenZip();
  zip_.BaseDir = MakeOutDir();
  // Retry twice, then abort: the later items are never touched.
  int calls = 0;
  // The action arrives preset to fxaIgnore, so a handler that leaves it alone skips the item.
  // Calls 1 and 2 answer retry and call 3 answers abort; as the name stays bad1 throughout, a
  // retry repeats the same item.
  zip_.OnProcessFileFailure = [&](TZABaseArchiver&, const std::u16string& name, TZAProcessOperation,
                                  int32_t, int32_t, const std::u16string&, TZAAction& action) {
    EXPECT_EQ(action, TZAAction::fxaIgnore);
    EXPECT_EQ(name, u"bad1");
    action = ++calls < 3 ? TZAAction::fxaRetry : TZAAction::fxaAbort;
  };
  std::vector<std::pair<double, TZAProgressPhase>> overall;
  zip_.OnOverallProgress = [&](TZABaseArchiver&, double p, TZAProcessOperation,
                               TZAProgressPhase phase, bool&) {
    // Data events are left out, so their number does not matter and just the start and end of the
    // pass remain.
    if (phase != TZAProgressPhase::ppProcess) overall.emplace_back(p, phase);
  };
  zip_.ExtractMatching(u"*.*", 63, u"");
  EXPECT_EQ(calls, 3);
  EXPECT_FALSE(fs::exists(tmp_.Host("out/ok")));
  // An aborted pass still closes with ppEnd at 100, so a progress display can rely on getting its
  // end event.
  ASSERT_EQ(overall.size(), 2u);
  EXPECT_EQ(overall[1].second, TZAProgressPhase::ppEnd);
  EXPECT_EQ(overall[1].first, 100.0);
}

TEST_F(Extract, ThePassHoldsTheEngineLock) {
  MakeZip("build(ZIP, [entry('a.txt', b'1')])\n");
  OpenZip();
  zip_.BaseDir = MakeOutDir();
  int checked = 0;
  zip_.OnFileProgress = [&](TZABaseArchiver&, const std::u16string&, double, TZAProcessOperation,
                            TZAProgressPhase, bool&) {
    // The attempt comes from a second thread, because a try by the thread that already holds the
    // lock could not show that others are kept out. If it does succeed, it unlocks again so the
    // rest of the run is not blocked.
    auto other = std::async(std::launch::async, [] {
      const bool got = platform::EngineLock().try_lock();
      if (got) platform::EngineLock().unlock();
      return got;
    });
    EXPECT_FALSE(other.get());
    ++checked;
  };
  zip_.ExtractMatching(u"*.*", 63, u"");
  // Without this the test would pass even if the handler had never run.
  EXPECT_GT(checked, 0);
  EXPECT_TRUE(platform::EngineLock().try_lock());
  platform::EngineLock().unlock();
}

// A cancel is not a failure: nothing is reported, the half-written item vanishes and the items
// after it are not started.
TEST_F(Extract, CancelDuringDataDeletesThePartialFileAndEndsThePass) {
  MakeZip(R"PY(
build(ZIP, [entry('big', bytes(300000)), entry('after', b'x')])
)PY");
  OpenZip();
  zip_.BaseDir = MakeOutDir();
  zip_.OnFileProgress = [](TZABaseArchiver&, const std::u16string&, double p, TZAProcessOperation,
                           TZAProgressPhase phase, bool& cancel) {
    // At 300000 bytes, 30 percent is 90000, so the cancel falls in the middle of the data rather
    // than at its start or end.
    if (phase == TZAProgressPhase::ppProcess && p > 30) cancel = true;
  };
  zip_.ExtractMatching(u"*.*", 63, u"");
  EXPECT_TRUE(failures_.empty());
  EXPECT_FALSE(fs::exists(tmp_.Host("out/big")));
  EXPECT_FALSE(fs::exists(tmp_.Host("out/after")));

  // Over an existing file, a cancel leaves that file as it was, and nothing beside it.
  WriteFileText(tmp_.Host("out/big"), "the user's file");
  zip_.ExtractMatching(u"*.*", 63, u"");
  EXPECT_EQ(Text(tmp_.Host("out/big")), "the user's file");
  // Counting the folder's entries would also reveal a leftover temporary file under a name the
  // test does not know.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp_.Host("out")), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace engine::test
