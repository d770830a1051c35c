// Fuzzes extracting an archive to disk. The input is taken as a whole archive file that the
// component opens and extracts in one pass, every item below a private folder of this process
// (on tmpfs where there is one), which is emptied again after each input. This walks what the
// open target does not: names made into paths, folders created, existing files replaced, times
// and attributes set.
// Every name is checked before the component writes it: a relative name that would land outside
// the folder must be one the component refuses; an absolute name (written where it says, by
// design) is redirected into the folder so that no input writes anywhere else on this host.
// Items recorded larger than a few MiB are left out, so a run never fills the tmpfs.
// Engine and platform errors are expected answers to bad input; anything else (a crash, a
// sanitizer report, an escaping name, an unexpected exception type) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/catalogue/dir_array.h"
#include "engine/component/base_archiver.h"
#include "engine/directory/dir_manager.h"
#include "engine/paths/path_primitives.h"
#include "engine/reader/dest_guard.h"
#include "fuzz/fuzz_support.h"
#include "platform/exception.h"
#include "platform/host_paths.h"

namespace {

constexpr uint64_t kLargestItem = uint64_t{4} << 20;

const std::string& HostDest() {
  static const std::string dir = fuzz::ScratchDir() + "/out";
  return dir;
}

// The destination in the engine's form, with its trailing separator.
const std::u16string& EngineDest() {
  static const std::u16string dir = platform::HostToEnginePath(HostDest() + "/");
  return dir;
}

// The component's own rule: a colon or a doubled backslash makes a name absolute.
bool IsAbsoluteName(const std::u16string& name) {
  return name.find(u':') != std::u16string::npos || name.find(u"\\\\") != std::u16string::npos;
}

// Whether the path the component would open for name, once resolved, is the destination or
// lies below it.
bool StaysInside(const std::u16string& name) {
  const std::u16string& base = EngineDest();
  const std::u16string full = engine::ExpandPath(base + name);
  const size_t stem = base.size() - 1;  // without the trailing separator
  return full.compare(0, stem, base, 0, stem) == 0 && (full.size() == stem || full[stem] == u'\\');
}

void CheckName(engine::TZABaseArchiver&, std::u16string& name, uint32_t&, const std::string&) {
  if (IsAbsoluteName(name)) {
    name = u"absolute-name";
    return;
  }
  if (!StaysInside(name) && !engine::NameLeavesBase(name)) {
    std::fprintf(stderr, "the name of an item would be written outside the folder\n");
    std::abort();
  }
}

void ExtractAll(engine::TZipArchiver& zip) {
  zip.OpenStore(engine::kModeReadOnly);
  zip.BaseDir = EngineDest();
  zip.MarkMatchingItems(u"*", zip.Options.SearchAttr, u"");
  engine::TZADirArray& entries = zip.DirManager()->FEntries;
  for (int32_t i = 0; i < entries.CountItems(); ++i) {
    if (entries.ItemRef(i).UnpackedSize() > kLargestItem) entries.ItemRef(i).Marked = false;
  }
  zip.ProcessMarkedItems(engine::TZAProcessOperation::poExtract);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::filesystem::create_directories(HostDest());
  {
    engine::TZipArchiver zip;
    zip.FileName = platform::HostToEnginePath(fuzz::WriteScratchArchive(data, size));
    fuzz::AnswerEverything(zip);
    zip.OnExtractFile = CheckName;
    zip.Options.FlushBuffers = false;
    try {
      ExtractAll(zip);
    } catch (const platform::Exception&) {
      // Includes EZAException: a refused archive is a fine answer.
    }
    zip.CloseStore();
  }
  std::error_code ignored;
  std::filesystem::remove_all(HostDest(), ignored);
  return 0;
}
