// Reading archives other ZIP tools wrote, and round trips through our own writer checked by
// those tools: every file must come back byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/component/base_archiver.h"
#include "engine/errors/za_exception.h"
#include "platform/host_paths.h"
#include "platform/prompts.h"
#include "tests/support/classic_headers.h"
#include "tests/support/test_support.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using testing_support::MakeData;
using testing_support::ReadFileBytes;
using RunResult = testing_support::CommandResult;
RunResult Sh(const std::vector<std::string>& argv, const std::string& dir = "") {
  return testing_support::Run(argv, dir);
}
using testing_support::TempDir;
using testing_support::WriteFileBytes;

std::u16string Engine(const std::string& host) {
  return platform::HostToEnginePath(host);
}

// A small tree: random and text-like data, an empty file, a subfolder, and a file of more
// than three input chunks.
void MakeSources(const std::string& src) {
  fs::create_directories(src + "/sub");
  WriteFileBytes(src + "/a.bin", MakeData(200000, 1, false));
  WriteFileBytes(src + "/t.txt", MakeData(3 * 1024 * 1024 + 17, 2, true));
  WriteFileBytes(src + "/empty.txt", {});
  WriteFileBytes(src + "/sub/n.bin", MakeData(5000, 3, false));
}

void ExpectSameFiles(const std::string& src, const std::string& out) {
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(src)) {
    if (!e.is_regular_file()) continue;
    const std::string rel = fs::relative(e.path(), src).string();
    SCOPED_TRACE(rel);
    ASSERT_TRUE(fs::exists(out + "/" + rel));
    EXPECT_TRUE(ReadFileBytes(e.path().string()) == ReadFileBytes(out + "/" + rel));
    ++files;
  }
  EXPECT_GT(files, 0u);
}

struct Outcome {
  std::vector<int32_t> FailureCodes;
  int PasswordRequests = 0;
};

// Extracts every item of zipHost below outHost with the given password.
Outcome ExtractAll(const std::string& zipHost, const std::string& outHost,
                   const std::string& password, const TZAPasswordEvent& onPassword = nullptr) {
  Outcome outcome;
  fs::create_directories(outHost);
  TZipArchiver zip;
  zip.SetPassword(password);
  zip.OnProcessFileFailure = [&](TZABaseArchiver&, const std::u16string&, TZAProcessOperation,
                                 int32_t native, int32_t, const std::u16string&,
                                 TZAAction& action) {
    outcome.FailureCodes.push_back(native);
    action = TZAAction::fxaIgnore;
  };
  zip.OnPassword = [&](TZABaseArchiver& sender, const std::u16string& name, std::string& pw,
                       bool& skip) {
    ++outcome.PasswordRequests;
    if (onPassword) {
      onPassword(sender, name, pw, skip);
    } else {
      skip = true;
    }
  };
  zip.FileName = Engine(zipHost);
  zip.OpenStore();
  zip.BaseDir = Engine(outHost + "/");
  zip.ExtractMatching(u"*.*", 63, u"");
  zip.CloseStore();
  return outcome;
}

TEST(ReadInterop, ArchivesOfOtherToolsExtractByteExactly) {
  REQUIRE_PEERS();
  TempDir tmp;
  const std::string src = tmp.Host("src");
  MakeSources(src);
  auto python = testing_support::Python();
  const std::string zip64Script =
      "import os, sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
      "for d, _, fs in os.walk('.'):\n"
      "    for f in fs:\n"
      "        p = os.path.join(d, f)[2:]\n"
      "        with open(p, 'rb') as i, z.open(p, 'w', force_zip64=True) as o: o.write(i.read())\n"
      "z.close()\n";
  struct Case {
    const char* name;
    const char* tool;
    std::vector<std::string> args;  // the archive path is appended where "@" stands
    std::string password;
  } cases[] = {
      {"zip stored", "zip", {"-q", "-r", "-0", "@", "."}, ""},
      {"zip deflated", "zip", {"-q", "-r", "-9", "@", "."}, ""},
      {"zip PKWARE", "zip", {"-q", "-r", "-P", "secret", "@", "."}, "secret"},
      {"7z AES-256", "7z", {"a", "-tzip", "-mem=AES256", "-psecret", "@", "*"}, "secret"},
      {"7z AES-128", "7z", {"a", "-tzip", "-mem=AES128", "-psecret", "@", "*"}, "secret"},
      {"7z ZipCrypto stored", "7z", {"a", "-tzip", "-mx0", "-psecret", "@", "*"}, "secret"},
      {"python Zip64", "python3", {"-c", zip64Script, "@"}, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto tool = std::string(c.tool) == "python3" ? python : testing_support::FindTool(c.tool);
    if (!tool) {
      ADD_FAILURE() << c.tool << " is not installed";  // the setup script installs every peer
      continue;
    }
    const std::string zipHost = tmp.Host("peer" + std::to_string(++n) + ".zip");
    std::vector<std::string> argv = {*tool};
    for (const std::string& a : c.args) argv.push_back(a == "@" ? zipHost : a);
    const auto made = Sh(argv, src);
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    const std::string out = tmp.Host("out" + std::to_string(n));
    const Outcome outcome = ExtractAll(zipHost, out, c.password);
    EXPECT_TRUE(outcome.FailureCodes.empty());
    EXPECT_EQ(outcome.PasswordRequests, 0);
    ExpectSameFiles(src, out);
  }
}

// Names from Linux and macOS tools often hold colons that are no drive: every peer writes
// them as they are, and they come back below the destination under the same names.
TEST(ReadInterop, ColonNamesOfPeersLandBelowTheDestination) {
  REQUIRE_PEERS();
  TempDir tmp;
  const std::string src = tmp.Host("src");
  fs::create_directories(src + "/logs");
  WriteFileBytes(src + "/10:30 notes.txt", MakeData(100, 4, true));
  WriteFileBytes(src + "/logs/2024-01-01T10:30:00.log", MakeData(3000, 5, true));
  struct Case {
    const char* tool;
    std::vector<std::string> args;
  } cases[] = {
      {"zip", {"-q", "-r", "@", "."}},
      {"7z", {"a", "-tzip", "@", "*"}},
      {"bsdtar", {"--format", "zip", "-cf", "@", "10:30 notes.txt", "logs"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    const auto tool = testing_support::FindTool(c.tool);
    if (!tool) {
      ADD_FAILURE() << c.tool << " is not installed";  // the setup script installs every peer
      continue;
    }
    const std::string zipHost = tmp.Host("colons" + std::to_string(++n) + ".zip");
    std::vector<std::string> argv = {*tool};
    for (const std::string& a : c.args) argv.push_back(a == "@" ? zipHost : a);
    const auto made = Sh(argv, src);
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    const std::string out = tmp.Host("out" + std::to_string(n));
    EXPECT_TRUE(ExtractAll(zipHost, out, "").FailureCodes.empty());
    ExpectSameFiles(src, out);
  }
}

TEST(ReadInterop, PipedZipWithDataDescriptors) {
  REQUIRE_TOOL(zip, "zip");
  TempDir tmp;
  // Input and output both pipes: zip cannot seek back, so sizes and CRC follow the data.
  for (const std::string password : {"", "pw"}) {
    SCOPED_TRACE(password);
    const std::string zipHost = tmp.Host("pipe" + password + ".zip");
    const std::string opt = password.empty() ? "" : " -P " + password;
    const auto made =
        Sh({"/bin/sh", "-c",
            "printf 'data\\n' | '" + zip + "' -q" + opt + " - - | cat > '" + zipHost + "'"});
    ASSERT_EQ(made.ExitCode, 0) << made.Output;
    const auto bytes = ReadFileBytes(zipHost);
    ASSERT_GT(bytes.size(), 8u);
    ASSERT_NE(bytes[6] & 0x08, 0) << "no data descriptor: the fixture lost its point";
    const std::string out = tmp.Host("out" + password);
    const Outcome outcome = ExtractAll(zipHost, out, password);
    EXPECT_TRUE(outcome.FailureCodes.empty());
    EXPECT_EQ(outcome.PasswordRequests, 0);
    const auto got = ReadFileBytes(out + "/-");
    EXPECT_EQ(std::string(got.begin(), got.end()), "data\n");
  }
}

TEST(ReadInterop, PasswordRequestsAndSkipping) {
  REQUIRE_TOOL(zip, "zip");
  TempDir tmp;
  const std::string src = tmp.Host("src");
  MakeSources(src);
  const std::string zipHost = tmp.Host("pk.zip");
  do {
    fs::remove(zipHost);
    ASSERT_EQ(Sh({zip, "-q", "-r", "-P", "secret", zipHost, "."}, src).ExitCode, 0);
  } while (testing_support::AnyClassicHeaderAccepts(zipHost, "wrong"));
  ASSERT_TRUE(testing_support::AnyClassicHeaderAccepts(zipHost, "secret"));
  REQUIRE_TOOL(sevenZip, "7z");
  const std::string aesHost = tmp.Host("aes.zip");
  ASSERT_EQ(Sh({sevenZip, "a", "-tzip", "-mem=AES256", "-psecret", aesHost, "*"}, src).ExitCode, 0);

  for (const std::string& archive : {zipHost, aesHost}) {
    SCOPED_TRACE(archive);
    // A wrong password is asked for once; the answer serves every later item.
    const std::string out = archive + ".out";
    const Outcome answered = ExtractAll(
        archive, out, "wrong",
        [](TZABaseArchiver&, const std::u16string&, std::string& pw, bool&) { pw = "secret"; });
    EXPECT_EQ(answered.PasswordRequests, 1);
    EXPECT_TRUE(answered.FailureCodes.empty());
    ExpectSameFiles(src, out);

    // Skipping leaves no file and reports nothing.
    const std::string skipped = archive + ".skip";
    const Outcome skip = ExtractAll(archive, skipped, "wrong");
    EXPECT_GE(skip.PasswordRequests, 4);
    EXPECT_TRUE(skip.FailureCodes.empty());
    for (const auto& e : fs::recursive_directory_iterator(skipped)) {
      EXPECT_FALSE(e.is_regular_file()) << e.path();
    }
  }
}

// Answers every input box with Cancel and keeps the captions it was shown.
class CancellingPrompts : public platform::IPrompts {
 public:
  platform::TMsgResult MessageBox(const std::u16string&, platform::TMsgButtons) override {
    return platform::TMsgResult::None;
  }
  bool InputBox(const std::u16string& caption, const std::u16string&, std::string&) override {
    Captions.push_back(caption);
    return false;
  }
  std::vector<std::u16string> Captions;
};

TEST(ReadInterop, WithoutAHandlerTheInputBoxAsksAndCancelSkips) {
  REQUIRE_TOOL(zip, "zip");
  TempDir tmp;
  fs::create_directories(tmp.Host("src/d"));
  testing_support::WriteFileText(tmp.Host("src/d/one.txt"), "one");
  const std::string zipHost = tmp.Host("pk.zip");
  ASSERT_EQ(Sh({zip, "-q", "-r", "-P", "secret", zipHost, "d"}, tmp.Host("src")).ExitCode, 0);

  auto prompts = std::make_shared<CancellingPrompts>();
  platform::SetPrompts(prompts);
  TZipArchiver arc;
  arc.FileName = Engine(zipHost);
  arc.OpenStore();
  arc.BaseDir = Engine(tmp.Host("out") + "/");
  fs::create_directories(tmp.Host("out"));
  int failures = 0;
  arc.OnProcessFileFailure = [&](TZABaseArchiver&, const std::u16string&, TZAProcessOperation,
                                 int32_t, int32_t, const std::u16string&,
                                 TZAAction&) { ++failures; };
  arc.ExtractMatching(u"*.*", 63, u"");
  platform::SetPrompts(nullptr);
  EXPECT_EQ(failures, 0);
  EXPECT_FALSE(fs::exists(tmp.Host("out/d/one.txt")));
  ASSERT_EQ(prompts->Captions.size(), 1u);
  EXPECT_EQ(prompts->Captions[0], u"Password for \"d/one.txt\"");
}

// Writes src into zipHost with our own writer.
void WriteWithEngine(const std::string& src, const std::string& zipHost, uint8_t mode,
                     const std::string& password, TZACryptoAlgorithm method,
                     TZip64Mode zip64 = TZip64Mode::zmDisabled) {
  TZipArchiver zip;
  zip.FileName = Engine(zipHost);
  zip.OpenStore();
  zip.SetCompressionMode(mode);
  zip.SetPassword(password);
  zip.EncryptionMethod = method;
  zip.Zip64Mode = zip64;
  zip.BaseDir = Engine(src + "/");
  zip.AddMatching(u"*.*", 63, u"");
  zip.CloseStore();
}

TEST(ReadInterop, RoundTripsThroughOurWriterArePeerChecked) {
  TempDir tmp;
  const std::string src = tmp.Host("src");
  MakeSources(src);
  auto sevenZip = testing_support::FindTool("7z");
  auto unzip = testing_support::FindTool("unzip");
  struct Case {
    const char* name;
    uint8_t mode;
    std::string password;
    TZACryptoAlgorithm method;
  } cases[] = {
      {"stored", 0, "", TZACryptoAlgorithm::caPkzipClassic},
      {"deflated", 6, "", TZACryptoAlgorithm::caPkzipClassic},
      {"PKWARE", 6, "secret", TZACryptoAlgorithm::caPkzipClassic},
      {"PKWARE stored", 0, "secret", TZACryptoAlgorithm::caPkzipClassic},
      {"AES-128", 6, "secret", TZACryptoAlgorithm::caAES_128},
      {"AES-192", 0, "secret", TZACryptoAlgorithm::caAES_192},
      {"AES-256", 9, "secret", TZACryptoAlgorithm::caAES_256},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string zipHost = tmp.Host("ours" + std::to_string(++n) + ".zip");
    WriteWithEngine(src, zipHost, c.mode, c.password, c.method);
    const std::string out = tmp.Host("out" + std::to_string(n));
    const Outcome outcome = ExtractAll(zipHost, out, c.password);
    EXPECT_TRUE(outcome.FailureCodes.empty());
    EXPECT_EQ(outcome.PasswordRequests, 0);
    ExpectSameFiles(src, out);

    if (sevenZip) {
      const auto t = Sh({*sevenZip, "t", "-p" + (c.password.empty() ? "x" : c.password), zipHost});
      EXPECT_EQ(t.ExitCode, 0) << t.Output;
    }
    const bool aes = !c.password.empty() && c.method != TZACryptoAlgorithm::caPkzipClassic;
    if (unzip && !aes) {  // Info-ZIP unzip has no AES
      const auto t = Sh({*unzip, "-t", "-P", c.password.empty() ? "x" : c.password, zipHost});
      EXPECT_EQ(t.ExitCode, 0) << t.Output;
    }
  }
  if (!sevenZip || !unzip) GTEST_SKIP() << "7z or unzip is not installed: peer checks skipped";
}

TEST(ReadInterop, HugeSparseFileRoundTrip) {
  const char* skip = std::getenv("STASHWICK_SKIP_HUGE");
  if (skip != nullptr && std::string(skip) == "1") GTEST_SKIP() << "STASHWICK_SKIP_HUGE=1";
  TempDir tmp;
  const std::string src = tmp.Host("src");
  fs::create_directories(src);
  const uint64_t size = (uint64_t{4} << 30) + 4096;
  const auto tail = MakeData(4096, 5, false);
  {
    std::ofstream f(src + "/huge.bin", std::ios::binary);
    f.seekp(static_cast<std::streamoff>(size - tail.size()));
    f.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
  }
  ASSERT_EQ(fs::file_size(src + "/huge.bin"), size);
  const std::string zipHost = tmp.Host("huge.zip");
  WriteWithEngine(src, zipHost, 0, "", TZACryptoAlgorithm::caPkzipClassic, TZip64Mode::zmAuto);
  fs::remove(src + "/huge.bin");  // keep the disk use at two copies

  const std::string out = tmp.Host("out");
  const Outcome outcome = ExtractAll(zipHost, out, "");
  EXPECT_TRUE(outcome.FailureCodes.empty());  // the reader's CRC check covers every byte
  ASSERT_EQ(fs::file_size(out + "/huge.bin"), size);
  std::ifstream f(out + "/huge.bin", std::ios::binary);
  f.seekg(static_cast<std::streamoff>(size - tail.size()));
  std::vector<uint8_t> got(tail.size());
  f.read(reinterpret_cast<char*>(got.data()), static_cast<std::streamsize>(got.size()));
  EXPECT_EQ(got, tail);
}

}  // namespace
}  // namespace engine
