// The run script beside a server that already answers on the port: it says
// so and changes nothing, neither the build nor the demo installation.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e/Installation.h"
#include "support/TempDir.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Listens on the port the script starts the server on; when something else
// holds it already, that one answers instead.
class PortHolder {
 public:
  explicit PortHolder(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    held_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 8) == 0;
    busy_ = held_ || errno == EADDRINUSE;
  }
  ~PortHolder() { ::close(fd_); }
  bool answered() const { return busy_; }

 private:
  int fd_;
  bool held_ = false;
  bool busy_ = false;
};

TEST(RunScriptTest, AServerOnThePortKeepsEverythingAsItIs) {
  testsupport::TempDir dir;
  const std::string checkout = dir.file("checkout/");
  fs::create_directories(checkout + "scripts");
  fs::copy_file(testsupport::sourceDir() + "/scripts/run.sh", checkout + "scripts/run.sh");
  // Stand-ins that would let the script go on to lay the demo out anew.
  dir.write("checkout/scripts/install.sh", "touch installed\n");
  dir.write("bin/cmake", "#!/bin/sh\nexit 0\n");
  fs::permissions(dir.file("bin/cmake"), fs::perms::owner_all);
  dir.write("checkout/demo/index.html", "new");
  dir.write("checkout/build/demo/index.html", "running");
  PortHolder holder(17985);
  ASSERT_TRUE(holder.answered());
  const std::string command = "PATH='" + dir.file("bin") + ":'\"$PATH\" bash '" + checkout + "scripts/run.sh' > '" +
                              dir.file("said.txt") + "' 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
  EXPECT_NE(slurp(dir.file("said.txt")).find("already answers on 127.0.0.1:17985"), std::string::npos)
      << slurp(dir.file("said.txt"));
  EXPECT_EQ(slurp(checkout + "build/demo/index.html"), "running");
  EXPECT_FALSE(fs::exists(checkout + "installed"));
}

}  // namespace
}  // namespace e2e
