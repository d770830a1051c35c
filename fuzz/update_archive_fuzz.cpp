// Fuzzes updating an archive. The input is taken as a whole archive file that the component
// opens for writing (rebuilding a damaged directory) and adds one small file to, then closes.
// Whenever that reported success, the result must open again, hold the new file with its
// bytes, and still give every other item that read back before with the same bytes: an update
// that says it worked but leaves an unreadable archive loses data.
// Engine and platform errors are expected answers to bad input; anything else (a crash, a
// sanitizer report, a broken result reported as success) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <utility>

#include "engine/component/base_archiver.h"
#include "engine/directory/dir_manager.h"
#include "fuzz/fuzz_support.h"
#include "platform/exception.h"
#include "platform/host_paths.h"
#include "platform/streams.h"
#include "platform/text.h"

namespace {

constexpr char kNewText[] = "the file every update adds\n";

// The folder holding the one source file, made once.
const std::string& SourceDir() {
  static const std::string dir = [] {
    const std::string d = fuzz::ScratchDir() + "/src";
    std::filesystem::create_directories(d);
    std::ofstream(d + "/new.txt", std::ios::binary) << kNewText;
    return d;
  }();
  return dir;
}

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "update reported success, but %s\n", what);
  std::abort();
}

// Every item of the archive that reads back and passes its check, as (name, bytes); the new
// file's name (in any case) left out. Items the reader does not check (version needed 0x4114
// or more) are left out too: their bytes may be anything, including another entry's header
// that the update rightly rewrites.
std::multiset<std::pair<std::u16string, std::string>> ReadableItems(engine::TZipArchiver& zip) {
  std::multiset<std::pair<std::u16string, std::string>> items;
  // A skipped item (its password did not open it) read nothing back.
  bool skipped = false;
  zip.OnPassword = [&skipped](engine::TZABaseArchiver&, const std::u16string&, std::string&,
                              bool& skip) { skip = skipped = true; };
  const engine::TZADirArray& entries = zip.DirManager()->FEntries;
  for (int32_t i = 0; i < entries.CountItems(); ++i) {
    skipped = false;
    if (entries.ItemRef(i).Header.VersionNeeded >= engine::kVersionNoCipher) continue;
    const std::u16string name = entries.ItemRef(i).StoredName;
    if (platform::LowerString(name) == u"new.txt") continue;  // the add replaces it
    platform::TMemoryStream out;
    try {
      zip.ExtractItemToStream(i, out);
    } catch (const platform::Exception&) {
      continue;
    }
    if (!skipped) items.emplace(name, std::string(out.Bytes().begin(), out.Bytes().end()));
  }
  return items;
}

// What reads back from the archive before the update; empty when it does not open.
std::multiset<std::pair<std::u16string, std::string>> ReadableBefore(
    const std::u16string& archive) {
  engine::TZipArchiver zip;
  zip.FileName = archive;
  fuzz::AnswerEverything(zip);
  try {
    zip.OpenStore(engine::kModeReadOnly);
    return ReadableItems(zip);
  } catch (const platform::Exception&) {
    return {};
  }
}

void CheckResult(const std::u16string& archive,
                 const std::multiset<std::pair<std::u16string, std::string>>& before) {
  engine::TZipArchiver zip;
  zip.FileName = archive;
  fuzz::AnswerEverything(zip);
  try {
    zip.OpenStore(engine::kModeReadOnly);
  } catch (const platform::Exception&) {
    Finding("the archive no longer opens");
  }
  const auto after = ReadableItems(zip);
  for (const auto& item : before) {
    if (after.count(item) < before.count(item)) Finding("an item that read back before is lost");
  }
  const auto index = zip.DirManager()->FEntries.FindName(u"new.txt");
  if (!index) Finding("the new file is missing");
  platform::TMemoryStream out;
  try {
    zip.ExtractItemToStream(*index, out);
  } catch (const platform::Exception&) {
    Finding("the new file does not read back");
  }
  if (std::string(out.Bytes().begin(), out.Bytes().end()) != kNewText)
    Finding("the new file reads back different bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string source = platform::HostToEnginePath(SourceDir() + "/");
  const std::u16string archive = platform::HostToEnginePath(fuzz::WriteScratchArchive(data, size));
  const auto before = ReadableBefore(archive);
  bool added = false;
  {
    engine::TZipArchiver zip;
    zip.FileName = archive;
    fuzz::AnswerEverything(zip);
    zip.SetPassword("");
    zip.SetCompressionLevel(engine::TZACompressionLevel::clFastest);
    // The commit's temporary file goes to the scratch folder (tmpfs where there is one), and
    // nothing is flushed to a disk: a commit costs what writing the archive costs.
    zip.TempDir = platform::HostToEnginePath(fuzz::ScratchDir() + "/");
    zip.Options.FlushBuffers = false;
    try {
      zip.OpenStore(engine::kModeReadWrite);
      zip.BaseDir = source;
      zip.AddMatching(u"new.txt", 63, u"");
      added = zip.DirManager()->FEntries.FindName(u"new.txt").has_value();
    } catch (const platform::Exception&) {
    }
    zip.CloseStore();
  }
  if (added) CheckResult(archive, before);
  return 0;
}
