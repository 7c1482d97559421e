#include "xml/PagePool.h"

#include <cstdlib>
#include <mutex>
#include <vector>

#include <pugixml.hpp>

#include "platform/MemoryTracker.h"

namespace xml::detail {

namespace {

// Every block starts with its total size, so that deallocate knows it.
constexpr size_t kHeader = alignof(std::max_align_t) > sizeof(size_t) ? alignof(std::max_align_t) : sizeof(size_t);
// pugixml asks for pages of 32 KiB plus its page header; one size class
// holds them.
constexpr size_t kPageBlock = 40 * 1024;

// Never destroyed: pages stay reachable (and in use by late documents) until
// the process ends.
std::mutex& poolLock = *new std::mutex;
std::vector<char*>& freePages = *new std::vector<char*>;

}  // namespace

void PagePool::install() {
  static std::once_flag once;
  std::call_once(once, [] { pugi::set_memory_management_functions(allocate, deallocate); });
}

void PagePool::trim() {
  std::vector<char*> pages;
  {
    std::lock_guard<std::mutex> guard(poolLock);
    pages.swap(freePages);
  }
  // Kept pages are charged to the process alone.
  platform::MemoryTracker::NoThrow bookkeeping;
  for (char* block : pages) {
    platform::MemoryTracker::takeFromProcess(kPageBlock);
    platform::MemoryTracker::deallocate(block);
  }
}

void* PagePool::allocate(size_t size) {
  bool page = size <= kPageBlock - kHeader;
  if (page) {
    // A kept page joins the document's tracker as a fresh one would.
    if (!platform::MemoryTracker::takeFromProcess(kPageBlock)) return nullptr;
    {
      std::lock_guard<std::mutex> guard(poolLock);
      if (!freePages.empty()) {
        char* block = freePages.back();
        freePages.pop_back();
        return block + kHeader;
      }
    }
    platform::MemoryTracker::keepInProcess(kPageBlock);
  }
  // Charged as the C heap is; null, which pugixml takes for "out of memory",
  // past the limit.
  size_t total = page ? kPageBlock : size + kHeader;
  char* block = static_cast<char*>(platform::MemoryTracker::allocate(total));
  if (!block) return nullptr;
  *reinterpret_cast<size_t*>(block) = total;
  return block + kHeader;
}

void PagePool::deallocate(void* pointer) {
  if (!pointer) return;
  char* block = static_cast<char*>(pointer) - kHeader;
  if (*reinterpret_cast<size_t*>(block) == kPageBlock) {
    std::lock_guard<std::mutex> guard(poolLock);
    if (freePages.size() * kPageBlock < kMaxCached) {
      freePages.push_back(block);
      platform::MemoryTracker::keepInProcess(kPageBlock);
      return;
    }
  }
  platform::MemoryTracker::deallocate(block);
}

}  // namespace xml::detail
