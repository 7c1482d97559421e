#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Exceptions.h"
#include "quorvelauction/offline/ByteBudget.h"
#include "quorvelauction/offline/FairTurn.h"
#include "xml/SAXReader.h"

namespace quorvelauction::offline {

// What one request holds of the budget of all requests: its head beyond a
// small allowance, its body as it arrives, and what the route and the
// command make of them (decoded texts, parameter tables, copies, parsed
// documents), each counted before it is made. A request with a large body
// takes the turn first and keeps it until its result is made: large bodies
// are read and worked on one after another, and the one in turn may wait for
// room that others give back, always leaving a part of the budget to the
// other requests. Those never wait: what does not fit is refused.
class RequestMemory : public xml::SAXReader::Meter {
 public:
  using Clock = std::chrono::steady_clock;

  // What does not fit: refused with 500 and the connection closed.
  class TooLarge : public platform::IOException {
   public:
    explicit TooLarge(const std::string& message) : platform::IOException(message) {}
    const char* typeName() const override { return "IOException"; }
  };

  // The part of the budget that a request in turn leaves to the others.
  static constexpr int kSpareShare = 8;  // one eighth
  // Bytes of a table entry beside its key and value texts.
  static constexpr int64_t kEntryBytes = 160;
  // A request that held or asked for this much gives the freed memory back
  // to the system.
  static constexpr int64_t kLargeRequest = 1 << 20;
  // Room set aside for a large body, in lengths of the body: the body, and
  // what decoding it and its parameter table make.
  static constexpr int kWorkFactor = 3;
  // Bytes of a head that are not counted: what any browser sends.
  static constexpr int64_t kFreeHead = 16 << 10;
  // Room a request without the turn takes of the budget beyond what it
  // counts, and keeps of what it gives back: small requests served side by
  // side then seldom meet in the budget's counter.
  static constexpr int64_t kSpareRoom = 16 << 10;

  // Has blocks of kSystemBlock bytes and more come from the system and go
  // back to it when freed. Without a fixed threshold the allocator raises it
  // to the largest block freed so far, and the memory of one large request
  // then stays with the process for good. Once, at start-up.
  static void keepLargeBlocksWithTheSystem();
  static constexpr int kSystemBlock = 4 << 20;

  RequestMemory(ByteBudget& budget, FairTurn& turn);
  ~RequestMemory();
  RequestMemory(const RequestMemory&) = delete;
  RequestMemory& operator=(const RequestMemory&) = delete;

  // Waits until deadline for the turn of large bodies; false when it did not come.
  bool takeTurn(Clock::time_point deadline);
  // Sets room of the budget aside for a body of bytes about to be read and
  // the work on it (kWorkFactor times its length, at most what the other
  // requests leave), so that large bodies read side by side never take the
  // room each other needs to end: waits until deadline for it, false when
  // none came. What the request counts is taken from it first, and it is
  // kept until the result is made.
  bool setAside(int64_t bytes, Clock::time_point deadline);
  // Counts bytes more, or throws TooLarge. With the turn, waits for room up
  // to the body time-out first.
  void charge(int64_t bytes) override;
  // Counts bytes of the head, beyond a small part that every head may hold
  // uncounted (kFreeHead).
  void chargeHead(int64_t bytes);
  // Gives back bytes counted for something that has gone.
  void release(int64_t bytes);
  // Once the result is made: the request holds only bytes from now on, and
  // gives up its turn, so that a client slow to read its reply keeps no
  // other large body waiting.
  void holdOnly(int64_t bytes);
  int64_t held() const { return reservation_.bytes() - spare_; }
  int64_t total() const { return budget_.total(); }

  // The most a UTF-8 decoding of bytes makes: a malformed byte becomes
  // U+FFFD, three bytes.
  static int64_t decodedBound(std::string_view bytes);

 private:
  ByteBudget& budget_;
  FairTurn& turn_;
  ByteBudget::Reservation reservation_;
  std::optional<FairTurn::Held> held_;
  int64_t peak_ = 0;
  int64_t freeHead_ = kFreeHead;
  int64_t spare_ = 0;  // taken of the budget, not counted by the request
  int64_t aside_ = 0;  // room set aside for a large body, kept while it is worked on
};

}  // namespace quorvelauction::offline
