#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/File.h"
#include "quorvelauction/common/OfflineFile.h"

namespace quorvelauction::offline {

// Moves verified ".update" work files into place, then the new list. Each
// old file waits under ".backup" until every file is in place, so a move
// that fails can be undone: the files already moved are put back, the old
// list stays, and the swap fails. A ".backup" that is already there may be
// the only old copy of a file: the swap fails rather than replace it.
class UpdateSwap {
 public:
  UpdateSwap(std::string folder, std::vector<std::string> names);

  // Flushes the work files to disk, then swaps. Raises IOException.
  void run();

  // Leaves folder wholly old or wholly new after a run, or a recovery, that
  // was killed at any step. While the new list ("filelist.txt.update") is
  // there, the swap is finished when every file it names is in place or
  // whole in its ".update" (size and CRC-32 as listed) and the run's own work
  // shows it had checked them (its mark "filelist.txt.swap", written before
  // the first move, a matching ".update", or a ".backup" beside a new file):
  // the files go in, then the list. Otherwise it is undone: the old files
  // come back from ".backup", the files a marked run added go, the ".update"
  // files and the new list go. Then no ".backup" or ".update" of an
  // installed list's name is left (a ".backup" whose file is missing goes
  // back into place), no "filelist.txt.backup" and no mark; files no list
  // names are not touched. Each step is
  // one rename or delete, and the decision never changes on the way, so the
  // next recovery completes one that was killed. Runs at start-up, before
  // any installed file is read, and before every update; raises nothing.
  static void recover(const std::string& folder);

 private:
  struct Moved {
    platform::File target;
    bool hadOld;
  };
  using Entries = std::vector<common::OfflineFile>;

  // The entries of a list for recover, no name that leads out of the folder;
  // nothing when the list is missing or cannot be read.
  static std::optional<Entries> listed(const std::string& path);
  // begun: the run had marked that every download was checked and it moves files.
  static bool canFinish(const std::string& folder, const Entries& installed, const Entries& fresh, bool begun);
  // Moves the new files, then the new list, into place; false when a move failed.
  static bool finish(const std::string& folder, const Entries& installed, const Entries& fresh);
  // Puts old files back, and, when the run had begun moving, removes the
  // files it added under names the installed list does not hold.
  static void undo(const std::string& folder, const Entries& installed, const Entries& fresh, bool begun);
  static void tidy(const std::string& folder, const Entries& installed);

  // Writes the mark "filelist.txt.swap" and makes it durable.
  void markBegun();
  void moveIn(const std::string& name);
  void rollBack();
  void fail(const std::string& message);

  std::string folder_;
  std::vector<std::string> names_;
  std::vector<Moved> moved_;
};

}  // namespace quorvelauction::offline
