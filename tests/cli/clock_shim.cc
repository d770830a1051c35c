// A preload library that moves the wall clock of a child process: SWK_CLOCK_SHIFT=s adds s
// seconds to every CLOCK_REALTIME reading, so a test can make runs that started on other
// days. Built as a shared library for LD_PRELOAD; only the tests load it.
#include <dlfcn.h>
#include <time.h>

#include <cstdlib>

extern "C" int clock_gettime(clockid_t id, struct timespec* ts) {
  using TReal = int (*)(clockid_t, struct timespec*);
  static const TReal real = reinterpret_cast<TReal>(dlsym(RTLD_NEXT, "clock_gettime"));
  const int r = real(id, ts);
  if (r == 0 && id == CLOCK_REALTIME) {
    if (const char* shift = std::getenv("SWK_CLOCK_SHIFT")) ts->tv_sec += std::atoll(shift);
  }
  return r;
}
