#pragma once

#include <chrono>
#include <optional>

#include "platform/InputStream.h"
#include "platform/Socket.h"

namespace quorvelauction::offline {

// The input of one loopback connection, read under the time-out of what the
// server waits for (ConnectionTimeouts). A read that meets it fails with
// ConnectionTimeouts::Expired. The socket's time-out is changed only when what is
// waited for changes, so that a request that arrives in one piece costs no
// system call for it.
class ConnectionInput : public platform::InputStream {
 public:
  enum class Wait {
    kFirstRequest,  // a new connection: its head within the head time-out of the accept
    kNextRequest,   // a kept connection: a first byte within the keep-alive time-out, the head after it
    kHead,          // the rest of a head already begun
    kBody,          // a body: no silence longer than the body time-out
    kPeer,          // a registered socket: its peer, for as long as it stays
  };

  explicit ConnectionInput(platform::Socket& socket);

  // What the reads from now on wait for.
  void expect(Wait what);
  Wait waiting() const { return wait_; }

  using InputStream::read;
  int read(char* buffer, int offset, int count) override;
  void close() override { socket_.close(); }

 private:
  using Clock = std::chrono::steady_clock;

  // The time-out of the next read; fails when the head's deadline has passed.
  std::chrono::milliseconds nextTimeout() const;
  [[noreturn]] void timedOut() const;

  platform::Socket& socket_;
  platform::InputStream& in_;
  Wait wait_ = Wait::kFirstRequest;
  Clock::time_point headDeadline_;
  // The receive time-out the socket has now; nothing before the first read.
  std::optional<std::chrono::milliseconds> applied_;
};

}  // namespace quorvelauction::offline
