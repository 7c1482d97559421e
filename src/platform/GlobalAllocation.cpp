// The global allocation functions of the C++ library, every form of them,
// replaced by ones over the C heap that charge the calling thread's memory
// tracker (MemoryTracker). Blocks are charged and credited at the size the
// C heap gives them, so that a free credits exactly what its allocation
// charged whichever form of delete frees it. The sanitizers intercept the
// C heap below these functions and keep checking every block.
//
// The definitions are weak: where a sanitizer's runtime is linked into the
// program and defines them too (clang's), its own win and only the C
// libraries' allocations are charged; where it is a shared library (gcc's),
// the program's come first. MemoryTracker.cpp refers to kGlobalAllocation,
// so that this file is linked wherever the tracker is, even when a shared
// library that defines these functions comes first in the link.

#include <cstdlib>
#include <new>

#include "platform/MemoryTracker.h"

using platform::MemoryTracker;

namespace platform {
extern const char kGlobalAllocation = 0;
}  // namespace platform

namespace {

void* fromHeap(std::size_t size, std::size_t alignment) noexcept {
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  // aligned_alloc takes whole multiples of the alignment.
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

// The block, charged; with mayFail, a charge past the limit throws.
void* allocate(std::size_t size, std::size_t alignment, bool mayFail) {
  if (size == 0) size = 1;
  const auto bytes = static_cast<int64_t>(size);
  if (mayFail) {
    if (!MemoryTracker::charge(bytes)) throw MemoryTracker::LimitExceeded();
  } else {
    MemoryTracker::chargeAnyway(bytes);
  }
  for (;;) {
    if (void* block = fromHeap(size, alignment)) {
      MemoryTracker::chargeAnyway(static_cast<int64_t>(MemoryTracker::blockSize(block)) - bytes);
      return block;
    }
    std::new_handler handler = std::get_new_handler();
    if (!handler) {
      MemoryTracker::release(bytes);
      if (!mayFail) return nullptr;
      throw std::bad_alloc();
    }
    try {
      handler();
    } catch (...) {
      MemoryTracker::release(bytes);
      throw;
    }
  }
}

// The nothrow forms must not fail for the tracker: only the heap refuses them.
void* allocateNoThrow(std::size_t size, std::size_t alignment) noexcept {
  try {
    return allocate(size, alignment, false);
  } catch (...) {
    return nullptr;
  }
}

void deallocate(void* block) noexcept { MemoryTracker::deallocate(block); }

constexpr std::size_t kPlain = alignof(std::max_align_t);

}  // namespace

[[gnu::weak]] void* operator new(std::size_t size) { return allocate(size, kPlain, true); }
[[gnu::weak]] void* operator new[](std::size_t size) { return allocate(size, kPlain, true); }
[[gnu::weak]] void* operator new(std::size_t size, std::align_val_t a) { return allocate(size, static_cast<std::size_t>(a), true); }
[[gnu::weak]] void* operator new[](std::size_t size, std::align_val_t a) { return allocate(size, static_cast<std::size_t>(a), true); }
[[gnu::weak]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocateNoThrow(size, kPlain); }
[[gnu::weak]] void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocateNoThrow(size, kPlain); }
[[gnu::weak]] void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocateNoThrow(size, static_cast<std::size_t>(a));
}
[[gnu::weak]] void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocateNoThrow(size, static_cast<std::size_t>(a));
}

[[gnu::weak]] void operator delete(void* block) noexcept { deallocate(block); }
[[gnu::weak]] void operator delete[](void* block) noexcept { deallocate(block); }
[[gnu::weak]] void operator delete(void* block, std::size_t) noexcept { deallocate(block); }
[[gnu::weak]] void operator delete[](void* block, std::size_t) noexcept { deallocate(block); }
[[gnu::weak]] void operator delete(void* block, std::align_val_t) noexcept { deallocate(block); }
[[gnu::weak]] void operator delete[](void* block, std::align_val_t) noexcept { deallocate(block); }
[[gnu::weak]] void operator delete(void* block, std::size_t, std::align_val_t) noexcept { deallocate(block); }
[[gnu::weak]] void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { deallocate(block); }
[[gnu::weak]] void operator delete(void* block, const std::nothrow_t&) noexcept { deallocate(block); }
[[gnu::weak]] void operator delete[](void* block, const std::nothrow_t&) noexcept { deallocate(block); }
[[gnu::weak]] void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { deallocate(block); }
[[gnu::weak]] void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { deallocate(block); }
