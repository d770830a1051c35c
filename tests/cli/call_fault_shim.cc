// A preload library that fails the N-th call of one family of libc functions in a child
// process, for sweeping every failure point of a command:
//   SWK_FAIL_CALL=family   which calls: write, pwrite, read, pread, open, rename, fsync,
//                          mkdir, ftruncate, futimens, fchmod, close, lseek, opendir,
//                          readdir, fstatat, fstat, unlink (each family takes the function's
//                          64-bit and *at twins too);
//   SWK_FAIL_PATH=s        only calls on paths containing s, or on descriptors and folder
//                          streams opened from such paths, are counted (the loader's and the
//                          runtime's own calls never are);
//   SWK_FAIL_NTH=n         the n-th counted call fails (0: none fails, calls are only counted);
//   SWK_FAIL_ERRNO=e       with this error: EIO, ENOSPC, EACCES (default EIO);
//   SWK_FAIL_COUNT_FILE=f  at exit, the number of counted calls is written to f;
//   SWK_FAIL_KILL=1        the n-th call does not fail: the process is killed (SIGKILL)
//                          just before it, as a crash or a power cut would stop it.
// A failed close still closes (as Linux does); a failed readdir ends the listing with the
// error. Built as a shared library for LD_PRELOAD; only the tests load it.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Stands in front of libc's file functions: a wrapper decides whether its call touches the watched
// path, lets Fails count it, and then either returns an error or forwards to the real function
// found by Next. The watch spreads from names to handles: opening a matching path marks the
// descriptor or folder stream, later calls look up that mark, and closing removes it. The settings
// are read from the environment once, and the marks and the counter are shared by all threads of
// the process. A sweep first runs with n = 0 to learn the number of calls, then once for each n up
// to it.
constexpr int kMaxFd = 65536;
// Indexed by descriptor number and zeroed at load, so nothing is watched at first. Being atomic,
// the marks need no lock; descriptors of 65536 and above are treated as unwatched.
std::atomic<bool> gWatchedFd[kMaxFd];
// Counts matching calls over all threads. It needs no constructor at run time, so calls made while
// other libraries still start up are counted correctly.
std::atomic<long> gCount{0};

// Guards gWatchedDirs, where finding a free slot and filling it must be one step.
std::mutex gDirsLock;
constexpr int kMaxDirs = 1024;
// Unordered slots, nullptr meaning free. Streams are pointers and cannot serve as an index like
// descriptors, so lookups scan the table.
DIR* gWatchedDirs[kMaxDirs];

// The defaults describe a library that does nothing: without a family no call is counted, and nth
// = 0 never fails one.
struct TConfig {
  const char* family = nullptr;
  const char* path = nullptr;
  long nth = 0;
  int error = EIO;
  const char* countFile = nullptr;
  bool kill = false;
};

const TConfig& Config() {
  // Built on the first call of any wrapper, once even with several threads. The strings point into
  // the environment and are not copied. TConfig has no destructor to run, so it can still be read
  // while the process exits.
  static const TConfig config = [] {
    TConfig c;
    c.family = std::getenv("SWK_FAIL_CALL");
    c.path = std::getenv("SWK_FAIL_PATH");
    // atol turns text that is not a number into 0, which means counting only.
    if (const char* n = std::getenv("SWK_FAIL_NTH")) c.nth = std::atol(n);
    if (const char* e = std::getenv("SWK_FAIL_ERRNO")) {
      // Any other value leaves the default EIO in place.
      if (std::strcmp(e, "ENOSPC") == 0) c.error = ENOSPC;
      if (std::strcmp(e, "EACCES") == 0) c.error = EACCES;
    }
    c.countFile = std::getenv("SWK_FAIL_COUNT_FILE");
    c.kill = std::getenv("SWK_FAIL_KILL") != nullptr;
    return c;
  }();
  return config;
}

struct TCountWriter {
  // Runs when the process ends normally, through exit or a return from main. A process ended by
  // _exit or by a signal leaves no count.
  ~TCountWriter() {
    const char* file = Config().countFile;
    if (file == nullptr || Config().family == nullptr) return;
    if (FILE* f = std::fopen(file, "w")) {
      std::fprintf(f, "%ld\n", gCount.load());
      std::fclose(f);
    }
  }
} gCountWriter;

bool PathWatched(const char* path) {
  const char* needle = Config().path;
  // An empty needle is ruled out because strstr finds it in every path. The match is a plain
  // substring: "out.swk" also covers "/tmp/x/out.swk.part" and everything below a folder of that
  // name.
  return path != nullptr && needle != nullptr && *needle != 0 && std::strstr(path, needle);
}

bool FdWatched(int fd) {
  // The range check comes first, since failed opens pass -1 and AT_FDCWD is negative too.
  return fd >= 0 && fd < kMaxFd && gWatchedFd[fd].load();
}

void WatchFd(int fd, bool watched) {
  if (fd >= 0 && fd < kMaxFd) gWatchedFd[fd] = watched;
}

bool DirWatched(DIR* dir) {
  std::lock_guard<std::mutex> lock(gDirsLock);
  for (DIR* d : gWatchedDirs)
    if (d == dir) return true;
  return false;
}

void WatchDir(DIR* dir, bool watched) {
  std::lock_guard<std::mutex> lock(gDirsLock);
  // Marking takes the first free slot and stops; when all 1024 are in use the stream stays
  // unmarked. Unmarking runs through the whole table and clears the slot that holds the stream.
  for (DIR*& d : gWatchedDirs) {
    if (watched && d == nullptr) {
      d = dir;
      return;
    }
    if (!watched && d == dir) d = nullptr;
  }
}

// True when this call (of family, watched) is the one to fail; errno is then set.
bool Fails(const char* family, bool watched) {
  const TConfig& c = Config();
  // Has to come before the counter: a call of another family or on another path must not use up a
  // number, or n would no longer name the same call from run to run.
  if (!watched || c.family == nullptr || std::strcmp(c.family, family) != 0) return false;
  // The atomic increment gives each call a number of its own, so exactly one call can be the n-th.
  // With nth = 3 the calls 1 and 2 pass, 3 fails, and 4 passes again, so a retry by the program
  // succeeds.
  const long n = ++gCount;
  if (c.nth == 0 || n != c.nth) return false;
  // SIGKILL cannot be caught, so no cleanup and no exit handler of the program runs.
  if (c.kill) raise(SIGKILL);
  // Set as the last step, so nothing in between can overwrite what the caller will read.
  errno = c.error;
  return true;
}

template <typename F>
F Next(const char* name) {
  // RTLD_NEXT looks behind this library in the search order and so finds libc's function; a lookup
  // from the start would return the wrapper itself and recurse. F must be the exact signature, as
  // the cast checks nothing. Callers keep the result in a static and look it up once.
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

mode_t ModeArg(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

// Common path of the open wrappers. A file opened by a relative name inherits the watch of its
// folder's descriptor, so whole trees stay watched when a program walks them with openat.
int DoOpenAt(const char* name, int dirFd, const char* path, int flags, mode_t mode) {
  const bool watched = PathWatched(path) || (path != nullptr && path[0] != '/' && FdWatched(dirFd));
  if (Fails("open", watched)) return -1;
  using Fn = int (*)(int, const char*, int, ...);
  static Fn realOpenAt = Next<Fn>("openat");
  (void)name;
  const int fd = realOpenAt(dirFd, path, flags, mode);
  // Written for unwatched files too: the kernel reuses numbers, and a mark left from an earlier
  // file would make the wrong calls count. After a failed open fd is -1 and nothing is stored.
  WatchFd(fd, watched);
  return fd;
}

bool AtWatched(int dirFd, const char* path) {
  // The descriptor matters only for a relative path, since an absolute one ignores it. AT_FDCWD is
  // never marked, so such a path is judged by its text alone.
  return PathWatched(path) || (path != nullptr && path[0] != '/' && FdWatched(dirFd));
}

}  // namespace

extern "C" {

// Plain open goes to the real openat with AT_FDCWD, which means the same, so one function serves
// all the variants. The variable argument is fetched here because a va_list can only be started in
// the variadic function itself.
#define SWK_OPEN(fn)                                        \
  int fn(const char* path, int flags, ...) {                \
    va_list args;                                           \
    va_start(args, flags);                                  \
    const mode_t mode = ModeArg(flags, args);               \
    va_end(args);                                           \
    return DoOpenAt(#fn, AT_FDCWD, path, flags, mode);      \
  }
SWK_OPEN(open)
SWK_OPEN(open64)

#define SWK_OPENAT(fn)                                      \
  int fn(int dirFd, const char* path, int flags, ...) {     \
    va_list args;                                           \
    va_start(args, flags);                                  \
    const mode_t mode = ModeArg(flags, args);               \
    va_end(args);                                           \
    return DoOpenAt(#fn, dirFd, path, flags, mode);         \
  }
SWK_OPENAT(openat)
SWK_OPENAT(openat64)

ssize_t read(int fd, void* buffer, size_t count) {
  // A failure returns before the real call, so no data is consumed and the file position stays
  // where it was.
  if (Fails("read", FdWatched(fd))) return -1;
  static auto real = Next<ssize_t (*)(int, void*, size_t)>("read");
  return real(fd, buffer, count);
}

ssize_t write(int fd, const void* buffer, size_t count) {
  // Nothing reaches the file when this fails: it acts as a complete failure, not as a short write.
  if (Fails("write", FdWatched(fd))) return -1;
  static auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
  return real(fd, buffer, count);
}

// In these macros the family is a fixed text while #fn names the function looked up, so both
// variants share one count but each forwards to its own libc function.
#define SWK_PREAD(fn)                                                 \
  ssize_t fn(int fd, void* buffer, size_t count, off_t offset) {      \
    if (Fails("pread", FdWatched(fd))) return -1;                     \
    static auto real = Next<ssize_t (*)(int, void*, size_t, off_t)>(#fn); \
    return real(fd, buffer, count, offset);                           \
  }
SWK_PREAD(pread)
SWK_PREAD(pread64)

#define SWK_PWRITE(fn)                                                      \
  ssize_t fn(int fd, const void* buffer, size_t count, off_t offset) {      \
    if (Fails("pwrite", FdWatched(fd))) return -1;                          \
    static auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>(#fn); \
    return real(fd, buffer, count, offset);                                 \
  }
SWK_PWRITE(pwrite)
SWK_PWRITE(pwrite64)

#define SWK_LSEEK(fn)                                        \
  off_t fn(int fd, off_t offset, int whence) {               \
    if (Fails("lseek", FdWatched(fd))) return -1;            \
    static auto real = Next<off_t (*)(int, off_t, int)>(#fn); \
    return real(fd, offset, whence);                         \
  }
SWK_LSEEK(lseek)
SWK_LSEEK(lseek64)

#define SWK_FTRUNCATE(fn)                                 \
  int fn(int fd, off_t size) {                            \
    if (Fails("ftruncate", FdWatched(fd))) return -1;     \
    static auto real = Next<int (*)(int, off_t)>(#fn);    \
    return real(fd, size);                                \
  }
SWK_FTRUNCATE(ftruncate)
SWK_FTRUNCATE(ftruncate64)

int fsync(int fd) {
  if (Fails("fsync", FdWatched(fd))) return -1;
  static auto real = Next<int (*)(int)>("fsync");
  return real(fd);
}

int fdatasync(int fd) {
  // Counted as fsync, so one sweep covers both ways of forcing data to the device.
  if (Fails("fsync", FdWatched(fd))) return -1;
  static auto real = Next<int (*)(int)>("fdatasync");
  return real(fd);
}

int close(int fd) {
  const bool watched = FdWatched(fd);
  // The mark goes before the real close. Once the descriptor is free, another thread may open a
  // file under the same number, and clearing afterwards would wipe out that file's mark.
  WatchFd(fd, false);
  static auto real = Next<int (*)(int)>("close");
  const int rc = real(fd);
  // Asked after the real close, so that the close cannot overwrite the errno set here.
  if (Fails("close", watched)) return -1;
  return rc;
}

int futimens(int fd, const struct timespec times[2]) {
  if (Fails("futimens", FdWatched(fd))) return -1;
  static auto real = Next<int (*)(int, const struct timespec*)>("futimens");
  return real(fd, times);
}

int utimensat(int dirFd, const char* path, const struct timespec times[2], int flags) {
  // Belongs to the futimens family, so setting times by name and by descriptor are swept together.
  if (Fails("futimens", AtWatched(dirFd, path))) return -1;
  static auto real = Next<int (*)(int, const char*, const struct timespec*, int)>("utimensat");
  return real(dirFd, path, times, flags);
}

int fchmod(int fd, mode_t mode) {
  if (Fails("fchmod", FdWatched(fd))) return -1;
  static auto real = Next<int (*)(int, mode_t)>("fchmod");
  return real(fd, mode);
}

int chmod(const char* path, mode_t mode) {
  // Counts as fchmod, judged by the path because there is no descriptor.
  if (Fails("fchmod", PathWatched(path))) return -1;
  static auto real = Next<int (*)(const char*, mode_t)>("chmod");
  return real(path, mode);
}

int fchmodat(int dirFd, const char* path, mode_t mode, int flags) {
  if (Fails("fchmod", AtWatched(dirFd, path))) return -1;
  static auto real = Next<int (*)(int, const char*, mode_t, int)>("fchmodat");
  return real(dirFd, path, mode, flags);
}

int rename(const char* from, const char* to) {
  // One watched end is enough, so moving a temporary file onto a watched name counts. The
  // condition is evaluated before Fails, so a rename with both ends watched still counts once.
  if (Fails("rename", PathWatched(from) || PathWatched(to))) return -1;
  static auto real = Next<int (*)(const char*, const char*)>("rename");
  return real(from, to);
}

int renameat(int fromFd, const char* from, int toFd, const char* to) {
  if (Fails("rename", AtWatched(fromFd, from) || AtWatched(toFd, to))) return -1;
  static auto real = Next<int (*)(int, const char*, int, const char*)>("renameat");
  return real(fromFd, from, toFd, to);
}

int renameat2(int fromFd, const char* from, int toFd, const char* to, unsigned flags) {
  if (Fails("rename", AtWatched(fromFd, from) || AtWatched(toFd, to))) return -1;
  static auto real = Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  return real(fromFd, from, toFd, to, flags);
}

int mkdir(const char* path, mode_t mode) {
  if (Fails("mkdir", PathWatched(path))) return -1;
  static auto real = Next<int (*)(const char*, mode_t)>("mkdir");
  return real(path, mode);
}

int mkdirat(int dirFd, const char* path, mode_t mode) {
  if (Fails("mkdir", AtWatched(dirFd, path))) return -1;
  static auto real = Next<int (*)(int, const char*, mode_t)>("mkdirat");
  return real(dirFd, path, mode);
}

int unlink(const char* path) {
  if (Fails("unlink", PathWatched(path))) return -1;
  static auto real = Next<int (*)(const char*)>("unlink");
  return real(path);
}

int unlinkat(int dirFd, const char* path, int flags) {
  if (Fails("unlink", AtWatched(dirFd, path))) return -1;
  static auto real = Next<int (*)(int, const char*, int)>("unlinkat");
  return real(dirFd, path, flags);
}

DIR* opendir(const char* path) {
  if (Fails("opendir", PathWatched(path))) return nullptr;
  static auto real = Next<DIR* (*)(const char*)>("opendir");
  DIR* dir = real(path);
  // Only a stream that was really opened is marked; a null would look like a free slot in the
  // table.
  if (dir != nullptr && PathWatched(path)) WatchDir(dir, true);
  return dir;
}

DIR* fdopendir(int fd) {
  // The stream takes over the descriptor, so it inherits the watch from that and needs no path.
  const bool watched = FdWatched(fd);
  if (Fails("opendir", watched)) return nullptr;
  static auto real = Next<DIR* (*)(int)>("fdopendir");
  DIR* dir = real(fd);
  if (dir != nullptr && watched) WatchDir(dir, true);
  return dir;
}

int closedir(DIR* dir) {
  // Unmarked before the real closedir, because the freed address may at once be handed out for
  // another stream.
  WatchDir(dir, false);
  // The descriptor under it goes too, without passing through close above.
  const int fd = dirfd(dir);
  WatchFd(fd, false);
  static auto real = Next<int (*)(DIR*)>("closedir");
  return real(dir);
}

// readdir returns null both at the end and on an error, and only errno tells them apart, so a
// caller has to clear errno before the call to notice this failure. The real function is not
// called, so no entry is lost.
#define SWK_READDIR(fn, type)                          \
  struct type* fn(DIR* dir) {                          \
    if (Fails("readdir", DirWatched(dir))) return nullptr; \
    static auto real = Next<struct type* (*)(DIR*)>(#fn); \
    return real(dir);                                  \
  }
SWK_READDIR(readdir, dirent)
SWK_READDIR(readdir64, dirent64)

#define SWK_FSTATAT(fn, type)                                        \
  int fn(int dirFd, const char* path, struct type* st, int flags) {  \
    if (Fails("fstatat", AtWatched(dirFd, path))) return -1;         \
    static auto real = Next<int (*)(int, const char*, struct type*, int)>(#fn); \
    return real(dirFd, path, st, flags);                             \
  }
SWK_FSTATAT(fstatat, stat)
SWK_FSTATAT(fstatat64, stat64)

#define SWK_STAT(fn, type)                                   \
  int fn(const char* path, struct type* st) {                \
    if (Fails("fstatat", PathWatched(path))) return -1;      \
    static auto real = Next<int (*)(const char*, struct type*)>(#fn); \
    return real(path, st);                                   \
  }
SWK_STAT(stat, stat)
SWK_STAT(stat64, stat64)
SWK_STAT(lstat, stat)
SWK_STAT(lstat64, stat64)

#define SWK_FSTAT(fn, type)                                \
  int fn(int fd, struct type* st) {                        \
    if (Fails("fstat", FdWatched(fd))) return -1;          \
    static auto real = Next<int (*)(int, struct type*)>(#fn); \
    return real(fd, st);                                   \
  }
SWK_FSTAT(fstat, stat)
SWK_FSTAT(fstat64, stat64)

}  // extern "C"
