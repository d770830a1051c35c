/*
 * Exercises the traditional ZIP cipher: its three-word key state, the 12-byte encryption header
 * and the data that follows. The state changes with each plaintext byte, so header and data must
 * pass through the same keys in order, with no restart between them. Building or checking a header
 * leaves the keys ready for the data. Archives from zip and 7z test the reading side, and unzip
 * tests the writing side.
 */
#include "engine/crypto/traditional_cipher.h"

#include <gtest/gtest.h>

#include "engine/compress/crc32.h"
#include "platform/exception.h"
#include "platform/streams.h"
#include "tests/engine/crypto/crypto_test_util.h"
#include "tests/engine/crypto/zip_peek.h"
#include "tests/support/test_support.h"

namespace engine {
namespace {

using crypto_test::TFixedRandom;
using testing_support::MakeData;
using testing_support::TempDir;

uint32_t ZipCrc(const std::vector<uint8_t>& data) {
  // CalcCrc32 returns the running value; the complement turns it into the CRC-32 that a ZIP entry
  // stores.
  return ~CalcCrc32(kCrc32Preset, data.data(), static_cast<int32_t>(data.size()));
}

platform::TMemoryStream StreamOf(const std::vector<uint8_t>& bytes) {
  platform::TMemoryStream s;
  s.Bytes() = bytes;
  return s;
}

TEST(TraditionalCipher, KeyScheduleStartsFromTheInitialValues) {
  TZATraditionalKeys keys;
  TraditionalInit("", keys);
  EXPECT_EQ(keys, (TZATraditionalKeys{0x12345678, 0x23456789, 0x34567890}));
  // A password is the same as updating with its bytes one by one, terminator excluded.
  TZATraditionalKeys byBytes = keys;
  // The explicit length 5 keeps the zero byte in the middle; the literal alone would end after
  // "pa".
  for (char c : std::string("pa\0ss", 5)) TraditionalUpdate(byBytes, static_cast<uint8_t>(c));
  TraditionalInit(std::string("pa\0ss", 5), keys);
  EXPECT_EQ(keys, byBytes);
}

// Archives written by Info-ZIP zip (check byte from the DOS time, bit 3 set) and by 7z's
// ZipCrypto (check byte from the CRC), stored and deflated.
struct PeerCase {
  // tool also forms part of the test name. deflated must match the level in args, as it decides
  // both the expected method and whether the result is inflated.
  const char* tool;
  std::vector<std::string> args;  // after the tool, before the archive name
  bool deflated;
};

class TraditionalPeerTest : public ::testing::TestWithParam<PeerCase> {};

TEST_P(TraditionalPeerTest, HeaderCheckAndDecryptionAgreeWithThePeer) {
  const PeerCase& c = GetParam();
  REQUIRE_TOOL(tool, c.tool);
  TempDir dir;
  const auto plain = MakeData(70000, 5, /*textLike=*/true);
  testing_support::WriteFileBytes(dir.Host("plain.txt"), plain);
  std::vector<std::string> argv{tool};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  argv.insert(argv.end(), {"a.zip", "plain.txt"});
  const auto made = testing_support::Run(argv, dir.Host());
  ASSERT_EQ(made.ExitCode, 0) << made.Output;

  const auto entry = crypto_test::PeekFirstEntry(testing_support::ReadFileBytes(dir.Host("a.zip")));
  ASSERT_TRUE(entry.has_value());
  // Bit 0 shows that the peer really encrypted the entry; without it the checks below would have
  // no meaning.
  ASSERT_EQ(entry->Flags & 1, 1);
  ASSERT_EQ(entry->Method, c.deflated ? 8 : 0);

  auto stream = StreamOf(entry->Data);
  TZATraditionalKeys keys;
  ASSERT_TRUE(
      CheckTraditionalHeader(stream, "secret", keys, entry->Crc, entry->Time, entry->Flags));
  EXPECT_EQ(stream.Position(), 12);
  // The compressed size includes the 12 header bytes, so the file's data starts after them.
  std::vector<uint8_t> data(entry->Data.begin() + 12, entry->Data.end());
  // Continues with the keys the header check left behind. Starting again from the password would
  // give a different keystream.
  TraditionalDecrypt(keys, data.data(), data.size());
  EXPECT_EQ(c.deflated ? crypto_test::RawInflate(data) : data, plain);

  // One check byte lets about one wrong password in 256 through; eight rarely pass three.
  int passed = 0;
  for (const char* wrong : {"Secret", "secret ", "", "wrong", "secre", "s", "12345678", "SECRET"}) {
    // Each check consumes the 12 header bytes, so the stream is rewound for every candidate.
    stream.SetPosition(0);
    passed += CheckTraditionalHeader(stream, wrong, keys, entry->Crc, entry->Time, entry->Flags);
  }
  EXPECT_LE(passed, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Peers, TraditionalPeerTest,
    ::testing::Values(PeerCase{"zip", {"-q", "-P", "secret", "-0"}, false},
                      PeerCase{"zip", {"-q", "-P", "secret", "-6"}, true},
                      PeerCase{"7z", {"a", "-tzip", "-psecret", "-mem=ZipCrypto", "-mx=0"}, false},
                      PeerCase{"7z", {"a", "-tzip", "-psecret", "-mem=ZipCrypto", "-mx=5"}, true}),
    [](const auto& info) {
      return std::string(info.param.tool) + (info.param.deflated ? "Deflated" : "Stored");
    });

TEST(TraditionalCipher, PinnedHeaderCarriesRandomBytesThenTheCrc) {
  const uint32_t crc = 0xA1B2C3D4;
  // Two sources with one seed, because drawing both headers from a single source would give them
  // different random bytes.
  TFixedRandom random1(0x40), random2(0x40);
  TZATraditionalKeys keys1, keys2;
  const auto header = BuildTraditionalHeader("pw", crc, keys1, &random1);
  EXPECT_EQ(BuildTraditionalHeader("pw", crc, keys2, &random2), header);
  EXPECT_EQ(keys1, keys2);

  TZATraditionalKeys reader;
  // Decrypts the header with the bare cipher rather than CheckTraditionalHeader, so that all 12
  // bytes can be seen and not just the verdict.
  TraditionalInit("pw", reader);
  auto plain = header;
  TraditionalDecrypt(reader, plain.data(), plain.size());
  // Ten bytes from the source, then the upper half of the CRC with its low byte first: 0xA1B2C3D4
  // gives 0xB2, 0xA1. The last one, 0xA1, is the check byte.
  const std::array<uint8_t, 12> expected{0x40, 0x41, 0x42, 0x43, 0x44, 0x45,
                                         0x46, 0x47, 0x48, 0x49, 0xB2, 0xA1};
  EXPECT_EQ(plain, expected);
  EXPECT_EQ(reader, keys1);  // the data continues from the same state on both sides
}

TEST(TraditionalCipher, CheckByteComesFromTimeOnlyWithBit3) {
  const uint32_t crc = 0x7F00AA55;
  TFixedRandom random(1);
  TZATraditionalKeys keys;
  const auto header = BuildTraditionalHeader("pw", crc, keys, &random);
  const std::vector<uint8_t> bytes(header.begin(), header.end());
  struct Case {
    uint32_t crc;
    uint16_t time;
    uint16_t flags;
    bool pass;
  };
  // The header ends in 0x7F, the top byte of crc. Flags 0x0009 include bit 3, so the time's high
  // byte is compared instead: 0x7F12 passes and 0x1234 fails, although its CRC is right. With
  // 0x0001 only the CRC counts, so 0 fails despite the matching time.
  for (const Case& k : {Case{crc, 0x0000, 0x0001, true}, Case{0, 0x7F12, 0x0009, true},
                        Case{crc, 0x1234, 0x0009, false}, Case{0, 0x7F12, 0x0001, false}}) {
    SCOPED_TRACE(testing::Message() << std::hex << k.crc << " " << k.time << " " << k.flags);
    // A new stream for each case, since the check reads from the current position.
    auto stream = StreamOf(bytes);
    EXPECT_EQ(CheckTraditionalHeader(stream, "pw", keys, k.crc, k.time, k.flags), k.pass);
  }
}

TEST(TraditionalCipher, RoundTripInPiecesIsReadByUnzip) {
  const auto plain = MakeData(100001, 9);
  const uint32_t crc = ZipCrc(plain);
  TFixedRandom random(7);
  TZATraditionalKeys keys;
  const auto header = BuildTraditionalHeader("secret", crc, keys, &random);
  // Encrypt in uneven pieces at offsets, as the writer does with its chunk buffers.
  std::vector<uint8_t> data = plain;
  // Pieces grow 1, 4, 13, 40 and so on. The step adds the piece just used to pos before computing
  // the next size; the other order would skip data.
  for (size_t pos = 0, piece = 1; pos < data.size(); pos += piece, piece = piece * 3 + 1) {
    piece = std::min(piece, data.size() - pos);
    // The pointer stays at the start of the buffer and pos is passed as the offset, while keys
    // carries the state from piece to piece.
    TraditionalEncrypt(keys, data.data(), pos, piece);
  }
  EXPECT_NE(data, plain);

  crypto_test::TRawEntry entry;
  entry.Flags = 1;
  entry.Crc = crc;
  entry.Time = 0x6000;
  entry.Date = 0x5A21;
  entry.Data.assign(header.begin(), header.end());
  entry.Data.insert(entry.Data.end(), data.begin(), data.end());

  auto stream = StreamOf(entry.Data);
  TZATraditionalKeys readKeys;
  // Flags is 1, without bit 3, so the check byte is compared with the CRC and the time is ignored.
  ASSERT_TRUE(CheckTraditionalHeader(stream, "secret", readKeys, crc, entry.Time, entry.Flags));
  std::vector<uint8_t> back(entry.Data.begin() + 12, entry.Data.end());
  TraditionalDecrypt(readKeys, back.data(), back.size());
  EXPECT_EQ(back, plain);

  // Asked for only now, so the round trip through our own reader has already been checked by this
  // point.
  REQUIRE_TOOL(unzip, "unzip");
  TempDir dir;
  testing_support::WriteFileBytes(
      dir.Host("ours.zip"),
      crypto_test::MakeOneEntryZip("data.bin", entry, static_cast<uint32_t>(plain.size())));
  const auto result = testing_support::Run(
      {unzip, "-q", "-P", "secret", "-d", dir.Host("out"), "ours.zip"}, dir.Host());
  // The tool's output is attached to the failure message, as an exit code alone says little.
  ASSERT_EQ(result.ExitCode, 0) << result.Output;
  EXPECT_EQ(testing_support::ReadFileBytes(dir.Host("out/data.bin")), plain);
}

TEST(TraditionalCipher, ShortHeaderIsAStreamReadError) {
  // One byte short of the 12-byte header. It must throw and not return false, so that a truncated
  // entry is not mistaken for a wrong password.
  auto stream = StreamOf(std::vector<uint8_t>(11, 0));
  TZATraditionalKeys keys;
  EXPECT_THROW(CheckTraditionalHeader(stream, "pw", keys, 0, 0, 0), platform::EReadError);
}

}  // namespace
}  // namespace engine
