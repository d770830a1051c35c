// Fuzzes opening and reading an archive. The input is taken as a whole archive file:
//  1. its directory is read (or rebuilt from local headers) and written back out, which walks
//     every item read: lengths and Zip64 values;
//  2. the archive is opened from a file by the component and every item is expanded into a
//     sink that keeps no bytes but fails hard if an item yields more than its recorded size
//     (a small archive must never fill a disk).
// Engine and platform errors are expected answers to bad input; anything else (a crash, a
// sanitizer report, an unexpected exception type, unbounded output) is a finding.
#include <cstddef>
#include <cstdint>

#include "engine/component/base_archiver.h"
#include "engine/directory/dir_manager.h"
#include "fuzz/fuzz_support.h"
#include "platform/exception.h"
#include "platform/host_paths.h"
#include "platform/streams.h"

namespace {

void ReadDirectoryBack(const uint8_t* data, size_t size) {
  engine::TZipArchiver owner;
  platform::TMemoryStream stream;
  stream.Bytes().assign(data, data + size);
  try {
    engine::TZADirManager manager(&stream, owner, false);
    if (!manager.ProbeEndRecord()) return;
    manager.ReadDirectory();
    manager.WriteDirectory();
  } catch (const platform::Exception&) {
    // Includes EZAException: a refused archive is a fine answer.
  }
}

void ExtractEveryItem(const uint8_t* data, size_t size) {
  engine::TZipArchiver zip;
  zip.FileName = platform::HostToEnginePath(fuzz::WriteScratchArchive(data, size));
  fuzz::AnswerEverything(zip);
  try {
    zip.OpenStore(engine::kModeReadOnly);
    const int32_t count = zip.DirManager()->FEntries.CountItems();
    for (int32_t i = 0; i < count; ++i) {
      const auto limit = static_cast<int64_t>(zip.DirManager()->FEntries.ItemRef(i).UnpackedSize());
      fuzz::TBoundedSink sink(limit);
      try {
        zip.ExtractItemToStream(i, sink);
      } catch (const platform::Exception&) {
        // A failed item; the next one is still read.
      }
    }
  } catch (const platform::Exception&) {
  }
  zip.CloseStore();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadDirectoryBack(data, size);
  ExtractEveryItem(data, size);
  return 0;
}
