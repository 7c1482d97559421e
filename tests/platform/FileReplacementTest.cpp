#include <gtest/gtest.h>

#include <string>

#include "platform/File.h"
#include "platform/FileReplacement.h"
#include "support/TempDir.h"

using platform::FileReplacement;

// A user folder on a USB stick or a network share: FAT, exFAT, NTFS with
// Windows names and SMB refuse these in a name, besides control characters.
TEST(FileReplacement, WorkFilesHaveNamesEveryFileSystemTakes) {
  testsupport::TempDir dir;
  for (const char* target : {"notes.xml", "12", "loginCache.properties"}) {
    FileReplacement replacement(dir.file(target));
    const std::string name = platform::File(replacement.workPath()).getName();
    for (char c : name) {
      EXPECT_EQ(std::string("\"*/:<>?\\|").find(c), std::string::npos) << name;
      EXPECT_GE(static_cast<unsigned char>(c), 0x20) << name;
    }
    EXPECT_NE(name.back(), '.') << name;
    EXPECT_EQ(FileReplacement::targetOfWorkName(name), target) << name;
    EXPECT_TRUE(FileReplacement::isWorkName(replacement.workPath())) << name;
  }
}

// What start-up removes: work files of this version and the one before,
// and of every version in the record folder, whose names are numbers.
TEST(FileReplacement, WorkNamesOfEveryForm) {
  struct Case {
    const char* name;
    bool work;
  };
  const Case cases[] = {
      {"notes.xml~123-7.new", true}, {"sub/notes.xml|1-2.new", true}, {"sub\\a~1-2.new", true},
      {"auction/5.1-2.new", true},   {"-3.99-0.new", true},          {"5~1-2.new", true},
      {"notes.2024-1.new", false},   {"notes.xml~draft", false},      {"~1-2.new", false},
      {"notes~1-2.new.bak", false},  {"notes~1x-2.new", false},       {"a.b.1-2.new", false},
      {"a~1-2.new/b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(FileReplacement::isWorkName(c.name), c.work) << c.name;
}
