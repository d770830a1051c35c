// A Linux backup keeps what the host keeps of each entry: modes (set-id and sticky bits too),
// owners, links as links (never followed, never reading outside the tree), times, extended
// attributes, in fields the peers read. Checked with the peers themselves and with python
// reading the header bytes against stat.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
// Inside a test body Run names the test's own member: the helper is called Sh here.
testing_support::CommandResult Sh(const std::vector<std::string>& argv) {
  return testing_support::Run(argv);
}
using testing_support::TempDir;
using testing_support::WriteFileText;

const std::string kCli = STASHWICK_CLI;
constexpr char kMarker[] = "outside-the-tree-7f3a9c1e-marker";

// Sets the times of path itself (a link is not followed), to the nanosecond.
void SetTimes(const std::string& path, int64_t atime, int64_t mtime, long nanos) {
  const timespec times[2] = {{atime, nanos}, {mtime, nanos}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// The tree of a home folder with something of every kind, and a file outside it that links
// in the tree point at. Times are in the past with the access time after the modification
// time, so that reading the tree does not move them.
struct THome {
  explicit THome(const TempDir& dir) : root(dir.Host("home")), outside(dir.Host("outside")) {
    fs::create_directories(outside);
    WriteFileText(outside + "/secret.txt", kMarker);
    for (const char* d : {"ssh", "bin", "shared", "public", "empty", "docs/deep"})
      fs::create_directories(root + "/" + d);
    const std::map<std::string, mode_t> files = {
        {"ssh/id_key", 0600},       {"bin/run.sh", 0755},      {"bin/setuid", 04755},
        {"shared/notes.txt", 0664}, {"docs/deep/a.txt", 0644}, {"theirs.txt", 0640}};
    for (const auto& [name, mode] : files) {
      WriteFileText(root + "/" + name, "data of " + name + "\n");
      chmod((root + "/" + name).c_str(), mode);
    }
    chmod((root + "/shared").c_str(), 02775);
    chmod((root + "/public").c_str(), 01777);
    chmod((root + "/ssh").c_str(), 0700);
    fs::create_hard_link(root + "/docs/deep/a.txt", root + "/docs/a-again.txt");
    fs::create_symlink("docs/deep/a.txt", root + "/to-file");
    fs::create_symlink("docs", root + "/to-folder");
    fs::create_symlink("no/such/thing", root + "/dangling");
    fs::create_symlink(outside + "/secret.txt", root + "/absolute");
    fs::create_symlink("../outside/secret.txt", root + "/climbing");
    fs::create_symlink("../outside", root + "/to-outside-folder");
    mkfifo((root + "/pipe").c_str(), 0644);
    if (geteuid() == 0) {
      chown((root + "/theirs.txt").c_str(), 1234, 4321);
      lchown((root + "/to-file").c_str(), 1234, 4321);
    }
    // Access times after the change times that setting them makes, or relatime would move
    // them as the tree is read.
    const int64_t now = time(nullptr);
    int64_t t = now - 4 * 3600;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (e.path().filename() == "pipe") continue;
      SetTimes(e.path().string(), now + 3600, t, 123456789);
      t += 7;
    }
    SetTimes(root, now + 3600, t, 5);
  }
  std::string root;
  std::string outside;
};

// Where an extracting tool put the tree: below the drive folder it kept (C:/...), or the
// path itself when it dropped the drive letter.
std::string Extracted(const std::string& into, const std::string& root, bool keepsDrive) {
  return into + (keepsDrive ? "/C:" : "") + root;
}

// Every entry below source (the pipe aside) is in copy with the same kind, link target,
// permission bits (special bits when specialBits) and, when owners, uid and gid; files and
// folders have the same whole-second mtime when times.
void ExpectSameTree(const std::string& source, const std::string& copy, bool specialBits,
                    bool owners, bool times) {
  for (const auto& e : fs::recursive_directory_iterator(source)) {
    const std::string rel = e.path().lexically_relative(source).string();
    if (rel == "pipe") continue;
    SCOPED_TRACE(rel);
    struct stat want = {};
    struct stat got = {};
    ASSERT_EQ(lstat(e.path().c_str(), &want), 0);
    ASSERT_EQ(lstat((copy + "/" + rel).c_str(), &got), 0) << "missing in " << copy;
    EXPECT_EQ(got.st_mode & S_IFMT, want.st_mode & S_IFMT);
    if (S_ISLNK(want.st_mode)) {
      EXPECT_EQ(fs::read_symlink(copy + "/" + rel), fs::read_symlink(e.path()));
      continue;
    }
    const mode_t bits = specialBits ? 07777 : 0777;
    EXPECT_EQ(got.st_mode & bits, want.st_mode & bits) << std::oct << want.st_mode;
    if (owners) {
      EXPECT_EQ(got.st_uid, want.st_uid);
      EXPECT_EQ(got.st_gid, want.st_gid);
    }
    if (times) {
      EXPECT_EQ(got.st_mtim.tv_sec, want.st_mtim.tv_sec);
    }
    if (S_ISREG(want.st_mode)) {
      EXPECT_EQ(ReadFileBytes(copy + "/" + rel), ReadFileBytes(e.path()));
    }
  }
}

// Reads both headers of every entry and checks them against lstat of the file the entry
// came from (its name without the drive): host 3, st_mode in the external attributes, the
// four blocks last and in order, UT / ux / NTFS / our block holding what stat says, the same
// blocks in both headers where the layout says so, and a link's data being its target.
constexpr char kLayoutCheck[] = R"PY(
import os, struct, sys, time, zipfile
path = sys.argv[1]
data = open(path, 'rb').read()
z = zipfile.ZipFile(path)
NTFS_EPOCH = 11644473600 * 10**7
def blocks(extra):
    out, i = [], 0
    while i < len(extra):
        tag, size = struct.unpack_from('<HH', extra, i)
        out.append((tag, extra[i + 4:i + 4 + size]))
        i += 4 + size
    assert i == len(extra), 'extra field does not add up'
    return out
def sw_fields(body):
    assert body[0] == 1, 'our block version'
    out, i = {}, 1
    while i < len(body):
        tag, size = body[i], struct.unpack_from('<H', body, i + 1)[0]
        out.setdefault(tag, []).append(body[i + 3:i + 3 + size])
        i += 3 + size
    assert i == len(body)
    return out
count = 0
for info in z.infolist():
    name = info.filename
    if name in ('SHA256SUMS', 'RESTORE.txt'):
        # The backup's own notes: plain files for every peer.
        assert info.create_system == 3 and info.external_attr >> 16 == 0o100644, name
        continue
    src = name[2:].rstrip('/')
    st = os.lstat(src)
    where = name + ': '
    assert info.create_system == 3, where + 'host %d' % info.create_system
    assert info.create_version == info.extract_version, where + 'version byte'
    assert info.external_attr >> 16 == st.st_mode, where + 'mode %o' % (info.external_attr >> 16)
    dos = info.external_attr & 0xFFFF
    if os.path.islink(src):
        assert dos == 0x20, where + 'link dos %x' % dos
    else:
        assert bool(dos & 0x10) == os.path.isdir(src), where + 'dos %x' % dos
    off = info.header_offset
    nlen, elen = struct.unpack_from('<HH', data, off + 26)
    local = blocks(data[off + 30 + nlen:off + 30 + nlen + elen])
    central = blocks(info.extra)
    for form, bl in (('local', local), ('central', central)):
        tags = [t for t, _ in bl]
        assert tags[-4:] == [0x5455, 0x7875, 0x000A, 0x5753], where + form + ' tags %s' % [hex(t) for t in tags]
        assert len(set(tags)) == len(tags), where + form + ' repeats a block'
    lb, cb = dict(local), dict(central)
    mtime, atime = st.st_mtime_ns, st.st_atime_ns
    # The DOS time is the entry's own, folders included (local time, 2 s grain).
    lt = time.localtime(mtime // 10**9)
    assert info.date_time == lt[:5] + (lt[5] // 2 * 2,), where + 'DOS time %s' % (info.date_time,)
    assert cb[0x5455] == struct.pack('<Bi', 3, mtime // 10**9), where + 'central UT'
    assert lb[0x5455] == struct.pack('<Bii', 3, mtime // 10**9, atime // 10**9), where + 'local UT'
    assert cb[0x7875] == lb[0x7875] == struct.pack('<BBIBI', 1, 4, st.st_uid, 4, st.st_gid), where + 'ux'
    assert cb[0x000A] == lb[0x000A], where + 'NTFS differs between headers'
    reserved, attr, size, m, a, c = struct.unpack('<IHHQQQ', cb[0x000A])
    assert (attr, size) == (1, 24), where + 'NTFS tag'
    assert m == mtime // 100 + NTFS_EPOCH and a == atime // 100 + NTFS_EPOCH, where + 'NTFS times'
    assert cb[0x5753] == lb[0x5753], where + 'our block differs between headers'
    f = sw_fields(cb[0x5753])
    assert f[1] == [struct.pack('<qIqI', mtime // 10**9, mtime % 10**9, atime // 10**9, atime % 10**9)], where + 'exact times'
    assert f[2] == [struct.pack('<I', st.st_mode)], where + 'mode field'
    if os.path.islink(src):
        assert info.compress_type == 0, where + 'link not stored'
        assert z.read(info) == os.fsencode(os.readlink(src)), where + 'link data'
    elif os.path.isfile(src) and st.st_nlink > 1:
        assert f[5] == [struct.pack('<QQ', st.st_dev, st.st_ino)], where + 'link group'
    count += 1
print('checked', count)
)PY";

TEST(UnixBackup, PeersReadModesOwnersLinksAndTimesAndPythonFindsStatInTheHeaders) {
  const bool root = geteuid() == 0;
  TempDir dir;
  const THome home(dir);
  const std::string archive = dir.Host("home.swk");
  const auto backup = Sh({kCli, "backup", "-o", archive, home.root});
  // The pipe is left out and named; everything else is in.
  EXPECT_EQ(backup.ExitCode, 1) << backup.Output;
  EXPECT_NE(backup.Output.find(home.root + "/pipe: left out, a named pipe"), std::string::npos)
      << backup.Output;
  const auto bytes = ReadFileBytes(archive);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.find(kMarker), std::string::npos) << "a byte from outside the tree was stored";

  const auto python = testing_support::Python();
  ASSERT_TRUE(python);
  WriteFileText(dir.Host("layout.py"), kLayoutCheck);
  const auto layout = Sh({*python, dir.Host("layout.py"), archive});
  EXPECT_EQ(layout.ExitCode, 0) << layout.Output;
  EXPECT_NE(layout.Output.find("checked 20"), std::string::npos) << layout.Output;
  const auto pyTest = Sh({*python, "-c",
                           "import sys, zipfile; r = zipfile.ZipFile(sys.argv[1]).testzip(); "
                           "sys.exit(0 if r is None else 1)",
                           archive});
  EXPECT_EQ(pyTest.ExitCode, 0) << pyTest.Output;

  REQUIRE_TOOL(unzip, "unzip");
  REQUIRE_TOOL(sevenZip, "7z");
  REQUIRE_TOOL(bsdtar, "bsdtar");
  const auto unzipTest = Sh({unzip, "-t", archive});
  EXPECT_EQ(unzipTest.ExitCode, 0) << unzipTest.Output;
  const auto sevenTest = Sh({sevenZip, "t", archive});
  EXPECT_EQ(sevenTest.ExitCode, 0) << sevenTest.Output;

  {
    SCOPED_TRACE("unzip -X -K");
    const std::string into = dir.Host("by-unzip");
    fs::create_directories(into);
    const auto r = Sh({unzip, "-X", "-K", "-o", "-q", archive, "-d", into});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    ExpectSameTree(home.root, Extracted(into, home.root, true), true, root, true);
  }
  {
    SCOPED_TRACE("bsdtar -xpf");
    const std::string into = dir.Host("by-bsdtar");
    fs::create_directories(into);
    const auto r = Sh({bsdtar, "-xpf", archive, "-C", into});
    EXPECT_EQ(r.ExitCode, 0) << r.Output;
    // Set-id bits come back when bsdtar runs as root.
    ExpectSameTree(home.root, Extracted(into, home.root, false), root, root, true);
  }
  {
    SCOPED_TRACE("7z x");
    const std::string into = dir.Host("by-7z");
    const auto r = Sh({sevenZip, "x", "-y", "-o" + into, archive});
    // 7z refuses to make links that climb out of the folder (its own defence), and says so.
    EXPECT_TRUE(r.ExitCode == 0 || r.Output.find("Dangerous link path") != std::string::npos)
        << r.Output;
    const std::string copy = Extracted(into, home.root, true);
    for (const char* file : {"ssh/id_key", "bin/run.sh", "docs/deep/a.txt", "theirs.txt"}) {
      SCOPED_TRACE(file);
      struct stat want = {};
      struct stat got = {};
      ASSERT_EQ(lstat((home.root + "/" + file).c_str(), &want), 0);
      ASSERT_EQ(lstat((copy + "/" + file).c_str(), &got), 0);
      EXPECT_EQ(got.st_mtim.tv_sec, want.st_mtim.tv_sec);
      // 7z takes the 100 ns times of the NTFS block.
      EXPECT_EQ(got.st_mtim.tv_nsec / 100, want.st_mtim.tv_nsec / 100);
    }
  }
}

TEST(UnixBackup, LongListShowsModesOwnersAndTargetsAndPlainListKeepsItsColumns) {
  TempDir dir;
  const THome home(dir);
  const std::string archive = dir.Host("home.swk");
  ASSERT_EQ(Sh({kCli, "backup", "-o", archive, home.root}).ExitCode, 1);

  const auto plain = Sh({kCli, "list", archive});
  ASSERT_EQ(plain.ExitCode, 0) << plain.Output;
  EXPECT_EQ(plain.Output.substr(0, plain.Output.find('\n')),
            "        Size       Packed Method   Modified            CRC-32    Name");
  EXPECT_EQ(plain.Output.find("rwx"), std::string::npos) << plain.Output;
  EXPECT_EQ(plain.Output.find(" -> "), std::string::npos) << plain.Output;

  const auto listed = Sh({kCli, "list", "--long", archive});
  ASSERT_EQ(listed.ExitCode, 0) << listed.Output;
  const std::string owner = geteuid() == 0 ? "1234     4321" : "";
  const struct {
    const char* name;
    std::string columns;  // mode, then owner and group when given
  } rows[] = {
      {"ssh/id_key", "-rw------- "},
      {"bin/run.sh", "-rwxr-xr-x "},
      {"bin/setuid", "-rwsr-xr-x "},
      {"shared/", "drwxrwsr-x "},
      {"public/", "drwxrwxrwt "},
      {"theirs.txt", "-rw-r----- " + owner},
      {"to-file -> docs/deep/a.txt", "lrwxrwxrwx " + owner},
      {"to-folder -> docs", "lrwxrwxrwx "},
      {"dangling -> no/such/thing", "lrwxrwxrwx "},
      {"climbing -> ../outside/secret.txt", "lrwxrwxrwx "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const size_t at = listed.Output.find(home.root + "/" + row.name + "\n");
    ASSERT_NE(at, std::string::npos) << listed.Output;
    const size_t line = listed.Output.rfind('\n', at) + 1;
    EXPECT_NE(listed.Output.substr(line, at - line).find("  " + row.columns), std::string::npos)
        << listed.Output.substr(line, at - line);
  }
  EXPECT_NE(listed.Output.find("Mode       Owner    Group    Name"), std::string::npos);
}

// An encrypted backup encrypts a link's target like any data: the target is not in the
// archive in the clear, and 7z with the password tests it clean.
TEST(UnixBackup, AnEncryptedBackupEncryptsTheTargetsOfLinks) {
  TempDir dir;
  fs::create_directories(dir.Host("data"));
  WriteFileText(dir.Host("data/f.txt"), "file");
  const std::string target = "a-target-name-9d2e41/that/is/long";
  fs::create_symlink(target, dir.Host("data/link"));
  WriteFileText(dir.Host("pw"), "correct horse\n");
  const std::string archive = dir.Host("locked.swk");
  const auto backup =
      Sh({kCli, "backup", "--password-file", dir.Host("pw"), "-o", archive, dir.Host("data")});
  ASSERT_EQ(backup.ExitCode, 0) << backup.Output;
  const auto bytes = ReadFileBytes(archive);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find(target), std::string::npos);
  REQUIRE_TOOL(sevenZip, "7z");
  const auto tested = Sh({sevenZip, "t", "-pcorrect horse", archive});
  EXPECT_EQ(tested.ExitCode, 0) << tested.Output;
  const auto listed = Sh({kCli, "list", "--long", archive});
  EXPECT_NE(listed.Output.find("lrwxrwxrwx"), std::string::npos) << listed.Output;
}

// Extended attributes beyond what a header holds: the file is backed up without them, named,
// and the backup ends with exit 1. tmpfs holds values of any size (ext4 keeps them to a block).
TEST(UnixBackup, ExtendedAttributesTooLargeForTheHeaderAreLeftOutAndTheFileNamed) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  const auto unshare = testing_support::FindTool("unshare");
  if (!unshare) GTEST_SKIP() << "unshare is not installed";
  const auto python = testing_support::Python();
  ASSERT_TRUE(python);
  TempDir dir;
  const std::string mount = dir.Host("tmpfs");
  fs::create_directories(mount);
  const std::string archive = dir.Host("x.swk");
  const std::string script =
      "mount -t tmpfs tmpfs '" + mount + "' || exit 99; cd '" + mount +
      "' && echo big > big.txt && echo small > small.txt && '" + *python +
      "' -c \"import os; os.setxattr('big.txt', 'user.a', b'a' * 60000); "
      "os.setxattr('big.txt', 'user.b', b'b' * 6000); os.setxattr('small.txt', 'user.c', b'c')\""
      " || exit 98; '" +
      kCli + "' backup -o '" + archive + "' '" + mount + "'";
  const auto r = Sh({*unshare, "-m", "sh", "-c", script});
  if (r.ExitCode == 99 || r.ExitCode == 98) GTEST_SKIP() << "no tmpfs with xattrs: " << r.Output;
  EXPECT_EQ(r.ExitCode, 1) << r.Output;
  EXPECT_NE(r.Output.find(mount + "/big.txt: backed up, but its extended attributes do not fit"),
            std::string::npos)
      << r.Output;
  EXPECT_EQ(r.Output.find("small.txt"), std::string::npos) << r.Output;
  const auto bytes = ReadFileBytes(archive);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.find(std::string(100, 'a')), std::string::npos);
  EXPECT_NE(text.find("user.c"), std::string::npos);
  REQUIRE_TOOL(unzip, "unzip");
  EXPECT_EQ(Sh({unzip, "-t", archive}).ExitCode, 0);
  const auto data = Sh({unzip, "-p", archive, "C:" + mount + "/big.txt"});
  EXPECT_EQ(data.Output, "big\n");
}

// A sparse file in fast mode is deflated: its holes do not fill the archive, and its data
// comes back byte for byte.
TEST(UnixBackup, AFastBackupOfASparseFileStaysSmallAndRestoresItsData) {
  TempDir dir;
  const std::string file = dir.Host("data/disk.img");
  fs::create_directories(dir.Host("data"));
  WriteFileText(dir.Host("data/plain.txt"), "stored as ever\n");
  {
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (const long at : {0L, 100L << 20, (256L << 20) - 5}) {
      std::fseek(f, at, SEEK_SET);
      std::fputs("DATA!", f);
    }
    std::fclose(f);
  }
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  ASSERT_EQ(st.st_size, 256L << 20);
  if (st.st_blocks * 512 >= st.st_size / 2) GTEST_SKIP() << "this file system makes no holes";
  const std::string archive = dir.Host("fast.swk");
  const auto backup = Sh({kCli, "backup", "-o", archive, dir.Host("data")});
  ASSERT_EQ(backup.ExitCode, 0) << backup.Output;
  EXPECT_LT(fs::file_size(archive), 4u << 20);
  const auto listed = Sh({kCli, "list", archive});
  EXPECT_NE(listed.Output.find("Deflate"), std::string::npos) << listed.Output;
  EXPECT_NE(listed.Output.find("Stored"), std::string::npos) << listed.Output;
  const std::string into = dir.Host("back");
  const auto restore = Sh({kCli, "restore", archive, "--to", into});
  ASSERT_EQ(restore.ExitCode, 0) << restore.Output;
  EXPECT_EQ(Sh({"cmp", file, into + file}).ExitCode, 0);
}

// On Linux a dot or a space at the end of a name is part of it: "x." and "x" are two files,
// and each comes back as itself (Windows would take both for "x").
TEST(UnixBackup, NamesEndingInADotOrASpaceAreFilesOfTheirOwn) {
  TempDir dir;
  fs::create_directories(dir.Host("data/dir."));
  const std::vector<std::string> names = {"x", "x.", "x..", "y ", "y", "dir./inside."};
  for (const std::string& name : names) WriteFileText(dir.Host("data/" + name), "data of " + name);
  const std::string archive = dir.Host("names.swk");
  const auto backup = Sh({kCli, "backup", "-q", "-o", archive, dir.Host("data")});
  ASSERT_EQ(backup.ExitCode, 0) << backup.Output;
  EXPECT_EQ(Sh({"unzip", "-tq", archive}).ExitCode, 0);
  const std::string into = dir.Host("back");
  const auto restore = Sh({kCli, "restore", "-q", archive, "--to", into});
  ASSERT_EQ(restore.ExitCode, 0) << restore.Output;
  for (const std::string& name : names) {
    const std::string back = into + dir.Host("data/" + name);
    const std::vector<uint8_t> bytes = ReadFileBytes(back);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "data of " + name) << back;
  }
}

}  // namespace
