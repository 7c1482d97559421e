#include "quorvelauction/offline/ConnectionTable.h"

#include <sys/resource.h>

#include <algorithm>

namespace quorvelauction::offline {

int ConnectionTable::capacity() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMostConnections;
  const auto spare = static_cast<int64_t>(limit.rlim_cur) - kReservedDescriptors;
  return static_cast<int>(std::clamp<int64_t>(spare / 2, 1, kMostConnections));
}

void ConnectionTable::raiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

bool ConnectionTable::admit() {
  // Asked each time: the limit can change while the server runs.
  const int cap = capacity();
  std::lock_guard<std::mutex> guard(mutex_);
  if (open_ >= cap) {
    Entry* longest = lists_[kWaiting].first ? lists_[kWaiting].first : lists_[kHolding].first;
    if (!longest) return false;
    unlink(*longest);
    longest->closed_ = true;
    // Its thread sees the end of the stream and leaves; the socket lives
    // until then, as the entry is in a list only while it does.
    longest->socket_->close();
  }
  ++open_;
  return true;
}

void ConnectionTable::leave() {
  std::lock_guard<std::mutex> guard(mutex_);
  --open_;
}

void ConnectionTable::working(Entry& entry) {
  std::lock_guard<std::mutex> guard(mutex_);
  unlink(entry);
}

int ConnectionTable::open() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return open_;
}

void ConnectionTable::place(Entry& entry, List list) {
  std::lock_guard<std::mutex> guard(mutex_);
  unlink(entry);
  if (entry.closed_) return;
  Ends& ends = lists_[list];
  entry.list_ = list;
  entry.prev_ = ends.last;
  entry.next_ = nullptr;
  (ends.last ? ends.last->next_ : ends.first) = &entry;
  ends.last = &entry;
}

void ConnectionTable::unlink(Entry& entry) {
  if (entry.list_ < 0) return;
  Ends& ends = lists_[entry.list_];
  (entry.prev_ ? entry.prev_->next_ : ends.first) = entry.next_;
  (entry.next_ ? entry.next_->prev_ : ends.last) = entry.prev_;
  entry.prev_ = entry.next_ = nullptr;
  entry.list_ = -1;
}

}  // namespace quorvelauction::offline
