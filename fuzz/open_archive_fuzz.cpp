// Fuzzes opening and reading an archive. The input is taken as a whole archive file:
//  1. its directory is read (or rebuilt from local headers) and written back out, which walks
//     every item read: lengths and Zip64 values;
//  2. the archive is opened from a file by the component and every item is expanded into a
//     sink that keeps no bytes but fails hard if an item yields more than its recorded size
//     (a small archive must never fill a disk).
// Engine and platform errors are expected answers to bad input; anything else (a crash, a
// sanitizer report, an unexpected exception type, unbounded output) is a finding.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/component/base_archiver.h"
#include "engine/directory/dir_manager.h"
#include "platform/exception.h"
#include "platform/host_paths.h"
#include "platform/streams.h"

namespace {

// Counts what an item writes and traps on the first byte past the allowed total.
class TBoundedSink : public platform::TStream {
 public:
  explicit TBoundedSink(int64_t limit) : limit_(limit) {}
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t count) override {
    written_ += count;
    if (written_ > limit_) {
      std::fprintf(stderr, "item wrote %lld bytes, recorded size allows %lld\n",
                   static_cast<long long>(written_), static_cast<long long>(limit_));
      std::abort();
    }
    return count;
  }
  int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override {
    if (origin == platform::TSeekOrigin::Begin) pos_ = offset;
    if (origin == platform::TSeekOrigin::Current) pos_ += offset;
    if (origin == platform::TSeekOrigin::End) pos_ = written_ + offset;
    return pos_;
  }
  void SetSize(int64_t) override {}

 private:
  int64_t limit_;
  int64_t written_ = 0;
  int64_t pos_ = 0;
};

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

// One archive file per fuzzing process, rewritten for every input.
const std::string& ArchivePath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/stashwick-fuzz-" + std::to_string(getpid()) +
           ".zip";
  }();
  // Registered after the name exists, so it runs before the name is destroyed.
  static const bool cleanup = std::atexit([] { std::remove(ArchivePath().c_str()); }) == 0;
  (void)cleanup;
  return path;
}

void ExtractEveryItem(const uint8_t* data, size_t size) {
  const std::string& path = ArchivePath();
  {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    if (size && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
  }

  engine::TZipArchiver zip;
  zip.FileName = platform::HostToEnginePath(path);
  zip.SetPassword("fuzz");
  // One other password is offered per item, then the item is skipped: the decryptors run,
  // and no prompt ever waits for an answer.
  zip.OnPassword = [](engine::TZABaseArchiver&, const std::u16string&, std::string& password,
                      bool& skip) {
    if (password == "fuzz") {
      password = "other";
    } else {
      skip = true;
    }
  };
  zip.OnRequestFirstVolume = [](engine::TZABaseArchiver&, std::u16string&, bool& cancel) {
    cancel = true;
  };
  zip.OnRequestLastVolume = zip.OnRequestFirstVolume;
  zip.OnRequestMiddleVolume = [](engine::TZABaseArchiver&, int32_t, std::u16string&, bool& cancel) {
    cancel = true;
  };
  try {
    zip.OpenStore(engine::kModeReadOnly);
    const int32_t count = zip.DirManager()->FEntries.CountItems();
    for (int32_t i = 0; i < count; ++i) {
      const auto limit = static_cast<int64_t>(zip.DirManager()->FEntries.ItemRef(i).UnpackedSize());
      TBoundedSink sink(limit);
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
