#include "quorvelauction/offline/ByteBudget.h"

#include <algorithm>

namespace quorvelauction::offline {

ByteBudget::Reservation::Reservation(Reservation&& other) noexcept
    : budget_(other.budget_), bytes_(other.bytes_) {
  other.budget_ = nullptr;
}

ByteBudget::Reservation::~Reservation() {
  if (budget_) budget_->give(bytes_);
}

bool ByteBudget::Reservation::grow(int64_t bytes) {
  if (!budget_->take(bytes)) return false;
  bytes_ += bytes;
  return true;
}

bool ByteBudget::Reservation::growBy(int64_t bytes, Clock::time_point deadline, int64_t spare) {
  if (budget_->take(bytes, spare)) {
    bytes_ += bytes;
    return true;
  }
  // Beside what this part holds already it never fits, whoever gives back.
  if (bytes_ + bytes + spare > budget_->total()) return false;
  std::unique_lock<std::mutex> lock(budget_->mutex_);
  // Counted before the look, so that a giver who comes after it notifies.
  budget_->waiters_.fetch_add(1);
  const bool taken = budget_->roomGiven_.wait_until(lock, deadline, [&] { return budget_->take(bytes, spare); });
  budget_->waiters_.fetch_sub(1);
  if (taken) bytes_ += bytes;
  return taken;
}

void ByteBudget::Reservation::shrink(int64_t bytes) {
  bytes = std::clamp<int64_t>(bytes, 0, bytes_);
  bytes_ -= bytes;
  budget_->give(bytes);
}

std::optional<ByteBudget::Reservation> ByteBudget::reserve(int64_t bytes) {
  if (!take(bytes)) return std::nullopt;
  return Reservation(*this, bytes);
}

bool ByteBudget::take(int64_t bytes, int64_t spare) {
  int64_t held = held_.load();
  // Taken only if nobody else took a part between the look and the change.
  do {
    if (bytes + spare > total_.load() - held) return false;
  } while (!held_.compare_exchange_weak(held, held + bytes));
  return true;
}

void ByteBudget::give(int64_t bytes) {
  if (bytes == 0) return;
  held_.fetch_sub(bytes);
  if (waiters_.load() == 0) return;
  // Taking the lock orders this after a waiter's look or before its wait.
  { std::lock_guard<std::mutex> guard(mutex_); }
  roomGiven_.notify_all();
}

}  // namespace quorvelauction::offline
