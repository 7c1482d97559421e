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

bool ConnectionTable::admit(Clock::time_point deadline) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Asked each time: the limit can change while the server runs.
    if (open_ < capacity() || closeLongestWaiting()) {
      ++open_;
      return true;
    }
    // Every connection is at work: the newcomer waits for one to end or to
    // wait again, looking at the limit now and then.
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    changed_.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(100)));
  }
}

bool ConnectionTable::closeLongestWaiting() {
  // One whose next request has begun to arrive waits no longer.
  Entry* longest = first_;
  while (longest && longest->socket_->hasInput()) longest = longest->next_;
  if (!longest) return false;
  unlink(*longest);
  longest->closed_ = true;
  // Its thread sees the end of the stream and leaves; the socket lives
  // until then, as the entry is in the line only while it does.
  longest->socket_->close();
  return true;
}

void ConnectionTable::leave() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    --open_;
  }
  changed_.notify_all();
}

void ConnectionTable::working(Entry& entry) {
  std::lock_guard<std::mutex> guard(mutex_);
  unlink(entry);
}

int ConnectionTable::open() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return open_;
}

void ConnectionTable::waiting(Entry& entry) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    unlink(entry);
    if (entry.closed_) return;
    entry.listed_ = true;
    entry.prev_ = last_;
    entry.next_ = nullptr;
    (last_ ? last_->next_ : first_) = &entry;
    last_ = &entry;
  }
  changed_.notify_all();
}

void ConnectionTable::unlink(Entry& entry) {
  if (!entry.listed_) return;
  (entry.prev_ ? entry.prev_->next_ : first_) = entry.next_;
  (entry.next_ ? entry.next_->prev_ : last_) = entry.prev_;
  entry.prev_ = entry.next_ = nullptr;
  entry.listed_ = false;
}

}  // namespace quorvelauction::offline
