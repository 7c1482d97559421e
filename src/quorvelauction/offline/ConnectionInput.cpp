#include "quorvelauction/offline/ConnectionInput.h"

#include <algorithm>

#include "platform/NetExceptions.h"
#include "quorvelauction/offline/ConnectionTimeouts.h"

namespace quorvelauction::offline {

using std::chrono::milliseconds;

ConnectionInput::ConnectionInput(platform::Socket& socket) : socket_(socket), in_(socket.getInputStream()) {
  expect(Wait::kFirstRequest);
}

void ConnectionInput::expect(Wait what) {
  wait_ = what;
  if (what == Wait::kFirstRequest || what == Wait::kHead) {
    headDeadline_ = Clock::now() + ConnectionTimeouts::head();
  }
}

milliseconds ConnectionInput::nextTimeout() const {
  switch (wait_) {
    case Wait::kNextRequest:
      return ConnectionTimeouts::keepAlive();
    case Wait::kBody:
      return ConnectionTimeouts::body();
    case Wait::kPeer:
      return milliseconds(0);  // for ever
    case Wait::kFirstRequest:
    case Wait::kHead:
      break;
  }
  // Rounded up: a read never ends before the deadline, and zero would mean for ever.
  const auto left = std::chrono::ceil<milliseconds>(headDeadline_ - Clock::now());
  if (left <= milliseconds(0)) timedOut();
  return left;
}

void ConnectionInput::timedOut() const {
  switch (wait_) {
    case Wait::kNextRequest:
      throw ConnectionTimeouts::Expired("no request within the keep-alive time-out");
    case Wait::kBody:
      throw ConnectionTimeouts::Expired("request body silent beyond its time-out");
    default:
      throw ConnectionTimeouts::Expired("request head not complete within its time-out");
  }
}

int ConnectionInput::read(char* buffer, int offset, int count) {
  const milliseconds timeout = nextTimeout();
  // The head's deadline comes nearer with every read: set again each time.
  // The others stay as they are while the wait does.
  const bool deadline = wait_ == Wait::kFirstRequest || wait_ == Wait::kHead;
  if (deadline || applied_ != timeout) {
    socket_.setReceiveTimeout(timeout);
    applied_ = timeout;
  }
  int n;
  try {
    n = in_.read(buffer, offset, count);
  } catch (const platform::SocketTimeoutException&) {
    timedOut();
  }
  // The first bytes of the next request start its head's time-out.
  if (n > 0 && wait_ == Wait::kNextRequest) expect(Wait::kHead);
  return n;
}

}  // namespace quorvelauction::offline
