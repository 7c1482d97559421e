#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

namespace platform {

// The heap bytes that a part of the process holds: the process's total, or
// one request below it. Every allocation through the global operator new
// (GlobalAllocation.cpp) and through the C libraries' allocators that
// installLibraryAllocators() sets is charged to the tracker its thread is
// attached to and to that tracker's parents; a thread attached to none
// charges the total. A freed block is credited to the tracker of the thread
// that frees it, so a parent's count is exact while a child's may drift by
// what crosses from one to another.
//
// A thread gathers its charges and credits up to kBatch bytes either way
// before the shared counters hear of them, so that they are touched rarely;
// a count is therefore low or high by kBatch per thread at most.
//
// A charge that takes a tracker past its limit is refused and marks it and
// its children below exceeded: the global operator new throws LimitExceeded,
// the C allocators return null. Only a thread attached to a tracker is ever
// refused, and never while a NoThrow lives or an exception unwinds its
// stack: clean-up, destructors and the threads that serve no request
// always get their memory, a small overshoot that the batch bounds.
class MemoryTracker {
 public:
  class LimitExceeded : public std::bad_alloc {
   public:
    const char* what() const noexcept override { return "memory limit exceeded"; }
  };

  static constexpr int64_t kNoLimit = std::numeric_limits<int64_t>::max();
  // 64 KiB: the shared counters are touched once per 64 KiB that a thread's
  // holdings change, little beside the cost of writing that memory, and
  // the 512 connection threads the server may run hide 32 MiB at most.
  static constexpr int64_t kBatch = 64 << 10;

  constexpr explicit MemoryTracker(MemoryTracker* parent = nullptr, int64_t limit = kNoLimit)
      : parent_(parent), limit_(limit) {}
  MemoryTracker(const MemoryTracker&) = delete;
  MemoryTracker& operator=(const MemoryTracker&) = delete;

  // The process's total, the root of every other tracker. Ready before any
  // static constructor runs.
  static MemoryTracker& total();

  int64_t amount() const { return amount_.load(std::memory_order_relaxed); }
  // The highest amount since the tracker was made or the peak last reset.
  int64_t peak() const { return peak_.load(std::memory_order_relaxed); }
  void resetPeak() { peak_.store(amount(), std::memory_order_relaxed); }
  int64_t limit() const { return limit_.load(std::memory_order_relaxed); }
  void setLimit(int64_t limit) { limit_.store(limit, std::memory_order_relaxed); }
  // Whether a charge was refused for this tracker's limit or a parent's.
  bool exceeded() const { return exceeded_.load(std::memory_order_relaxed); }

  // Attaches the calling thread to a tracker while it lives; the thread's
  // batch goes to the tracker it leaves, whenever it changes.
  class Scope {
   public:
    explicit Scope(MemoryTracker& tracker) noexcept;
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    MemoryTracker* previous_;
  };

  // No charge of the calling thread is refused while it lives.
  class NoThrow {
   public:
    NoThrow() noexcept;
    ~NoThrow();
    NoThrow(const NoThrow&) = delete;
    NoThrow& operator=(const NoThrow&) = delete;
  };

  // The tracker the calling thread is attached to; null for the total.
  // A thread that works for another's request attaches to it with a Scope.
  static MemoryTracker* current() noexcept;
  // Passes the calling thread's batch on to its tracker.
  static void flushThread() noexcept;

  // Charges bytes to the calling thread's tracker: false, nothing charged,
  // when the thread may be refused and they do not fit.
  static bool charge(int64_t bytes) noexcept;
  // Charges bytes that cannot be refused: already allocated.
  static void chargeAnyway(int64_t bytes) noexcept;
  static void release(int64_t bytes) noexcept;
  // A block that the calling thread puts into a cache of the process, or
  // takes from it: held by the process all along, it leaves or joins the
  // thread's tracker alone. Taking is refused as a charge is.
  static void keepInProcess(int64_t bytes) noexcept;
  static bool takeFromProcess(int64_t bytes) noexcept;
  // A kept block whose memory the cache gives back to the system: it
  // leaves the process's count. Never refused.
  static void giveBackFromProcess(int64_t bytes) noexcept;

  // malloc, calloc, realloc and free charged as operator new is, for the
  // C libraries: null past the limit.
  static void* allocate(size_t size) noexcept;
  static void* allocateZeroed(size_t count, size_t size) noexcept;
  static void* reallocate(void* block, size_t size) noexcept;
  static void deallocate(void* block) noexcept;
  // The bytes a block of the C heap takes.
  static size_t blockSize(void* block) noexcept;

  // Has ICU, OpenSSL and libcurl allocate through the functions above; zlib
  // streams and pugixml documents take them where they are made. ICU and
  // OpenSSL take them only before their first allocation: called first
  // thing by every program that builds a server. Idempotent.
  static void installLibraryAllocators();

 private:
  struct ThreadBatch;
  struct ExitFlush;
  static ThreadBatch& batch() noexcept;
  static bool pass(ThreadBatch& batch, int64_t fresh, bool refusable) noexcept;
  // Adds delta to this tracker and its parents; with strict, false and
  // nothing added when a charge takes one past its limit.
  bool add(int64_t delta, bool strict) noexcept;
  void raisePeak(int64_t now) noexcept;

  MemoryTracker* const parent_;
  std::atomic<int64_t> amount_{0};
  std::atomic<int64_t> peak_{0};
  std::atomic<int64_t> limit_;
  std::atomic<bool> exceeded_{false};
};

}  // namespace platform
