// The write path under stress: sources that grow or shrink while they are read, a file layer
// that fails the N-th write of an update, names that differ only in case, and small traps
// (an entry with an empty name, times outside the DOS range, switching to memory and back).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/catalogue/dir_array.h"
#include "engine/directory/dir_manager.h"
#include "platform/exception.h"
#include "platform/streams.h"
#include "tests/engine/component/archive_test_util.h"
#include "tests/engine/directory/zip_builder.h"
#include "tests/support/test_support.h"

namespace engine::test {
namespace {

namespace fs = std::filesystem;
using testing_support::MakeData;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;
using testing_support::WriteFileText;

// The archive's items as our own reader sees them, each name with its data.
std::vector<std::pair<std::u16string, std::vector<uint8_t>>> ReadBack(const std::string& archive) {
  // Uses a new archiver opened read-only, so the result comes from the bytes on disk and not from
  // the state of the archiver that wrote them. Items are extracted by index, which also works for
  // empty and repeated names.
  TZipArchiver zip;
  zip.FileName = EnginePath(archive);
  zip.OpenStore(kModeReadOnly);
  std::vector<std::pair<std::u16string, std::vector<uint8_t>>> items;
  for (int32_t i = 0; i < zip.DirManager()->FEntries.CountItems(); ++i) {
    platform::TMemoryStream out;
    zip.ExtractItemToStream(i, out);
    items.emplace_back(zip.DirManager()->FEntries.ItemRef(i).StoredName, out.Bytes());
  }
  return items;
}

// Walks the extra blocks, each with a 2-byte id, a 2-byte length and then its data, until it meets
// id 1. The index counts 8-byte values after the 4-byte block header: index 1 in a block at offset
// 0 is read from offset 12. The caller must know that the value is there, since a block need not
// hold all of them. Without a block the test fails and 0 is returned, so the remaining checks
// still run.
uint64_t Zip64Field(const std::vector<uint8_t>& extra, int index) {
  for (uint64_t x = 0; x + 4 <= extra.size(); x += 4 + ReadU(extra, x + 2, 2))
    if (ReadU(extra, x, 2) == 1) return ReadU(extra, x + 4 + 8 * index, 8);
  ADD_FAILURE() << "no Zip64 block";
  return 0;
}

// Sizes and CRC of the local header agree with the central one.
void ExpectHeadersAgree(const ZipEntryView& e) {
  EXPECT_EQ(e.local.Crc32, e.central.Crc32);
  EXPECT_EQ(e.local.Method, e.central.Method);
  // The uncompressed size alone decides where both local sizes are read, as a local Zip64 block
  // carries the two together: index 0 is the size, index 1 the packed size.
  const bool localZip64 = e.local.UncompressedSize == kMarker32;
  const uint64_t localSize = localZip64 ? Zip64Field(e.localExtra, 0) : e.local.UncompressedSize;
  const uint64_t localPacked = localZip64 ? Zip64Field(e.localExtra, 1) : e.local.CompressedSize;
  const uint64_t centralSize = e.central.UncompressedSize == kMarker32
                                   ? Zip64Field(e.centralExtra, 0)
                                   : e.central.UncompressedSize;
  EXPECT_EQ(localSize, centralSize);
  // The local packed size is compared with the one the parser worked out, so the central record
  // need not be decoded a second time here.
  EXPECT_EQ(localPacked, e.packedSize);
}

// ---- Sources that change while they are read ----------------------------------------------

struct ChangeCase {
  // Becomes the end of the test's name through the lambda at the instantiation, so it must be
  // unique and made of letters and digits.
  const char* what;
  TZACompressionLevel level;
  TZip64Mode zip64;
  int64_t newSize;  // the size the source gets once its first chunk was read
};

constexpr int64_t kLogSize = 1572864;  // 1.5 MiB: two stored chunks, three deflated ones
// Growing adds 300000 bytes behind the 1572864 that the entry is expected to stop at.
constexpr int64_t kGrown = kLogSize + 300000;

class ChangingSource : public ::testing::TestWithParam<ChangeCase> {};

// Changes a source between two reads of it and checks that the entry holds just what was read,
// that sizes and CRC agree in both headers, and that the change is reported through
// OnSourceChanged and not as a failure.
TEST_P(ChangingSource, IsStoredAsReadWithAgreeingHeadersAndReported) {
  const ChangeCase c = GetParam();
  TempDir tmp;
  fs::create_directories(tmp.Host("src"));
  const std::string log = tmp.Host("src/log.txt");
  const std::vector<uint8_t> original = MakeData(kLogSize, 3, true);
  WriteFileBytes(log, original);
  // A neighbour that does not change: it must come out whole and must not be reported.
  WriteFileText(tmp.Host("src/other.txt"), "steady");

  TZipArchiver arc;
  arc.SetCompressionLevel(c.level);
  arc.Zip64Mode = c.zip64;
  // The change is made between two chunks of this thread's own reading; workers reading ahead
  // would have read the file before it.
  arc.Options.Threads = 1;
  int events = 0;
  arc.OnFileProgress = [&](TZABaseArchiver&, const std::u16string& name, double,
                           TZAProcessOperation, TZAProgressPhase phase, bool&) {
    // The order of the conditions matters: the counter goes up only for ppProcess events of
    // "log.txt". The change is made at the second of them and, as the counter moves on, just once.
    // The sizes expected below rest on a single chunk having been read by then.
    if (!name.ends_with(u"log.txt") || phase != TZAProgressPhase::ppProcess || ++events != 2)
      return;
    // The file is written again with its old bytes in front, so what is read after the change is
    // the same as before and the entry can still be compared with the original data.
    if (c.newSize > kLogSize) {
      std::vector<uint8_t> more = MakeData(static_cast<size_t>(c.newSize - kLogSize), 9, true);
      std::vector<uint8_t> all = original;
      all.insert(all.end(), more.begin(), more.end());
      WriteFileBytes(log, all);
    } else {
      fs::resize_file(log, static_cast<uintmax_t>(c.newSize));
    }
  };
  std::vector<std::u16string> changed;
  arc.OnSourceChanged = [&](TZABaseArchiver&, const std::u16string& name) {
    changed.push_back(name);
  };
  // A changed source must not come here; if it does, the message is shown and the abort ends the
  // add.
  arc.OnProcessFileFailure = [&](TZABaseArchiver&, const std::u16string& name,
                                 TZAProcessOperation, int32_t, int32_t,
                                 const std::u16string& message, TZAAction& action) {
    ADD_FAILURE() << "failure for " << std::string(name.begin(), name.end()) << ": "
                  << std::string(message.begin(), message.end());
    action = TZAAction::fxaAbort;
  };
  const std::string archive = tmp.Host("log.zip");
  ASSERT_NO_THROW(AddFolder(arc, archive, tmp.Host("src")));
  arc.CloseStore();

  ASSERT_EQ(changed.size(), 1u);
  EXPECT_TRUE(changed[0].ends_with(u"log.txt"));

  // What was read: the first bytes up to the starting size, or as far as the file still
  // reached after the chunk read before the change.
  const int64_t firstChunk = c.level == TZACompressionLevel::clNone ? 1048576 : 524288;
  // A grown file is stored up to its starting size, 1572864. A shrunk one is stored up to its new
  // end, but not below the chunk already read: cut to 700000 it gives 700000 when deflated, as
  // 524288 were read before, but 1048576 when stored, as the first chunk already went past the
  // cut. Emptied after a stored chunk, it still gives 1048576.
  const int64_t storedSize = c.newSize > kLogSize ? kLogSize : std::max(c.newSize, firstChunk);
  const std::vector<uint8_t> expected(original.begin(), original.begin() + storedSize);
  const auto items = ReadBack(archive);
  ASSERT_EQ(items.size(), 2u);
  for (const auto& [name, data] : items) {
    if (name.ends_with(u"log.txt")) {
      // Compared inside EXPECT_TRUE so that a failure prints the size and not a megabyte of bytes.
      EXPECT_TRUE(data == expected) << "size " << data.size();
    } else {
      EXPECT_EQ(std::string(data.begin(), data.end()), "steady");
    }
  }

  const ZipView view = ParseZip(ReadFileBytes(archive));
  ASSERT_TRUE(view.ok);
  for (const auto& e : view.entries) ExpectHeadersAgree(e);
  ExpectToolsAccept(archive);
  // A second reader with its own opinion of the headers: zipfile checks the CRC while reading, and
  // the printed length must be the stored size.
  if (auto py = testing_support::Python()) {
    const auto r = testing_support::Run(
        {*py, "-c",
         "import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
         "print([len(z.read(n)) for n in z.namelist() if n.endswith('log.txt')][0])",
         archive});
    EXPECT_EQ(r.Output, std::to_string(storedSize) + "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    GrowsOrShrinks, ChangingSource,
    ::testing::Values(
        ChangeCase{"StoredGrowsZip64", TZACompressionLevel::clNone, TZip64Mode::zmAlways, kGrown},
        ChangeCase{"StoredGrowsPlain", TZACompressionLevel::clNone, TZip64Mode::zmAuto, kGrown},
        ChangeCase{"DeflatedGrowsZip64", TZACompressionLevel::clFastest, TZip64Mode::zmAlways,
                   kGrown},
        ChangeCase{"DeflatedGrowsPlain", TZACompressionLevel::clFastest, TZip64Mode::zmAuto,
                   kGrown},
        ChangeCase{"StoredShrinksZip64", TZACompressionLevel::clNone, TZip64Mode::zmAlways,
                   700000},
        ChangeCase{"StoredShrinksPlain", TZACompressionLevel::clNone, TZip64Mode::zmAuto, 700000},
        ChangeCase{"DeflatedShrinksZip64", TZACompressionLevel::clFastest, TZip64Mode::zmAlways,
                   700000},
        ChangeCase{"DeflatedShrinksPlain", TZACompressionLevel::clFastest, TZip64Mode::zmAuto,
                   700000},
        // The next read finds nothing: the deflate stream is finished without new input.
        ChangeCase{"DeflatedShrinksToAChunkEnd", TZACompressionLevel::clFastest,
                   TZip64Mode::zmAlways, 524288},
        ChangeCase{"StoredEmptiedAfterAChunk", TZACompressionLevel::clNone, TZip64Mode::zmAuto,
                   0}),
    [](const auto& info) { return std::string(info.param.what); });

// Small files changed after the search, while earlier entries are written: each entry holds
// its file whole as it was read (before or after the change, as a worker may have read it
// first), with the local and central headers agreeing, whether entries are batched or not.
TEST(ChangedSmallSources, AreStoredWholeAsReadWithAgreeingHeaders) {
  // One thread reads each file when its turn comes; with four, workers may have read a file before
  // it is changed. Both must give whole entries.
  for (const int32_t threads : {1, 4}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    TempDir tmp;
    fs::create_directories(tmp.Host("src"));
    constexpr int kFiles = 80;
    std::map<std::string, std::vector<std::vector<uint8_t>>> versions;  // name -> contents
    for (int i = 0; i < kFiles; ++i) {
      // Numbers from 100 to 179 keep every name at eight characters, which the check below relies
      // on when it cuts the name off the stored path, and keep name order the same as number
      // order.
      const std::string name = "f" + std::to_string(100 + i) + ".txt";
      // Sizes run from 50 to 50 + 79 * 31 = 2499 bytes, so no two files are alike in length.
      const auto data = MakeData(static_cast<size_t>(50 + i * 31), static_cast<uint32_t>(i), true);
      WriteFileBytes(tmp.Host("src/" + name), data);
      versions[name].push_back(data);
    }
    TZipArchiver arc;
    UseBackupSettings(arc, TZACompressionLevel::clNone);
    arc.Options.Threads = threads;
    int started = 0;
    // At every tenth entry, the file ten places on grows and the one eleven places on
    // becomes empty.
    arc.OnFileProgress = [&](TZABaseArchiver&, const std::u16string&, double, TZAProcessOperation,
                             TZAProgressPhase phase, bool&) {
      // Acts on each tenth started entry: at the 10th, file 20 grows and file 21 is emptied; at
      // the 60th, files 70 and 71. From the 70th on the targets are past the last file and are
      // passed over. No file is changed twice.
      if (phase != TZAProgressPhase::ppStart || ++started % 10 != 0) return;
      for (const auto& [offset, grow] : {std::pair{10, true}, std::pair{11, false}}) {
        const int i = started + offset;
        if (i >= kFiles) continue;
        const std::string name = "f" + std::to_string(100 + i) + ".txt";
        std::vector<uint8_t> now;
        if (grow) {
          now = versions[name].front();
          const auto more = MakeData(5000, 77, true);
          now.insert(now.end(), more.begin(), more.end());
        }
        WriteFileBytes(tmp.Host("src/" + name), now);
        // The new content is added next to the old one instead of replacing it, because either may
        // rightly end up in the archive.
        versions[name].push_back(now);
      }
    };
    const std::string archive = tmp.Host("out.zip");
    ASSERT_NO_THROW(AddFolder(arc, archive, tmp.Host("src")));
    arc.CloseStore();

    const auto items = ReadBack(archive);
    ASSERT_EQ(items.size(), static_cast<size_t>(kFiles));
    for (const auto& [stored, data] : items) {
      const std::string name = std::string(stored.end() - 8, stored.end());
      const auto& seen = versions[name];
      // The data must equal one recorded version in full. A mix, such as old bytes cut at a new
      // length, matches none of them.
      EXPECT_TRUE(std::find(seen.begin(), seen.end(), data) != seen.end()) << name;
    }
    const ZipView view = ParseZip(ReadFileBytes(archive));
    ASSERT_TRUE(view.ok);
    for (const auto& e : view.entries) ExpectHeadersAgree(e);
    ExpectToolsAccept(archive);
  }
}

// ---- A file layer that fails the N-th write -------------------------------------------------

// The faults of one archiver's file layer: the N-th write (counted over all its files)
// takes only half of its bytes, as a disk that just filled up would; with Persistent every
// later write takes nothing.
struct TFaults {
  // Counted from 1, as the counter is raised before it is compared. Setting this back to 0 turns
  // off both the single and the lasting fault, whatever the counter has reached.
  int FailAt = 0;  // 0: no fault
  bool Persistent = false;
  int Writes = 0;
};

// Passes all calls on to the stream it owns and interferes with writes only. The fault counters
// are shared by reference with the other streams of the same archiver, so they must outlive every
// stream.
class TFaultyStream : public platform::TStream {
 public:
  TFaultyStream(std::unique_ptr<platform::TStream> inner, TFaults& faults)
      : inner_(std::move(inner)), faults_(faults) {}
  int64_t Read(void* buffer, int64_t count) override { return inner_->Read(buffer, count); }
  int64_t Write(const void* buffer, int64_t count) override {
    const int n = ++faults_.Writes;
    // A fault shows as a short count, not as an exception: of 1000 bytes asked, 500 are written
    // and reported. The half that did get through leaves real damage in the file, which the
    // rollback has to undo.
    if (n == faults_.FailAt) return inner_->Write(buffer, count / 2);
    // Reached for later writes only, as the failing one has returned above. Nothing is written and
    // 0 is returned, like a disk that stays full.
    if (faults_.Persistent && faults_.FailAt > 0 && n > faults_.FailAt) return 0;
    return inner_->Write(buffer, count);
  }
  int64_t Seek(int64_t offset, platform::TSeekOrigin origin) override {
    return inner_->Seek(offset, origin);
  }
  void SetSize(int64_t size) override { inner_->SetSize(size); }
  int64_t Size() override { return inner_->Size(); }
  void Flush() override { inner_->Flush(); }

 private:
  std::unique_ptr<platform::TStream> inner_;
  TFaults& faults_;
};

class TFaultyArchiver : public TZipArchiver {
 public:
  // Members of this class are destroyed before the base class is, so a store closed by the base
  // destructor would write through streams whose counters are gone.
  ~TFaultyArchiver() override { CloseStore(); }  // while the counters still exist
  TFaults Faults;

 protected:
  std::unique_ptr<platform::TStream> OpenArchiveFile(const std::u16string& path,
                                                     uint16_t mode) override {
    // The hook through which the archiver gets its files: each one is opened as usual and then
    // wrapped, and they all count into the same Faults, so the N-th write is found across files.
    return std::make_unique<TFaultyStream>(TZipArchiver::OpenArchiveFile(path, mode), Faults);
  }
};

// Sorted because a directory iterator gives no fixed order, and the callers compare whole lists.
// It does not go down into subfolders.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct FaultCase {
  const char* what;
  std::u16string mask;
  // The archive starts with three items. Adding "d.txt" makes 4, replacing "a.txt" leaves 3,
  // "*.txt" does both and gives 4, and the 60 small files make 63.
  int32_t itemsAfter;
};

// Repeats the same update and lets write 1, 2, 3 and so on fail, until an update needs fewer
// writes than that. After each failure the archive must hold its old bytes, no temporary file may
// be left, and the same archiver must manage the update on a second try.
TEST(FailingWrites, EveryFailedWriteOfAnUpdateLeavesTheArchiveByteIdentical) {
  TempDir tmp;
  // Archive, sources and temporary files get a folder each, so anything left behind shows in a
  // simple listing.
  for (const char* d : {"arc", "src", "temp"}) fs::create_directories(tmp.Host(d));
  // Made by another writer, with a comment and an empty Zip64 block in its first central
  // header: rewriting the directory would drop that block, only restoring the old bytes
  // gives them back.
  const TBuilt built = BuildZip({{"a.txt", "alpha"}, {"b.txt", "beta"}, {"c.txt", "gamma"}}, 0,
                                true, "made elsewhere");
  std::vector<uint8_t> base = built.Archive;
  // The extra data of the first central header begins after its 46 fixed bytes and the name, whose
  // length is stored at offset 28. For "a.txt" that is 51 bytes into the directory. The four
  // inserted bytes are a block with id 1 and length 0.
  const size_t extraAt = built.DirStart + 46 + Get16(base, built.DirStart + 28);
  base.insert(base.begin() + static_cast<long>(extraAt), {1, 0, 0, 0});
  // The two lengths must follow the insertion: the header's extra length becomes 4, and the
  // directory size in the end record grows by 4. That record has itself moved back by 4 bytes,
  // hence the + 4 in front of the field offset 12. The directory's start does not move.
  Put16(base, built.DirStart + 30, 4);
  Put32(base, built.EndRecordPos + 4 + 12, Get32(base, built.EndRecordPos + 4 + 12) + 4);
  WriteFileBytes(tmp.Host("src/a.txt"), MakeData(300000, 5, true));
  WriteFileBytes(tmp.Host("src/d.txt"), MakeData(200000, 6, true));
  // Small entries reach the file together in large writes: a fault lands inside such a batch.
  for (int i = 0; i < 60; ++i)
    WriteFileBytes(tmp.Host("src/s" + std::to_string(i) + ".dat"),
                   MakeData(static_cast<size_t>(i * 97 + 1), static_cast<uint32_t>(i), true));
  const std::string archive = tmp.Host("arc/t.zip");

  for (const FaultCase& c : {FaultCase{"append", u"d.txt", 4},
                             FaultCase{"replace through the temporary file", u"a.txt", 3},
                             FaultCase{"replace and append", u"*.txt", 4},
                             FaultCase{"many small entries in one batch", u"s*.dat", 63}}) {
    SCOPED_TRACE(c.what);
    bool sawFault = false;
    // Has no end condition of its own: the round in which no fault is reached breaks out. The
    // limit of 500 stops the test if that round never comes.
    for (int n = 1;; ++n) {
      SCOPED_TRACE("write " + std::to_string(n));
      ASSERT_LT(n, 500);
      // Every round starts from the same bytes and a new archiver, so a fault cannot be the
      // after-effect of the round before.
      WriteFileBytes(archive, base);
      TFaultyArchiver zip;
      zip.FileName = EnginePath(archive);
      zip.TempDir = EnginePath(tmp.Host("temp"));
      zip.BaseDir = EnginePath(tmp.Host("src"));
      zip.OnProcessFileFailure = [](TZABaseArchiver&, const std::u16string&,
                                    TZAProcessOperation, int32_t, int32_t,
                                    const std::u16string&, TZAAction& action) {
        action = TZAAction::fxaAbort;
      };
      zip.OpenStore();
      // Set after opening, so the faults are aimed at the update.
      zip.Faults.FailAt = n;
      try {
        zip.AddMatching(c.mask, 63, u"");
      } catch (const platform::Exception& e) {
        // An exception is allowed but not required, since the failure may also be answered by the
        // handler's abort. If one does come, it has to name the archive.
        EXPECT_NE(e.Message().find(u"t.zip"), std::u16string::npos)
            << std::string(e.Message().begin(), e.Message().end());
      }
      // The count must be read now, as closing or repeating the update makes further writes. If it
      // has reached n, the n-th write took place and was the one cut short.
      const bool faulted = zip.Faults.Writes >= n;
      zip.Faults.FailAt = 0;
      if (!faulted) {
        zip.CloseStore();
        // Guards against a loop that ends in its first round without having tested a single fault.
        EXPECT_TRUE(sawFault);
        EXPECT_EQ(ReadBack(archive).size(), static_cast<size_t>(c.itemsAfter));
        ExpectToolsAccept(archive);
        break;
      }
      sawFault = true;
      // Compared while the archiver is still open: the old bytes must be back when the add
      // returns, not only after closing.
      EXPECT_TRUE(ReadFileBytes(archive) == base);
      EXPECT_TRUE(FilesIn(tmp.Host("temp")).empty());
      EXPECT_EQ(FilesIn(tmp.Host("arc")), std::vector<std::string>{"t.zip"});
      // The component is back where it started: the same update now goes through.
      zip.AddMatching(c.mask, 63, u"");
      zip.CloseStore();
      EXPECT_EQ(ReadBack(archive).size(), static_cast<size_t>(c.itemsAfter));
    }
  }
}

// Here every write from the n-th on fails, which can also hit the writes needed to put the archive
// back. Each round must end in one of two ways: the old archive is whole and no temporary file is
// left, or the exception says where the part that was cut off is kept.
TEST(FailingWrites, ADiskThatStaysFullKeepsTheSavedEntriesWhenTheArchiveCannotBeRestored) {
  TempDir tmp;
  for (const char* d : {"arc", "src", "temp"}) fs::create_directories(tmp.Host(d));
  const std::vector<uint8_t> base =
      BuildZip({{"a.txt", "alpha"}, {"b.txt", std::string(70000, 'b')}}).Archive;
  WriteFileBytes(tmp.Host("src/a.txt"), MakeData(300000, 5, true));
  const std::string archive = tmp.Host("arc/t.zip");
  bool sawKept = false;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("writes fail from " + std::to_string(n));
    ASSERT_LT(n, 500);
    WriteFileBytes(archive, base);
    TFaultyArchiver zip;
    zip.FileName = EnginePath(archive);
    zip.TempDir = EnginePath(tmp.Host("temp"));
    zip.BaseDir = EnginePath(tmp.Host("src"));
    zip.OpenStore();
    // Sets the counter back to 0 as well, so n counts writes from the start of this update.
    zip.Faults = {n, true, 0};
    std::u16string message;
    try {
      zip.AddMatching(u"a.txt", 63, u"");
    } catch (const platform::Exception& e) {
      message = e.Message();
    }
    const bool faulted = zip.Faults.Writes >= n;
    // The disk has room again before closing, so CloseStore is not disturbed; the result of the
    // failed update must not depend on it.
    zip.Faults = {};
    zip.CloseStore();
    if (!faulted) break;
    const std::vector<std::string> temps = FilesIn(tmp.Host("temp"));
    // Also taken when no exception came, as the message is then empty. In both cases the archive
    // must be fully restored.
    if (message.find(u"kept in") == std::u16string::npos) {
      EXPECT_TRUE(ReadFileBytes(archive) == base);
      EXPECT_TRUE(temps.empty());
      continue;
    }
    // The archive could not be put back: what was cut off it is in the file the message
    // names, and the two together are the old archive.
    sawKept = true;
    ASSERT_EQ(temps.size(), 1u);
    EXPECT_NE(message.find(std::u16string(temps[0].begin(), temps[0].end())),
              std::u16string::npos);
    // The archive now ends at the point where it was cut and the kept file begins there, so
    // joining them in this order must give the old bytes, with nothing missing and nothing twice.
    std::vector<uint8_t> joined = ReadFileBytes(archive);
    const std::vector<uint8_t> kept = ReadFileBytes(tmp.Host("temp/" + temps[0]));
    joined.insert(joined.end(), kept.begin(), kept.end());
    EXPECT_TRUE(joined == base);
    // Removed by hand, because the next round expects to find the folder empty or with one file of
    // its own.
    fs::remove(tmp.Host("temp/" + temps[0]));
  }
  // At least one round must have reached the case of an archive that could not be restored;
  // otherwise the checks on the kept file would never have run.
  EXPECT_TRUE(sawKept);
}

TEST(FailingWrites, ACompressionErrorNamesTheFileAndRollsBack) {
  TempDir tmp;
  fs::create_directories(tmp.Host("src"));
  WriteFileText(tmp.Host("src/odd.txt"), "some text");
  const std::string archive = tmp.Host("c.zip");
  const std::vector<uint8_t> base = BuildZip({{"a.txt", "alpha"}}).Archive;
  WriteFileBytes(archive, base);
  TZipArchiver zip;
  zip.FileName = EnginePath(archive);
  zip.BaseDir = EnginePath(tmp.Host("src"));
  // Inside BeginUpdate and EndUpdate the add only lists the file, and packing waits for EndUpdate.
  // That leaves room to spoil the new item's level in between. Item 0 is "a.txt" from the archive,
  // so the added file is item 1.
  zip.BeginUpdate();
  zip.AddMatching(u"*.*", 63, u"");
  zip.DirManager()->FEntries.ItemRef(1).PackMode = 12;  // a level zlib refuses
  try {
    zip.EndUpdate();
    ADD_FAILURE() << "no exception";
  } catch (const platform::Exception& e) {
    EXPECT_NE(e.Message().find(u"odd.txt"), std::u16string::npos);
  }
  zip.CloseStore();
  // The error came while the entry was being packed, and the archive must still have its old bytes
  // after closing.
  EXPECT_TRUE(ReadFileBytes(archive) == base);
}

// ---- Names, times and modes ----------------------------------------------------------------

TEST(CaseTwins, AreTwoFilesThatEachReplaceOnlyThemselves) {
  TempDir tmp;
  fs::create_directories(tmp.Host("src"));
  WriteFileText(tmp.Host("src/README.txt"), "upper");
  WriteFileText(tmp.Host("src/readme.txt"), "lower");
  // Where names differ only by case but mean one file, the second write has replaced "upper" with
  // "lower", and there are no twins to test.
  if (ReadFileBytes(tmp.Host("src/README.txt")) != std::vector<uint8_t>{'u', 'p', 'p', 'e', 'r'})
    GTEST_SKIP() << "the file system does not tell names apart by case";
  const std::string archive = tmp.Host("twins.zip");
  TZipArchiver arc;
  UseBackupSettings(arc, TZACompressionLevel::clFastest);
  AddFolder(arc, archive, tmp.Host("src"));
  WriteFileText(tmp.Host("src/readme.txt"), "lower, changed");
  AddFolder(arc, archive, tmp.Host("src"));  // each replaces its own item
  arc.CloseStore();

  const auto items = ReadBack(archive);
  ASSERT_EQ(items.size(), 2u);
  std::vector<std::string> seen;
  // Takes the last ten characters, the length of both names, so that the path in front plays no
  // part. Pairing each name with its text shows that the second add changed only "readme.txt" and
  // did not swap the two.
  for (const auto& [name, data] : items)
    seen.push_back(std::string(name.end() - 10, name.end()) + "=" +
                   std::string(data.begin(), data.end()));
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"README.txt=upper", "readme.txt=lower, changed"}));
  ExpectToolsAccept(archive);

  // Both come back.
  fs::remove_all(tmp.Host("src"));
  TZipArchiver restore;
  restore.FileName = EnginePath(archive);
  restore.OpenStore();
  restore.ExtractMatching(u"*.*", 63, u"");
  restore.CloseStore();
  EXPECT_EQ(FilesIn(tmp.Host("src")), (std::vector<std::string>{"README.txt", "readme.txt"}));
}

TEST(AddingTo, AnArchiveHoldingAnEntryWithAnEmptyName) {
  TempDir tmp;
  fs::create_directories(tmp.Host("src"));
  WriteFileText(tmp.Host("src/new.txt"), "new");
  const std::string archive = tmp.Host("e.zip");
  // The entry with the empty name is put first. It must stay item 0 with its name still empty, and
  // the new file must be added behind the others and not take its place.
  WriteFileBytes(archive, BuildZip({{"", ""}, {"a.txt", "alpha"}}).Archive);
  TZipArchiver arc;
  AddFolder(arc, archive, tmp.Host("src"));
  arc.CloseStore();
  const auto items = ReadBack(archive);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].first, u"");
  EXPECT_EQ(items[1].first, u"a.txt");
  EXPECT_EQ(items[2].first, u"new.txt");
}

TEST(AddingTo, FileTimesOutsideTheDosRangeAreClamped) {
  TempDir tmp;
  fs::create_directories(tmp.Host("src"));
  // The date is in the high half and the time in the low half. The date packs years since 1980,
  // month and day: 0x0021 is year 0, month 1, day 1, and 0xFF9F is year 127, month 12, day 31. The
  // time counts seconds in twos, so 0xBF7D ends in 29, which is 58 seconds, the last value there
  // is. Both moments are years outside the range, so the local time zone makes no difference.
  struct TimeCase {
    const char* name;
    time_t when;
    uint32_t dos;
  } cases[] = {
      {"old.txt", 86400 * 365, 0x00210000u},  // 1971: 1980-01-01 00:00:00
      {"far.txt", static_cast<time_t>(7258118400LL), 0xFF9FBF7Du},  // 2200: 2107-12-31 23:59:58
  };
  for (const auto& c : cases) {
    WriteFileText(tmp.Host(std::string("src/") + c.name), c.name);
    testing_support::SetModifiedTime(tmp.Host(std::string("src/") + c.name), c.when);
  }
  TZipArchiver arc;
  AddFolder(arc, tmp.Host("t.zip"), tmp.Host("src"));
  TZADirArray& items = arc.DirManager()->FEntries;
  ASSERT_EQ(items.CountItems(), 2);
  for (int32_t i = 0; i < items.CountItems(); ++i) {
    const TDirItem& item = items.ItemRef(i);
    const uint32_t dos = static_cast<uint32_t>(item.Header.Date) << 16 | item.Header.Time;
    for (const auto& c : cases) {
      // Builds the wide name from exactly seven characters, so a name added to the cases must have
      // that length too.
      if (item.StoredName == std::u16string(c.name, c.name + 7)) {
        EXPECT_EQ(dos, c.dos) << c.name;
      }
    }
  }
}

TEST(InMemory, SwitchingAFileArchiveToMemoryAndBackKeepsIt) {
  TempDir tmp;
  const std::string archive = tmp.Host("m.zip");
  const std::vector<uint8_t> base = BuildZip({{"a.txt", "alpha"}, {"b.txt", "beta"}}).Archive;
  WriteFileBytes(archive, base);
  TZipArchiver zip;
  zip.FileName = EnginePath(archive);
  zip.OpenStore();
  // The switch is made while the store is open. It must stay open with the same items, and the
  // file on disk must not be touched by it.
  zip.SetInMemory(true);
  ASSERT_TRUE(zip.IsOpen());
  EXPECT_EQ(zip.DirManager()->FEntries.CountItems(), 2);
  EXPECT_TRUE(ReadFileBytes(archive) == base);
  // Going back writes the archive to its file again; as nothing was changed in memory, the file
  // must come out byte for byte the same.
  zip.SetInMemory(false);
  EXPECT_EQ(zip.DirManager()->FEntries.CountItems(), 2);
  zip.CloseStore();
  EXPECT_TRUE(ReadFileBytes(archive) == base);
}

TEST(InMemory, AFailedWriteBackLeavesTheFileAndKeepsTheMemoryArchive) {
  TempDir tmp;
  // The archive has a folder to itself, so a half-written file left by the failed write would show
  // up in its listing.
  for (const char* d : {"arc", "src"}) fs::create_directories(tmp.Host(d));
  WriteFileText(tmp.Host("src/new.txt"), "new");
  const std::string archive = tmp.Host("arc/m.zip");
  const std::vector<uint8_t> base = BuildZip({{"a.txt", "alpha"}, {"b.txt", "beta"}}).Archive;
  WriteFileBytes(archive, base);
  TFaultyArchiver zip;
  zip.FileName = EnginePath(archive);
  zip.BaseDir = EnginePath(tmp.Host("src"));
  zip.OpenStore();
  zip.SetInMemory(true);
  zip.AddMatching(u"*.*", 63, u"");
  // The counter starts again at 0, so the very first write of the way back to disk is cut in half,
  // whatever was written before.
  zip.Faults = {1, false, 0};
  // After the exception the file on disk still has its old bytes, and the archiver stays in memory
  // mode, so the entry added there is not lost.
  EXPECT_THROW(zip.SetInMemory(false), platform::Exception);
  EXPECT_TRUE(ReadFileBytes(archive) == base);
  EXPECT_EQ(FilesIn(tmp.Host("arc")), std::vector<std::string>{"m.zip"});
  EXPECT_TRUE(zip.InMemory());
  zip.Faults = {};
  // The same call succeeds once the fault is gone. Three items, the two old ones and "new.txt",
  // show that the change made in memory survived the failed attempt.
  zip.SetInMemory(false);
  zip.CloseStore();
  EXPECT_EQ(ReadBack(archive).size(), 3u);
  EXPECT_EQ(FilesIn(tmp.Host("arc")), std::vector<std::string>{"m.zip"});
}

}  // namespace
}  // namespace engine::test
