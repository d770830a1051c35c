#include "platform/temp_files.h"

#include <stdlib.h>
#include <unistd.h>

#include <fcntl.h>

#include "platform/file_system.h"
#include "platform/host_paths.h"

namespace platform {

std::u16string MakeTempFileName(const std::u16string& dir, const std::u16string& prefix) {
  std::string hostDir;
  if (dir.empty()) {
    const char* env = getenv("TMPDIR");
    hostDir = env != nullptr && *env != '\0' ? env : "/tmp";
  } else {
    const auto host = HostPathOf(dir);
    if (!host) return {};
    hostDir = *host;
  }
  if (hostDir.back() != '/') hostDir.push_back('/');
  std::string templ = hostDir + EngineNameToHost(prefix) + "XXXXXX";
  const int fd = mkostemp(templ.data(), O_CLOEXEC);
  if (fd < 0) return {};
  close(fd);
  return ExpandPath(HostToEnginePath(templ));
}

}  // namespace platform
