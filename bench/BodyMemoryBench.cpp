// The server's memory under request bodies that a hostile local client
// sends, each shape against a server process of its own: the peak resident
// size (VmHWM) above the idle size, how many of the requests were answered
// 200, and the resident size (VmRSS) above idle a while after the burst.
// Shapes: one request at a time of what decodes or escapes long, four at
// once, four whose clients never read the reply, eight bodies of the
// largest size to each POST route, envelopes of many attributes, a list of
// one user file named many times, long query lines never read and many
// kept-alive idle connections. Prints one table row per shape; with an
// argument, only the shapes whose names hold it.

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/PrintStream.h"
#include "platform/System.h"
#include "quorvelauction/offline/Server.h"
#include "support/LoopbackSockets.h"
#include "support/ProcessStatus.h"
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

std::string soapAttributes(size_t size) {
  std::string elements;
  elements.reserve(size);
  while (elements.size() + 14 <= size) elements += "<a b='' c=''/>";
  return soap("echo", elements);
}

// "loadUserFile" of a list naming the 8 MiB user file "big.txt" count times.
std::string loadRepeated(int count) {
  std::string list = "func=loadUserFile&a0=s&a1=";
  for (int i = 0; i < count; ++i) list += "big.txt$";
  return post("/app/call", list);
}

std::string saveBigUserFile() {
  const std::string before = "func=saveUserFile&a0=s&a1=big.txt&a2=";
  return post("/app/call", before + std::string(8 * kMiB, 'b'));
}

// A GET whose query line is about size bytes.
std::string longQuery(size_t size) { return "GET /app/call?func=echo&a0=" + std::string(size, 'q') + " HTTP/1.1\r\n\r\n"; }

std::string saveUserFile(int i) {
  const std::string before = "func=saveUserFile&a0=s&a1=call" + std::to_string(i) + ".txt&a2=";
  return post("/app/call", before + std::string(kLargest - before.size(), 'x'));
}

std::string soapSaveUserFile(int i) {
  const std::string before = "<sessionId>s</sessionId><name>soap" + std::to_string(i) + ".txt</name><content>";
  const std::string after = "</content>";
  return soap("saveUserFile", before + std::string(kLargest - 200 - before.size() - after.size(), 'x') + after);
}

// Sends one request, reads its reply and holds the connection open.
int servedAndHeld(int port, const std::string& request) {
  int fd = testsupport::connectLoopback(port);
  if (fd < 0) return fd;
  sendAll(fd, request);
  char buffer[4096];
  ::recv(fd, buffer, sizeof buffer, 0);
  return fd;
}

enum class Client {
  kReads,      // reads the reply to the end
  kNeverReads, // holds the connection without reading
  kKeepsAlive, // reads the reply and holds the connection idle
};

struct Shape {
  const char* name;
  int count;  // requests at once
  Client client;
  std::function<std::string(int)> request;
  // Served before the idle size is taken.
  std::function<std::string()> prepare = nullptr;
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
  if (shape.prepare) served(port, shape.prepare());
  std::this_thread::sleep_for(200ms);
  const long idle = testsupport::statusKiB(pid, "VmHWM");
  std::atomic<int> answered{0};
  std::vector<int> held(shape.count, -1);
  std::vector<std::thread> clients;
  for (int i = 0; i < shape.count; ++i) {
    clients.emplace_back([&, i] {
      if (shape.client == Client::kNeverReads) {
        held[i] = sentAndHeld(port, requests[i]);
      } else if (shape.client == Client::kKeepsAlive) {
        held[i] = servedAndHeld(port, requests[i]);
      } else if (served(port, requests[i])) {
        ++answered;
      }
    });
  }
  for (std::thread& client : clients) client.join();
  // Held connections stay a while: the memory they keep shows meanwhile.
  if (shape.client != Client::kReads) std::this_thread::sleep_for(5s);
  const long peak = testsupport::statusKiB(pid, "VmHWM");
  for (int fd : held) {
    if (fd >= 0) ::close(fd);
  }
  std::this_thread::sleep_for(10s);
  const long after = testsupport::statusKiB(pid, "VmRSS");
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  const std::string servedText = shape.client != Client::kReads
                                     ? std::string("held")
                                     : std::to_string(answered.load()) + "/" + std::to_string(shape.count);
  std::printf("| %-44s | %7.1f | %9.1f | %6s | %9.1f |\n", shape.name, idle / 1024.0, (peak - idle) / 1024.0,
              servedText.c_str(), (after - idle) / 1024.0);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const Shape shapes[] = {
      {"echo POST, 64 MiB of 0xFF", 1, Client::kReads, [](int) { return echo(kLargest, '\xFF'); }},
      {"echo POST, 64 MiB of \"!\"", 1, Client::kReads, [](int) { return echo(kLargest, '!'); }},
      {"echo POST, 64 MiB of letters", 1, Client::kReads, [](int) { return echo(kLargest, 'x'); }},
      {"SOAP echo, 64 MiB of '\"'", 1, Client::kReads, [](int) { return soapEcho(kLargest - 300, '"'); }},
      {"SOAP, 16 million empty elements", 1, Client::kReads, [](int) { return soapEmptyElements(kLargest - 300); }},
      {"4 at once: echo POST, 21 MiB of 0xFF", 4, Client::kReads, [](int) { return echo(21 * kMiB, '\xFF'); }},
      {"4 at once: echo POST, 21 MiB of \"!\"", 4, Client::kReads, [](int) { return echo(21 * kMiB, '!'); }},
      {"4 never read: echo POST, 21 MiB of 0xFF", 4, Client::kNeverReads, [](int) { return echo(21 * kMiB, '\xFF'); }},
      {"4 never read: echo POST, 21 MiB of \"!\"", 4, Client::kNeverReads, [](int) { return echo(21 * kMiB, '!'); }},
      {"8 at once: /app/call, 64 MiB", 8, Client::kReads, saveUserFile},
      {"8 at once: SOAP, 64 MiB", 8, Client::kReads, soapSaveUserFile},
      {"8 at once: plain POST, 64 MiB", 8, Client::kReads,
       [](int) { return post("/other", std::string(kLargest, 'x')); }},
      {"SOAP, 9 million attributes", 1, Client::kReads, [](int) { return soapAttributes(kLargest - 300); }},
      {"4 at once: SOAP, 16 million empty elements", 4, Client::kReads,
       [](int) { return soapEmptyElements(kLargest - 300); }},
      {"4 at once: SOAP, 9 million attributes", 4, Client::kReads,
       [](int) { return soapAttributes(kLargest - 300); }},
      {"loadUserFile: 8 MiB file listed 80 times", 1, Client::kReads, [](int) { return loadRepeated(80); },
       saveBigUserFile},
      {"4 at once: 8 MiB file listed 80 times", 4, Client::kReads, [](int) { return loadRepeated(80); },
       saveBigUserFile},
      {"150 never read: GET, 1 MB query line", 150, Client::kNeverReads, [](int) { return longQuery(kMiB - 64); }},
      {"500 kept alive, idle", 500, Client::kKeepsAlive,
       [](int) { return std::string("GET /index.html HTTP/1.1\r\n\r\n"); }},
  };
  std::printf("| %-44s | %7s | %9s | %6s | %9s |\n", "shape", "idle", "peak+", "200", "after+");
  std::printf("|%s|%s|%s|%s|%s|\n", std::string(46, '-').c_str(), std::string(9, '-').c_str(),
              std::string(11, '-').c_str(), std::string(8, '-').c_str(), std::string(11, '-').c_str());
  for (const Shape& shape : shapes) {
    if (argc < 2 || std::string(shape.name).find(argv[1]) != std::string::npos) measure(shape);
  }
  std::printf("(MiB; peak+: VmHWM above idle; after+: VmRSS above idle 10 s after the burst)\n");
  return 0;
}
