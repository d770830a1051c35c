/*
 * Runs another program, optionally feeding its standard input and collecting its output, and waits
 * for it to end. RunProgram is RunProgramWith with default options. The pipes are made before the
 * spawn, and the parent then closes the child's ends so that both sides see the end of the data.
 * The result is the exit code, 128 plus the signal number for a killed child, or -1 when it could
 * not be run or waited for.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <csignal>
#include <pthread.h>

extern char** environ;

namespace platform {

namespace {

// A pipe's two ends, closed however the call ends.
struct TPipe {
  int Fds[2] = {-1, -1};
  ~TPipe() {
    for (int fd : Fds)
      if (fd >= 0) close(fd);
  }
};

}  // namespace

int RunProgram(const std::vector<std::string>& argv, std::string* output) {
  return RunProgramWith(argv, {}, output);
}

int RunProgramWith(const std::vector<std::string>& argv, const TRunOptions& options,
                   std::string* output) {
  if (argv.empty()) return -1;
  TPipe pipe;
  if (output && pipe2(pipe.Fds, O_CLOEXEC) != 0) return -1;
  TPipe input;
  const bool feed = !options.Input.empty();
  if (feed && pipe2(input.Fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (feed) {
    // The duplicate on descriptor 0 survives the exec, while the O_CLOEXEC originals close in the
    // child.
    posix_spawn_file_actions_adddup2(&actions, input.Fds[0], 0);
  } else {
    // Without input the child reads end of file at once instead of sharing our standard input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (output) {
    posix_spawn_file_actions_adddup2(&actions, pipe.Fds[1], 1);
    // Standard error goes into the same pipe, so output holds both streams.
    posix_spawn_file_actions_adddup2(&actions, pipe.Fds[1], 2);
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool dropped = false;
    for (const std::string& u : options.Unset) dropped = dropped || name == u;
    // An entry in Set replaces the inherited one: "LANG=C" drops any "LANG=..." so that the name
    // appears once.
    for (const std::string& s : options.Set) dropped = dropped || name == s.substr(0, s.find('='));
    if (!dropped) env.push_back(entry);
  }
  env.insert(env.end(), options.Set.begin(), options.Set.end());
  std::vector<char*> envp;
  // Pointers are taken only once env is complete, since growing it could move the strings.
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The environment may hold what the child alone should see.
  for (std::string& e : env) std::fill(e.begin(), e.end(), '\0');
  if (spawned != 0) {
    // posix_spawnp returns its error instead of setting errno.
    errno = spawned;
    return -1;
  }
  if (feed) {
    // With our copy of the read end closed, writing fails with EPIPE once the child is gone.
    close(input.Fds[0]);
    input.Fds[0] = -1;
    // A child that exits before reading must not end us with SIGPIPE: the signal is held
    // back during the write and a pending one taken away; EPIPE just ends the input.
    sigset_t pipeSignal, before;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &before);
    size_t done = 0;
    while (done < options.Input.size()) {
      const ssize_t n = write(input.Fds[1], options.Input.data() + done, options.Input.size() - done);
      if (n > 0) done += static_cast<size_t>(n);
      else if (n < 0 && errno == EINTR) continue;
      else break;
    }
    close(input.Fds[1]);
    input.Fds[1] = -1;
    const timespec none{};
    while (sigtimedwait(&pipeSignal, nullptr, &none) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  if (output) {
    // While we held a write end, read would never report end of file.
    close(pipe.Fds[1]);
    pipe.Fds[1] = -1;
    char buffer[4096];
    for (;;) {
      const ssize_t n = read(pipe.Fds[0], buffer, sizeof buffer);
      if (n > 0) {
        output->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child killed by signal 9 gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

bool OpenWithDesktop(const std::string& path) {
  return RunProgram({"xdg-open", path}) == 0;
}

std::string ProgramPath() {
  char path[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  return std::string(path, static_cast<size_t>(n));
}

}  // namespace platform
