#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/Socket.h"

namespace quorvelauction::offline {

// The open loopback connections, capped by the descriptor limit so that
// the files commands open always find a descriptor. When the cap is reached,
// a new connection takes the place of the one that has waited longest, for
// a request or, a registered socket, for its peer (as nginx reuses its idle
// connections, oldest first); one whose next request has begun to arrive
// waits no longer. A connection at work is never closed: a newcomer waits
// for a place then, in the accept loop, as the next ones wait in the
// system's backlog.
class ConnectionTable {
 public:
  // One connection's place in the table; the owner keeps it while the
  // connection is open and the socket alive.
  class Entry {
   public:
    explicit Entry(platform::Socket& socket) : socket_(&socket) {}
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

   private:
    friend class ConnectionTable;
    platform::Socket* socket_;
    Entry* prev_ = nullptr;
    Entry* next_ = nullptr;
    bool listed_ = false;
    bool closed_ = false;  // closed to make room: never in a list again
  };

  // Connections kept for the descriptors of commands, and the most open at
  // once whatever the limit.
  static constexpr int kReservedDescriptors = 32;
  static constexpr int kMostConnections = 512;

  // How many connections may be open under the current descriptor limit:
  // half of what the reserve leaves, each connection having one to spare.
  static int capacity();
  // Raises the soft descriptor limit to the hard one.
  static void raiseDescriptorLimit();

  using Clock = std::chrono::steady_clock;

  // Counts a new connection in. When the table is full, closes the
  // connection that has waited longest; when every one is at work, waits
  // for one to end or to wait again. False at the deadline: the new one
  // must be refused.
  bool admit(Clock::time_point deadline);
  // Counts a connection out; its entry must be in no list.
  void leave();

  // The connection waits for a request (or the rest of its head), or for its
  // peer, from now on: it goes to the end of the waiting line. working takes
  // it out of the line.
  void waiting(Entry& entry);
  void working(Entry& entry);

  int open() const;

 private:
  // Closes the longest waiting connection, if there is one. Holds the lock.
  bool closeLongestWaiting();
  void unlink(Entry& entry);

  mutable std::mutex mutex_;
  std::condition_variable changed_;  // a connection ended or began to wait
  int open_ = 0;
  // The waiting line, longest waiting first.
  Entry* first_ = nullptr;
  Entry* last_ = nullptr;
};

}  // namespace quorvelauction::offline
