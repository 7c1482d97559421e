#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace quorvelauction::offline {

// One holder at a time, served in the order they asked; each waits until a
// deadline at most. Large request bodies take it, so that they are read and
// served one after another instead of each taking part of the room and
// starving the others.
class FairTurn {
 public:
  using Clock = std::chrono::steady_clock;

  // The turn while it lives.
  class Held {
   public:
    Held(Held&& other) noexcept : turn_(other.turn_) { other.turn_ = nullptr; }
    Held& operator=(Held&&) = delete;
    ~Held();

   private:
    friend class FairTurn;
    explicit Held(FairTurn& turn) : turn_(&turn) {}
    FairTurn* turn_;
  };

  FairTurn() = default;
  FairTurn(const FairTurn&) = delete;
  FairTurn& operator=(const FairTurn&) = delete;

  // The turn, once every earlier asker has had it; nothing at the deadline.
  std::optional<Held> take(Clock::time_point deadline);

 private:
  void give();

  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t nextTicket_ = 0;
  std::deque<uint64_t> queue_;  // tickets waiting, oldest first
  bool held_ = false;
};

}  // namespace quorvelauction::offline
