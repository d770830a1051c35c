// Entries compressed with bzip2, LZMA, xz and Zstandard, read through the component: they come
// back byte for byte, damaged ones fail by name and their output never passes the recorded
// size. Fixtures are compressed here with the libraries themselves and assembled with the
// test ZIP builder.
#include <bzlib.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <zstd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/reader/method_factory.h"
#include "engine/reader/method_names.h"
#include "platform/text.h"
#include "tests/engine/component/extract_fixture.h"
#include "tests/engine/directory/zip_builder.h"
#include "tests/engine/reader/method_zip.h"

namespace engine::test {
namespace {

using testing_support::MakeData;

// General purpose flag bit of an LZMA entry whose data ends with the end marker.
constexpr uint16_t kFlagLzmaEndMarker = 0x0002;

Bytes PackBzip2(const Bytes& plain) {
  auto size = static_cast<unsigned>(plain.size() + plain.size() / 100 + 600);
  Bytes out(size);
  char none = 0;  // libbz2 refuses a null source even for no bytes
  char* source =
      plain.empty() ? &none : reinterpret_cast<char*>(const_cast<uint8_t*>(plain.data()));
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size, source,
                                     static_cast<unsigned>(plain.size()), 9, 0, 0),
            BZ_OK);
  out.resize(size);
  return out;
}

// The ZIP form of LZMA: version 9.20, properties size 5, the properties, raw LZMA1 data. The
// raw encoder always ends the data with the end marker.
Bytes PackLzma(const Bytes& plain) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 1);
  lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  Bytes out = {9, 20, 5, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(lzma_properties_encode(&filters[0], out.data() + 4), LZMA_OK);
  size_t pos = out.size();
  out.resize(pos + plain.size() + plain.size() / 2 + 1024);
  EXPECT_EQ(lzma_raw_buffer_encode(filters, nullptr, plain.data(), plain.size(), out.data(), &pos,
                                   out.size()),
            LZMA_OK);
  out.resize(pos);
  return out;
}

// The same without the end marker, as some writers make it: MicroLZMA is raw LZMA1 without the
// marker whose first byte (always 0 in raw form) holds the complemented properties byte.
Bytes PackLzmaWithoutEndMarker(const Bytes& plain) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 1);
  lzma_filter filter{LZMA_FILTER_LZMA1, &options};
  Bytes out = {9, 20, 5, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(lzma_properties_encode(&filter, out.data() + 4), LZMA_OK);
  lzma_stream strm = LZMA_STREAM_INIT;
  EXPECT_EQ(lzma_microlzma_encoder(&strm, &options), LZMA_OK);
  const size_t start = out.size();
  out.resize(start + plain.size() + plain.size() / 2 + 1024);
  strm.next_in = plain.data();
  strm.avail_in = plain.size();
  strm.next_out = out.data() + start;
  strm.avail_out = out.size() - start;
  EXPECT_EQ(lzma_code(&strm, LZMA_FINISH), LZMA_STREAM_END);
  EXPECT_EQ(strm.avail_in, 0u);
  out.resize(out.size() - strm.avail_out);
  lzma_end(&strm);
  out[start] = 0;
  return out;
}

Bytes PackXz(const Bytes& plain) {
  Bytes out(lzma_stream_buffer_bound(plain.size()));
  size_t pos = 0;
  EXPECT_EQ(lzma_easy_buffer_encode(1, LZMA_CHECK_CRC64, nullptr, plain.data(), plain.size(),
                                    out.data(), &pos, out.size()),
            LZMA_OK);
  out.resize(pos);
  return out;
}

Bytes PackZstd(const Bytes& plain) {
  Bytes out(ZSTD_compressBound(plain.size()));
  const size_t n = ZSTD_compress(out.data(), out.size(), plain.data(), plain.size(), 3);
  EXPECT_FALSE(ZSTD_isError(n));
  out.resize(n);
  return out;
}

struct TMethodCase {
  const char* Label;
  uint16_t Method;
  uint16_t Flags;
  Bytes (*Pack)(const Bytes&);
  bool SpareBytesAllowed;  // up to 3 bytes after the data, as for deflate
};

void PrintTo(const TMethodCase& m, std::ostream* os) {
  *os << m.Label;
}

const TMethodCase kMethods[] = {
    {"bzip2", kMethodBzip2, 0, PackBzip2, true},
    {"LZMA", kMethodLzma, kFlagLzmaEndMarker, PackLzma, true},
    {"LZMA_without_end_marker", kMethodLzma, 0, PackLzmaWithoutEndMarker, true},
    {"xz", kMethodXz, 0, PackXz, true},
    // Bytes after a frame must be a further frame.
    {"Zstandard", kMethodZstd, 0, PackZstd, false},
};

const TMethodCase& MethodCase(std::string_view label) {
  for (const TMethodCase& m : kMethods) {
    if (label == m.Label) return m;
  }
  throw std::invalid_argument(std::string(label));
}

TPacked Entry(const std::string& name, const TMethodCase& m, const Bytes& plain) {
  const std::string text(plain.begin(), plain.end());
  return {name, m.Method, m.Flags, m.Pack(plain), Crc(text), static_cast<uint32_t>(plain.size())};
}

class MethodDecoders : public MethodEntries, public ::testing::WithParamInterface<TMethodCase> {};

TEST_P(MethodDecoders, EntriesReadBackByteExactlyWithProgress) {
  const TMethodCase& m = GetParam();
  // Sizes around the reader's 1 MiB input chunk and output buffer: data that packs to more
  // than one chunk, and data that unpacks to many output buffers from one chunk.
  const std::vector<std::pair<std::string, Bytes>> files = {
      {"empty", {}},
      {"one", {'x'}},
      {"dir/sub/small.bin", MakeData(5000, 3)},
      {"random.bin", MakeData(1536 * 1024, 1)},
      {"text.txt", MakeData(3 * 1024 * 1024 + 5, 2, true)},
      {"zeros.bin", Bytes(9 * 1024 * 1024)},
  };
  std::vector<TPacked> entries;
  for (const auto& [name, plain] : files) entries.push_back(Entry(name, m, plain));
  ASSERT_GT(entries[3].Packed.size(), 1u << 20);
  Open(entries);

  std::vector<double> progress;
  zip_.OnFileProgress = [&](TZABaseArchiver&, const std::u16string& name, double p,
                            TZAProcessOperation, TZAProgressPhase phase, bool&) {
    if (phase == TZAProgressPhase::ppProcess && name == u"text.txt") progress.push_back(p);
  };
  const std::string out = ExtractAll();
  zip_.OnFileProgress = nullptr;
  EXPECT_TRUE(failures_.empty());
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].first);
    EXPECT_TRUE(testing_support::ReadFileBytes(out + "/" + files[i].first) == files[i].second);
    // Testing reads the same data and checks it without a file.
    Bytes tested;
    EXPECT_EQ(ExpandToMemory(static_cast<int32_t>(i), tested), -1);
    EXPECT_TRUE(tested == files[i].second);
  }
  EXPECT_GT(progress.size(), 2u);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_LE(progress.back(), 100.0);
}

TEST_P(MethodDecoders, DamagedEntriesFailByName) {
  const TMethodCase& m = GetParam();
  const Bytes plain = MakeData(200000, 5, true);
  TPacked flipped = Entry("dir/flipped.txt", m, plain);
  flipped.Packed[flipped.Packed.size() / 2] ^= 0x55;
  TPacked half = Entry("dir/half.txt", m, plain);
  half.Packed.resize(half.Packed.size() / 2);
  TPacked lastByte = Entry("dir/last-byte.txt", m, plain);
  lastByte.Packed.pop_back();
  TPacked wrongCrc = Entry("dir/crc.txt", m, plain);
  wrongCrc.Crc ^= 1;
  TPacked spare3 = Entry("dir/spare3.txt", m, plain);
  spare3.Packed.insert(spare3.Packed.end(), {'x', 'y', 'z'});
  TPacked spare4 = Entry("dir/spare4.txt", m, plain);
  spare4.Packed.insert(spare4.Packed.end(), {'w', 'x', 'y', 'z'});
  Open({Entry("good.txt", m, plain), flipped, half, lastByte, wrongCrc, spare3, spare4});

  const std::string out = ExtractAll();
  std::vector<std::string> failed = {"flipped.txt", "half.txt", "last-byte.txt", "crc.txt"};
  if (!m.SpareBytesAllowed) failed.push_back("spare3.txt");
  failed.push_back("spare4.txt");
  ASSERT_EQ(failures_.size(), failed.size());
  for (size_t i = 0; i < failed.size(); ++i) {
    EXPECT_EQ(failures_[i].FileName, u"dir\\" + platform::Utf8ToUtf16(failed[i]));
    EXPECT_EQ(failures_[i].NativeError, 8);
    // Nothing half-written is left behind.
    EXPECT_FALSE(std::filesystem::exists(out + "/dir/" + failed[i])) << failed[i];
  }
  EXPECT_TRUE(testing_support::ReadFileBytes(out + "/good.txt") == plain);
  EXPECT_EQ(std::filesystem::exists(out + "/dir/spare3.txt"), m.SpareBytesAllowed);
}

TEST_P(MethodDecoders, OutputBombStopsAtTheRecordedSize) {
  const TMethodCase& m = GetParam();
  // 32 MiB of zeros pack into a few KiB; the headers claim 1000 bytes.
  const Bytes big(32 * 1024 * 1024);
  TPacked bomb = Entry("bomb", m, big);
  bomb.Size = 1000;
  bomb.Crc = Crc(std::string(1000, '\0'));
  Open({bomb});
  Bytes got;
  EXPECT_EQ(ExpandToMemory(0, got), 8);
  EXPECT_EQ(got.size(), 1000u);
  zip_.ExtractCorruptedFiles = true;
  EXPECT_EQ(ExpandToMemory(0, got), -1);
  EXPECT_EQ(got.size(), 1000u);
}

INSTANTIATE_TEST_SUITE_P(Methods, MethodDecoders, ::testing::ValuesIn(kMethods),
                         [](const auto& info) { return std::string(info.param.Label); });

// Streams written one after another (parallel bzip2 tools, appended xz streams and zstd frames)
// read as one.
TEST_F(MethodEntries, ConcatenatedStreamsReadAsOne) {
  const Bytes a = MakeData(70000, 8, true);
  const Bytes b = MakeData(50000, 9, true);
  Bytes both = a;
  both.insert(both.end(), b.begin(), b.end());
  std::vector<TPacked> entries;
  for (const TMethodCase& m : {MethodCase("bzip2"), MethodCase("xz"), MethodCase("Zstandard")}) {
    TPacked e = Entry(m.Label, m, both);
    e.Packed = m.Pack(a);
    const Bytes second = m.Pack(b);
    e.Packed.insert(e.Packed.end(), second.begin(), second.end());
    entries.push_back(e);
  }
  Open(entries);
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    Bytes got;
    EXPECT_EQ(ExpandToMemory(i, got), -1);
    EXPECT_TRUE(got == both);
  }
}

TEST_F(MethodEntries, LzmaHeaderFaultsFailTheEntry) {
  const Bytes plain = MakeData(3000, 4, true);
  struct Fault {
    const char* name;
    size_t at;
    uint8_t value;
  } faults[] = {
      {"properties size 4", 2, 4},
      {"properties size 6", 2, 6},
      {"lc/lp/pb beyond their range", 4, 225},
  };
  std::vector<TPacked> entries;
  for (const Fault& f : faults) {
    TPacked e = Entry(f.name, MethodCase("LZMA"), plain);
    e.Packed[f.at] = f.value;
    entries.push_back(e);
  }
  TPacked cut = Entry("header cut short", MethodCase("LZMA"), plain);
  cut.Packed.resize(6);
  entries.push_back(cut);
  Open(entries);
  for (int32_t i = 0; i < static_cast<int32_t>(entries.size()); ++i) {
    SCOPED_TRACE(entries[static_cast<size_t>(i)].Name);
    Bytes got;
    EXPECT_EQ(ExpandToMemory(i, got), 8);
    EXPECT_TRUE(got.empty());
  }
}

// What cannot be read says what it is, by name, also when damaged entries are to be kept
// (nothing of it could be written).
// Garbage fed in small pieces ends in an error or in output, never in a loop without end.
TEST(MethodDecoder, GarbageNeverStallsTheDecoder) {
  const Bytes junk = MakeData(4096, 11);
  for (uint16_t method : {kMethodBzip2, kMethodLzma, kMethodXz, kMethodZstd}) {
    SCOPED_TRACE(method);
    for (const Bytes& input : {junk, Bytes{'B', 'Z', 'h', '9'}}) {
      auto decoder = MakeDecoder(method, 1 << 20);
      ASSERT_TRUE(decoder && decoder->Started());
      Bytes out(512);
      bool failed = false;
      for (size_t at = 0; at < input.size() && !failed; at += 7) {
        decoder->SetInput(input.data() + at, std::min<size_t>(7, input.size() - at));
        for (int calls = 0; decoder->InputLeft(); ++calls) {
          ASSERT_LT(calls, 10000);
          if (decoder->Decode(out.data(), out.size()) < 0) {
            failed = true;
            break;
          }
        }
      }
      EXPECT_TRUE(failed || !decoder->Complete());
    }
  }
}

}  // namespace
}  // namespace engine::test
