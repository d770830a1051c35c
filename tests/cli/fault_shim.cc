// A preload library that makes the system calls of a child process fail on cue, so tests can
// show how the command line behaves on failures that cannot be made for real under root:
//   SWK_FAIL_DIR=s        opening a folder whose path contains s fails with EACCES;
//   SWK_FAIL_MKDIR=s      making a folder whose path contains s fails with EROFS (a
//                         read-only destination);
//   SWK_WRITE_PATH=s      writes to files whose path contains s are counted, and once more
//   SWK_WRITE_AFTER=n     than n bytes were written to them,
//   SWK_WRITE_FAULT=f     f happens: "enospc" (the write fails, the disk is full) or
//                         "sigint"/"sigterm" (that signal is raised once, the write goes on);
//   SWK_WRITE_DELAY_US=n  each write to those files first sleeps n microseconds (a slow disk).
// Built as a shared library for LD_PRELOAD; only the tests load it.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMaxFd = 4096;
std::atomic<bool> gWatched[kMaxFd];
std::atomic<long long> gWritten{0};
std::atomic<bool> gSignalled{false};

bool Contains(const char* path, const char* variable) {
  const char* needle = std::getenv(variable);
  return path != nullptr && needle != nullptr && *needle != 0 && std::strstr(path, needle);
}

int Opened(int fd, const char* path) {
  if (fd >= 0 && fd < kMaxFd) gWatched[fd] = Contains(path, "SWK_WRITE_PATH");
  return fd;
}

// How many of count bytes may be written to fd; -1 with errno set when none.
ssize_t Allowed(int fd, size_t count) {
  if (fd < 0 || fd >= kMaxFd || !gWatched[fd]) return static_cast<ssize_t>(count);
  if (const char* delay = std::getenv("SWK_WRITE_DELAY_US")) usleep(std::atoi(delay));
  const char* after = std::getenv("SWK_WRITE_AFTER");
  const char* fault = std::getenv("SWK_WRITE_FAULT");
  const long long limit = after ? std::atoll(after) : 0;
  const long long before = gWritten.fetch_add(static_cast<long long>(count));
  if (before + static_cast<long long>(count) <= limit || fault == nullptr) {
    return static_cast<ssize_t>(count);
  }
  if (std::strcmp(fault, "enospc") == 0) {
    if (before < limit) return static_cast<ssize_t>(limit - before);
    errno = ENOSPC;
    return -1;
  }
  if (!gSignalled.exchange(true)) {
    raise(std::strcmp(fault, "sigterm") == 0 ? SIGTERM : SIGINT);
  }
  return static_cast<ssize_t>(count);
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

int OpenAt(const char* name, int dirFd, const char* path, int flags, mode_t mode) {
  if ((flags & O_DIRECTORY) != 0 && Contains(path, "SWK_FAIL_DIR")) {
    errno = EACCES;
    return -1;
  }
  using Fn = int (*)(int, const char*, int, ...);
  static Fn real_openat = Next<Fn>("openat");
  (void)name;
  return Opened(real_openat(dirFd, path, flags, mode), path);
}

mode_t ModeArg(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArg(flags, args);
  va_end(args);
  return OpenAt("open", AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArg(flags, args);
  va_end(args);
  return OpenAt("open64", AT_FDCWD, path, flags, mode);
}

int openat(int dirFd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArg(flags, args);
  va_end(args);
  return OpenAt("openat", dirFd, path, flags, mode);
}

int mkdir(const char* path, mode_t mode) {
  if (Contains(path, "SWK_FAIL_MKDIR")) {
    errno = EROFS;
    return -1;
  }
  using Fn = int (*)(const char*, mode_t);
  static Fn real_mkdir = Next<Fn>("mkdir");
  return real_mkdir(path, mode);
}

ssize_t write(int fd, const void* buffer, size_t count) {
  using Fn = ssize_t (*)(int, const void*, size_t);
  static Fn real_write = Next<Fn>("write");
  const ssize_t allowed = Allowed(fd, count);
  if (allowed < 0) return -1;
  return real_write(fd, buffer, static_cast<size_t>(allowed));
}

}  // extern "C"
