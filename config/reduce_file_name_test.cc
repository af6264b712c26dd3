// SPDX-License-Identifier: GPL-2.0-or-later
#include "config/reduce_file_name.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

// Runs ReduceFileName over a table of names with their expected results, then over very long
// inputs to check the length limit alone. Each row of kRows carries a label, which SCOPED_TRACE
// prints when its check fails, so a new case needs only a new row. Both tests give a buffer of
// kReducedNameMax + 1 bytes, the least that ReduceFileName requires.
struct Row {
  const char* name;
  std::string input;
  const char* reduced;
};

// In the last row the dot stands at index 76 and the 80-character look ends at index 79, so the
// extension seen is .ABC and the backslash at 83 goes unnoticed.
const Row kRows[] = {
    {"directories up are dropped", "..\\..\\CONFIG.SYS", "CONFIG.SYS"},
    {"drive and directory are dropped", "C:\\UTIL\\X.ZIP", "X.ZIP"},
    {"drive alone is dropped", "C:X.ZIP", "X.ZIP"},
    {"long name and extension are cut", "VERYLONGNAME.TEXT", "VERYLONG.TEX"},
    {"extension starts at the last dot", "A.B.C", "A.B.C"},
    {"name without extension", "README", "README"},
    {"two dots alone are empty", "..", ""},
    {"one dot alone is empty", ".", ""},
    {"two dots after a directory are empty", "FILES\\..", ""},
    {"trailing backslash is empty", "C:\\FILES\\", ""},
    {"wildcards pass", "*.TXT", "*.TXT"},
    {"long name in a directory", "C:\\FILES\\LONGFILENAME.TEXT", "LONGFILE.TEX"},
    {"slash separates too", "/etc/passwd", "passwd"},
    {"colon elsewhere is ordinary", "AB:C.TXT", "AB:C.TXT"},
    {"leading blanks are skipped", "   README.TXT", "README.TXT"},
    {"trailing blanks pass through", "README.TXT     ", "README.TXT"},
    {"blanks after a name without dot fill it to 8", "README         ", "README  "},
    {"letter case is kept", "readme.txt", "readme.txt"},
    {"extension alone", ".TXT", ".TXT"},
    {"three dots are a name and an extension", "...", "..."},
    {"empty text", "", ""},
    {"blanks only", "    ", ""},
    // Only 80 characters after the leading blanks count: the separator at the
    // 80th ends the look, and what follows is never seen.
    {"80 characters after leading blanks are looked at",
     "  " + std::string(79, 'X') + "\\NAME.TXT", ""},
    {"a separator past the limit is not seen",
     std::string(76, 'X') + ".ABCDEF\\Y.Z", "XXXXXXXX.ABC"},
};

TEST(ReduceFileName, ReducesEachNameOfTheTable) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    char reduced[kReducedNameMax + 1];
    ReduceFileName(row.input.c_str(), reduced);
    // Made a std::string so that contents are compared, not pointers.
    EXPECT_EQ(std::string(reduced), row.reduced);
  }
}

TEST(ReduceFileName, NeverGivesMoreThanTwelveCharacters) {
  // The first 80 characters of these reduce to 8, 9, 8 and 8: the dots give 8 as name and the last
  // one as extension.
  const std::string inputs[] = {std::string(300, 'A'), std::string(300, '.') + "B",
                                "NAME." + std::string(200, 'E'),
                                std::string(100, 'N') + "." + std::string(100, 'E')};
  for (const std::string& input : inputs) {
    char reduced[kReducedNameMax + 1];
    ReduceFileName(input.c_str(), reduced);
    EXPECT_LE(std::string(reduced).size(), static_cast<size_t>(kReducedNameMax));
  }
}

}  // namespace
}  // namespace korvane
