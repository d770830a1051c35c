// Reading items ahead on workers changes nothing a user or a handler can see: the same files,
// times and attributes, the same events in the same order, the same failures, whatever the
// thread count; a cancel leaves no temporary and no half-written file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <functional>
#include <thread>

#include "platform/text.h"
#include "tests/engine/component/extract_fixture.h"

namespace engine::test {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::WriteFileText;

// Big enough for several inflate calls and stored pieces (and so progress events) per item,
// and for more items than the workers read ahead at once.
constexpr const char* kMixedArchive = R"PY(
import random
rnd = random.Random(7)
def text(n):
    words = [b'backup', b'restore', b'entry', b'chunk', b'deflate', b'window', b'drive']
    out = bytearray()
    while len(out) < n: out += rnd.choice(words) + b' '
    return bytes(out[:n])
items = [entry('docs/big.txt', text(3 * 1024 * 1024), method=8),
         entry('docs/stored.bin', rnd.randbytes(300000)),
         entry('empty.txt', b''),
         entry('bad/crc.txt', text(100000), method=8, crc=0x1234),
         encrypted('enc/right.txt', b'secret', b'right'),
         encrypted('enc/other.txt', b'other', b'wrong'),
         encrypted('enc/z-right.txt', b'again', b'right'),
         entry('keep.txt', b'new keep'),
         entry('replace.txt', b'new replace'),
         entry('ro.txt', b'read only', attr=0x21)]
items += [entry('many/f%02d.txt' % i, text(rnd.randrange(1, 5000)), method=8 * (i % 2),
                time=0x6000 + i % 30) for i in range(40)]
items += [entry('last.bin', rnd.randbytes(2 * 1024 * 1024), method=8)]
build(ZIP, items)
)PY";

std::string Utf8(const std::u16string& text) {
  return platform::Utf16ToUtf8(text);
}

const char* PhaseName(TZAProgressPhase phase) {
  switch (phase) {
    case TZAProgressPhase::ppStart:
      return "start";
    case TZAProgressPhase::ppProcess:
      return "process";
    case TZAProgressPhase::ppEnd:
      return "end";
  }
  return "?";
}

// Reads the archive file through ReadAt like the real file stream, noting which threads read.
class TThreadNotingStream : public platform::TStream {
 public:
  explicit TThreadNotingStream(std::unique_ptr<platform::TStream> inner)
      : inner_(std::move(inner)) {}
  int64_t Read(void* buffer, int64_t count) override {
    Note();
    return inner_->Read(buffer, count);
  }
  int64_t Write(const void* buffer, int64_t count) override { return inner_->Write(buffer, count); }
  int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override {
    return inner_->Seek(offset, origin);
  }
  void SetSize(int64_t size) override { inner_->SetSize(size); }
  int64_t Size() override { return inner_->Size(); }
  bool ConcurrentReads() const override { return inner_->ConcurrentReads(); }
  int64_t ReadAt(int64_t pos, void* buffer, int64_t count) override {
    Note();
    return inner_->ReadAt(pos, buffer, count);
  }
  std::set<std::thread::id> Readers() {
    std::lock_guard<std::mutex> guard(lock_);
    return readers_;
  }

 private:
  void Note() {
    std::lock_guard<std::mutex> guard(lock_);
    readers_.insert(std::this_thread::get_id());
  }
  std::unique_ptr<platform::TStream> inner_;
  std::mutex lock_;
  std::set<std::thread::id> readers_;
};

class TNotingArchiver : public TZipArchiver {
 public:
  TThreadNotingStream* Stream = nullptr;

 protected:
  std::unique_ptr<platform::TStream> OpenArchiveFile(const std::u16string& path,
                                                     uint16_t mode) override {
    auto stream = std::make_unique<TThreadNotingStream>(TZipArchiver::OpenArchiveFile(path, mode));
    Stream = stream.get();
    return stream;
  }
};

// What one pass left: every event in order (paths below the destination shown relative to
// it) and every file below the destination with its bytes, time and mode.
struct TPassRecord {
  std::vector<std::string> Events;
  std::map<std::string, std::string> Files;
  bool OtherThreadsRead = false;
};

// Names each file that is missing, extra or different.
void ExpectSameFiles(const std::map<std::string, std::string>& got,
                     const std::map<std::string, std::string>& want) {
  for (const auto& [name, state] : want) {
    const auto it = got.find(name);
    EXPECT_TRUE(it != got.end() && it->second == state)
        << name << ": " << (it == got.end() ? "missing" : it->second) << " instead of " << state;
  }
  for (const auto& [name, state] : got) EXPECT_EQ(want.count(name), 1u) << name << " is extra";
}

class ExtractParallel : public ExtractFixture {
 protected:
  // Hooks every event of arc into record, with the answers the tests rely on: overwrite
  // replace.txt and docs/big.txt but not keep.txt, a wrong password once for enc/other.txt then skip, the right one for
  // the others; failures ignored. cancelAt: a file progress event of docs/big.txt at or past
  // that percentage cancels.
  void Hook(TZABaseArchiver& arc, TPassRecord& record, const std::string& base,
            double cancelAt = 1000) {
    auto shown = [base](const std::u16string& name) {
      std::string text = Utf8(name);
      if (!base.empty() && text.starts_with(base)) text = "<dest>" + text.substr(base.size());
      return text;
    };
    auto log = [&record](const std::string& line) { record.Events.push_back(line); };
    arc.OnOverallProgress = [log](TZABaseArchiver&, double progress, TZAProcessOperation,
                                  TZAProgressPhase phase, bool&) {
      std::ostringstream line;
      line << "overall " << progress << ' ' << PhaseName(phase);
      log(line.str());
    };
    arc.OnFileProgress = [log, shown, cancelAt](TZABaseArchiver&, const std::u16string& name,
                                                double progress, TZAProcessOperation,
                                                TZAProgressPhase phase, bool& cancel) {
      std::ostringstream line;
      line << "file " << shown(name) << ' ' << progress << ' ' << PhaseName(phase);
      log(line.str());
      if (name == u"docs\\big.txt" && phase == TZAProgressPhase::ppProcess && progress >= cancelAt)
        cancel = true;
    };
    arc.OnConfirmProcessFile = [log, shown](TZABaseArchiver&, const std::u16string& name,
                                            TZAProcessOperation, bool&) {
      log("confirm " + shown(name));
    };
    arc.OnExtractFile = [log, shown](TZABaseArchiver&, std::u16string& name, uint32_t& attr,
                                     const std::string&) {
      log("extract " + shown(name) + " " + std::to_string(attr));
    };
    arc.OnConfirmOverwrite = [log, shown](TZABaseArchiver&, const std::u16string& source,
                                          std::u16string& dest, bool& confirm) {
      confirm = source == u"replace.txt" || source == u"docs\\big.txt";
      log("overwrite " + shown(source) + " " + shown(dest));
    };
    arc.OnPassword = [log, shown, asked = std::map<std::u16string, int>()](
                         TZABaseArchiver&, const std::u16string& name, std::string& password,
                         bool& skip) mutable {
      log("password " + shown(name) + " after " + password);
      const int n = ++asked[name];
      if (name == u"enc/other.txt") {
        password = "also-wrong";
        skip = n > 1;
      } else {
        password = "right";
      }
    };
    arc.OnProcessFileFailure = [log, shown](TZABaseArchiver&, const std::u16string& name,
                                            TZAProcessOperation, int32_t native, int32_t code,
                                            const std::u16string& message, TZAAction& action) {
      log("failure " + shown(name) + " " + std::to_string(native) + "/" + std::to_string(code) +
          " " + shown(message));
      action = TZAAction::fxaIgnore;
    };
  }

  // Opens the fixture's archive with the password most of its encrypted items take.
  void Open(TNotingArchiver& arc, int32_t threads) {
    arc.FileName = tmp_.Engine("test.zip");
    arc.OpenStore();
    arc.SetPassword("right");
    arc.Options.Threads = threads;
  }

  // Extracts the fixture's archive into folder dir (where keep.txt, replace.txt and, when
  // asked, docs/big.txt already exist) with the given thread count.
  TPassRecord ExtractWith(int32_t threads, const std::string& dir, double cancelAt = 1000) {
    fs::create_directories(tmp_.Host(dir + "/docs"));
    for (const char* name : {"keep.txt", "replace.txt", "docs/big.txt"}) {
      const std::string host = tmp_.Host(dir + "/" + name);
      WriteFileText(host, std::string("old ") + name);
      const struct timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
      EXPECT_EQ(utimensat(AT_FDCWD, host.c_str(), times, 0), 0);
    }
    TPassRecord record;
    TNotingArchiver arc;
    Open(arc, threads);
    arc.Options.OverwriteMode = TZAOverwriteMode::omPrompt;
    arc.BaseDir = tmp_.Engine(dir + "/");
    Hook(arc, record, Utf8(arc.BaseDir), cancelAt);
    if (moveMany_) {
      // A handler sending items elsewhere than the workers wrote them to.
      arc.OnExtractFile = [](TZABaseArchiver&, std::u16string& name, uint32_t&,
                             const std::string&) {
        if (name.starts_with(u"many\\")) name = u"moved\\deeper\\" + name.substr(5);
      };
    }
    const std::thread::id self = std::this_thread::get_id();
    arc.ExtractMatching(u"*.*", 63, u"");
    for (const std::thread::id reader : arc.Stream->Readers()) {
      record.OtherThreadsRead = record.OtherThreadsRead || reader != self;
    }
    record.Events.push_back("password now " + arc.Password());
    arc.CloseStore();

    const fs::path root = tmp_.Host(dir);
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      struct stat st {};
      EXPECT_EQ(lstat(e.path().c_str(), &st), 0);
      std::ostringstream state;
      state << std::oct << st.st_mode << std::dec;
      if (e.is_regular_file()) {
        state << " mtime " << st.st_mtime;  // a folder's is when it was made
        const auto bytes = ReadFileBytes(e.path().string());
        const std::string text(bytes.begin(), bytes.end());
        state << " size " << text.size() << " hash " << std::hash<std::string>{}(text);
      }
      record.Files[fs::relative(e.path(), root).string()] = state.str();
    }
    return record;
  }

  bool moveMany_ = false;
};

TEST_F(ExtractParallel, EveryThreadCountGivesTheSameFilesEventsAndFailures) {
  MakeZip(std::string(kZipCrypto) + kMixedArchive);
  const TPassRecord one = ExtractWith(1, "t1");
  EXPECT_FALSE(one.OtherThreadsRead);
  // The pass covered what it should: overwrite answers, both password outcomes, the failure.
  auto text = [this](const std::string& name) {
    const auto bytes = ReadFileBytes(tmp_.Host("t1/" + name));
    return std::string(bytes.begin(), bytes.end());
  };
  EXPECT_EQ(text("keep.txt"), "old keep.txt");
  EXPECT_EQ(text("replace.txt"), "new replace");
  EXPECT_EQ(text("enc/z-right.txt"), "again");
  EXPECT_EQ(one.Files.count("enc/other.txt"), 0u);
  EXPECT_EQ(one.Files.count("bad/crc.txt"), 0u);
  int failures = 0;
  for (const std::string& e : one.Events) failures += e.starts_with("failure bad\\crc.txt 8/");
  EXPECT_EQ(failures, 1);

  for (const int32_t threads : {2, 4}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    const TPassRecord many = ExtractWith(threads, "t" + std::to_string(threads));
    EXPECT_TRUE(many.OtherThreadsRead);
    EXPECT_EQ(many.Events, one.Events);
    ExpectSameFiles(many.Files, one.Files);
  }
}

TEST_F(ExtractParallel, ItemsAHandlerSendsElsewhereLandThereAndLeaveNoTemporaryFile) {
  MakeZip(std::string(kZipCrypto) + kMixedArchive);
  moveMany_ = true;
  const TPassRecord one = ExtractWith(1, "t1");
  EXPECT_EQ(one.Files.count("moved/deeper/f07.txt"), 1u);
  EXPECT_EQ(one.Files.count("many"), 0u);
  const TPassRecord two = ExtractWith(2, "t2");
  EXPECT_EQ(two.Events, one.Events);
  ExpectSameFiles(two.Files, one.Files);  // a temporary file left anywhere would be extra
}

TEST_F(ExtractParallel, ACancelMidwayLeavesNoTemporaryOrHalfFile) {
  MakeZip(std::string(kZipCrypto) + kMixedArchive);
  const TPassRecord one = ExtractWith(1, "t1", 30.0);
  for (const int32_t threads : {1, 2}) {
    const std::string dir = threads == 1 ? "t1" : "t2";
    const TPassRecord record = threads == 1 ? one : ExtractWith(threads, dir, 30.0);
    SCOPED_TRACE(dir);
    EXPECT_EQ(record.Events, one.Events);
    ExpectSameFiles(record.Files, one.Files);
    // The cancelled item keeps the user's old file; nothing after it was written.
    const auto big = ReadFileBytes(tmp_.Host(dir + "/docs/big.txt"));
    EXPECT_EQ(std::string(big.begin(), big.end()), "old docs/big.txt");
    EXPECT_FALSE(fs::exists(tmp_.Host(dir + "/docs/stored.bin")));
    EXPECT_FALSE(fs::exists(tmp_.Host(dir + "/many")));
    for (const auto& [name, state] : record.Files) {
      EXPECT_EQ(name.find(".swtmp-"), std::string::npos) << name;
    }
  }
}

TEST_F(ExtractParallel, TestingReportsTheSameItemsInTheSameOrder) {
  MakeZip(std::string(kZipCrypto) + kMixedArchive);
  auto run = [this](int32_t threads) {
    TPassRecord record;
    TNotingArchiver arc;
    Open(arc, threads);
    Hook(arc, record, "");
    std::vector<int32_t> all;
    for (int32_t i = 0; i < 51; ++i) all.push_back(i);
    arc.TestItems(all, [&](int32_t index, std::exception_ptr error) {
      std::string outcome = "ok";
      try {
        if (error) std::rethrow_exception(error);
      } catch (const EZAException& e) {
        outcome = std::to_string(e.NativeError) + " " + Utf8(e.Message());
      }
      record.Events.push_back("tested " + std::to_string(index) + " " + outcome);
      return index < 45;  // the caller may end the run early
    });
    record.Events.push_back("password now " + arc.Password());
    return record.Events;
  };
  const std::vector<std::string> one = run(1);
  const auto crcFailed = std::find_if(one.begin(), one.end(), [](const std::string& e) {
    return e.starts_with("tested 3 8 ") && e.find("CRC-32") != std::string::npos;
  });
  EXPECT_NE(crcFailed, one.end());
  EXPECT_EQ(one[one.size() - 2], "tested 45 ok");
  EXPECT_EQ(run(2), one);
  EXPECT_EQ(run(3), one);
}

}  // namespace
}  // namespace engine::test
