// Small deflated items inflated whole must be indistinguishable from streaming them: the same
// result, problem, bytes and sequence of sink calls (the parallel readers replay those), and
// damaged data must fall back to the streaming inflate before anything is raised. Fixtures
// are deflated here with zlib and put behind a local header in memory.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/catalogue/dir_item.h"
#include "engine/compress/crc32.h"
#include "engine/reader/item_buffers.h"
#include "engine/reader/item_expander.h"
#include "engine/reader/whole_inflate.h"
#include "engine/records/byte_io.h"
#include "engine/records/zip_records.h"
#include "platform/streams.h"
#include "tests/engine/raw_deflate.h"

namespace engine {
namespace {

using Bytes = std::vector<uint8_t>;

using test::RawDeflate;

Bytes Random(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(gen());
  return out;
}

// Words from a small vocabulary: compresses well but not trivially.
Bytes Text(size_t n, uint32_t seed) {
  static const char* const kWords[] = {"backup ", "archive ", "restore ", "folder ", "file\n",
                                       "stash ",  "wick ",    "deflate ", "the ",    "of "};
  std::mt19937 gen(seed);
  Bytes out;
  out.reserve(n + 16);
  while (out.size() < n) {
    const char* w = kWords[gen() % 10];
    out.insert(out.end(), w, w + std::strlen(w));
  }
  out.resize(n);
  return out;
}

uint32_t ZipCrc(const Bytes& b) {
  return ~CalcCrc32(kCrc32Preset, b.data(), static_cast<int32_t>(b.size()));
}

// A memory stream that counts the bytes read from it, and can fail the first read at or
// past a position once (a read error that a second try would not meet).
class TCountingStream : public platform::TMemoryStream {
 public:
  int64_t Read(void* buffer, int64_t count) override {
    if (FailOnceFrom >= 0 && Position() >= FailOnceFrom) {
      FailOnceFrom = -1;
      return 0;
    }
    const int64_t n = TMemoryStream::Read(buffer, count);
    BytesRead += n;
    return n;
  }
  int64_t BytesRead = 0;
  int64_t FailOnceFrom = -1;
};

// Records every sink call; can stop the item at the n-th Progress or decline the n-th Write.
class TRecordingSink final : public TExpandSink {
 public:
  int StopAtProgress = 0;  // 1-based; 0: never
  int DeclineWrite = 0;    // 1-based; 0: never
  std::vector<std::string> Calls;
  Bytes Data;

  void Begin(int64_t size) override { Calls.push_back("Begin " + std::to_string(size)); }
  bool Progress(int64_t done) override {
    Calls.push_back("Progress " + std::to_string(done));
    return ++progresses_ != StopAtProgress;
  }
  bool Write(const uint8_t* data, int64_t count) override {
    const Bytes piece(data, data + count);
    Calls.push_back("Write " + std::to_string(count) + " crc " + std::to_string(ZipCrc(piece)));
    if (++writes_ == DeclineWrite) return false;
    Data.insert(Data.end(), piece.begin(), piece.end());
    return true;
  }
  void Restart() override {
    Calls.push_back("Restart");
    Data.clear();
  }
  TPasswordAnswer AskPassword(const std::u16string&) override {
    Calls.push_back("AskPassword");
    return TPasswordAnswer::Skip;
  }

 private:
  int progresses_ = 0;
  int writes_ = 0;
};

// How an item's data is read with the whole inflate on.
enum class TPath {
  Whole,     // inflated whole
  Fallback,  // tried whole, then streamed from its first byte
  Streamed,  // not tried whole at all
};

struct TCase {
  const char* Name;
  Bytes Plain;
  Bytes Data;                // the item's compressed data as stored
  int64_t Recorded = -1;     // recorded size; -1: the plain size
  bool BadCrc = false;       // record a CRC-32 that does not match
  bool ReadFails = false;    // the first read of the data fails
  TExpandResult Result = TExpandResult::Passed;
  TPath Path = TPath::Whole;
};

struct TOutcome {
  TExpandResult Result;
  std::u16string Problem;
  Bytes Data;
  std::vector<std::string> Calls;
  int64_t BytesRead = 0;
  int64_t EndPosition = 0;
};

TOutcome Expand(const TCase& c, bool whole, TItemBuffers& buffers, int stopAtProgress = 0,
                int declineWrite = 0) {
  const int64_t recorded = c.Recorded >= 0 ? c.Recorded : static_cast<int64_t>(c.Plain.size());
  TDirItem item;
  item.StoredName = u"item.bin";
  item.DataMethod = kMethodDeflated;
  item.Header.VersionNeeded = 20;
  item.Header.Method = kMethodDeflated;
  item.Header.Crc32 = ZipCrc(c.Plain) ^ (c.BadCrc ? 1u : 0u);
  item.Header.CompressedSize = static_cast<uint32_t>(c.Data.size());
  item.Header.UncompressedSize = static_cast<uint32_t>(recorded);

  TLocalFileHeader local;
  local.VersionNeeded = 20;
  local.Method = kMethodDeflated;
  local.Crc32 = item.Header.Crc32;
  local.CompressedSize = item.Header.CompressedSize;
  local.UncompressedSize = item.Header.UncompressedSize;
  local.NameLength = 8;
  TCountingStream archive;
  Bytes& bytes = archive.Bytes();
  ByteWriter w(bytes);
  local.EncodeTo(w);
  const std::string name = "item.bin";
  bytes.insert(bytes.end(), name.begin(), name.end());
  if (c.ReadFails) archive.FailOnceFrom = static_cast<int64_t>(bytes.size());
  bytes.insert(bytes.end(), c.Data.begin(), c.Data.end());
  const std::string after = "PK\x01\x02 what follows the data";
  bytes.insert(bytes.end(), after.begin(), after.end());

  TExpandSettings settings;
  settings.WholeInflate = whole;
  TRecordingSink sink;
  sink.StopAtProgress = stopAtProgress;
  sink.DeclineWrite = declineWrite;
  const std::string password;
  TItemExpander expander(settings, buffers, sink, password);
  TOutcome out;
  out.Result = expander.Expand(archive, item);
  out.Problem = expander.Problem();
  out.Data = sink.Data;
  out.Calls = sink.Calls;
  out.BytesRead = archive.BytesRead;
  out.EndPosition = archive.Position();
  return out;
}

std::vector<TCase> Cases() {
  std::vector<TCase> cases;
  auto add = [&](const char* name, Bytes plain) {
    TCase c{name, plain, RawDeflate(plain)};
    cases.push_back(c);
    return &cases.back();
  };
  const Bytes text200k = Text(200 << 10, 7);
  const Bytes text = Text(100 << 10, 8);

  add("empty", {});
  add("one byte", {'x'});
  add("exactly 64 KiB", Text(64 << 10, 1));
  add("64 KiB and 1", Text((64 << 10) + 1, 2));
  add("exactly 1 MiB", Text(1 << 20, 3));
  add("3 MiB text", Text(3 << 20, 4));
  add("exactly the whole-inflate cap", Text(kWholeInflateMaxSize, 5));
  add("incompressible 100 KiB", Random(100 << 10, 6));
  add("stored blocks", Random(70 << 10, 9))->Data = RawDeflate(Random(70 << 10, 9), 0);
  TCase* c = nullptr;
  add("2 spare bytes after the stream", text)->Data.insert(cases.back().Data.end(), {0xAB, 0xCD});
  c = add("CRC-32 does not match", text);
  c->BadCrc = true;
  c->Result = TExpandResult::Failed;

  // What the whole inflate leaves to the streaming one.
  c = add("4 spare bytes after the stream", text);
  c->Data.insert(c->Data.end(), {1, 2, 3, 4});
  c->Result = TExpandResult::Failed;
  c->Path = TPath::Fallback;
  c = add("stream cut short", text);
  c->Data.resize(c->Data.size() - 10);
  c->Result = TExpandResult::Failed;
  c->Path = TPath::Fallback;
  c = add("corrupt stream", text);
  for (size_t i = c->Data.size() / 2; i < c->Data.size() / 2 + 8; ++i) c->Data[i] ^= 0x5A;
  c->Result = TExpandResult::Failed;
  c->Path = TPath::Fallback;
  c = add("recorded size too small", text);
  c->Recorded = static_cast<int64_t>(text.size()) - 1;
  c->Result = TExpandResult::Failed;
  c->Path = TPath::Fallback;
  c = add("recorded size too large", text);
  c->Recorded = static_cast<int64_t>(text.size()) + 1;
  c->Result = TExpandResult::Failed;
  c->Path = TPath::Fallback;
  c = add("stream far longer than recorded", text200k);
  c->Recorded = 1000;
  c->Result = TExpandResult::Failed;
  c->Path = TPath::Fallback;
  // A read error fails the item as streaming does; the data is not read a second time.
  c = add("read error in the data", text);
  c->ReadFails = true;
  c->Result = TExpandResult::Failed;
  c = add("output beyond the whole-inflate cap", Bytes(kWholeInflateMaxSize + 1, 'z'));
  c->Path = TPath::Streamed;
  c = add("compressed data beyond one read chunk", Random(kReadChunkSize + 100, 10));
  c->Path = TPath::Streamed;
  return cases;
}

TEST(WholeInflate, SameResultBytesAndSinkCallsAsStreaming) {
  TItemBuffers buffers;  // shared across items, as a reader keeps them
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    const TOutcome streamed = Expand(c, false, buffers);
    const TOutcome whole = Expand(c, true, buffers);
    EXPECT_EQ(streamed.Result, c.Result);
    EXPECT_EQ(whole.Result, streamed.Result);
    EXPECT_EQ(whole.Problem, streamed.Problem);
    EXPECT_EQ(whole.Calls, streamed.Calls);
    EXPECT_TRUE(whole.Data == streamed.Data);
    EXPECT_EQ(whole.EndPosition, streamed.EndPosition);
    if (c.Result == TExpandResult::Passed && !c.BadCrc) {
      EXPECT_TRUE(whole.Data == c.Plain);
    }
    // Inflated whole, the data is read once; left to streaming after a try, it is read again
    // from its first byte.
    // Without libdeflate nothing is tried whole, so nothing is read twice.
    const bool tried = c.Path == TPath::Fallback && TWholeInflater::Available();
    const int64_t again = tried ? static_cast<int64_t>(c.Data.size()) : 0;
    EXPECT_EQ(whole.BytesRead, streamed.BytesRead + again);
  }
}

TEST(WholeInflate, StoppingSinkSeesTheSameCallsAsStreaming) {
  TItemBuffers buffers;
  for (const TCase& c : Cases()) {
    if (c.Path != TPath::Whole) continue;
    for (const auto& [progress, write] : {std::pair{1, 0}, {2, 0}, {0, 1}, {0, 2}}) {
      SCOPED_TRACE(std::string(c.Name) + " stop at progress " + std::to_string(progress) +
                   ", decline write " + std::to_string(write));
      const TOutcome streamed = Expand(c, false, buffers, progress, write);
      const TOutcome whole = Expand(c, true, buffers, progress, write);
      EXPECT_EQ(whole.Result, streamed.Result);
      EXPECT_EQ(whole.Problem, streamed.Problem);
      EXPECT_EQ(whole.Calls, streamed.Calls);
      EXPECT_TRUE(whole.Data == streamed.Data);
    }
  }
}

}  // namespace
}  // namespace engine
