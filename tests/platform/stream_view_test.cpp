// Reading one stream from several threads: ReadAt leaves the stream's own position alone,
// and views read a shared file or memory stream each at a position of its own.
#include "platform/stream_view.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/exception.h"
#include "temp_dir.h"

namespace platform {
namespace {

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i * 13 + i / 251);
  return out;
}

// The file and memory streams under test, both holding bytes.
std::vector<std::unique_ptr<TStream>> Sources(const testing::TTempDir& dir,
                                              const std::vector<uint8_t>& bytes) {
  std::vector<std::unique_ptr<TStream>> out;
  auto file = std::make_unique<TFileStream>(dir.Engine(u"shared.bin"), fmCreate);
  file->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  out.push_back(std::move(file));
  auto memory = std::make_unique<TMemoryStream>();
  memory->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  out.push_back(std::move(memory));
  return out;
}

TEST(StreamView, ReadAtKeepsThePositionAndStopsAtTheEnd) {
  testing::TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::vector<uint8_t> bytes = Pattern(1000);
  for (auto& source : Sources(dir, bytes)) {
    ASSERT_TRUE(source->ConcurrentReads());
    source->SetPosition(7);
    uint8_t buf[16] = {};
    EXPECT_EQ(source->ReadAt(990, buf, 16), 10);
    EXPECT_EQ(std::vector<uint8_t>(buf, buf + 10), std::vector<uint8_t>(bytes.begin() + 990, bytes.end()));
    EXPECT_EQ(source->ReadAt(1000, buf, 16), 0);
    EXPECT_EQ(source->ReadAt(-1, buf, 16), 0);
    EXPECT_EQ(source->Position(), 7);
  }
}

TEST(StreamView, ViewsReadOneSourceFromManyThreadsAtOnce) {
  testing::TTempDir dir;
  ASSERT_TRUE(dir.Ok());
  const std::vector<uint8_t> bytes = Pattern(1 << 20);
  for (auto& source : Sources(dir, bytes)) {
    std::vector<std::vector<uint8_t>> got(4);
    std::vector<std::thread> readers;
    for (size_t t = 0; t < got.size(); ++t) {
      readers.emplace_back([&, t] {
        // Each reader walks the whole source in its own odd steps, from its own start.
        TStreamView view(*source, source->Size());
        const int64_t start = static_cast<int64_t>(t) * 1000;
        view.SetPosition(start);
        got[t].resize(bytes.size() - static_cast<size_t>(start));
        int64_t done = 0;
        for (int64_t n; (n = view.Read(got[t].data() + done, 777 + static_cast<int64_t>(t))) > 0;)
          done += n;
        got[t].resize(static_cast<size_t>(done));
      });
    }
    for (std::thread& r : readers) r.join();
    for (size_t t = 0; t < got.size(); ++t) {
      EXPECT_TRUE(got[t] == std::vector<uint8_t>(bytes.begin() + static_cast<int64_t>(t) * 1000,
                                                 bytes.end()))
          << "reader " << t;
    }
  }
}

TEST(StreamView, AViewNeverChangesItsSource) {
  TMemoryStream source;
  source.WriteBuffer("abcdef", 6);
  TStreamView view(source, 4);  // sees the size it was made with
  EXPECT_EQ(view.Size(), 4);
  EXPECT_EQ(view.Seek(-1, TSeekOrigin::End), 3);
  char c = 0;
  EXPECT_EQ(view.Read(&c, 5), 1);
  EXPECT_EQ(c, 'd');
  EXPECT_EQ(view.Write("x", 1), 0);
  EXPECT_THROW(view.SetSize(0), EWriteError);
  EXPECT_EQ(source.Bytes(), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f'}));
}

}  // namespace
}  // namespace platform
