#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

namespace testsupport {

// A size of a process from /proc/<pid>/status, in KiB: its peak in memory
// (field "VmHWM") or its size now ("VmRSS"); -1 when the field is missing.
inline long statusKiB(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

}  // namespace testsupport
