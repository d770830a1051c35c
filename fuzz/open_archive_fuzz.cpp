// Fuzzes opening an archive: the input is taken as a whole archive file, its directory is
// read (or rebuilt from local headers) and then written back out. Engine and platform
// errors are expected answers to bad input; anything else (a crash, a sanitizer report, an
// unexpected exception type) is a finding.
#include <cstddef>
#include <cstdint>

#include "engine/component/base_archiver.h"
#include "engine/directory/dir_manager.h"
#include "platform/exception.h"
#include "platform/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine::TZipArchiver owner;
  platform::TMemoryStream stream;
  stream.Bytes().assign(data, data + size);
  try {
    engine::TZADirManager manager(&stream, owner, false);
    if (!manager.ProbeEndRecord()) return 0;
    manager.ReadDirectory();
    // Writing the directory back walks every item read: lengths and Zip64 values.
    manager.WriteDirectory();
  } catch (const platform::Exception&) {
    // Includes EZAException: a refused archive is a fine answer.
  }
  return 0;
}
