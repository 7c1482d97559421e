#include "platform/Runtime.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/Exceptions.h"

namespace platform {
namespace {

// The descriptor limit the program was started with, read before start-up
// raises its own: programs it starts get the user's limit, not the raised one.
const rlimit kStartDescriptors = [] {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  return limit;
}();

// What a started program gets: the soft limit of the start, within today's
// hard one.
rlimit childDescriptors() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) limit.rlim_cur = std::min(kStartDescriptors.rlim_cur, limit.rlim_max);
  return limit;
}

// In the child between fork and exec: only calls that are safe there.
[[noreturn]] void becomeProgram(char* const* argv, const rlimit& descriptors, int reportFd) {
  for (int fd : {0, 1, 2}) {
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
  if (descriptors.rlim_max != 0) ::setrlimit(RLIMIT_NOFILE, &descriptors);
  ::execvp(argv[0], argv);
  const int error = errno;
  [[maybe_unused]] ssize_t ignored = ::write(reportFd, &error, sizeof error);
  ::_exit(127);
}

// The error of a child's failed exec, read from the pipe whose writing end
// the exec closes; 0 when the program runs.
int execError(int readFd) {
  int error = 0;
  ssize_t n;
  while ((n = ::read(readFd, &error, sizeof error)) < 0 && errno == EINTR) {
  }
  return n == static_cast<ssize_t>(sizeof error) ? error : 0;
}

std::vector<std::string> words(const std::string& command) {
  std::vector<std::string> out;
  for (size_t at = 0; at < command.size();) {
    size_t start = command.find_first_not_of(" \t\n\r\f", at);
    if (start == std::string::npos) break;
    size_t end = command.find_first_of(" \t\n\r\f", start);
    if (end == std::string::npos) end = command.size();
    out.push_back(command.substr(start, end - start));
    at = end;
  }
  return out;
}

}  // namespace

pid_t Runtime::exec(const std::string& command) {
  std::vector<std::string> args = words(command);
  if (args.empty()) throw IllegalArgumentException("Empty command");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const rlimit descriptors = childDescriptors();
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw IOException(std::string("Cannot run program: ") + std::strerror(errno));
  const pid_t pid = ::fork();
  if (pid == 0) becomeProgram(argv.data(), descriptors, report[1]);
  const int forkError = errno;
  ::close(report[1]);
  int rc = pid < 0 ? forkError : execError(report[0]);
  ::close(report[0]);
  if (pid > 0 && rc != 0) waitFor(pid);
  if (rc != 0)
    throw IOException("Cannot run program \"" + args[0] + "\": error=" + std::to_string(rc) + ", " +
                      std::strerror(rc));
  return pid;
}

int Runtime::waitFor(pid_t pid) {
  int status;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Runtime::execDetached(const std::string& command) {
  pid_t pid = exec(command);
  std::thread([pid] { waitFor(pid); }).detach();
}

}  // namespace platform
