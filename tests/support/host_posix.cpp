// The host part of the test helpers on Linux: temporary folders, running peer tools.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "tests/support/test_support.h"
#include "tools.h"

namespace testing_support {

namespace fs = std::filesystem;

// mkdtemp fills in the X characters in place, so the pattern is copied into a writable buffer that
// ends in NUL. An empty TMPDIR counts as unset.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/swtest-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  host_ = fs::canonical(buf.data()).string();
}

std::string TempDir::Host(const std::string& relative) const {
  return host_ + "/" + relative;
}

std::u16string TempDir::Engine(const std::string& relative) const {
  // Temporary folders have plain ASCII names; relative parts go through the real mapping
  // in the tests that care about odd names.
  const std::string host = relative.empty() ? host_ : Host(relative);
  std::u16string out = u"C:";
  // One UTF-16 unit for each byte; the cast through unsigned char keeps bytes above 127 from being
  // sign-extended. /tmp/x becomes C:\tmp\x.
  for (char c : host) out.push_back(c == '/' ? u'\\' : static_cast<char16_t>(static_cast<unsigned char>(c)));
  return out;
}

CommandResult Run(const std::vector<std::string>& argv, const std::string& workDir) {
  CommandResult result;
  char outName[] = "/tmp/swrun-XXXXXX";
  const int out = mkstemp(outName);
  if (out < 0) return result;
  // The name goes at once, but the open descriptor keeps the file usable. Unlike a pipe, a file
  // has no small buffer that fills and stalls the child, so the parent may wait first and read
  // afterwards.
  unlink(outName);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out, 1);
    dup2(out, 2);
    const int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    // After fork the child leaves through _exit, which runs no exit handlers and flushes no stdio
    // buffers copied from the parent. 127 is the shell's code for a command not found.
    if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(127);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  result.ExitCode = pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // The child wrote through the same file offset, which now stands after its output, so it is set
  // back before reading.
  lseek(out, 0, SEEK_SET);
  char chunk[65536];
  ssize_t n;
  while ((n = read(out, chunk, sizeof chunk)) > 0) result.Output.append(chunk, n);
  close(out);
  return result;
}

bool PeersRunHere() {
  return true;
}

std::optional<std::string> FindTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    // The last entry has no colon after it: for "/usr/bin:/bin" end becomes 13, and start then
    // moves to 14, which ends the loop.
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> Python() {
  std::string configured = STASHWICK_PYTHON3;
  // CMake's find_program leaves a value ending in NOTFOUND when it finds nothing; PATH is searched
  // then.
  if (!configured.empty() && configured.find("NOTFOUND") == std::string::npos &&
      access(configured.c_str(), X_OK) == 0) {
    return configured;
  }
  return FindTool("python3");
}

std::string AbsoluteHostPath(const std::string& slashPath) {
  return slashPath;
}

void SetHidden(const std::string&) {}

std::optional<bool> IsHidden(const std::string&) {
  return std::nullopt;
}

}  // namespace testing_support
