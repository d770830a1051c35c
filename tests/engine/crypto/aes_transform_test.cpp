/*
 * Exercises the AES entry transform in both directions, against itself with a pinned salt and
 * against 7z as an outside peer. EncryptEntry and DecryptEntry hold the two call sequences, and an
 * entry passes between them as one byte vector: header, ciphertext, 10-byte code. Order matters on
 * both sides: the password is assigned before the header is built or loaded, and the code is
 * finished or tested after the data. The other tests pin the lengths, how assigning and verifying
 * a password affect salt and keys, and which calls are refused.
 */
#include "engine/crypto/aes_transform.h"

#include <gtest/gtest.h>

#include "engine/crypto/crypto_error.h"
#include "platform/streams.h"
#include "tests/engine/crypto/crypto_test_util.h"
#include "tests/engine/crypto/zip_peek.h"
#include "tests/support/test_support.h"

namespace engine {
namespace {

using crypto_test::TFixedRandom;
using testing_support::MakeData;
using testing_support::TempDir;

platform::TMemoryStream StreamOf(const std::vector<uint8_t>& bytes) {
  platform::TMemoryStream s;
  s.Bytes() = bytes;
  return s;
}

// Header + encrypted data + authentication code, as the writer lays an entry out.
std::vector<uint8_t> EncryptEntry(TAESCryptoTransform& t, const std::string& password,
                                  const std::vector<uint8_t>& plain) {
  // The direction is chosen before the password, because an assignment while encrypting draws a
  // new salt and one while decrypting keeps a loaded salt.
  t.SelectDirection(kDirectionEncrypt);
  t.AssignPassword(password);
  std::vector<uint8_t> out = t.BuildHeader();
  std::vector<uint8_t> data = plain;
  // Works in place, with source and destination the same vector. The code is taken only
  // afterwards, since it has to cover all the ciphertext.
  t.EncryptBlock(data, 0, data, 0, static_cast<int32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  const auto code = t.FinishAuthCode();
  out.insert(out.end(), code.begin(), code.end());
  return out;
}

// The defaults are the pessimistic ones, so a field that was not filled in reads as a failure.
struct TDecrypted {
  bool verified = false;
  std::vector<uint8_t> data;
  bool authFails = true;
};

// The reader's sequence: assign, load the header, verify, decrypt, load and test the code.
TDecrypted DecryptEntry(int keyBits, const std::string& password,
                        const std::vector<uint8_t>& entry) {
  TAESCryptoTransform t(keyBits, 2, 0);
  t.SelectDirection(kDirectionDecrypt);
  t.AssignPassword(password);
  auto stream = StreamOf(entry);
  TDecrypted result;
  // Leaves the stream at the first data byte, which is where ReadBuffer below picks up.
  EXPECT_EQ(t.LoadHeader(stream, 0), t.HeaderLength());
  result.verified = t.VerifyPassword(password);
  // The subtraction is unsigned, so entry must hold at least a header and a code. With a 128-bit
  // key, 5020 bytes leave 5020 - 10 - 10 = 5000 of data.
  const size_t dataLength = entry.size() - t.HeaderLength() - t.AuthCodeLength();
  result.data.resize(dataLength);
  stream.ReadBuffer(result.data.data(), static_cast<int64_t>(dataLength));
  // Runs even when the password was not verified, so wrong-password tests still get a complete
  // result to look at.
  t.DecryptBlock(result.data, 0, result.data, 0, static_cast<int32_t>(dataLength));
  t.LoadAuthCode(stream, 0);
  result.authFails = t.AuthCodeFails(0x12345678);  // the CRC plays no part
  return result;
}

TEST(AESCryptoTransform, LengthsAndExtraFieldFollowTheKeySize) {
  struct Case {
    int bits;
    int32_t header;
    uint8_t strength;
  };
  // The header is a salt of bits / 16 bytes plus a 2-byte verifier, so 192 bits give 12 + 2 = 14.
  // The strength code is bits / 64 - 1, here 2.
  for (const Case& c : {Case{128, 10, 1}, Case{192, 14, 2}, Case{256, 18, 3}}) {
    SCOPED_TRACE(c.bits);
    TFixedRandom random(0);
    TAESCryptoTransform t(c.bits, 2, 8, &random);
    EXPECT_EQ(t.HeaderLength(), c.header);
    EXPECT_EQ(t.AuthCodeLength(), 10);
    t.AssignPassword("pw");
    EXPECT_EQ(t.BuildHeader().size(), static_cast<size_t>(c.header));
    EXPECT_EQ(t.EncryptionKeyBytes().size(), static_cast<size_t>(c.bits / 8));
    EXPECT_EQ(t.FinishAuthCode().size(), 10u);
    const TExtraBlock extra = t.BuildExtraField();
    EXPECT_EQ(extra.HeaderId, 0x9901);
    EXPECT_EQ(extra.BlockLength, 7);
    EXPECT_TRUE(extra.HasData);
    // Both constructor numbers come back as little-endian 16-bit values: the 2 leads the block and
    // the 8 ends it, with the two letters and the strength byte between them.
    EXPECT_EQ(extra.BlockData,
              (std::vector<uint8_t>{0x02, 0x00, 'A', 'E', c.strength, 0x08, 0x00}));
  }
  EXPECT_THROW(TAESCryptoTransform(64, 2, 0), ECryptoError);
}

TEST(AESCryptoTransform, PinnedSaltGivesTheSameEntryAndItReadsBack) {
  const auto plain = MakeData(5000, 1);
  for (int bits : {128, 192, 256}) {
    SCOPED_TRACE(bits);
    // Each writer needs its own source. TFixedRandom keeps counting between fills, so a shared one
    // would give the second writer a different salt.
    TFixedRandom r1(0x30), r2(0x30);
    TAESCryptoTransform w1(bits, 2, 0, &r1), w2(bits, 2, 0, &r2);
    const auto entry = EncryptEntry(w1, "secret", plain);
    EXPECT_EQ(EncryptEntry(w2, "secret", plain), entry);
    // For 128 bits this is 8 + 2 + 5000 + 10 = 5020; encryption adds no padding to the data.
    ASSERT_EQ(entry.size(), bits / 16 + 2 + plain.size() + 10);
    EXPECT_EQ(entry[0], 0x30);  // the salt leads the header

    const auto good = DecryptEntry(bits, "secret", entry);
    EXPECT_TRUE(good.verified);
    EXPECT_EQ(good.data, plain);
    EXPECT_FALSE(good.authFails);
    // Deterministic: with this salt neither wrong password hits the 2-byte verifier.
    EXPECT_FALSE(DecryptEntry(bits, "Secret", entry).verified);
    EXPECT_FALSE(DecryptEntry(bits, "", entry).verified);

    auto flipped = entry;
    // Skipping bits / 16 + 2 bytes passes the salt and verifier, so the change hits data byte 100.
    // The password therefore still verifies and only the code fails.
    flipped[bits / 16 + 2 + 100] ^= 0x01;
    const auto bad = DecryptEntry(bits, "secret", flipped);
    EXPECT_TRUE(bad.verified);
    EXPECT_TRUE(bad.authFails);
  }
}

TEST(AESCryptoTransform, KeystreamAndCodeDoNotDependOnBlockSizes) {
  const auto plain = MakeData(40000, 2);
  TFixedRandom r1(9), r2(9);
  TAESCryptoTransform one(256, 2, 0, &r1), many(256, 2, 0, &r2);
  one.AssignPassword("pw");
  many.AssignPassword("pw");
  std::vector<uint8_t> whole(plain.size()), pieces(plain.size());
  one.EncryptBlock(plain, 0, whole, 0, static_cast<int32_t>(plain.size()));
  size_t pos = 0;
  // Sizes run 1, 3, 7, 15 and so on, so calls start and stop inside 16-byte cipher blocks and
  // unused keystream has to carry over. The last piece is cut to the 7248 bytes left after
  // position 32752.
  for (size_t piece = 1; pos < plain.size(); piece = piece * 2 + 1) {
    const size_t n = std::min(piece, plain.size() - pos);
    // Different offsets in source and destination, as a caller with its own buffers has.
    std::vector<uint8_t> src(n + 3), dst(n + 5);
    std::copy_n(plain.begin() + pos, n, src.begin() + 3);
    EXPECT_EQ(many.EncryptBlock(src, 3, dst, 5, static_cast<int32_t>(n)), static_cast<int32_t>(n));
    std::copy_n(dst.begin() + 5, n, pieces.begin() + pos);
    pos += n;
  }
  EXPECT_EQ(pieces, whole);
  EXPECT_EQ(many.FinishAuthCode(), one.FinishAuthCode());
}

TEST(AESCryptoTransform, RangesOutsideTheBufferAreRefused) {
  TAESCryptoTransform t(128, 2, 0);
  t.AssignPassword("pw");
  std::vector<uint8_t> buf(16);
  // Offset 1 plus 16 bytes ends at 17, one past the buffer. The next call has a valid source but a
  // destination offset beyond the end.
  EXPECT_THROW(t.EncryptBlock(buf, 1, buf, 0, 16), std::out_of_range);
  EXPECT_THROW(t.DecryptBlock(buf, 0, buf, 17, 1), std::out_of_range);
  // An offset equal to the size is still valid when the count is 0.
  EXPECT_EQ(t.EncryptBlock(buf, 16, buf, 16, 0), 0);
}

TEST(AESCryptoTransform, VerifyPasswordLeavesTheKeysAlone) {
  TFixedRandom r1(5), r2(5);
  TAESCryptoTransform t(256, 2, 0, &r1), reference(256, 2, 0, &r2);
  t.AssignPassword("right");
  reference.AssignPassword("right");
  std::vector<uint8_t> first(100, 0);
  // 50 bytes stop 2 bytes into the fourth cipher block, so both the counter and the partly used
  // block must survive the checks below.
  t.EncryptBlock(first, 0, first, 0, 50);  // mid-stream, so a restart would show

  const auto keys = t.EncryptionKeyBytes();
  const auto header = t.BuildHeader();
  EXPECT_FALSE(t.VerifyPassword("wrong"));
  EXPECT_TRUE(t.VerifyPassword("right"));
  EXPECT_EQ(t.EncryptionKeyBytes(), keys);
  // Equality here also shows that BuildHeader can be repeated: it returns the current salt and
  // does not draw another.
  EXPECT_EQ(t.BuildHeader(), header);
  EXPECT_EQ(t.CurrentPassword(), "right");

  // Carries on at offset 50. The result matches the reference's single 100-byte call only if
  // neither VerifyPassword call moved the keystream.
  t.EncryptBlock(first, 50, first, 50, 50);
  std::vector<uint8_t> expected(100, 0);
  reference.EncryptBlock(expected, 0, expected, 0, 100);
  EXPECT_EQ(first, expected);
  // The codes agree only if the running authentication was left untouched as well.
  EXPECT_EQ(t.FinishAuthCode(), reference.FinishAuthCode());
}

TEST(AESCryptoTransform, SaltIsKeptOnlyWhenDecryptingAfterAHeader) {
  TFixedRandom random(1);
  TAESCryptoTransform writer(128, 2, 0, &random);
  writer.AssignPassword("a");
  const auto salt1 = writer.BuildHeader();
  writer.AssignPassword("a");
  // The fixed source goes on counting after the first salt, so a second draw yields different
  // bytes.
  EXPECT_NE(writer.BuildHeader(), salt1);  // every assignment when writing draws a new salt

  TFixedRandom r2(0x77);
  TFixedRandom r3(0x77);
  TAESCryptoTransform w(128, 2, 0, &r2);
  const auto entry = EncryptEntry(w, "b", std::vector<uint8_t>(10, 1));
  TAESCryptoTransform reader(128, 2, 0, &r3);
  reader.SelectDirection(kDirectionDecrypt);
  reader.AssignPassword("wrong");
  auto stream = StreamOf(entry);
  reader.LoadHeader(stream, 0);
  EXPECT_FALSE(reader.VerifyPassword("wrong"));
  // A new password while decrypting keeps the loaded salt, so the header need not move.
  reader.AssignPassword("b");
  // For 128 bits the salt is the first 8 header bytes. The rebuilt header lives until the end of
  // the full expression, long enough for the comparison.
  EXPECT_TRUE(std::equal(entry.begin(), entry.begin() + 8, reader.BuildHeader().begin()));
  EXPECT_TRUE(reader.VerifyPassword("b"));
}

TEST(AESCryptoTransform, LoadHeaderSkipsAndReportsShortReads) {
  TFixedRandom random(3);
  TAESCryptoTransform w(256, 2, 0, &random);
  auto entry = EncryptEntry(w, "pw", {});
  // Four filler bytes stand before the header; the 4 passed to LoadHeader skips them and is not
  // part of the 18 it returns.
  entry.insert(entry.begin(), 4, 0xEE);
  TAESCryptoTransform r(256, 2, 0);
  r.SelectDirection(kDirectionDecrypt);
  r.AssignPassword("pw");
  auto stream = StreamOf(entry);
  EXPECT_EQ(r.LoadHeader(stream, 4), 18);
  EXPECT_TRUE(r.VerifyPassword("pw"));
  // With no data the code follows the header directly, so it can be loaded without a DecryptBlock
  // call.
  r.LoadAuthCode(stream, 0);
  EXPECT_FALSE(r.AuthCodeFails(0));  // the code of empty data still checks

  // One byte less than the 18-byte header of a 256-bit key.
  auto shortStream = StreamOf(std::vector<uint8_t>(17, 0));
  EXPECT_THROW(r.LoadHeader(shortStream, 0), platform::EReadError);
}

TEST(AESCryptoTransform, OverlongPasswordsAreRefused) {
  // The limit is inclusive: kMaxPasswordBytes works and one more does not.
  const std::string longest(kMaxPasswordBytes, 'p');
  const std::string tooLong(kMaxPasswordBytes + 1, 'p');
  TFixedRandom random(0);
  TAESCryptoTransform t(128, 2, 0, &random);
  t.AssignPassword(longest);
  EXPECT_EQ(t.BuildHeader().size(), 10u);
  EXPECT_TRUE(t.VerifyPassword(longest));
  // An overlong candidate is reported as a mismatch and does not throw, so callers can treat it
  // like any wrong password.
  EXPECT_FALSE(t.VerifyPassword(tooLong));

  t.AssignPassword(tooLong);  // accepted as text, but no keys come of it
  EXPECT_EQ(t.CurrentPassword(), tooLong);
  EXPECT_TRUE(t.EncryptionKeyBytes().empty());
  std::vector<uint8_t> buf(4);
  EXPECT_THROW(t.BuildHeader(), ECryptoError);
  EXPECT_THROW(t.EncryptBlock(buf, 0, buf, 0, 4), ECryptoError);
  EXPECT_THROW(t.FinishAuthCode(), ECryptoError);
  // Without keys the calls that produce output throw, whereas the code test answers that the code
  // fails.
  EXPECT_TRUE(t.AuthCodeFails(0));
}

TEST(AESCryptoTransform, ClearStateForgetsPasswordAndKeys) {
  TAESCryptoTransform t(256, 2, 0);
  t.AssignPassword("pw");
  t.ClearState();
  EXPECT_TRUE(t.CurrentPassword().empty());
  EXPECT_TRUE(t.EncryptionKeyBytes().empty());
  // Even the password that was just in use no longer verifies, because nothing is left to compare
  // it with.
  EXPECT_FALSE(t.VerifyPassword("pw"));
  EXPECT_THROW(t.BuildHeader(), ECryptoError);
}

// Entries 7z writes: our reader verifies, decrypts and authenticates them.
struct SevenZipCase {
  // mode is passed to 7z and must agree with bits, which sizes our own reader. level selects
  // storing or deflating, and deflated states which of them to expect.
  const char* mode;
  int bits;
  const char* level;
  bool deflated;
};

class AesSevenZipTest : public ::testing::TestWithParam<SevenZipCase> {};

TEST_P(AesSevenZipTest, PeerEntryDecryptsAndAuthenticates) {
  const SevenZipCase& c = GetParam();
  REQUIRE_TOOL(sevenZip, "7z");
  TempDir dir;
  const auto plain = MakeData(50000, 4, /*textLike=*/true);
  testing_support::WriteFileBytes(dir.Host("plain.txt"), plain);
  const auto made =
      testing_support::Run({sevenZip, "a", "-tzip", "-psecret", std::string("-mem=") + c.mode,
                            c.level, "a.zip", "plain.txt"},
                           dir.Host());
  ASSERT_EQ(made.ExitCode, 0) << made.Output;
  const auto entry = crypto_test::PeekFirstEntry(testing_support::ReadFileBytes(dir.Host("a.zip")));
  ASSERT_TRUE(entry.has_value());
  // Method 99 marks an AES entry; the real compression method is in the extra field, checked
  // below.
  ASSERT_EQ(entry->Method, 99);
  const auto blocks = ParseExtraField(entry->Extra);
  const auto aes = std::find_if(blocks.begin(), blocks.end(),
                                [](const TExtraBlock& b) { return b.HeaderId == kAesTag; });
  ASSERT_NE(aes, blocks.end());
  // Has to be fatal, as the next lines index into the block.
  ASSERT_EQ(aes->BlockData.size(), 7u);
  EXPECT_EQ(aes->BlockData[4], c.bits / 64 - 1);
  EXPECT_EQ(aes->BlockData[5], c.deflated ? 8 : 0);

  // The entry's compressed size covers salt, verifier, ciphertext and code, which is exactly the
  // layout DecryptEntry takes.
  const auto result = DecryptEntry(c.bits, "secret", entry->Data);
  EXPECT_TRUE(result.verified);
  EXPECT_FALSE(result.authFails);
  // Decryption only undoes the cipher, so a deflated entry must still be inflated before it can
  // equal the plain text.
  EXPECT_EQ(c.deflated ? crypto_test::RawInflate(result.data) : result.data, plain);

  auto flipped = entry->Data;
  flipped[flipped.size() / 2] ^= 0x80;
  EXPECT_TRUE(DecryptEntry(c.bits, "secret", flipped).authFails);
}

INSTANTIATE_TEST_SUITE_P(SevenZip, AesSevenZipTest,
                         ::testing::Values(SevenZipCase{"AES128", 128, "-mx=0", false},
                                           SevenZipCase{"AES192", 192, "-mx=0", false},
                                           SevenZipCase{"AES256", 256, "-mx=0", false},
                                           SevenZipCase{"AES256", 256, "-mx=5", true}),
                         [](const auto& info) {
                           // The suffix keeps names unique: AES256 occurs twice, as AES256Stored
                           // and AES256Deflated.
                           return std::string(info.param.mode) +
                                  (info.param.deflated ? "Deflated" : "Stored");
                         });

// Entries we write: 7z extracts them with the password and checks their codes.
TEST(AESCryptoTransform, SevenZipReadsWhatWeWrite) {
  REQUIRE_TOOL(sevenZip, "7z");
  const auto plain = MakeData(30000, 6);
  for (int bits : {128, 256}) {
    SCOPED_TRACE(bits);
    TempDir dir;
    // The 0 declares stored data, which fits because plain is encrypted without being compressed.
    TAESCryptoTransform t(bits, 2, 0);
    crypto_test::TRawEntry entry;
    // Bit 0 of the flags marks the entry as encrypted. Crc stays 0, as AE-2 entries rely on the
    // authentication code instead.
    entry.Flags = 1;
    entry.Method = 99;
    entry.Time = 0x6000;
    entry.Date = 0x5A21;
    entry.Data = EncryptEntry(t, "secret", plain);
    std::vector<uint8_t> extra;
    ByteWriter w(extra);
    EncodeExtraBlock(w, t.BuildExtraField());
    entry.Extra = extra;
    testing_support::WriteFileBytes(
        dir.Host("ours.zip"),
        crypto_test::MakeOneEntryZip("data.bin", entry, static_cast<uint32_t>(plain.size())));
    const auto result = testing_support::Run(
        {sevenZip, "x", "-psecret", "-o" + dir.Host("out"), "ours.zip"}, dir.Host());
    ASSERT_EQ(result.ExitCode, 0) << result.Output;
    EXPECT_EQ(testing_support::ReadFileBytes(dir.Host("out/data.bin")), plain);
  }
}

}  // namespace
}  // namespace engine
