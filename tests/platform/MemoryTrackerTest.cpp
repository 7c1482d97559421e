#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/ByteArrayInputStream.h"
#include "platform/Exceptions.h"
#include "platform/InflaterInputStream.h"
#include "platform/MemoryTracker.h"

using platform::MemoryTracker;

namespace {

constexpr int64_t kMiB = 1 << 20;

// A request's tracker below a server's, the calling thread attached to it.
struct Request {
  explicit Request(int64_t limit = MemoryTracker::kNoLimit, int64_t serverLimit = MemoryTracker::kNoLimit)
      : server(&MemoryTracker::total(), serverLimit), tracker(&server, limit) {}
  MemoryTracker server;
  MemoryTracker tracker;
};

// Every form of the global allocation functions charges the block and its
// delete credits it, whichever of the matching forms frees it.
TEST(MemoryTracker, EveryFormOfNewChargesAndEveryDeleteCredits) {
  struct Form {
    const char* name;
    void* (*allocate)(size_t);
    void (*free)(void*, size_t);
  };
  constexpr auto kAligned = std::align_val_t{4096};
  const Form forms[] = {
      {"plain", [](size_t n) { return ::operator new(n); }, [](void* p, size_t) { ::operator delete(p); }},
      {"sized delete", [](size_t n) { return ::operator new(n); }, [](void* p, size_t n) { ::operator delete(p, n); }},
      {"array", [](size_t n) { return ::operator new[](n); }, [](void* p, size_t) { ::operator delete[](p); }},
      {"aligned", [](size_t n) { return ::operator new(n, kAligned); },
       [](void* p, size_t n) { ::operator delete(p, n, kAligned); }},
      {"aligned array", [](size_t n) { return ::operator new[](n, kAligned); },
       [](void* p, size_t) { ::operator delete[](p, kAligned); }},
      {"nothrow", [](size_t n) { return ::operator new(n, std::nothrow); },
       [](void* p, size_t) { ::operator delete(p, std::nothrow); }},
      {"aligned nothrow array", [](size_t n) { return ::operator new[](n, kAligned, std::nothrow); },
       [](void* p, size_t) { ::operator delete[](p, kAligned, std::nothrow); }},
      {"C heap", [](size_t n) { return MemoryTracker::allocate(n); }, [](void* p, size_t) { MemoryTracker::deallocate(p); }},
  };
  for (const Form& form : forms) {
    Request request;
    {
      MemoryTracker::Scope attached(request.tracker);
      void* block = form.allocate(kMiB);
      ASSERT_NE(block, nullptr) << form.name;
      std::memset(block, 1, kMiB);
      MemoryTracker::flushThread();
      EXPECT_GE(request.tracker.amount(), kMiB) << form.name;
      EXPECT_EQ(request.server.amount(), request.tracker.amount()) << form.name;
      form.free(block, kMiB);
    }
    // The scope's end passed the rest of the batch on.
    EXPECT_EQ(request.tracker.amount(), 0) << form.name;
    EXPECT_GE(request.tracker.peak(), kMiB) << form.name;
  }
}

// Past a limit, its own or a parent's, a request's new throws with the
// message; the request stays marked, what was freed can be taken again, and
// nothing is charged for the refusal.
TEST(MemoryTracker, AnAllocationPastALimitFailsAndLeavesTheCountRight) {
  struct Case {
    const char* name;
    int64_t limit, serverLimit;
  };
  const Case cases[] = {{"its own", 4 * kMiB, MemoryTracker::kNoLimit}, {"the server's", MemoryTracker::kNoLimit, 4 * kMiB}};
  for (const Case& c : cases) {
    Request request(c.limit, c.serverLimit);
    MemoryTracker::Scope attached(request.tracker);
    std::vector<char> held(3 * kMiB);
    try {
      std::vector<char> more(2 * kMiB);
      ADD_FAILURE() << c.name << ": allocated past the limit";
    } catch (const std::bad_alloc& e) {
      EXPECT_NE(dynamic_cast<const MemoryTracker::LimitExceeded*>(&e), nullptr) << c.name;
      EXPECT_STREQ(e.what(), "memory limit exceeded") << c.name;
    }
    EXPECT_TRUE(request.tracker.exceeded()) << c.name;
    EXPECT_EQ(MemoryTracker::allocate(2 * kMiB), nullptr) << c.name;
    EXPECT_LE(request.tracker.amount(), 3 * kMiB + MemoryTracker::kBatch) << c.name;
    std::vector<char>().swap(held);
    std::vector<char> again(2 * kMiB);
    EXPECT_EQ(again.size(), static_cast<size_t>(2 * kMiB)) << c.name;
  }
}

// Clean-up never fails: under NoThrow, while an exception unwinds, in the
// nothrow forms and in threads attached to no request.
TEST(MemoryTracker, WhatMustNotFailIsNeverRefused) {
  Request request(kMiB);
  {
    MemoryTracker::Scope attached(request.tracker);
    {
      MemoryTracker::NoThrow cleanUp;
      std::vector<char> block(2 * kMiB);
      EXPECT_GT(request.tracker.amount(), kMiB);
    }
    struct AllocatesWhileUnwinding {
      ~AllocatesWhileUnwinding() { std::vector<char> block(2 * kMiB); }
    };
    EXPECT_THROW(
        {
          AllocatesWhileUnwinding guard;
          throw std::runtime_error("unwinding");
        },
        std::runtime_error);
    void* block = ::operator new(2 * kMiB, std::nothrow);
    EXPECT_NE(block, nullptr);
    ::operator delete(block);
    EXPECT_FALSE(request.tracker.exceeded());
  }
  // The total is refused to no thread: only a request's threads are.
  MemoryTracker& total = MemoryTracker::total();
  const int64_t limit = total.limit();
  MemoryTracker::flushThread();
  total.setLimit(total.amount() + kMiB);
  EXPECT_NO_THROW(std::vector<char>(4 * kMiB));
  total.setLimit(limit);
}

// Threads batch their charges but the counts stay exact at the scope's end,
// also when blocks cross threads and when a thread ends with a batch held.
TEST(MemoryTracker, CountsStayExactAcrossThreadsAndTheirEnds) {
  Request request;
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      MemoryTracker::Scope attached(request.tracker);
      std::vector<std::string> texts;
      for (int k = 0; k < 20000; ++k) texts.emplace_back(100 + k % 300, 'x');
      EXPECT_LE(request.tracker.peak(), kThreads * 20000 * 512 + kThreads * MemoryTracker::kBatch);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(request.tracker.amount(), 0);
  EXPECT_GT(request.tracker.peak(), 20000 * 100);

  // A block made by one thread and kept: its batch reaches the total when it
  // ends, though smaller than a batch.
  MemoryTracker::flushThread();
  const int64_t before = MemoryTracker::total().amount();
  void* kept = nullptr;
  std::thread([&] { kept = ::operator new(MemoryTracker::kBatch / 2); }).join();
  MemoryTracker::flushThread();
  EXPECT_GE(MemoryTracker::total().amount() - before, MemoryTracker::kBatch / 2);
  // Freed by another thread: credited to that one's tracker.
  {
    MemoryTracker::Scope attached(request.tracker);
    ::operator delete(kept);
  }
  EXPECT_LT(request.tracker.amount(), -MemoryTracker::kBatch / 4);
}

// The C heap functions that the libraries get: realloc charges growth and
// credits shrinking; zlib's state is charged.
TEST(MemoryTracker, TheCLibrariesAllocatorsAreCharged) {
  Request request(kMiB);
  MemoryTracker::Scope attached(request.tracker);
  void* block = MemoryTracker::allocateZeroed(1000, 1000);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(static_cast<char*>(block)[999999], 0);
  EXPECT_EQ(MemoryTracker::reallocate(block, 2 * kMiB), nullptr);
  block = MemoryTracker::reallocate(block, 10);
  ASSERT_NE(block, nullptr);
  MemoryTracker::flushThread();
  EXPECT_EQ(request.tracker.amount(), static_cast<int64_t>(MemoryTracker::blockSize(block)));
  MemoryTracker::deallocate(block);
  EXPECT_EQ(MemoryTracker::allocateZeroed(size_t{1} << 40, size_t{1} << 40), nullptr);

  platform::ByteArrayInputStream empty("");
  MemoryTracker::flushThread();
  const int64_t before = request.tracker.amount();
  platform::InflaterInputStream inflater(empty, 1);
  MemoryTracker::flushThread();
  // The inflater's state is some 7 KiB.
  EXPECT_GT(request.tracker.amount() - before, 4096);
}

}  // namespace
