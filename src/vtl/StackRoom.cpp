#include "vtl/StackRoom.h"

#include <pthread.h>

#include <algorithm>
#include <string>

#include "vtl/Exceptions.h"

namespace vtl {

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define VTL_LARGE_FRAMES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VTL_LARGE_FRAMES 1
#endif
#endif

// Left unused below the deepest level: what one level and the work it
// calls (a method, a library's own recursion, an error being thrown) take,
// a share of the stack but at least the minimum (half of a small stack).
// Sanitizer builds have frames several times as large.
#ifdef VTL_LARGE_FRAMES
constexpr size_t kMinReserve = 1024 * 1024;
constexpr size_t kReserveShare = 4;
#else
constexpr size_t kMinReserve = 256 * 1024;
constexpr size_t kReserveShare = 8;
#endif

}  // namespace

uintptr_t StackRoom::findLimit() {
  pthread_attr_t attr;
  void* low = nullptr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
  }
  auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (low == nullptr || size == 0) {
    // Unknown bounds: room as on a small stack.
    return here - std::min<uintptr_t>(here, 512 * 1024);
  }
  size_t reserve = std::max(size / kReserveShare, std::min(kMinReserve, size / 2));
  return std::min(here, reinterpret_cast<uintptr_t>(low) + reserve);
}

void StackRoom::fail(const char* what) {
  throw RenderLimitException(std::string(what) + " nest deeper than the stack allows");
}

}  // namespace vtl
