// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/posix_configuration_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/posix/hidden_name.h"
#include "platform/sim/sim_files.h"

namespace korvane {
namespace {

class PosixConfigurationCheckTest : public ::testing::Test {
 protected:
  std::vector<std::string> told_;
  // The line is copied into told_ because the view points into a temporary string in Say that is
  // gone once the call returns. The fixture is built anew for each test, so told_ and the fault
  // count start empty.
  PosixConfigurationCheck check_{[this](std::string_view line) { told_.emplace_back(line); }};
  sim::TempDir dir_;
};

TEST_F(PosixConfigurationCheckTest, AreaDirectoriesAndTheirFiles) {
  // The effective user is asked for, the same one the checks under test go by.
  const bool root = ::geteuid() == 0;  // root reads and writes everything
  struct Row {
    const char* name;
    std::function<void(const sim::TempDir&, const std::string&)> make;  // given the area's directory
    bool uploads;
    std::string told;  // with @ for the directory; empty: nothing
    bool needsNonRoot;
  };
  const std::vector<Row> rows = {
      {"a good area", [](const sim::TempDir&, const std::string& d) { ::mkdir(d.c_str(), 0755); }, true, "", false},
      {"no directory", [](const sim::TempDir&, const std::string&) {}, false,
       "korvane.cfg line 4: area A: directory @ cannot be found (No such file or directory), so the area is empty; "
       "create it or correct the path",
       false},
      {"a file, not a directory",
       [](const sim::TempDir& t, const std::string&) { t.Write("area", "x"); }, false,
       "korvane.cfg line 4: area A: @ is not a directory, so the area is empty; correct the path", false},
      {"a directory that cannot be read", [](const sim::TempDir&, const std::string& d) { ::mkdir(d.c_str(), 0); }, false,
       "korvane.cfg line 4: area A: directory @ cannot be read (Permission denied), so the area is empty; let the "
       "server's user read it",
       true},
      {"an upload area that cannot be written", [](const sim::TempDir&, const std::string& d) { ::mkdir(d.c_str(), 0555); }, true,
       "korvane.cfg line 4: area A: uploads are allowed but directory @ cannot be written (Permission denied), so "
       "every upload fails; let the server's user write it or set the upload flag to N",
       true},
      {"a download area may be read only", [](const sim::TempDir&, const std::string& d) { ::mkdir(d.c_str(), 0555); }, false, "", false},
      {"files whose names are not 8.3",
       [](const sim::TempDir& t, const std::string& d) {
         ::mkdir(d.c_str(), 0755);
         // Only ok.txt and OK2.TXT fit 8.3: two names have four-letter extensions, x.y.z has two
         // dots and the first is too long. In byte order the capital A comes first and x.y.z last,
         // so x.y.z is the one hidden behind the "...".
         for (const char* name : {"A Long File Name.tar.gz", "readme.html", "ok.txt", "OK2.TXT", "x.y.z", "four.tiff"}) {
           t.Write(std::string("area/") + name, "x");
         }
         ::mkdir((d + "/a directory").c_str(), 0755);  // no file: not counted
         t.Write("area/" + *HiddenName("UP.TXT", "G4ABC"), "part");  // the server's own
       },
       false,
       "korvane.cfg line 4: area A: 4 files are not offered to stations, as their names are not 8.3 names (up to 8 "
       "characters, a dot, up to 3): 'A Long File Name.tar.gz', 'four.tiff', 'readme.html', ...; rename them to "
       "offer them",
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // For root the permission bits of these rows forbid nothing, so the expected message would not
    // come.
    if (row.needsNonRoot && root) continue;
    // A new directory for each row keeps one row's files and permissions out of the next.
    const sim::TempDir fresh;
    const std::string area = fresh.Path() + "area";
    row.make(fresh, area);
    told_.clear();
    // check_ lives across the rows and its count only grows, so each row is judged by the
    // difference.
    const int faultsBefore = check_.Faults();
    // The path goes in with a separator at its end, yet the message must show it without one,
    // which is why @ becomes the bare area path.
    check_.CheckArea("korvane.cfg", 4, 'A', (area + "/").c_str(), row.uploads);
    std::string want = row.told;
    if (const size_t at = want.find('@'); at != std::string::npos) {
      want.replace(at, 1, area);
    }
    // A row that expects silence needs an empty list; a list holding one empty string would not
    // equal it.
    EXPECT_EQ(told_, want.empty() ? std::vector<std::string>{} : std::vector<std::string>{want});
    // Files left out for their names are told of, but the area serves the
    // rest as it should: no fault.
    const bool fault = !want.empty() && want.find("not offered to stations") == std::string::npos;
    EXPECT_EQ(check_.Faults() - faultsBefore, fault ? 1 : 0);
    ::chmod(area.c_str(), 0755);  // so that it can be removed
  }
}

TEST_F(PosixConfigurationCheckTest, AnAreaPathEndingInABackslashNamesTheDirectoryBeforeIt) {
  ::mkdir((dir_.Path() + "area").c_str(), 0755);
  // On Linux a backslash is an ordinary character in a name, so unless it is cut off the check
  // would look for an entry called "area\" and report it missing. Uploads are on, so the write
  // check has to pass as well.
  check_.CheckArea("korvane.cfg", 4, 'A', (dir_.Path() + "area\\").c_str(), true);
  EXPECT_EQ(told_, std::vector<std::string>{});
}

TEST_F(PosixConfigurationCheckTest, AConfigurationThatCannotBeOpenedSaysWhy) {
  // The file is never created, so stat fails and the message takes the "create it" ending.
  const std::string missing = dir_.Path() + "korvane.cfg";
  check_.Unopened(missing.c_str());
  // An ASSERT, because told_[0] must not be read when nothing was said.
  ASSERT_EQ(told_.size(), 1u);
  EXPECT_EQ(told_[0], missing +
                          ": cannot be read (No such file or directory), so the server starts with no areas and "
                          "stations are not let in; create it (see the example korvane.cfg)");
  check_.Fault(missing.c_str(), 0, "as a whole");
  check_.Fault(missing.c_str(), 7, "on a line");
  EXPECT_EQ(told_[1], missing + ": as a whole");
  EXPECT_EQ(told_[2], missing + " line 7: on a line");
  // One fault from Unopened and two from Fault: both count through SayFault.
  EXPECT_EQ(check_.Faults(), 3);
}

}  // namespace
}  // namespace korvane
