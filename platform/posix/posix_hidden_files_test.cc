// SPDX-License-Identifier: GPL-2.0-or-later
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/posix/dos_time.h"
#include "platform/posix/posix_files.h"
#include "platform/sim/sim_files.h"

namespace korvane {
namespace {

using sim::EntriesIn;
using sim::TempDir;

// Exercises the hidden-file calls of PosixFiles in a real temporary directory: files that carry a
// tag beside their name until they are moved into place. The fixture owns the directory and one
// PosixFiles, and its helpers create a file, fill it and render the listing as text, so tests
// compare whole listings. An open handle also claims its file, so the order in which a test closes
// handles decides whether a removal succeeds. Two tests fork children with a PosixFiles of their
// own, to check claims and races between processes.
constexpr char kTag[] = "UPLOAD";

class PosixHiddenFiles : public ::testing::Test {
 protected:
  // Plain concatenation, so area.Path() has to end with a slash.
  std::string In(const std::string& name) const { return area.Path() + name; }

  FileHandle Create(const std::string& name, const char* tag = kTag) {
    // Starts as true, so the check below proves that a successful CreateHidden clears it.
    bool taken = true;
    const FileHandle file = files.CreateHidden(In(name).c_str(), tag, taken);
    EXPECT_EQ(taken, false);
    return file;
  }

  void WriteText(FileHandle file, const std::string& text) {
    // A failed ASSERT in a helper returns from the helper only; the calling test goes on.
    ASSERT_EQ(files.Write(file, reinterpret_cast<const uint8_t*>(text.data()), text.size()),
              static_cast<int64_t>(text.size()));
  }

  std::vector<std::string> Hidden() {
    std::vector<std::string> found;
    HiddenEntry entry;
    // Nothing is sorted here, so a test expecting two entries relies on the order in which the
    // search gives them.
    for (bool more = files.FindFirstHidden(area.Path().c_str(), entry); more;
         more = files.FindNextHidden(entry)) {
      found.push_back(std::string(entry.name) + " " + entry.tag + " " + std::to_string(entry.size));
    }
    return found;
  }

  TempDir area;
  PosixFiles files;
};

TEST_F(PosixHiddenFiles, AHiddenFileIsNeverListedFoundOpenedOrRemovedAsAFile) {
  const FileHandle file = Create("up.bin");
  ASSERT_NE(file, kNoFile);
  WriteText(file, "part");
  // The name on disk is the prefix, the tag and the upper-cased name, joined by tildes.
  EXPECT_TRUE(area.Exists(".korvane~UPLOAD~UP.BIN")) << "the name is case-folded";
  DirEntry entry;
  EXPECT_FALSE(files.FindFirst(In("*.*").c_str(), kSearchFiles, entry));
  EXPECT_EQ(files.OpenRead(In("UP.BIN").c_str()), kNoFile);
  // Knowing the name on disk does not help: the ordinary open and remove refuse it too.
  EXPECT_EQ(files.OpenRead(In(".korvane~UPLOAD~UP.BIN").c_str()), kNoFile);
  EXPECT_FALSE(files.Remove(In(".korvane~UPLOAD~UP.BIN").c_str()));
  // The size counts the 4 bytes of "part" while the handle is still open.
  EXPECT_EQ(Hidden(), std::vector<std::string>{"UP.BIN UPLOAD 4"});
  EXPECT_TRUE(files.Close(file));
}

TEST_F(PosixHiddenFiles, CreateHiddenIsExclusiveWhateverTheLetterCaseOfTheName) {
  const FileHandle first = Create("UP.BIN");
  ASSERT_NE(first, kNoFile);
  bool taken = false;
  EXPECT_EQ(files.CreateHidden(In("up.bin").c_str(), kTag, taken), kNoFile);
  EXPECT_TRUE(taken);
  // The tag is part of the name on disk, so the same file name under two tags does not collide.
  const FileHandle other = Create("UP.BIN", "OTHER");
  EXPECT_NE(other, kNoFile) << "another tag is another file";
  files.Close(first);
  files.Close(other);
}

TEST_F(PosixHiddenFiles, CreateHiddenIsRefusedWhereCreateWouldBeAndForBadTags) {
  area.Write("exists.txt", "x");
  // A FIFO occupies the name without being a regular file: the create is refused, but taken stays
  // false, unlike for EXISTS.TXT.
  ASSERT_EQ(::mkfifo(In("pipe.txt").c_str(), 0644), 0);
  bool taken = false;
  EXPECT_EQ(files.CreateHidden(In("EXISTS.TXT").c_str(), kTag, taken), kNoFile);
  EXPECT_TRUE(taken) << "a file of the name is there";
  // After the FIFO come a name with two dots, a wildcard, and a base of 12 characters where the
  // 8.3 form allows 8.
  for (const char* name : {"PIPE.TXT", "A.B.C", "*.TXT", "VERYLONGNAME.TXT"}) {
    SCOPED_TRACE(name);
    taken = true;
    EXPECT_EQ(files.CreateHidden(In(name).c_str(), kTag, taken), kNoFile);
    EXPECT_FALSE(taken);
  }
  // The tilde separates the parts of the name on disk, so a tag may not hold one; the last tag is
  // 41 characters long.
  for (const char* tag : {"", "A/B", "A~B", "A B", "..\\X", "0123456789012345678901234567890123456789X"}) {
    SCOPED_TRACE(tag);
    taken = true;
    EXPECT_EQ(files.CreateHidden(In("NEW.TXT").c_str(), tag, taken), kNoFile);
    EXPECT_FALSE(taken);
  }
  // The two are exists.txt and the pipe: no refused call left anything behind.
  EXPECT_EQ(EntriesIn(area.Path()), 2);
}

TEST_F(PosixHiddenFiles, MoveIntoPlaceGivesTheFileItsNameButNeverReplacesOne) {
  FileHandle file = Create("UP.BIN");
  WriteText(file, "whole");
  files.Close(file);
  bool taken = true;
  ASSERT_TRUE(files.MoveIntoPlace(In("UP.BIN").c_str(), kTag, taken));
  EXPECT_FALSE(taken);
  EXPECT_EQ(area.ReadFile("UP.BIN"), "whole");
  EXPECT_EQ(Hidden(), std::vector<std::string>{});

  // The second rival differs in letter case only, so a case-sensitive file system would accept
  // both names; the move must still see the clash.
  for (const char* rival : {"UP.TXT", "up.txt"}) {
    SCOPED_TRACE(rival);
    file = Create("UP.TXT");
    WriteText(file, "late");
    // The rival has to appear after Create, which would itself be refused if the name were already
    // there.
    area.Write(rival, "first");
    EXPECT_FALSE(files.MoveIntoPlace(In("UP.TXT").c_str(), kTag, taken));
    EXPECT_TRUE(taken);
    EXPECT_EQ(area.ReadFile(rival), "first");
    // The open handle is a claim, so RemoveHidden works only after this close.
    files.Close(file);
    EXPECT_TRUE(files.RemoveHidden(In("UP.TXT").c_str(), kTag));
    std::remove(In(rival).c_str());
  }
  EXPECT_FALSE(files.MoveIntoPlace(In("NONE.BIN").c_str(), kTag, taken)) << "nothing to move";
  // taken was left true by the last rival, so this shows that the call resets it.
  EXPECT_FALSE(taken);
}

TEST_F(PosixHiddenFiles, AClaimedHiddenFileIsNotRemovedNorOpenedAgain) {
  const FileHandle file = Create("UP.BIN");
  const FileHandle claim = files.Duplicate(file);
  ASSERT_NE(claim, kNoFile);
  // Closing the first handle does not end the claim, because the duplicate refers to the same open
  // file.
  EXPECT_TRUE(files.Close(file));
  EXPECT_FALSE(files.RemoveHidden(In("UP.BIN").c_str(), kTag)) << "the duplicate still claims it";
  EXPECT_EQ(files.OpenHidden(In("UP.BIN").c_str(), kTag), kNoFile);
  EXPECT_TRUE(files.Close(claim));
  const FileHandle reopened = files.OpenHidden(In("UP.BIN").c_str(), kTag);
  ASSERT_NE(reopened, kNoFile);
  files.Close(reopened);
  EXPECT_TRUE(files.RemoveHidden(In("UP.BIN").c_str(), kTag));
  EXPECT_EQ(EntriesIn(area.Path()), 0);
  // The file is already gone, and removing nothing counts as failure.
  EXPECT_FALSE(files.RemoveHidden(In("UP.BIN").c_str(), kTag));
}

TEST_F(PosixHiddenFiles, TheHolderOfAClaimRemovesItsOwnFileOnlyThroughIt) {
  const FileHandle file = Create("UP.BIN");
  const FileHandle claim = files.Duplicate(file);
  ASSERT_NE(claim, kNoFile);
  const FileHandle other = Create("UP.BIN", "OTHER");
  ASSERT_NE(other, kNoFile);
  // The handle must belong to the very file that name and tag lead to; this one holds the file
  // tagged OTHER.
  EXPECT_FALSE(files.RemoveHeldHidden(In("UP.BIN").c_str(), kTag, other)) << "a handle to another file";
  EXPECT_FALSE(files.RemoveHeldHidden(In("UP.BIN").c_str(), "NONE", claim)) << "no such file";
  EXPECT_TRUE(files.RemoveHeldHidden(In("up.bin").c_str(), kTag, claim)) << "claimed, but by this very handle";
  EXPECT_EQ(Hidden(), std::vector<std::string>{"UP.BIN OTHER 0"});
  // The file has lost its name, but its open descriptors keep working, as POSIX provides for
  // unlinked files.
  WriteText(file, "still open");
  EXPECT_TRUE(files.Close(file));
  EXPECT_TRUE(files.Close(claim));
  // A new file under the name is not the one a stale handle holds.
  const FileHandle stale = other;
  ASSERT_TRUE(files.RemoveHeldHidden(In("UP.BIN").c_str(), "OTHER", stale));
  const FileHandle again = Create("UP.BIN", "OTHER");
  ASSERT_NE(again, kNoFile);
  // The name and tag match again, but the file behind them is new. The stale handle is still open,
  // so the old file's inode number cannot have been reused for it.
  EXPECT_FALSE(files.RemoveHeldHidden(In("UP.BIN").c_str(), "OTHER", stale));
  EXPECT_EQ(Hidden(), std::vector<std::string>{"UP.BIN OTHER 0"});
  files.Close(stale);
  files.Close(again);
}

TEST_F(PosixHiddenFiles, AClaimHeldByAnotherProcessKeepsTheFile) {
  // The child reports through ready that it holds the file, then waits on done until the parent
  // has made its checks.
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, so it runs neither the fixture's teardown nor the removal of
  // the shared directory.
  if (child == 0) {
    PosixFiles own;
    bool taken;
    const FileHandle file = own.CreateHidden(In("UP.BIN").c_str(), kTag, taken);
    char byte = file == kNoFile ? 'n' : 'y';
    (void)!::write(ready[1], &byte, 1);
    (void)!::read(done[0], &byte, 1);
    ::_exit(0);
  }
  char byte = 0;
  // Blocks until the child has tried its create, so the checks below cannot run too early.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  EXPECT_FALSE(files.RemoveHidden(In("UP.BIN").c_str(), kTag));
  bool taken = false;
  EXPECT_EQ(files.CreateHidden(In("UP.BIN").c_str(), kTag, taken), kNoFile);
  EXPECT_TRUE(taken);
  (void)!::write(done[1], &byte, 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  // The exit closed the child's descriptors and ended its claim; waitpid makes sure this has
  // happened before the removal.
  EXPECT_TRUE(files.RemoveHidden(In("UP.BIN").c_str(), kTag)) << "a gone process claims nothing";
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

// Processes racing for one name: each creates the hidden file, writes its
// own bytes and moves them into place; exactly one file appears, whole.
TEST_F(PosixHiddenFiles, CreatorsRacingForOneNameGiveOneWholeFileFromOneOfThem) {
  constexpr int kRacers = 8;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    // A fresh name for each round, since the file placed in one round would block the next.
    const std::string name = "RACE" + std::to_string(round) + ".BIN";
    // Nothing is written to this pipe: a racer's read returns at end of file, once the parent and
    // all racers have closed the write end.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> racers;
    for (int r = 0; r < kRacers; ++r) {
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::close(go[1]);
        char byte;
        (void)!::read(go[0], &byte, 1);
        PosixFiles own;
        bool taken = false;
        const FileHandle file = own.CreateHidden(In(name).c_str(), kTag, taken);
        // Exit codes: 0 placed the file, 1 found the name taken, 2 lost at the move, 3 failed to
        // create for some other reason.
        if (file == kNoFile) ::_exit(taken ? 1 : 3);
        // Each racer fills its file with its own letter, 'a' for racer 0 up to 'h' for racer 7, so
        // mixed contents would show.
        const std::string bytes(4096, static_cast<char>('a' + r));
        own.Write(file, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        const bool placed = own.MoveIntoPlace(In(name).c_str(), kTag, taken);
        own.Close(file);
        ::_exit(placed ? 0 : 2);
      }
      racers.push_back(child);
    }
    ::close(go[0]);
    ::close(go[1]);  // all start at once
    int winners = 0;
    for (const pid_t racer : racers) {
      int status = 0;
      ::waitpid(racer, &status, 0);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_NE(WEXITSTATUS(status), 3);
      if (WEXITSTATUS(status) == 0) ++winners;
    }
    EXPECT_EQ(winners, 1);
    const std::string stored = area.ReadFile(name);
    ASSERT_EQ(stored.size(), 4096u);
    EXPECT_EQ(stored, std::string(4096, stored[0]));
  }
}

TEST_F(PosixHiddenFiles, RenameHiddenNeverReplacesAndListingsTellNameTagAndSize) {
  FileHandle file = Create("UP.BIN");
  WriteText(file, "abc");
  files.Close(file);
  file = Create("UP.BIN", "KEPT");
  files.Close(file);
  // A file with this name and the tag KEPT exists, so the rename would replace it.
  EXPECT_FALSE(files.RenameHidden(In("UP.BIN").c_str(), kTag, "KEPT"));
  EXPECT_TRUE(files.RenameHidden(In("UP.BIN").c_str(), kTag, "P.3.G4ABC-1"));
  EXPECT_EQ(Hidden(), (std::vector<std::string>{"UP.BIN KEPT 0", "UP.BIN P.3.G4ABC-1 3"}));
  // These lack, in turn, the second tilde, an upper-cased name and the prefix, so the listing
  // skips them.
  area.Write(".korvane~odd", "x");
  area.Write(".korvane~T~lower.txt", "x");
  area.Write(".other", "x");
  EXPECT_EQ(Hidden().size(), 2u) << "only names the server makes are listed";
}

TEST_F(PosixHiddenFiles, SeekMovesTheReadAndWritePosition) {
  const FileHandle file = Create("UP.BIN");
  WriteText(file, "0123456789");
  EXPECT_EQ(files.Seek(file, 4), 4);
  uint8_t buffer[3];
  EXPECT_EQ(files.Read(file, buffer, 3), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "456");
  // The read left the position at 7, so without this seek the X would overwrite the '7' instead of
  // extending the file to 11 bytes.
  EXPECT_EQ(files.Seek(file, 10), 10);
  WriteText(file, "X");
  EXPECT_EQ(files.Seek(file, -1), -1);
  files.Close(file);
  EXPECT_EQ(area.ReadFile(".korvane~UPLOAD~UP.BIN"), "0123456789X");
}

TEST_F(PosixHiddenFiles, FileTimesGoBothWaysInDosForm) {
  const FileHandle file = Create("UP.BIN");
  // 2024-03-15 13:45:30 local time.
  const uint16_t date = (2024 - 1980) << 9 | 3 << 5 | 15;
  // Seconds are stored halved: 13 << 11 is 26624, 45 << 5 is 1440 and 30 / 2 is 15, together
  // 28079. An odd second would not come back unchanged.
  const uint16_t time = 13 << 11 | 45 << 5 | 30 / 2;
  ASSERT_TRUE(files.SetFileTime(file, date, time));
  uint16_t gotDate = 0, gotTime = 0;
  ASSERT_TRUE(files.GetFileTime(file, gotDate, gotTime));
  EXPECT_EQ(gotDate, date);
  EXPECT_EQ(gotTime, time);
  struct stat st;
  ASSERT_EQ(::fstat(file, &st), 0);
  struct tm local;
  ::localtime_r(&st.st_mtime, &local);
  EXPECT_EQ(local.tm_year + 1900, 2024);
  EXPECT_EQ(local.tm_hour, 13);
  EXPECT_EQ(local.tm_sec, 30);
  // In turn: month and day zero, month 13, and 31 April.
  for (const uint16_t badDate : {uint16_t(0), uint16_t(13 << 5 | 1), uint16_t(4 << 5 | 31)}) {
    SCOPED_TRACE(badDate);
    EXPECT_FALSE(files.SetFileTime(file, badDate, 0));
  }
  // Hour 24 fits the five bits of the field but is no time of day.
  EXPECT_FALSE(files.SetFileTime(file, date, 24 << 11));
  files.Close(file);
}

TEST(DosTime, MomentsBeforeNineteenEightyHaveNoDosForm) {
  uint16_t date, time;
  // Zero is the start of 1970, before the first year that a DOS date can hold.
  EXPECT_FALSE(ToDosTime(0, date, time));
  EXPECT_TRUE(ToDosTime(::time(nullptr), date, time));
}

}  // namespace
}  // namespace korvane
