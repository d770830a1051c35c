// Extraction never damages what is already on disk: an item replaces a file only with data
// that passed its checks, one bad item fails only itself (by name), and no name writes
// outside the destination.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/file_system.h"
#include "platform/temp_files.h"
#include "platform/text.h"
#include "tests/engine/component/extract_fixture.h"

namespace engine::test {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::WriteFileText;
using Bytes = std::vector<uint8_t>;

// The same deterministic data the python side makes with data(n).
constexpr const char* kData = R"PY(
def data(n):
    return bytes((i * 7) % 251 for i in range(n))
)PY";
Bytes Data(size_t n) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((i * 7) % 251);
  return out;
}
Bytes AsBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// Every file below root whose name marks an unfinished replacement.
std::vector<std::string> TempLeftovers(const std::string& root) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.path().filename().string().find(".swtmp-") != std::string::npos) {
      found.push_back(e.path().string());
    }
  }
  return found;
}

// Reads through another stream and fails the n-th read (counted from the last Arm) by
// delivering nothing, as a failing disk or a cut network share would.
class TFailingReadStream : public platform::TStream {
 public:
  explicit TFailingReadStream(std::unique_ptr<platform::TStream> inner)
      : inner_(std::move(inner)) {}
  void Arm(int failAt) {
    failAt_ = failAt;
    reads_ = 0;
  }
  int Reads() const { return reads_; }

  int64_t Read(void* buffer, int64_t count) override {
    return ++reads_ == failAt_ ? 0 : inner_->Read(buffer, count);
  }
  int64_t Write(const void* buffer, int64_t count) override { return inner_->Write(buffer, count); }
  int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override {
    return inner_->Seek(offset, origin);
  }
  void SetSize(int64_t size) override { inner_->SetSize(size); }
  int64_t Size() override { return inner_->Size(); }

 private:
  std::unique_ptr<platform::TStream> inner_;
  int failAt_ = 0;
  int reads_ = 0;
};

// An archiver whose open archive is read through a TFailingReadStream.
class TFaultyArchiver : public TZipArchiver {
 public:
  TFailingReadStream& InjectReadFaults() {
    auto wrapper = std::make_unique<TFailingReadStream>(std::move(FArchiveStream));
    TFailingReadStream& ref = *wrapper;
    FArchiveStream = std::move(wrapper);
    return ref;
  }
};

struct Reported {
  std::u16string Name;
  int32_t Native = 0;
  std::u16string Message;
};

class ExtractSafety : public ExtractFixture {
 protected:
  // Opens arc on the fixture's archive, recording failures (ignored) and password requests.
  void Open(TZABaseArchiver& arc) {
    arc.FileName = tmp_.Engine("test.zip");
    arc.OpenStore();
    arc.OnProcessFileFailure = [this](TZABaseArchiver&, const std::u16string& name,
                                      TZAProcessOperation, int32_t native, int32_t,
                                      const std::u16string& message, TZAAction& action) {
      reported_.push_back({name, native, message});
      action = TZAAction::fxaIgnore;
    };
  }

  std::vector<Reported> reported_;
};

TEST_F(ExtractSafety, AFailedReadNeverCostsAnExistingFile) {
  MakeZip(std::string(kData) + kZipCrypto + R"PY(
build(ZIP, [entry('a.txt', data(3000)), entry('b.bin', data(200000), method=8),
            entry('c/d.txt', b'tiny', method=8), entry('e.txt', b''),
            encrypted('f.enc', b'hidden', b'right')])
)PY");
  struct Item {
    std::string host;
    std::u16string reported;  // the name failures are reported by
    Bytes data;
  };
  const Item items[] = {{"a.txt", u"a.txt", Data(3000)},
                        {"b.bin", u"b.bin", Data(200000)},
                        {"c/d.txt", u"c\\d.txt", AsBytes("tiny")},
                        {"e.txt", u"e.txt", {}},
                        {"f.enc", u"f.enc", AsBytes("hidden")}};
  TFaultyArchiver arc;
  Open(arc);
  arc.SetPassword("right");
  TFailingReadStream& faults = arc.InjectReadFaults();
  arc.BaseDir = MakeOutDir("probe");
  faults.Arm(0);
  arc.ExtractMatching(u"*.*", 63, u"");
  ASSERT_TRUE(reported_.empty());
  const int reads = faults.Reads();
  ASSERT_GE(reads, 4);

  arc.BaseDir = MakeOutDir();
  fs::create_directories(tmp_.Host("out/c"));
  for (bool keepCorrupted : {false, true}) {
    arc.ExtractCorruptedFiles = keepCorrupted;
    for (int n = 1; n <= reads; ++n) {
      SCOPED_TRACE(testing::Message() << "read " << n << " fails, keep " << keepCorrupted);
      for (const Item& item : items) {
        WriteFileText(tmp_.Host("out/" + item.host), "old " + item.host);
      }
      reported_.clear();
      faults.Arm(n);
      EXPECT_NO_THROW(arc.ExtractMatching(u"*.*", 63, u""));
      EXPECT_EQ(reported_.size(), 1u);

      for (const Item& item : items) {
        bool failed = false;
        for (const Reported& r : reported_) failed = failed || r.Name == item.reported;
        // Either the old file, untouched, or the item's whole data; never anything between.
        EXPECT_EQ(ReadFileBytes(tmp_.Host("out/" + item.host)),
                  failed ? AsBytes("old " + item.host) : item.data)
            << item.host;
      }
      EXPECT_EQ(TempLeftovers(tmp_.Host()), std::vector<std::string>{});
    }
  }
}

// A full disk (here a file size limit) during an item: the pass is cancelled, the existing
// file is left as it was and the partial replacement is gone.
TEST_F(ExtractSafety, AFullDiskLeavesTheExistingFileAsItWas) {
  MakeZip(std::string(kData) + "build(ZIP, [entry('big.bin', data(3 * 1024 * 1024))])\n");
  const std::u16string out = MakeOutDir();
  WriteFileText(tmp_.Host("out/big.bin"), "the user's file");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = 1024 * 1024;
    setrlimit(RLIMIT_FSIZE, &limit);
    int rc = 0;
    try {
      TZipArchiver inner;
      inner.FileName = tmp_.Engine("test.zip");
      inner.OpenStore();
      inner.BaseDir = out;
      inner.ExtractMatching(u"*.*", 63, u"");
    } catch (...) {
      rc = 3;
    }
    _exit(rc);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "an exception left the extraction";
  EXPECT_EQ(ReadFileBytes(tmp_.Host("out/big.bin")), AsBytes("the user's file"));
  EXPECT_EQ(TempLeftovers(tmp_.Host()), std::vector<std::string>{});
}

// Each case: an archive holding one awkward item and then next.txt, files already on disk,
// and what must be reported. In every case the existing files stay as they were, the next
// item is still extracted and no temporary file is left.
TEST_F(ExtractSafety, AwkwardItemsFailAloneAndByName) {
  struct Case {
    const char* what;
    std::string script;                 // builds [awkward items..., next.txt]
    std::vector<std::string> existing;  // files below out/ that must stay as they are
    std::vector<std::pair<std::u16string, int>> failures;  // reported name, native code
    std::u16string messagePart;                            // in the first failure's message
    std::function<void(const std::string& out)> check;     // anything else to verify
  };
  const std::string next = "entry('next.txt', b'next')";
  const Case cases[] = {
      {"wrong password",
       std::string(kZipCrypto) + "build(ZIP, [encrypted('secret.txt', b'hidden', b'right'), " +
           next + "])\n",
       {"secret.txt"},
       {},
       u"",
       nullptr},
      {"corrupt item kept beside the existing file",
       "build(ZIP, [entry('bad.txt', b'payload', crc=1), " + next + "])\n",
       {"bad.txt"},
       {{u"bad.txt", 8}},
       u"\"bad.txt\": its CRC-32 does not match",
       [](const std::string& out) {
         EXPECT_EQ(ReadFileBytes(out + "/bad.txt.corrupted"), AsBytes("payload"));
       }},
      {"unsupported method",
       "build(ZIP, [entry('imploded.txt', b'plain', data=b'\\x01\\x02\\x03', method=6), " + next +
           "])\n",
       {"imploded.txt"},
       {{u"imploded.txt", 8}},
       u"implode",
       [](const std::string& out) { EXPECT_FALSE(fs::exists(out + "/imploded.txt.corrupted")); }},
      {"cut local header",
       "build(ZIP, [entry('cut.txt', b'data'), " + next + R"PY(])
b = bytearray(open(ZIP, 'rb').read())
cen = b.find(b'PK\x01\x02')
struct.pack_into('<I', b, cen + 42, 3)  # the local header is not where the directory says
open(ZIP, 'wb').write(b)
)PY",
       {"cut.txt"},
       {{u"cut.txt", 8}},
       u"\"cut.txt\": its local header",
       nullptr},
      {"short encryption header",
       "build(ZIP, [entry('short.txt', b'abc', flags=1), " + next + "])\n",
       {"short.txt"},
       {{u"short.txt", 8}},
       u"\"short.txt\": its encryption header is cut short",
       nullptr},
      {"drive-relative climbing names",
       "build(ZIP, [entry('C:../x.txt', b'x'), entry('c:..\\\\y.txt', b'y'), " + next + "])\n",
       {},
       {{u"C:..\\x.txt", 19}, {u"c:..\\y.txt", 19}},
       u"Cannot create file",
       [this](const std::string&) {
         EXPECT_FALSE(fs::exists(tmp_.Host("x.txt")));
         EXPECT_FALSE(fs::exists("x.txt"));
         EXPECT_FALSE(fs::exists("y.txt"));
       }},
      {"colons that are not drives",
       "build(ZIP, [entry('10:30 notes.txt', b'n'), entry('logs/2024-01-01T10:30:00.log', b'l'), " +
           next + "])\n",
       {},
       {},
       u"",
       [](const std::string& out) {
         EXPECT_EQ(ReadFileBytes(out + "/10:30 notes.txt"), AsBytes("n"));
         EXPECT_EQ(ReadFileBytes(out + "/logs/2024-01-01T10:30:00.log"), AsBytes("l"));
       }},
      {"doubled separators",
       "build(ZIP, [entry('..//x.txt', b'x'), entry('a//..//..//y.txt', b'y'), "
       "entry('..\\\\/z.txt', b'z'), " +
           next + "])\n",
       {},
       {{u"..\\\\x.txt", 19}, {u"a\\\\..\\\\..\\\\y.txt", 19}, {u"..\\\\z.txt", 19}},
       u"Cannot create file",
       [this](const std::string&) {
         for (const char* name : {"x.txt", "y.txt", "z.txt"}) {
           EXPECT_FALSE(fs::exists(tmp_.Host(name))) << name;
           EXPECT_FALSE(fs::exists(name)) << name;
         }
       }},
      {"folder attribute without a slash",
       "build(ZIP, [entry('emptydir', attr=0x10), entry('withdata', b'data', attr=0x10), " + next +
           "])\n",
       {},
       {},
       u"",
       [](const std::string& out) {
         EXPECT_TRUE(fs::is_directory(out + "/emptydir"));
         EXPECT_EQ(ReadFileBytes(out + "/withdata"), AsBytes("data"));
       }},
      {"empty file with bytes after the archive",
       R"PY(
with zipfile.ZipFile(ZIP, 'w') as z:
    z.writestr('empty.txt', b'')
    z.writestr('next.txt', b'next')
open(ZIP, 'ab').write(b'trailing bytes after the end record')
)PY",
       {},
       {},
       u"",
       [](const std::string& out) {
         EXPECT_TRUE(fs::is_regular_file(out + "/empty.txt"));
         EXPECT_EQ(fs::file_size(out + "/empty.txt"), 0u);
       }},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeZip(c.script);
    const std::string out = tmp_.Host(std::string("out-") + std::to_string(&c - cases));
    fs::create_directories(out);
    for (const std::string& name : c.existing) WriteFileText(out + "/" + name, "existing");

    TZipArchiver arc;
    reported_.clear();
    Open(arc);
    arc.ExtractCorruptedFiles = true;  // as the restore job does
    arc.SetPassword("right");
    std::vector<std::u16string> asked;
    arc.OnPassword = [&](TZABaseArchiver&, const std::u16string& name, std::string& password,
                         bool& skip) {
      asked.push_back(name);
      skip = password == "wrong";
      password = "wrong";
    };
    if (std::string(c.what) == "wrong password") arc.SetPassword("wrong");
    arc.BaseDir = platform::HostToEnginePath(out + "/");
    EXPECT_NO_THROW(arc.ExtractMatching(u"*.*", 63, u""));

    std::vector<std::pair<std::u16string, int>> failures;
    for (const Reported& r : reported_) failures.emplace_back(r.Name, r.Native);
    EXPECT_EQ(failures, c.failures);
    if (!c.messagePart.empty() && !reported_.empty()) {
      EXPECT_NE(reported_[0].Message.find(c.messagePart), std::u16string::npos)
          << platform::Utf16ToUtf8(reported_[0].Message);
    }
    if (std::string(c.what) == "wrong password") {
      EXPECT_EQ(asked, std::vector<std::u16string>(1, u"secret.txt"));
    }
    for (const std::string& name : c.existing) {
      EXPECT_EQ(ReadFileBytes(out + "/" + name), AsBytes("existing")) << name;
    }
    EXPECT_EQ(ReadFileBytes(out + "/next.txt"), AsBytes("next"));
    EXPECT_EQ(TempLeftovers(tmp_.Host()), std::vector<std::string>{});
    if (c.check) c.check(out);
    arc.CloseStore();
  }
}

// Paths beyond 259 characters are ordinary on this host; only what the host cannot hold (a
// name of more than 255 bytes) fails, with code 61 and the path.
TEST_F(ExtractSafety, LongPathsAreRestoredAndOnlyWhatTheHostCannotHoldFails) {
  MakeZip(R"PY(
deep = '/'.join(['d' * 60] * 6) + '/deep.txt'
build(ZIP, [entry(deep, b'deep'), entry('n' * 300, b'long'), entry('next.txt', b'next')])
)PY");
  TZipArchiver arc;
  Open(arc);
  arc.BaseDir = MakeOutDir();
  arc.ExtractMatching(u"*.*", 63, u"");
  std::string deep = tmp_.Host("out");
  for (int i = 0; i < 6; ++i) deep += "/" + std::string(60, 'd');
  EXPECT_EQ(ReadFileBytes(deep + "/deep.txt"), AsBytes("deep"));
  ASSERT_EQ(reported_.size(), 1u);
  EXPECT_EQ(reported_[0].Name, std::u16string(300, u'n'));
  EXPECT_EQ(reported_[0].Native, 61);
  EXPECT_EQ(ReadFileBytes(tmp_.Host("out/next.txt")), AsBytes("next"));
}

// A folder standing where a file goes cannot be replaced: code 19, and nothing is left.
TEST_F(ExtractSafety, AFolderInTheWayFailsWithCode19) {
  MakeZip("build(ZIP, [entry('x', b'data'), entry('next.txt', b'next')])\n");
  TZipArchiver arc;
  Open(arc);
  arc.BaseDir = MakeOutDir();
  fs::create_directories(tmp_.Host("out/x/inside"));
  arc.ExtractMatching(u"*.*", 63, u"");
  ASSERT_EQ(reported_.size(), 1u);
  EXPECT_EQ(reported_[0].Native, 19);
  EXPECT_TRUE(fs::is_directory(tmp_.Host("out/x/inside")));
  EXPECT_EQ(ReadFileBytes(tmp_.Host("out/next.txt")), AsBytes("next"));
  EXPECT_EQ(TempLeftovers(tmp_.Host()), std::vector<std::string>{});
}

// The folder a file went into is not looked at again for the next file of it, unless the path
// no longer leads to that very folder: one swapped for a link in between is refused.
TEST_F(ExtractSafety, AFolderSwappedForALinkBetweenTwoOfItsFilesIsNotWrittenThrough) {
  MakeZip("build(ZIP, [entry('d/a.txt', b'a'), entry('d/b.txt', b'b'), entry('d/c.txt', b'c')])\n");
  TZipArchiver arc;
  Open(arc);
  arc.Options.Threads = 1;  // every step of every file on this thread, in order
  arc.BaseDir = MakeOutDir();
  fs::create_directories(tmp_.Host("elsewhere"));
  arc.OnFileProgress = [this](TZABaseArchiver&, const std::u16string& name, double,
                              TZAProcessOperation, TZAProgressPhase phase, bool&) {
    if (phase != TZAProgressPhase::ppEnd || !name.ends_with(u"a.txt")) return;
    fs::rename(tmp_.Host("out/d"), tmp_.Host("out/moved"));
    fs::create_directory_symlink(tmp_.Host("elsewhere"), tmp_.Host("out/d"));
  };
  arc.ExtractMatching(u"*.*", 63, u"");
  EXPECT_EQ(ReadFileBytes(tmp_.Host("out/moved/a.txt")), AsBytes("a"));
  ASSERT_EQ(reported_.size(), 2u);
  for (const Reported& r : reported_) {
    EXPECT_EQ(r.Native, 19) << platform::Utf16ToUtf8(r.Name);
    EXPECT_NE(r.Message.find(u"symbolic link"), std::u16string::npos)
        << platform::Utf16ToUtf8(r.Message);
  }
  EXPECT_TRUE(fs::is_empty(tmp_.Host("elsewhere")));
}

}  // namespace
}  // namespace engine::test
