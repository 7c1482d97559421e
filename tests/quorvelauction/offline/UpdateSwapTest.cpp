#include "quorvelauction/offline/UpdateSwap.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "KillPoint.h"
#include "platform/Exceptions.h"
#include "platform/File.h"
#include "quorvelauction/common/AuctionTestSupport.h"
#include "quorvelauction/common/GlobalConfig.h"
#include "support/TempDir.h"

namespace quorvelauction::offline {
namespace {

using testsupport::TempDir;
using Files = std::vector<std::pair<std::string, std::optional<std::string>>>;  // nullopt: absent

class UpdateSwapTest : public ::testing::Test {
 protected:
  std::string run(const std::vector<std::string>& names) {
    try {
      UpdateSwap(dir.path(), names).run();
    } catch (const platform::IOException& e) {
      return e.message();
    }
    return "";
  }
  // The file's content, or nullopt when it is missing.
  std::optional<std::string> content(const std::string& name) const {
    if (!platform::File(dir.file(name)).exists()) return std::nullopt;
    return TempDir::read(dir.file(name));
  }

  TempDir dir;
};

TEST_F(UpdateSwapTest, AnExistingBackupIsNeverOverwritten) {
  struct Case {
    const char* name;
    std::vector<std::string> names;
    Files before;
    std::string failure;
    Files after;
  };
  const Case cases[] = {
      {"one name twice", {"a.txt", "a.txt"}, {{"a.txt", "old a"}}, "cannot move aside ",
       {{"a.txt", "old a"}, {"a.txt.update", "new a"}, {"a.txt.backup", std::nullopt}, {"filelist.txt", "old list"}}},
      {"a backup from elsewhere", {"a.txt"}, {{"a.txt", "old a"}, {"a.txt.backup", "older a"}}, "cannot move aside ",
       {{"a.txt", "old a"}, {"a.txt.backup", "older a"}, {"filelist.txt", "old list"}}},
      // The only old copy of a file that was missing goes once the new one is in place.
      {"a backup beside a missing file", {"a.txt"}, {{"a.txt.backup", "old a"}}, "",
       {{"a.txt", "new a"}, {"a.txt.backup", std::nullopt}, {"filelist.txt", "new list"}}},
  };
  for (const Case& c : cases) {
    dir.write("a.txt.update", "new a");
    dir.write("filelist.txt", "old list");
    dir.write("filelist.txt.update", "new list");
    for (const auto& [name, bytes] : c.before) dir.write(name, *bytes);
    const std::string failure = run(c.names);
    EXPECT_EQ(failure, c.failure.empty() ? "" : c.failure + dir.file("a.txt")) << c.name;
    for (const auto& [name, bytes] : c.after) EXPECT_EQ(content(name), bytes) << c.name << ": " << name;
    for (const char* name : {"a.txt", "a.txt.update", "a.txt.backup", "filelist.txt", "filelist.txt.update"})
      platform::File(dir.file(name)).remove();
  }
}

// One list line for the given content.
std::string line(const std::string& name, const std::string& bytes) {
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
  return name + "*" + std::to_string(bytes.size()) + "*" + std::to_string(crc) + "\n";
}

using Tree = std::map<std::string, std::string>;  // path below the folder -> content

// An update of three files, "a.txt" and "sub/b.txt" changed, "c.txt" new,
// beside one that stays ("d.txt") and the user's files named like work files.
struct ThreeFiles {
  const std::string oldList = line("a.txt", "old a") + line("sub\\b.txt", "old b") + line("d.txt", "same d");
  const std::string newList = line("a.txt", "new a!") + line("sub\\b.txt", "new b!!") + line("c.txt", "new c") +
                              line("d.txt", "same d");
  const Tree mine = {{"notes.txt.backup", "mine"}, {"notes.txt.update", "mine too"}};
  const std::vector<std::string> names = {"a.txt", "sub/b.txt", "c.txt"};

  Tree oldTree() const {
    Tree t = mine;
    t.insert({{"a.txt", "old a"}, {"sub/b.txt", "old b"}, {"d.txt", "same d"}, {"filelist.txt", oldList}});
    return t;
  }
  Tree newTree() const {
    Tree t = mine;
    t.insert({{"a.txt", "new a!"}, {"sub/b.txt", "new b!!"}, {"c.txt", "new c"}, {"d.txt", "same d"},
              {"filelist.txt", newList}});
    return t;
  }
  // The installed files with the new list and the given downloads.
  Tree downloading(const Tree& downloads, std::optional<std::string> list = std::nullopt) const {
    Tree t = oldTree();
    t["filelist.txt.update"] = list.value_or(newList);
    for (const auto& [name, bytes] : downloads) t[name + ".update"] = bytes;
    return t;
  }
  Tree downloaded() const {
    return downloading({{"a.txt", "new a!"}, {"sub/b.txt", "new b!!"}, {"c.txt", "new c"}});
  }
};

class UpdateRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static auctiontest::PlainFiles files;
    common::GlobalConfig::setFileStreamFactoryHelper(&files);
  }
  void TearDown() override { common::GlobalConfig::setFileStreamFactoryHelper(nullptr); }

  void layOut(const Tree& tree) {
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directories(dir.path());
    for (const auto& [name, bytes] : tree) dir.write(name, bytes);
  }
  Tree onDisk() const {
    Tree t;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
      if (entry.is_regular_file())
        t[std::filesystem::relative(entry.path(), dir.path()).string()] = TempDir::read(entry.path().string());
    }
    return t;
  }
  void recover() { UpdateSwap::recover(dir.path()); }
  // A swap killed after its first steps, as it lies on disk.
  bool swapUntil(int steps) {
    layOut(files.downloaded());
    return killpoint::runUntil(steps, [&] { UpdateSwap(dir.path(), files.names).run(); });
  }
  // Recovery of each state, also when it is itself killed after each of its
  // steps and the next start recovers again, leaves exactly the tree expected.
  void expectRecovered(const std::function<void()>& layOutState, const Tree& expected, const std::string& what) {
    for (int steps = 0;; ++steps) {
      layOutState();
      const bool whole = killpoint::runUntil(steps, [&] { recover(); });
      recover();
      EXPECT_EQ(onDisk(), expected) << what << ", recovery killed after " << steps << " steps";
      if (whole) break;
    }
  }

  const ThreeFiles files{};
  TempDir dir;
};

// A run killed while it downloads leaves the old installation; once every
// new file is whole and checked it is finished, whichever step of the swap
// it reached. The new list is installed with its files, never before them.
TEST_F(UpdateRecoveryTest, EveryKillLeavesTheInstallationWhollyOldOrWhollyNew) {
  struct Case {
    const char* name;
    Tree before;
    bool fresh;  // expected: the new files, else the old ones
  };
  const std::string cut = files.newList.substr(0, files.newList.size() / 2);
  const Case cases[] = {
      {"the new list cut short", files.downloading({}, cut), false},
      {"the new list cut to one whole line", files.downloading({}, line("d.txt", "same d")), false},
      {"the new list, no download yet", files.downloading({}), false},
      {"a's download cut short", files.downloading({{"a.txt", "new"}}), false},
      {"b's download cut short", files.downloading({{"a.txt", "new a!"}, {"sub/b.txt", "ne"}}), false},
      {"c's download empty", files.downloading({{"a.txt", "new a!"}, {"sub/b.txt", "new b!!"}, {"c.txt", ""}}),
       false},
      {"a's download damaged",
       files.downloading({{"a.txt", "NEW A!"}, {"sub/b.txt", "new b!!"}, {"c.txt", "new c"}}), false},
      {"every download whole", files.downloaded(), true},
  };
  for (const Case& c : cases) {
    expectRecovered([&] { layOut(c.before); }, c.fresh ? files.newTree() : files.oldTree(), c.name);
  }
  bool whole = false;
  for (int steps = 0; !whole; ++steps) {
    whole = swapUntil(steps);
    const std::string what = "swap killed after " + std::to_string(steps) + " steps";
    expectRecovered([&] { swapUntil(steps); }, files.newTree(), what);
  }
  // What an earlier version left beside a finished swap: the old list's copy.
  Tree left = files.newTree();
  left["filelist.txt.backup"] = files.oldList;
  left["a.txt.backup"] = "old a";
  expectRecovered([&] { layOut(left); }, files.newTree(), "old copies beside a finished swap");
}

// An update that only adds files leaves no old copy beside them: once they
// are in place, only the run's mark tells a begun swap from one not begun.
TEST_F(UpdateRecoveryTest, AnUpdateThatOnlyAddsFilesIsFinishedOrUndoneWhole) {
  const std::string oldList = line("a.txt", "same a");
  const std::string newList = oldList + line("c.txt", "new c") + line("sub\\e.txt", "new e");
  const Tree oldTree = {{"a.txt", "same a"}, {"filelist.txt", oldList}};
  Tree newTree = oldTree;
  newTree.insert({{"c.txt", "new c"}, {"sub/e.txt", "new e"}});
  newTree["filelist.txt"] = newList;
  const auto swapUntil = [&](int steps) {
    Tree downloaded = oldTree;
    downloaded.insert({{"filelist.txt.update", newList}, {"c.txt.update", "new c"}, {"sub/e.txt.update", "new e"}});
    layOut(downloaded);
    return killpoint::runUntil(steps, [&] { UpdateSwap(dir.path(), {"c.txt", "sub/e.txt"}).run(); });
  };
  bool whole = false;
  for (int steps = 0; !whole; ++steps) {
    whole = swapUntil(steps);
    expectRecovered([&] { swapUntil(steps); }, newTree, "swap killed after " + std::to_string(steps) + " steps");
  }
  // Begun, but one added file damaged since: the one already in place goes,
  // a file of the user's that the swap had moved aside comes back.
  Tree damaged = oldTree;
  damaged.insert({{"filelist.txt.update", newList}, {"filelist.txt.swap", ""}, {"c.txt", "new c"},
                  {"sub/e.txt.update", "NEW E"}});
  expectRecovered([&] { layOut(damaged); }, oldTree, "a begun swap with a damaged download");
  Tree mine = damaged;
  mine["c.txt.backup"] = "my c";
  Tree kept = oldTree;
  kept["c.txt"] = "my c";
  expectRecovered([&] { layOut(mine); }, kept, "a begun swap beside a file of the user's");
}

}  // namespace
}  // namespace quorvelauction::offline
