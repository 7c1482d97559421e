// Parts of a byte budget taken by many threads at once: never more in all
// than the total, and every part given back when its reservation goes.

#include "quorvelauction/offline/ByteBudget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace quorvelauction::offline {
namespace {

TEST(ByteBudgetTest, PartsFitBesideThoseHeldAndComeBack) {
  ByteBudget budget(100);
  {
    std::optional<ByteBudget::Reservation> first = budget.reserve(60);
    ASSERT_TRUE(first);
    EXPECT_FALSE(budget.reserve(41));
    std::optional<ByteBudget::Reservation> rest = budget.reserve(40);
    EXPECT_TRUE(rest);
    EXPECT_TRUE(budget.reserve(0));
    // A moved reservation gives its part back once, when the last holder goes.
    std::optional<ByteBudget::Reservation> moved(std::move(*first));
    first.reset();
    EXPECT_EQ(budget.held(), 100);
  }
  EXPECT_EQ(budget.held(), 0);
  EXPECT_FALSE(budget.reserve(101));
  // A lower total holds for what is reserved next.
  std::optional<ByteBudget::Reservation> held = budget.reserve(50);
  budget.setTotal(40);
  EXPECT_FALSE(budget.reserve(1));
  held.reset();
  EXPECT_TRUE(budget.reserve(40));
  EXPECT_FALSE(budget.reserve(41));
}

TEST(ByteBudgetTest, AReservationGrowsOnlyByWhatFits) {
  ByteBudget budget(100);
  std::optional<ByteBudget::Reservation> other = budget.reserve(30);
  {
    std::optional<ByteBudget::Reservation> growing = budget.reserve(0);
    ASSERT_TRUE(growing);
    EXPECT_TRUE(growing->grow(50));
    // A piece that does not fit is not taken, not even in part.
    EXPECT_FALSE(growing->grow(21));
    EXPECT_EQ(growing->bytes(), 50);
    EXPECT_TRUE(growing->grow(20));
    EXPECT_EQ(budget.held(), 100);
  }
  // All that it grew to comes back.
  EXPECT_EQ(budget.held(), 30);
}

TEST(ByteBudgetTest, ThreadsAtOnceNeverTakeMoreThanTheTotal) {
  constexpr int64_t kTotal = 1000;
  ByteBudget budget(kTotal);
  std::atomic<int64_t> inUse{0}, most{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20000; ++i) {
        const int64_t part = 1 + (t * 131 + i * 17) % 400;
        std::optional<ByteBudget::Reservation> held = budget.reserve(part);
        if (!held) continue;
        const int64_t now = inUse.fetch_add(part) + part;
        for (int64_t seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        inUse.fetch_sub(part);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_LE(most.load(), kTotal);
  EXPECT_EQ(budget.held(), 0);
}

TEST(ByteBudgetTest, AWaitingGrowthTakesTheRoomGivenBackOrGivesUpAtItsDeadline) {
  using namespace std::chrono_literals;
  ByteBudget budget(100);
  std::optional<ByteBudget::Reservation> other = budget.reserve(80);
  ByteBudget::Reservation waiting = budget.part();
  // Nobody gives room back: the wait ends at its deadline, nothing taken.
  EXPECT_FALSE(waiting.growBy(30, ByteBudget::Clock::now() + 20ms));
  EXPECT_EQ(waiting.bytes(), 0);
  // More than the total never fits: refused at once.
  EXPECT_FALSE(waiting.growBy(101, ByteBudget::Clock::now() + 1h));
  // Nor what would not fit beside the part's own bytes and the spare room.
  ByteBudget::Reservation holding = budget.part();
  ASSERT_TRUE(holding.grow(10));
  EXPECT_FALSE(holding.growBy(91, ByteBudget::Clock::now() + 1h));
  EXPECT_FALSE(holding.growBy(81, ByteBudget::Clock::now() + 1h, 10));
  holding.shrink(10);
  // A part given back, in whole or in part, wakes the waiter.
  std::thread giver([&] {
    std::this_thread::sleep_for(20ms);
    other->shrink(20);
    std::this_thread::sleep_for(20ms);
    other.reset();
  });
  EXPECT_TRUE(waiting.growBy(30, ByteBudget::Clock::now() + 1h));
  EXPECT_TRUE(waiting.growBy(60, ByteBudget::Clock::now() + 1h));
  giver.join();
  EXPECT_EQ(budget.held(), 90);
  waiting.shrink(1000);  // no more than it holds
  EXPECT_EQ(budget.held(), 0);
}

}  // namespace
}  // namespace quorvelauction::offline
