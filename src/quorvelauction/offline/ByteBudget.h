#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace quorvelauction::offline {

// A number of bytes that many threads take parts of at once, never more in
// all than the total: what the requests being served hold. A part is held
// while its reservation lives and given back when it goes, on every path out
// of the holder's scope.
class ByteBudget {
 public:
  using Clock = std::chrono::steady_clock;

  class Reservation {
   public:
    Reservation(Reservation&& other) noexcept;
    Reservation& operator=(Reservation&&) = delete;
    ~Reservation();

    // Takes bytes more (not negative) into this part; false, and nothing
    // taken, when they do not fit beside the parts held now.
    bool grow(int64_t bytes);
    // The same, waiting until deadline for others to give room back, and
    // leaving at least spare bytes of the total free.
    bool growBy(int64_t bytes, Clock::time_point deadline, int64_t spare = 0);
    // Gives back bytes of this part (at most what it holds).
    void shrink(int64_t bytes);
    int64_t bytes() const { return bytes_; }

   private:
    friend class ByteBudget;
    Reservation(ByteBudget& budget, int64_t bytes) : budget_(&budget), bytes_(bytes) {}

    ByteBudget* budget_;
    int64_t bytes_;
  };

  explicit ByteBudget(int64_t total) : total_(total) {}
  ByteBudget(const ByteBudget&) = delete;
  ByteBudget& operator=(const ByteBudget&) = delete;

  // Holds bytes (not negative); nothing when they do not fit beside the
  // parts held now.
  std::optional<Reservation> reserve(int64_t bytes);
  // A part of no bytes yet, to grow.
  Reservation part() { return Reservation(*this, 0); }

  int64_t total() const { return total_.load(); }
  // A new total for the reservations made from now on; those held stay.
  void setTotal(int64_t total) { total_.store(total); }
  int64_t held() const { return held_.load(); }

 private:
  // Adds bytes to what is held if they fit beside it with spare bytes left.
  bool take(int64_t bytes, int64_t spare = 0);
  void give(int64_t bytes);

  std::atomic<int64_t> total_;
  std::atomic<int64_t> held_{0};
  // Waiting is rare: givers lock only while somebody waits.
  std::atomic<int> waiters_{0};
  std::mutex mutex_;
  std::condition_variable roomGiven_;
};

}  // namespace quorvelauction::offline
