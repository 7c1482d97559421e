// The server's memory under request bodies that a hostile local client
// sends, each shape against a server process of its own: the peak resident
// size (VmHWM) above the idle size, how many of the requests were answered
// 200, and the resident size (VmRSS) above idle a while after the burst.
// Shapes: one request at a time of what decodes or escapes long, four at
// once, four whose clients never read the reply, and eight bodies of the
// largest size to each POST route. Prints one table row per shape.

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/PrintStream.h"
#include "platform/System.h"
#include "quorvelauction/offline/Server.h"
#include "support/LoopbackSockets.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono_literals;

constexpr size_t kMiB = 1 << 20;
constexpr size_t kLargest = 64 * kMiB;

class Discard : public platform::OutputStream {
 public:
  using platform::OutputStream::write;
  void write(const char*, int, int) override {}
};

// A size of /proc/<pid>/status, in KiB.
long statusKiB(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  }
  return -1;
}

// Starts a server on port in a child process serving the installation.
pid_t startServer(const testsupport::TempDir& installation, int port) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  quorvelauction::offline::Server::programPath = installation.path();
  if (::chdir(installation.path().c_str()) != 0) std::_Exit(1);
  // The refusals' traces would drown the figures.
  if (!std::freopen("/dev/null", "w", stderr)) std::_Exit(1);
  platform::System::setOut(std::make_shared<platform::PrintStream>(std::make_unique<Discard>(), false));
  quorvelauction::offline::Server server(port, std::nullopt);
  std::_Exit(0);
}

void sendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

// Sends one request and reads its reply to the end; true when it is 200.
bool served(int port, const std::string& request) {
  int fd = testsupport::connectLoopback(port);
  if (fd < 0) return false;
  sendAll(fd, request);
  ::shutdown(fd, SHUT_WR);
  std::string head;
  char buffer[1 << 16];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
    if (head.size() < 64) head.append(buffer, static_cast<size_t>(std::min<ssize_t>(n, 64)));
  }
  ::close(fd);
  return head.find(" 200 ") != std::string::npos;
}

// Sends one request and holds the connection without reading a byte.
int sentAndHeld(int port, const std::string& request) {
  int fd = testsupport::connectLoopback(port);
  if (fd >= 0) sendAll(fd, request);
  return fd;
}

std::string post(const std::string& target, const std::string& body) {
  return "POST " + target + " HTTP/1.1\r\nHost: localhost\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

std::string echo(size_t size, char fill) {
  const std::string before = "func=echo&a0=";
  return post("/app/call", before + std::string(size - before.size(), fill));
}

std::string soap(const std::string& function, const std::string& parameters) {
  return post("/services/QuorvelAuctionPort",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><soapenv:Envelope "
              "xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body><" +
                  function + ">" + parameters + "</" + function + "></soapenv:Body></soapenv:Envelope>");
}

std::string soapEcho(size_t size, char fill) { return soap("echo", "<test>" + std::string(size, fill) + "</test>"); }

std::string soapEmptyElements(size_t size) {
  std::string elements;
  elements.reserve(size);
  while (elements.size() + 4 <= size) elements += "<a/>";
  return soap("echo", elements);
}

std::string saveUserFile(int i) {
  const std::string before = "func=saveUserFile&a0=s&a1=call" + std::to_string(i) + ".txt&a2=";
  return post("/app/call", before + std::string(kLargest - before.size(), 'x'));
}

std::string soapSaveUserFile(int i) {
  const std::string before = "<sessionId>s</sessionId><name>soap" + std::to_string(i) + ".txt</name><content>";
  const std::string after = "</content>";
  return soap("saveUserFile", before + std::string(kLargest - 200 - before.size() - after.size(), 'x') + after);
}

struct Shape {
  const char* name;
  int count;         // requests at once
  bool neverRead;    // the clients hold their connections without reading
  std::function<std::string(int)> request;
};

void measure(const Shape& shape) {
  testsupport::TempDir installation;
  installation.write("messages.properties", "programName=companion\n");
  installation.write("htdocs/app/WEB-INF/global.properties", "");
  installation.write("htdocs/app/WEB-INF/user/.keep", "");
  installation.write("htdocs/index.html", "");
  const int port = testsupport::freeLoopbackPort();
  const pid_t pid = startServer(installation, port);
  // Made once the server runs, so that its process does not hold them too.
  std::vector<std::string> requests;
  for (int i = 0; i < shape.count; ++i) requests.push_back(shape.request(i));
  testsupport::waitForLoopback(port);
  std::this_thread::sleep_for(200ms);
  const long idle = statusKiB(pid, "VmHWM");
  std::atomic<int> answered{0};
  std::vector<int> held(shape.count, -1);
  std::vector<std::thread> clients;
  for (int i = 0; i < shape.count; ++i) {
    clients.emplace_back([&, i] {
      if (shape.neverRead) {
        held[i] = sentAndHeld(port, requests[i]);
      } else if (served(port, requests[i])) {
        ++answered;
      }
    });
  }
  for (std::thread& client : clients) client.join();
  // Held replies stay unread a while: the memory they keep shows meanwhile.
  if (shape.neverRead) std::this_thread::sleep_for(5s);
  const long peak = statusKiB(pid, "VmHWM");
  for (int fd : held) {
    if (fd >= 0) ::close(fd);
  }
  std::this_thread::sleep_for(2s);
  const long after = statusKiB(pid, "VmRSS");
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  const std::string servedText =
      shape.neverRead ? std::string("held") : std::to_string(answered.load()) + "/" + std::to_string(shape.count);
  std::printf("| %-44s | %7.1f | %9.1f | %6s | %9.1f |\n", shape.name, idle / 1024.0, (peak - idle) / 1024.0,
              servedText.c_str(), (after - idle) / 1024.0);
  std::fflush(stdout);
}

}  // namespace

int main() {
  const Shape shapes[] = {
      {"echo POST, 64 MiB of 0xFF", 1, false, [](int) { return echo(kLargest, '\xFF'); }},
      {"echo POST, 64 MiB of \"!\"", 1, false, [](int) { return echo(kLargest, '!'); }},
      {"echo POST, 64 MiB of letters", 1, false, [](int) { return echo(kLargest, 'x'); }},
      {"SOAP echo, 64 MiB of '\"'", 1, false, [](int) { return soapEcho(kLargest - 300, '"'); }},
      {"SOAP, 16 million empty elements", 1, false, [](int) { return soapEmptyElements(kLargest - 300); }},
      {"4 at once: echo POST, 21 MiB of 0xFF", 4, false, [](int) { return echo(21 * kMiB, '\xFF'); }},
      {"4 at once: echo POST, 21 MiB of \"!\"", 4, false, [](int) { return echo(21 * kMiB, '!'); }},
      {"4 never read: echo POST, 21 MiB of 0xFF", 4, true, [](int) { return echo(21 * kMiB, '\xFF'); }},
      {"4 never read: echo POST, 21 MiB of \"!\"", 4, true, [](int) { return echo(21 * kMiB, '!'); }},
      {"8 at once: /app/call, 64 MiB", 8, false, saveUserFile},
      {"8 at once: SOAP, 64 MiB", 8, false, soapSaveUserFile},
      {"8 at once: plain POST, 64 MiB", 8, false,
       [](int) { return post("/other", std::string(kLargest, 'x')); }},
  };
  std::printf("| %-44s | %7s | %9s | %6s | %9s |\n", "shape", "idle", "peak+", "200", "after+");
  std::printf("|%s|%s|%s|%s|%s|\n", std::string(46, '-').c_str(), std::string(9, '-').c_str(),
              std::string(11, '-').c_str(), std::string(8, '-').c_str(), std::string(11, '-').c_str());
  for (const Shape& shape : shapes) measure(shape);
  std::printf("(MiB; peak+: VmHWM above idle; after+: VmRSS above idle 2 s after the burst)\n");
  return 0;
}
