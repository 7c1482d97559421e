#pragma once

#include <chrono>
#include <string>

#include "platform/Exceptions.h"

namespace quorvelauction::offline {

// How long a loopback connection may keep the server waiting, as nginx's
// defaults have it; tests lower them. None runs while the server itself
// works on a reply.
class ConnectionTimeouts {
 public:
  // A connection that met one: it is closed without a reply.
  class Expired : public platform::SocketException {
   public:
    explicit Expired(const std::string& message) : platform::SocketException(message) {}
    const char* typeName() const override { return "SocketTimeoutException"; }
  };

  // From the first byte of a request (or the accept) to the end of its head, default 60 s.
  static std::chrono::milliseconds head();
  // Longest silence while a body arrives, and longest wait for room for it, default 60 s.
  static std::chrono::milliseconds body();
  // Longest a reply may wait for the client to read some of it, default 60 s.
  static std::chrono::milliseconds send();
  // Longest wait for the next request on a kept connection, default 75 s.
  static std::chrono::milliseconds keepAlive();
  static void set(std::chrono::milliseconds head, std::chrono::milliseconds body,
                  std::chrono::milliseconds send, std::chrono::milliseconds keepAlive);
  static void reset();  // back to the defaults
};

}  // namespace quorvelauction::offline
