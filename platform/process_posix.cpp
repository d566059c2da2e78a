/*
 * Runs a program with posix_spawnp. Standard output, and standard error when merged, go to a pipe,
 * and standard input comes from /dev/null. The pipe is read until end of file or the deadline,
 * then the child is reaped.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace ombrix::platform {

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& opts) {
  ProcessResult res;
  if (argv.empty()) {
    res.error = "no program given";
    return res;
  }
  int pipefd[2];
  // O_CLOEXEC keeps both pipe ends out of the spawned program; the dup2 action gives it a new,
  // inheritable copy as its standard output.
  if (pipe2(pipefd, O_CLOEXEC) != 0) {
    res.error = std::strerror(errno);
    return res;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pipefd[1], STDOUT_FILENO);
  if (opts.merge_stderr) posix_spawn_file_actions_adddup2(&fa, pipefd[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&fa, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (!opts.working_dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, opts.working_dir.c_str());

  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  // The parent's write end must close here, or read would never see end of file while the pipe
  // still had a writer.
  close(pipefd[1]);
  if (rc != 0) {
    close(pipefd[0]);
    res.error = std::strerror(rc);
    return res;
  }
  res.started = true;

  auto deadline = opts.timeout ? std::chrono::steady_clock::now() + *opts.timeout
                               : std::chrono::steady_clock::time_point::max();
  char buf[4096];
  for (;;) {
    int wait_ms = -1;
    if (opts.timeout) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        res.timed_out = true;
        kill(pid, SIGKILL);
        break;
      }
      wait_ms = static_cast<int>(left.count());
    }
    pollfd p{pipefd[0], POLLIN, 0};
    int pr = poll(&p, 1, wait_ms);
    // A poll result of 0 means the wait ran out; the loop then recomputes what is left and kills
    // the child once nothing is.
    if (pr < 0 && errno == EINTR) continue;
    if (pr == 0) continue;
    ssize_t n = read(pipefd[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    res.output.append(buf, static_cast<size_t>(n));
  }
  close(pipefd[0]);
  int status = 0;
  // The child is reaped, also after SIGKILL, so it does not stay a zombie; exit_code stays -1
  // after a time-out or a signal.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!res.timed_out && WIFEXITED(status)) res.exit_code = WEXITSTATUS(status);
  return res;
}

}  // namespace ombrix::platform
