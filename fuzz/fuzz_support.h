// What the fuzz targets share: a scratch archive file per process (removed at exit), event
// handlers that answer every question without a prompt, and a sink that fails hard when an
// item yields more than its recorded size. Single-threaded, like libFuzzer's runs.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/component/base_archiver.h"
#include "platform/streams.h"

namespace fuzz {

// A folder of this process's own below $TMPDIR (else /dev/shm when it is there, a tmpfs,
// else /tmp), made on first use and removed with everything in it at exit.
inline const std::string& ScratchDir() {
  static const std::string dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::error_code ignored;
    std::string parent = "/tmp";
    if (tmp && *tmp) {
      parent = tmp;
    } else if (std::filesystem::is_directory("/dev/shm", ignored)) {
      parent = "/dev/shm";
    }
    std::string d = parent + "/stashwick-fuzz-" + std::to_string(getpid());
    std::filesystem::create_directories(d);
    return d;
  }();
  // Registered after the name exists, so it runs before the name is destroyed.
  static const bool cleanup = std::atexit([] {
                                std::error_code ignored;
                                std::filesystem::remove_all(ScratchDir(), ignored);
                              }) == 0;
  (void)cleanup;
  return dir;
}

// Writes the input as the scratch archive and returns its host path.
inline std::string WriteScratchArchive(const uint8_t* data, size_t size) {
  const std::string path = ScratchDir() + "/input.zip";
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) std::abort();
  if (size && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
  return path;
}

// Answers for every event that would otherwise open a prompt: the password is "fuzz" (the
// seeds' encrypted entries use it, so both decryptors run) and an item it does not open is
// skipped, leaving the password as it was so that no item's outcome depends on an earlier
// one; volume requests and a full disk cancel, a failed item is ignored.
inline void AnswerEverything(engine::TZipArchiver& zip) {
  zip.SetPassword("fuzz");
  zip.OnPassword = [](engine::TZABaseArchiver&, const std::u16string&, std::string&, bool& skip) {
    skip = true;
  };
  zip.OnRequestFirstVolume = [](engine::TZABaseArchiver&, std::u16string&, bool& cancel) {
    cancel = true;
  };
  zip.OnRequestLastVolume = zip.OnRequestFirstVolume;
  zip.OnRequestMiddleVolume = [](engine::TZABaseArchiver&, int32_t, std::u16string&, bool& cancel) {
    cancel = true;
  };
  zip.OnRequestBlankVolume = zip.OnRequestMiddleVolume;
  zip.OnDiskFull = [](engine::TZABaseArchiver&, int32_t, const std::u16string&, bool& cancel) {
    cancel = true;
  };
  zip.OnProcessFileFailure = [](engine::TZABaseArchiver&, const std::u16string&,
                                engine::TZAProcessOperation, int32_t, int32_t,
                                const std::u16string&, engine::TZAAction& action) {
    action = engine::TZAAction::fxaIgnore;
  };
}

// Counts what an item writes and aborts on the first byte past the allowed total.
class TBoundedSink : public platform::TStream {
 public:
  explicit TBoundedSink(int64_t limit) : limit_(limit) {}
  int64_t Read(void*, int64_t) override { return 0; }
  // A stream's size, modelled: a reader that starts an item over cuts the size back first,
  // and only what the stream finally holds counts against the limit.
  int64_t Write(const void*, int64_t count) override {
    pos_ += count;
    size_ = std::max(size_, pos_);
    if (size_ > limit_) {
      std::fprintf(stderr, "item wrote %lld bytes, recorded size allows %lld\n",
                   static_cast<long long>(size_), static_cast<long long>(limit_));
      std::abort();
    }
    return count;
  }
  int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override {
    if (origin == platform::TSeekOrigin::Begin) pos_ = offset;
    if (origin == platform::TSeekOrigin::Current) pos_ += offset;
    if (origin == platform::TSeekOrigin::End) pos_ = size_ + offset;
    return pos_;
  }
  void SetSize(int64_t size) override {
    size_ = std::max<int64_t>(size, 0);
    pos_ = std::min(pos_, size_);
  }

 private:
  int64_t limit_;
  int64_t size_ = 0;
  int64_t pos_ = 0;
};

}  // namespace fuzz
