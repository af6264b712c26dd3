// SPDX-License-Identifier: GPL-2.0-or-later
#include "config/program_directory.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

// Checks the directory cut from a program path, first with a table of paths in both separator
// styles, then at the exact length limit.
TEST(ProgramDirectory, KeepsThePathUpToItsLastSeparator) {
  struct Row {
    const char* name;
    const char* programPath;
    const char* directory;
  };
  const Row rows[] = {
      {"linux path", "/opt/korvane/bin/korvane", "/opt/korvane/bin/"},
      {"dos path", "C:\\SERVER\\KORVANE.EXE", "C:\\SERVER\\"},
      {"mixed, the last one counts", "C:\\SERVER/sub\\KORVANE.EXE", "C:\\SERVER/sub\\"},
      {"in the root", "/korvane", "/"},
      {"a directory that ends in a separator names itself", "/etc/korvane/", "/etc/korvane/"},
      {"no separator: the current directory", "korvane", "./"},
      {"empty path: the current directory", "", "./"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ProgramDirectory directory;
    EXPECT_TRUE(TakeProgramDirectory(row.programPath, directory));
    EXPECT_STREQ(directory.text, row.directory);
  }
}

TEST(ProgramDirectory, TakesADirectoryThatJustFitsAndRefusesOneLonger) {
  // Two separators and kProgramDirectoryMax - 2 letters make 243 characters, which is 255 - 12,
  // the longest directory taken.
  const std::string fits = "/" + std::string(kProgramDirectoryMax - 2, 'd') + "/";
  ProgramDirectory directory;
  EXPECT_TRUE(TakeProgramDirectory((fits + "korvane").c_str(), directory));
  EXPECT_EQ(std::string(directory.text), fits);

  // One letter more makes 244. The same object is used again, so it still holds the directory from
  // the call above, and the empty text expected below proves that a refusal clears it.
  const std::string longer = "/" + std::string(kProgramDirectoryMax - 1, 'd') + "/";
  EXPECT_FALSE(TakeProgramDirectory((longer + "korvane").c_str(), directory));
  EXPECT_STREQ(directory.text, "");
}

}  // namespace
}  // namespace korvane
