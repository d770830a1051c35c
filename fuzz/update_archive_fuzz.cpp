// Fuzzes updating an archive. The input is taken as a whole archive file that the component
// opens for writing (rebuilding a damaged directory) and adds one small file to, then closes.
// Whenever that reported success, the result must open again and hold the new file with its
// bytes: an update that says it worked but leaves an unreadable archive loses data.
// Engine and platform errors are expected answers to bad input; anything else (a crash, a
// sanitizer report, a broken result reported as success) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/component/base_archiver.h"
#include "engine/directory/dir_manager.h"
#include "fuzz/fuzz_support.h"
#include "platform/exception.h"
#include "platform/host_paths.h"
#include "platform/streams.h"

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

void CheckResult(const std::u16string& archive) {
  engine::TZipArchiver zip;
  zip.FileName = archive;
  fuzz::AnswerEverything(zip);
  zip.SetPassword("");
  try {
    zip.OpenStore(engine::kModeReadOnly);
  } catch (const platform::Exception&) {
    Finding("the archive no longer opens");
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
  bool added = false;
  {
    engine::TZipArchiver zip;
    zip.FileName = archive;
    fuzz::AnswerEverything(zip);
    zip.SetPassword("");
    zip.SetCompressionLevel(engine::TZACompressionLevel::clFastest);
    try {
      zip.OpenStore(engine::kModeReadWrite);
      zip.BaseDir = source;
      zip.AddMatching(u"new.txt", 63, u"");
      added = zip.DirManager()->FEntries.FindName(u"new.txt").has_value();
    } catch (const platform::Exception&) {
    }
    zip.CloseStore();
  }
  if (added) CheckResult(archive);
  return 0;
}
