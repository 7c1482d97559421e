// A self-update of three installed files killed at each step of its swap,
// or while it downloads, and then a start: before it reads any of them the
// server leaves the installation wholly old or wholly new, its list matching
// what is installed, and no work file of the update behind.

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/Installation.h"
#include "e2e/Loopback.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

std::string line(const std::string& name, const std::string& bytes) {
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
  return name + "*" + std::to_string(bytes.size()) + "*" + std::to_string(crc) + "\n";
}

struct Version {
  std::string messages, settings, page;
  std::string host;  // what the start prints for its settings

  std::string list() const {
    return line("messages.properties", messages) + line("htdocs\\app\\WEB-INF\\global.properties", settings) +
           line("htdocs/index.html", page);
  }
};

const Version kOld{"programName=companion\n",
                   "server.host=old.quorvelauction.invalid\ndomains=auction_de\ndefaultDomain=auction_de\n",
                   "<html>old</html>\n", "old.quorvelauction.invalid"};
const Version kNew{"programName=companion\nversion=2\n",
                   "server.host=new.quorvelauction.invalid\ndomains=auction_de\ndefaultDomain=auction_de\n",
                   "<html>new page</html>\n", "new.quorvelauction.invalid"};
const char* const kFiles[] = {"messages.properties", "htdocs/app/WEB-INF/global.properties", "htdocs/index.html"};

// The installed old version, the new list and the downloads of the first
// files (each stored as the path rule says, like the file it replaces).
void layOut(const Installation& inst, const std::string& newList, const std::vector<std::string>& downloads) {
  inst.plain("messages.properties", kOld.messages);
  inst.store("htdocs/app/WEB-INF/global.properties", kOld.settings);
  inst.store("htdocs/index.html", kOld.page);
  inst.plain("filelist.txt", kOld.list());
  inst.plain("filelist.txt.update", newList);
  for (size_t i = 0; i < downloads.size(); ++i) inst.store(std::string(kFiles[i]) + ".update", downloads[i]);
}

void expectStartedWith(const Installation& inst, const Version& version, const std::string& what) {
  ServerProcess server(inst.folder());
  ASSERT_TRUE(server.running()) << what << "\n" << server.output();
  EXPECT_NE(server.output().find("server: " + version.host + "\n"), std::string::npos) << what;
  EXPECT_EQ(get(server.port(), "/index.html").body, version.page) << what;
  EXPECT_EQ(inst.read("messages.properties"), version.messages) << what;
  EXPECT_EQ(inst.read("filelist.txt"), version.list()) << what;
  for (const auto& entry : fs::recursive_directory_iterator(inst.folder())) {
    const std::string name = entry.path().filename().string();
    EXPECT_FALSE(name.ends_with(".update") || name.ends_with(".backup")) << what << ": " << entry.path();
  }
}

TEST(KilledUpdateStartTest, StartsWhollyOldOrWhollyNew) {
  const std::vector<std::string> whole = {kNew.messages, kNew.settings, kNew.page};
  struct Download {
    const char* name;
    std::string list;
    std::vector<std::string> files;
  };
  const Download downloads[] = {
      {"the new list cut short", kNew.list().substr(0, 30), {}},
      {"the page's download cut short", kNew.list(), {kNew.messages, kNew.settings, "<html>n"}},
  };
  for (const Download& d : downloads) {
    Installation inst;
    layOut(inst, d.list, d.files);
    expectStartedWith(inst, kOld, d.name);
  }

  // The swap: each file aside and the new one in its place, the list, then
  // the old copies go.
  struct Step {
    std::string from, to;  // to empty: delete
  };
  std::vector<Step> steps;
  for (const char* file : kFiles) {
    steps.push_back({std::string(file), std::string(file) + ".backup"});
    steps.push_back({std::string(file) + ".update", file});
  }
  steps.push_back({"filelist.txt.update", "filelist.txt"});
  for (const char* file : kFiles) steps.push_back({std::string(file) + ".backup", ""});
  for (size_t done = 0; done <= steps.size(); ++done) {
    Installation inst;
    layOut(inst, kNew.list(), whole);
    for (size_t i = 0; i < done; ++i) {
      if (steps[i].to.empty()) {
        fs::remove(inst.folder() + steps[i].from);
      } else {
        fs::rename(inst.folder() + steps[i].from, inst.folder() + steps[i].to);
      }
    }
    expectStartedWith(inst, kNew, "killed after " + std::to_string(done) + " steps of the swap");
  }
}

}  // namespace
}  // namespace e2e
