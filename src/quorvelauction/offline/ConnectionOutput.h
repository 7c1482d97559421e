#pragma once

#include "platform/OutputStream.h"
#include "platform/Socket.h"

namespace quorvelauction::offline {

// The output of one loopback connection. A write that the client does not
// read for the send time-out closes the connection and fails with
// ConnectionTimeouts::Expired, so that nothing more waits on it.
class ConnectionOutput : public platform::OutputStream {
 public:
  explicit ConnectionOutput(platform::Socket& socket) : socket_(socket), out_(socket.getOutputStream()) {}

  using OutputStream::write;
  void write(const char* buffer, int offset, int count) override;
  void write(int value) override;
  void flush() override { out_.flush(); }
  void close() override { out_.close(); }

 private:
  [[noreturn]] void expired();

  platform::Socket& socket_;
  platform::OutputStream& out_;
};

}  // namespace quorvelauction::offline
