// TEntryPacker: results in the writer's order, requests the writer passes over dropped, a
// path that is not ahead left alone, a file that cannot be opened reported as such, and a
// large deflated source packed into a temporary file that goes with its result, and stored
// sources read into the packer's ring, round after round, with nothing lost on the way.
#include "engine/parallel/entry_packer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/host_paths.h"
#include "platform/streams.h"
#include "tests/support/test_support.h"

namespace engine::parallel {
namespace {

using testing_support::MakeData;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

class EntryPacker : public ::testing::Test {
 protected:
  TPackRequest Request(const std::string& name, size_t size, bool deflate = true) {
    const std::string host = tmp.Host(name);
    if (size != SIZE_MAX) WriteFileBytes(host, MakeData(size, static_cast<uint32_t>(size), true));
    TPackRequest request;
    request.Path = platform::HostToEnginePath(host);
    request.OpenMode = platform::fmOpenRead | platform::fmShareDenyNone;
    request.Level = 1;
    request.Deflate = deflate;
    request.ChunkSize = 65536;
    request.Size = size == SIZE_MAX ? 0 : static_cast<int64_t>(size);
    return request;
  }
  TempDir tmp;
};

TEST_F(EntryPacker, TakesInOrderDropsWhatIsPassedOverAndLeavesOthersAlone) {
  std::vector<TPackRequest> requests;
  for (int i = 0; i < 6; ++i) requests.push_back(Request("f" + std::to_string(i), 1000u * i));
  requests.push_back(Request("missing", SIZE_MAX));
  const auto path = [&](int i) { return requests[static_cast<size_t>(i)].Path; };
  TPackLimits limits;
  limits.WindowItems = 3;
  TEntryPacker packer(2, requests, limits);

  auto first = packer.Take(path(0));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Source.ItemSize, 0);
  EXPECT_EQ(packer.Take(platform::HostToEnginePath(tmp.Host("elsewhere"))), nullptr);
  auto third = packer.Take(path(2));  // f1 is passed over
  ASSERT_TRUE(third);
  EXPECT_EQ(third->Source.ItemSize, 2000);
  EXPECT_EQ(packer.Take(path(1)), nullptr);  // gone with the pass
  for (int i = 3; i < 6; ++i) {
    auto entry = packer.Take(path(i));
    ASSERT_TRUE(entry) << i;
    EXPECT_EQ(entry->State, TPackedEntry::TState::Packed);
    EXPECT_EQ(entry->Source.ItemSize, 1000 * i);
    EXPECT_EQ(entry->Data->Size(), entry->Source.Chunks.back().OutputEnd);
  }
  auto missing = packer.Take(path(6));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->State, TPackedEntry::TState::OpenFailed);
}

TEST_F(EntryPacker, LargeSourcesAreSpilledWhenDeflatedAndLeftToTheWriterWhenStored) {
  std::filesystem::create_directories(tmp.Host("spill"));
  TPackLimits limits;
  limits.HoldBytes = 100000;
  limits.SpillDir = platform::HostToEnginePath(tmp.Host("spill"));
  const std::vector<TPackRequest> requests = {Request("big", 300000, true),
                                              Request("big stored", 300000, false),
                                              Request("small", 1000, false)};
  const auto spilled = [&] {
    size_t n = 0;
    for (auto& f : std::filesystem::directory_iterator(tmp.Host("spill"))) n += f.exists();
    return n;
  };
  {
    TEntryPacker packer(2, requests, limits);
    auto big = packer.Take(requests[0].Path);
    ASSERT_TRUE(big);
    EXPECT_FALSE(big->SpillPath.empty());
    EXPECT_EQ(big->Source.ItemSize, 300000);
    EXPECT_EQ(spilled(), 1u);
    big.reset();
    EXPECT_EQ(spilled(), 0u);
    EXPECT_EQ(packer.Take(requests[1].Path), nullptr);
    EXPECT_TRUE(packer.Take(requests[2].Path));
  }
  EXPECT_EQ(spilled(), 0u);
}

TEST_F(EntryPacker, StoredSourcesComeWholeThroughTheRingRoundAfterRound) {
  // A ring of max(60000, 2 * 20000) + 20000 bytes: the sources below fill it many times.
  TPackLimits limits;
  limits.HoldBytes = 20000;
  limits.WindowBytes = 60000;
  std::vector<TPackRequest> requests;
  for (int i = 0; i < 40; ++i)
    requests.push_back(Request("s" + std::to_string(i), static_cast<size_t>(i * 517 % 20001), false));
  // Grown past the size the search saw: left to the writer, which reads it as it is now.
  requests.push_back(Request("grown", 100, false));
  WriteFileBytes(tmp.Host("grown"), MakeData(5000, 1, true));
  requests.push_back(Request("after", 3000, false));
  TEntryPacker packer(2, requests, limits);
  for (size_t i = 0; i < 40; ++i) {
    auto entry = packer.Take(requests[i].Path);
    ASSERT_TRUE(entry) << i;
    const auto size = static_cast<size_t>(requests[i].Size);
    EXPECT_EQ(entry->Source.ItemSize, requests[i].Size) << i;
    const std::vector<uint8_t> data = MakeData(size, static_cast<uint32_t>(size), true);
    if (size > 0) {
      ASSERT_NE(entry->Held(), nullptr);
      EXPECT_TRUE(std::equal(data.begin(), data.end(), entry->Held())) << i;
    }
  }
  EXPECT_EQ(packer.Take(requests[40].Path), nullptr);
  auto after = packer.Take(requests[41].Path);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->Source.ItemSize, 3000);
}

TEST_F(EntryPacker, PackingGoesOnAfterAPathTheWriterReadItself) {
  // One held source at a time: while the writer keeps an entry, the next has no room ahead.
  TPackLimits limits;
  limits.HoldBytes = 1000;
  limits.WindowBytes = 1000;
  limits.WindowItems = 1;
  std::vector<TPackRequest> requests;
  for (int i = 0; i < 4; ++i) requests.push_back(Request("p" + std::to_string(i), 900, false));
  TEntryPacker packer(1, requests, limits);
  auto first = packer.Take(requests[0].Path);
  ASSERT_TRUE(first);
  EXPECT_EQ(packer.Take(requests[2].Path), nullptr);  // ahead of the packer: read by the writer
  first.reset();
  EXPECT_TRUE(packer.Take(requests[3].Path));
}

}  // namespace
}  // namespace engine::parallel
