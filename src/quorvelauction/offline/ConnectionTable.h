#pragma once

#include <mutex>

#include "platform/Socket.h"

namespace quorvelauction::offline {

// The open loopback connections, capped by the descriptor limit so that
// the files commands open always find a descriptor. When the cap is reached,
// a new connection takes the place of the one that has waited longest for a
// request (as nginx reuses its idle connections); registered sockets, which
// wait for their peers only, come after those.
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
    int list_ = -1;  // the list it is in, or -1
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

  // Counts a new connection in. When the table is full, closes the
  // connection that has waited longest; false when none waits, and the new
  // one must be refused.
  bool admit();
  // Counts a connection out; its entry must be in no list.
  void leave();

  // The connection waits for a request (or the rest of its head), or for its
  // peer only, from now on; working takes it out of either list.
  void waiting(Entry& entry) { place(entry, kWaiting); }
  void holding(Entry& entry) { place(entry, kHolding); }
  void working(Entry& entry);

  int open() const;

 private:
  enum List { kWaiting = 0, kHolding = 1 };
  struct Ends {
    Entry* first = nullptr;
    Entry* last = nullptr;
  };

  void place(Entry& entry, List list);
  void unlink(Entry& entry);

  mutable std::mutex mutex_;
  int open_ = 0;
  Ends lists_[2];
};

}  // namespace quorvelauction::offline
