#include "KillPoint.h"

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace killpoint {
namespace {

constexpr int kCutOff = 77;
// Renames and deletes a child may still make; negative: no limit.
int stepsLeft = -1;

void spend() {
  if (stepsLeft < 0) return;
  if (stepsLeft == 0) ::_exit(kCutOff);
  --stepsLeft;
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

bool runUntil(int steps, const std::function<void()>& step) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    stepsLeft = steps;
    try {
      step();
    } catch (...) {
    }
    ::_exit(0);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) std::abort();
  return !(WIFEXITED(status) && WEXITSTATUS(status) == kCutOff);
}

}  // namespace killpoint

// The program's rename and unlink, counted in a child of runUntil.
extern "C" int rename(const char* from, const char* to) noexcept {
  static const auto real = killpoint::next<int (*)(const char*, const char*)>("rename");
  killpoint::spend();
  return real(from, to);
}

extern "C" int unlink(const char* path) noexcept {
  static const auto real = killpoint::next<int (*)(const char*)>("unlink");
  killpoint::spend();
  return real(path);
}
