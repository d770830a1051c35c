// What a restore on Windows relies on beyond the file API: attributes given on the open file
// and kept through the move, read-only and hidden files replaced without loosening them, names
// Windows cannot hold written under names it can, the wizard's special folders, a file another
// program holds without sharing, and Ctrl-C / Ctrl-Break on the console.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/dir_search.h"
#include "platform/console.h"
#include "platform/exception.h"
#include "platform/file_system.h"
#include "platform/host_names.h"
#include "platform/special_folders.h"
#include "platform/streams.h"
#include "platform/temp_files.h"
#include "platform/text.h"
#include "platform/unix_metadata_apply.h"
#include "tests/platform/win32/stream_text.h"
#include "tests/support/test_support.h"

namespace {

using namespace platform;
using testing_support::ReadAll;
using testing_support::WriteAll;

constexpr uint32_t kKept = kAttrReadOnly | kAttrHidden | kAttrSystem;

std::u16string Listed(const std::u16string& folder) {
  std::u16string found;
  TDirSearch search;
  TSearchRec rec;
  for (bool more = search.First(folder + u"\\*", kAttrHidden | kAttrSystem, rec); more;
       more = search.Next(rec)) {
    found += rec.Name + u";";
  }
  return found;
}

// A restored file: written under a temporary name, given its attributes as the extraction
// gives them, then moved into place.
bool Restore(const std::u16string& dest, const std::string& text, uint32_t attr,
             bool keepExisting) {
  TReplacementFile file(dest);
  file.Stream().WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  const bool replacing = FileExists(dest);
  if (keepExisting && replacing) {
    EXPECT_TRUE(KeepExistingFacts(file.Stream(), dest, std::nullopt));
  } else {
    EXPECT_TRUE(SetNewFileMode(file.Stream(), (attr & kAttrReadOnly) != 0));
    EXPECT_TRUE(SetHostAttributes(file.Stream(), attr));
  }
  return file.Commit(dest, replacing);
}

TEST(WindowsRestoreAttributes, EachCombinationArrivesWithTheFile) {
  testing_support::TempDir dir;
  int n = 0;
  for (const uint32_t attr : {0u, kAttrReadOnly, kAttrHidden, kAttrSystem, kAttrArchive,
                              kAttrReadOnly | kAttrHidden, kKept | kAttrArchive}) {
    SCOPED_TRACE(attr);
    const std::u16string dest = dir.Engine("f" + std::to_string(n++) + ".txt");
    ASSERT_TRUE(Restore(dest, "data", attr, false));
    EXPECT_EQ(GetFileAttr(dest) & kKept, static_cast<int32_t>(attr & kKept));
    EXPECT_EQ(ReadAll(dest), "data");
  }
}

// Replacing a read-only or hidden file works, and the new file is as hidden and as read-only
// as the archive says, or, where it says nothing, as the old one was.
TEST(WindowsRestoreAttributes, ReadOnlyAndHiddenFilesAreReplaced) {
  testing_support::TempDir dir;
  const std::u16string dest = dir.Engine("locked.txt");
  WriteAll(dest, "old");
  ASSERT_TRUE(SetFileAttr(dest, kAttrReadOnly | kAttrHidden));

  ASSERT_TRUE(Restore(dest, "kept", 0, true));
  EXPECT_EQ(ReadAll(dest), "kept");
  EXPECT_EQ(GetFileAttr(dest) & kKept, static_cast<int32_t>(kAttrReadOnly | kAttrHidden));

  ASSERT_TRUE(Restore(dest, "stored", kAttrSystem, false));
  EXPECT_EQ(ReadAll(dest), "stored");
  EXPECT_EQ(GetFileAttr(dest) & kKept, static_cast<int32_t>(kAttrSystem));
  EXPECT_EQ(Listed(dir.Engine()), u"locked.txt;");  // no temporary file left
}

// A replacement refused (another program holds the file) leaves the old file as it was: its
// data and its read-only attribute, lifted for the move alone.
TEST(WindowsRestoreAttributes, RefusedReplacementKeepsReadOnly) {
  testing_support::TempDir dir;
  const std::u16string dest = dir.Engine("held.txt");
  WriteAll(dest, "old");
  ASSERT_TRUE(SetFileAttr(dest, kAttrReadOnly));
  TFileStream holder(dest, fmOpenRead | fmShareDenyWrite);
  EXPECT_FALSE(Restore(dest, "new", 0, false));
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(ReadAll(dest), "old");
  EXPECT_EQ(GetFileAttr(dest) & kAttrReadOnly, static_cast<int32_t>(kAttrReadOnly));
}

// Each name is created under its holdable name, as one plain file: a colon never makes an
// NTFS stream of a file named by what precedes it.
TEST(WindowsNames, NamesWindowsCannotHoldAreWrittenUnderTheirMappedNames) {
  testing_support::TempDir dir;
  const std::u16string names[] = {u"CON", u"aux.txt", u"a:b", u"x.", u"y ", u"q?*|<>\".txt"};
  std::u16string expected;
  for (const std::u16string& name : names) {
    SCOPED_TRACE(Utf16ToUtf8(name));
    const std::u16string held = HoldableName(name);
    EXPECT_NE(held, name);
    const std::u16string path = dir.Engine() + u"\\" + held;
    ASSERT_TRUE(Restore(path, Utf16ToUtf8(name), 0, false));
    EXPECT_EQ(ReadAll(path), Utf16ToUtf8(name));
  }
  EXPECT_FALSE(FileExists(dir.Engine("a")));
  const std::u16string listed = Listed(dir.Engine());
  for (const std::u16string& name : names)
    EXPECT_NE(listed.find(HoldableName(name) + u";"), std::u16string::npos);
}

// Why the restore renames case twins: here both spellings are one file.
TEST(WindowsNames, NamesDifferingInCaseAreOneFile) {
  testing_support::TempDir dir;
  EXPECT_TRUE(HostFoldsCase());
  WriteAll(dir.Engine("Read.me"), "first");
  WriteAll(dir.Engine("READ.ME"), "second");
  EXPECT_EQ(ReadAll(dir.Engine("Read.me")), "second");
}

TEST(WindowsSpecialFolders, EveryWizardFolderIsTheShellsOwn) {
  for (const TSpecialFolder kind :
       {TSpecialFolder::Music, TSpecialFolder::Videos, TSpecialFolder::Pictures,
        TSpecialFolder::Documents, TSpecialFolder::Favorites, TSpecialFolder::Desktop}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const std::string folder = SpecialFolder(kind);
    ASSERT_GE(folder.size(), 4u);
    EXPECT_EQ(folder.substr(1, 2), ":\\");
    EXPECT_NE(folder.back(), '\\');
  }
  const std::string documents = SpecialFolder(TSpecialFolder::Documents);
  EXPECT_NE(documents, SpecialFolder(TSpecialFolder::Desktop));
  EXPECT_TRUE(DirectoryExists(Utf8ToUtf16(documents)));
}

// A backup reads its sources with fmBackupSource: a file another program holds without
// sharing fails to open, naming the file and the cause, and nothing else is held up.
TEST(WindowsHeldFiles, SourceHeldWithoutSharingFailsByName) {
  testing_support::TempDir dir;
  const std::u16string path = dir.Engine("busy.db");
  WriteAll(path, "data");
  {
    TFileStream holder(path, fmOpenReadWrite | fmShareExclusive);
    try {
      TFileStream source(path, fmOpenRead | fmShareDenyNone | fmBackupSource);
      ADD_FAILURE() << "opened a file held without sharing";
    } catch (const EFOpenError& e) {
      EXPECT_EQ(e.SystemError(), EACCES);
      EXPECT_NE(e.Message().find(u"busy.db"), std::u16string::npos);
    }
    WriteAll(dir.Engine("free.txt"), "x");
    EXPECT_EQ(ReadAll(dir.Engine("free.txt")), "x");
  }
  EXPECT_EQ(ReadAll(path), "data");  // once let go, it is read
}

// The console's cancel runs in a child with a console of its own (only a console's own
// processes receive its events): the first Ctrl-C calls the handler and the program goes on;
// a Ctrl-Break after it ends the program with 130, as a second cancel does on Linux.
constexpr char kChildMarker[] = "STASHWICK_CANCEL_MARKER";
std::atomic<bool> gCancelled{false};

void OnCancel() {
  gCancelled.store(true);
}

TEST(WindowsConsole, CtrlCCancelsOnceAndCtrlBreakThenEndsWith130) {
  if (const char* marker = std::getenv(kChildMarker)) {
    InstallCancelHandler(OnCancel);
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    for (int i = 0; i < 100 && !gCancelled.load(); ++i) Sleep(50);
    if (!gCancelled.load()) std::exit(3);
    testing_support::WriteFileText(marker, "cancelled");
    // Wine sends no Ctrl-Break (the call fails there); the handler takes both the same way.
    if (!GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0)) GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    Sleep(10000);
    std::exit(4);  // the second cancel did not end the program
  }
  testing_support::TempDir dir;
  const std::string marker = dir.Host("marker.txt");
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) +
                         L"\" --gtest_filter=WindowsConsole.CtrlCCancelsOnceAndCtrlBreakThenEndsWith130";
  SetEnvironmentVariableA(kChildMarker, marker.c_str());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                                      CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &child);
  SetEnvironmentVariableA(kChildMarker, nullptr);
  ASSERT_TRUE(started) << GetLastError();
  ASSERT_EQ(WaitForSingleObject(child.hProcess, 30000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  EXPECT_EQ(code, 130u);
  EXPECT_EQ(testing_support::ReadFileBytes(marker).size(), 9u);
}

}  // namespace
