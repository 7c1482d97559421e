#include "quorvelauction/offline/RequestMemory.h"

#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "quorvelauction/offline/ConnectionTimeouts.h"
#include "xml/PagePool.h"

namespace quorvelauction::offline {

void RequestMemory::keepLargeBlocksWithTheSystem() {
#if defined(__GLIBC__)
  ::mallopt(M_MMAP_THRESHOLD, kSystemBlock);
#endif
}

RequestMemory::RequestMemory(ByteBudget& budget, FairTurn& turn)
    : budget_(budget), turn_(turn), reservation_(budget.part()) {}

RequestMemory::~RequestMemory() {
  // What a large request freed stays with the allocator and the tree pages'
  // cache unless given back: the process would keep its peak for good.
  if (peak_ < kLargeRequest) return;
  reservation_.shrink(reservation_.bytes());
  xml::detail::PagePool::trim();
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

bool RequestMemory::takeTurn(Clock::time_point deadline) {
  if (!held_) {
    std::optional<FairTurn::Held> taken = turn_.take(deadline);
    if (taken) held_.emplace(std::move(*taken));
  }
  return held_.has_value();
}

bool RequestMemory::setAside(int64_t bytes, Clock::time_point deadline) {
  const int64_t others = budget_.total() / kSpareShare;
  const int64_t room = std::min(kWorkFactor * bytes, budget_.total() - others);
  if (!reservation_.growBy(room, deadline, others)) return false;
  spare_ += room;
  aside_ = spare_;
  peak_ = std::max(peak_, held() + room);
  return true;
}

void RequestMemory::charge(int64_t bytes) {
  if (bytes <= 0) return;
  // Asked for counts as well: what was made before the refusal is freed too.
  peak_ = std::max(peak_, held() + bytes);
  if (bytes <= spare_) {
    spare_ -= bytes;
    return;
  }
  if (held_) {
    if (reservation_.growBy(bytes - spare_, Clock::now() + ConnectionTimeouts::body(),
                            budget_.total() / kSpareShare)) {
      spare_ = 0;
      return;
    }
  } else if (reservation_.grow(bytes - spare_ + kSpareRoom)) {
    spare_ = kSpareRoom;
    return;
  } else if (reservation_.grow(bytes - spare_)) {
    // The last room of the budget: exactly what is counted.
    spare_ = 0;
    return;
  }
  throw TooLarge("request beyond the memory of requests held at once");
}

void RequestMemory::release(int64_t bytes) {
  spare_ += bytes;
  // Room set aside stays until the result is made; what the request has
  // counted beyond it goes back.
  const int64_t keep = std::max(kSpareRoom, aside_ - held());
  if (spare_ > keep) {
    reservation_.shrink(spare_ - keep);
    spare_ = keep;
  }
}

void RequestMemory::holdOnly(int64_t bytes) {
  reservation_.shrink(reservation_.bytes() - bytes);
  spare_ = 0;
  aside_ = 0;
  held_.reset();
}

void RequestMemory::chargeHead(int64_t bytes) {
  const int64_t uncounted = std::min(bytes, freeHead_);
  freeHead_ -= uncounted;
  charge(bytes - uncounted);
}

int64_t RequestMemory::decodedBound(std::string_view bytes) {
  int64_t high = 0;
  for (char c : bytes) high += static_cast<unsigned char>(c) >> 7;
  return static_cast<int64_t>(bytes.size()) + 2 * high;
}

}  // namespace quorvelauction::offline
