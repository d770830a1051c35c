// TChunkReader: the chunks handed out are the source's bytes in order, with the CRC-32 and
// SHA-256 of exactly those bytes; a source that shrank ends with a short chunk; a failed read
// reaches the caller after the chunks read before it; a caller that stops early never waits
// for a worker that waits for it; the buffers lent for one file serve the next.
#include "engine/parallel/chunk_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/crypto/sha256.h"
#include "platform/exception.h"
#include "platform/streams.h"
#include "tests/support/test_support.h"

namespace engine::parallel {
namespace {

// Bytes held in memory; a read past failAt fails as a device error would.
class TSource : public platform::TStream {
 public:
  TSource(std::vector<uint8_t> bytes, int64_t failAt = -1)
      : bytes_(std::move(bytes)), failAt_(failAt) {}
  int64_t Read(void* buffer, int64_t count) override {
    if (failAt_ >= 0 && pos_ + count > failAt_)
      throw platform::EReadError(u"read failed", 5);
    const int64_t n = std::min(count, static_cast<int64_t>(bytes_.size()) - pos_);
    std::memcpy(buffer, bytes_.data() + pos_, static_cast<size_t>(n));
    pos_ += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, platform::TSeekOrigin) override { return pos_ = offset; }
  void SetSize(int64_t) override {}
  int64_t Size() override { return static_cast<int64_t>(bytes_.size()); }

 private:
  std::vector<uint8_t> bytes_;
  int64_t failAt_;
  int64_t pos_ = 0;
};

std::vector<uint8_t> Drain(TChunkReader& reader, std::vector<size_t>* sizes = nullptr) {
  std::vector<uint8_t> all;
  for (std::span<uint8_t> chunk = reader.Next(); !chunk.empty(); chunk = reader.Next()) {
    all.insert(all.end(), chunk.begin(), chunk.end());
    if (sizes) sizes->push_back(chunk.size());
  }
  return all;
}

TEST(ChunkReader, HandsOutTheSourceInChunksWithItsChecksums) {
  const std::vector<uint8_t> data = testing_support::MakeData(10 * 4096 + 17, 3, true);
  TSource source(data);
  TChunkReader reader(source, static_cast<int64_t>(data.size()), 4096, true, 2);
  std::vector<size_t> sizes;
  EXPECT_EQ(Drain(reader, &sizes), data);
  EXPECT_EQ(sizes.size(), 11u);
  EXPECT_EQ(sizes.back(), 17u);
  EXPECT_EQ(~reader.Crc(), ~CalcCrc32(kCrc32Preset, data.data(), static_cast<int32_t>(data.size())));
  // Through the crypto backend alone (the system's library).
  TSha256 sha;
  sha.Update(data.data(), data.size());
  const TSha256Digest expected = sha.Final();
  EXPECT_EQ(reader.Sha256(), expected);
}

TEST(ChunkReader, ASourceShorterThanItsSizeEndsWithAShortChunk) {
  const std::vector<uint8_t> data = testing_support::MakeData(3 * 4096 + 100, 4, false);
  TSource source(data);
  // The size seen before reading was larger: the file shrank since.
  TChunkReader reader(source, 5 * 4096, 4096, false);
  std::vector<size_t> sizes;
  EXPECT_EQ(Drain(reader, &sizes), data);
  EXPECT_EQ(sizes, (std::vector<size_t>{4096, 4096, 4096, 100}));
  EXPECT_EQ(reader.Crc(), CalcCrc32(kCrc32Preset, data.data(), static_cast<int32_t>(data.size())));
  EXPECT_FALSE(reader.Sha256());
}

TEST(ChunkReader, AFailedReadComesAfterTheChunksReadBeforeIt) {
  const std::vector<uint8_t> data = testing_support::MakeData(8 * 4096, 5, true);
  TSource source(data, 3 * 4096 + 1);
  TChunkReader reader(source, static_cast<int64_t>(data.size()), 4096, true);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(reader.Next().size(), 4096u);
  try {
    reader.Next();
    FAIL() << "the failed read was not passed on";
  } catch (const platform::EReadError& e) {
    EXPECT_EQ(e.SystemError(), 5);
  }
  EXPECT_TRUE(reader.Next().empty());
}

TEST(ChunkReader, StoppingEarlyNeverWaitsForTheWorker) {
  const std::vector<uint8_t> data = testing_support::MakeData(64 * 4096, 6, true);
  TSource source(data);
  {
    TChunkReader reader(source, static_cast<int64_t>(data.size()), 4096, true, 2);
    EXPECT_EQ(reader.Next().size(), 4096u);
    reader.End();  // the worker waits for a free buffer: it must stop, not be waited for
  }
  TChunkReader untouched(source, static_cast<int64_t>(data.size()), 4096, false, 2);
  // Destroyed with its worker waiting and nothing taken.
}

TEST(ChunkReader, ASpareBlockServesFileAfterFileAndOnlyWhenLargeEnough) {
  std::shared_ptr<TPageBlock> spare;
  const std::vector<uint8_t> first = testing_support::MakeData(50000, 1);
  const std::vector<uint8_t> second = testing_support::MakeData(30000, 2);
  {
    TSource source(first);
    TChunkReader reader(source, 50000, 4096, false, 4, &spare);
    EXPECT_TRUE(Drain(reader) == first);
  }
  ASSERT_TRUE(spare);
  const TPageBlock* lent = spare.get();
  {
    TSource source(second);
    TChunkReader reader(source, 30000, 4096, false, 4, &spare);
    EXPECT_FALSE(spare);  // lent out while the reader reads
    EXPECT_TRUE(Drain(reader) == second);
  }
  EXPECT_EQ(spare.get(), lent);
  {
    // Larger chunks than the spare holds: a block of its own, which then stays as the spare.
    TSource source(first);
    TChunkReader reader(source, 50000, 16384, false, 4, &spare);
    EXPECT_EQ(spare.get(), lent);
    EXPECT_TRUE(Drain(reader) == first);
  }
  ASSERT_TRUE(spare);
  EXPECT_GE(spare->Size(), size_t{4 * 16384});
}

}  // namespace
}  // namespace engine::parallel
