#pragma once

#include <cstdint>

namespace vtl {

// The room left on the calling thread's stack. The parser and the renderer
// recurse as deep as templates and values nest; each level asks here first,
// so nesting ends with RenderLimitException while a reserve is left instead
// of overrunning the stack, whatever size the thread was given and however
// large a build's frames are.
class StackRoom {
 public:
  // Fails with RenderLimitException when the stack is used up to its
  // reserve; `what` names the nesting in the message.
  static void check(const char* what) {
    if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < limit()) fail(what);
  }

 private:
  static uintptr_t limit() {
    if (limit_ == 0) limit_ = findLimit();
    return limit_;
  }
  static uintptr_t findLimit();
  [[noreturn]] static void fail(const char* what);

  // The lowest address the recursion may reach on this thread.
  static constinit inline thread_local uintptr_t limit_ = 0;
};

}  // namespace vtl
