// Entries other tools compress with bzip2 and LZMA (plain, PKWARE and AES encrypted) read back
// byte for byte; the methods we do not read (Deflate64, PPMd) fail by name.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "engine/catalogue/dir_array.h"
#include "engine/component/base_archiver.h"
#include "engine/directory/dir_manager.h"
#include "engine/reader/method_names.h"
#include "platform/host_paths.h"
#include "platform/text.h"
#include "tests/support/test_support.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using testing_support::MakeData;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// The text file has 1,228,817 bytes, more than the 900,000 of bzip2's largest block. The others
// add binary data, an empty file, and a run of zeros inside a subfolder, so paths and highly
// compressible input are covered too.
void MakeSources(const std::string& src) {
  fs::create_directories(src + "/sub");
  WriteFileBytes(src + "/t.txt", MakeData(1200 * 1024 + 17, 2, true));
  WriteFileBytes(src + "/a.bin", MakeData(200000, 1));
  WriteFileBytes(src + "/empty.txt", {});
  WriteFileBytes(src + "/sub/z.bin", std::vector<uint8_t>(2 * 1024 * 1024 + 3));
}

struct Failure {
  std::u16string Name;
  int32_t Native = 0;
  std::u16string Message;
};

// What one extraction leaves for the tests to judge, so ExtractAll itself makes no assertions.
struct Extracted {
  std::vector<Failure> Failures;
  std::set<uint16_t> Methods;  // the methods the archive's entries use
};

// Opens the archive, notes the methods from the catalogue, then extracts into outHost. Failures
// are gathered through the callback, which writes into result by reference.
Extracted ExtractAll(const std::string& zipHost, const std::string& outHost,
                     const std::string& password) {
  Extracted result;
  fs::create_directories(outHost);
  TZipArchiver zip;
  zip.SetPassword(password);
  zip.OnProcessFileFailure = [&](TZABaseArchiver&, const std::u16string& name, TZAProcessOperation,
                                 int32_t native, int32_t, const std::u16string& message,
                                 TZAAction& action) {
    result.Failures.push_back({name, native, message});
    // The failure is already recorded, so the answer is to ignore it and let the caller decide
    // what it means.
    action = TZAAction::fxaIgnore;
  };
  zip.FileName = platform::HostToEnginePath(zipHost);
  zip.OpenStore();
  const TZADirArray& entries = zip.DirManager()->FEntries;
  for (int32_t i = 0; i < entries.CountItems(); ++i) {
    // Collected before extraction, so methods that cannot be read are included. For AES entries
    // the tests expect the compression method under the encryption here.
    result.Methods.insert(entries.ItemRef(i).DataMethod);
  }
  zip.BaseDir = platform::HostToEnginePath(outHost + "/");
  zip.ExtractMatching(u"*.*", 63, u"");
  zip.CloseStore();
  return result;
}

// Runs a peer in src with the archive path in place of "@".
void MakeArchive(const std::string& tool, const std::vector<std::string>& args,
                 const std::string& src, const std::string& zipHost) {
  std::vector<std::string> argv = {tool};
  // Only an argument that is exactly "@" is replaced; one that merely contains the sign is passed
  // on as it is.
  for (const std::string& a : args) argv.push_back(a == "@" ? zipHost : a);
  const auto made = testing_support::Run(argv, src);
  // A failed ASSERT returns from this helper only. The calling test continues, already marked as
  // failed.
  ASSERT_EQ(made.ExitCode, 0) << made.Output;
}

TEST(MethodInterop, PeerEntriesReadBackByteExactly) {
  REQUIRE_PEERS();
  TempDir tmp;
  const std::string src = tmp.Host("src");
  MakeSources(src);
  // Running in the source folder, the script cuts the leading "./" from each path, so
  // "./sub/z.bin" is stored as "sub/z.bin". Its second argument is zipfile's method number, 12 for
  // bzip2 and 14 for LZMA.
  const std::string pythonScript =
      "import os, sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1], 'w', int(sys.argv[2]))\n"
      "for d, _, fs in os.walk('.'):\n"
      "    for f in fs: z.write(os.path.join(d, f)[2:])\n"
      "z.close()\n";
  struct Case {
    const char* name;
    const char* tool;
    std::vector<std::string> args;
    std::string password;
    uint16_t method;
  } cases[] = {
      {"python bzip2", "python3", {"-c", pythonScript, "@", "12"}, "", kMethodBzip2},
      {"python LZMA", "python3", {"-c", pythonScript, "@", "14"}, "", kMethodLzma},
      {"7z bzip2", "7z", {"a", "-tzip", "-mm=BZip2", "@", "*"}, "", kMethodBzip2},
      {"7z bzip2 two threads",
       "7z",
       {"a", "-tzip", "-mm=BZip2", "-mmt=2", "@", "*"},
       "",
       kMethodBzip2},
      {"7z LZMA", "7z", {"a", "-tzip", "-mm=LZMA", "@", "*"}, "", kMethodLzma},
      {"7z bzip2 PKWARE",
       "7z",
       {"a", "-tzip", "-mm=BZip2", "-mem=ZipCrypto", "-psecret", "@", "*"},
       "secret",
       kMethodBzip2},
      {"7z LZMA AES-256",
       "7z",
       {"a", "-tzip", "-mm=LZMA", "-mem=AES256", "-psecret", "@", "*"},
       "secret",
       kMethodLzma},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto tool = std::string(c.tool) == "python3" ? testing_support::Python()
                                                       : testing_support::FindTool(c.tool);
    if (!tool) {
      ADD_FAILURE() << c.tool << " is not installed";  // the setup script installs every peer
      continue;
    }
    // Every case gets its own archive and output folder, so files from an earlier case cannot
    // satisfy a later comparison.
    const std::string zipHost = tmp.Host("peer" + std::to_string(++n) + ".zip");
    MakeArchive(*tool, c.args, src, zipHost);
    const std::string out = tmp.Host("out" + std::to_string(n));
    const Extracted got = ExtractAll(zipHost, out, c.password);
    // One entry with the method is enough, because a peer may store an entry such as the empty
    // file without compression.
    EXPECT_TRUE(got.Methods.count(c.method)) << "the peer did not use the method";
    // The message is evaluated only when the check fails, and then there is a first failure to
    // index.
    EXPECT_TRUE(got.Failures.empty()) << platform::Utf16ToUtf8(got.Failures[0].Message);
    // Walks the sources rather than the output, so a file that was never extracted is still
    // compared.
    for (const auto& e : fs::recursive_directory_iterator(src)) {
      if (!e.is_regular_file()) continue;
      const std::string rel = fs::relative(e.path(), src).string();
      SCOPED_TRACE(rel);
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of both buffers.
      EXPECT_TRUE(ReadFileBytes(e.path().string()) == ReadFileBytes(out + "/" + rel));
    }
  }
}

TEST(MethodInterop, MethodsWeDoNotReadFailByName) {
  REQUIRE_TOOL(sevenZip, "7z");
  TempDir tmp;
  const std::string src = tmp.Host("src");
  fs::create_directories(src);
  WriteFileBytes(src + "/t.txt", MakeData(100000, 2, true));
  // Each row pairs a peer option with the error number and the message text its failure must
  // carry.
  struct Case {
    const char* option;
    int32_t native;
    const char16_t* named;
  } cases[] = {{"-mm=Deflate64", 55, u"Deflate64"}, {"-mm=PPMd", 8, u"PPMd is not supported)"}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    const std::string zipHost = tmp.Host("peer" + std::to_string(++n) + ".zip");
    MakeArchive(sevenZip, {"a", "-tzip", c.option, "@", "*"}, src, zipHost);
    const std::string out = tmp.Host("out" + std::to_string(n));
    const Extracted got = ExtractAll(zipHost, out, "");
    // Must stop the test on a mismatch, since the next lines index the first failure. The archive
    // holds one file, so exactly one is expected.
    ASSERT_EQ(got.Failures.size(), 1u);
    EXPECT_EQ(got.Failures[0].Name, u"t.txt");
    EXPECT_EQ(got.Failures[0].Native, c.native);
    EXPECT_NE(got.Failures[0].Message.find(c.named), std::u16string::npos);
    // A refused entry must not leave an output file behind, not even an empty one.
    EXPECT_FALSE(fs::exists(out + "/t.txt"));
  }
}

}  // namespace
}  // namespace engine
