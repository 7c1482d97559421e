#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/BufferedOutputStream.h"
#include "platform/FileInputStream.h"
#include "platform/InputStream.h"
#include "platform/OutputStream.h"
#include "platform/Socket.h"
#include "quorvelauction/offline/ConnectionOutput.h"

namespace quorvelauction::offline {

// Writes the replies of one loopback connection: the status line with the
// fixed no-cache headers, replies without a body, files, command results and
// SOAP answers, each coded as it goes out. A reply is gathered and sent whole
// when the request is done (flush), unless it is large.
class ReplyWriter {
 public:
  static constexpr const char* kOk = "200 Ok";
  static constexpr const char* kBadRequest = "400 Bad Request";
  static constexpr const char* kForbidden = "403 Forbidden";
  static constexpr const char* kNotFound = "404 file not found";
  static constexpr const char* kInternalError = "500 Internal Error";
  static constexpr const char* kNotImplemented = "501 Not implemented";

  // The status line and the four fixed no-cache lines.
  static void respond(std::string_view status, platform::OutputStream& out);
  static void header(std::string_view line, platform::OutputStream& out);
  // The current time as the Last-Modified header writes it.
  static std::string httpDate(int64_t millis);

  explicit ReplyWriter(platform::Socket& socket);

  // A reply without a body; the length tells a kept-alive client it is whole.
  void status(std::string_view status);
  // A file of length bytes: never more than the head announces; fewer, from
  // a file that shrank, end the connection.
  void file(platform::InputStream& in, int64_t length, std::string_view contentType);
  // The reply of a command call: "result=" and the escaped result, written
  // as it is coded when large.
  void callResult(const std::string& result);
  // The SOAP answer of the function, the result coded as it goes out.
  void soapResult(const std::string& function, const std::string& result);

  platform::OutputStream& out() { return out_; }
  void flush() { out_.flush(); }
  void close() { out_.close(); }

 private:
  void sendBody(platform::InputStream& in, int64_t length);
  // Flushes the head, then sends the file from the kernel's cache; how many
  // bytes went.
  int64_t sendPlainFile(platform::FileInputStream& file, int64_t length);
  int64_t copyBody(platform::InputStream& in, int64_t length);

  platform::Socket& socket_;
  ConnectionOutput connection_;
  platform::BufferedOutputStream out_;
};

}  // namespace quorvelauction::offline
