// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/posix_files.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/sim_files.h"

namespace korvane {
namespace {

using sim::EntriesIn;
using sim::OpenDescriptors;
using sim::TempDir;

// Runs PosixFiles against real directories: a test plants files, links, FIFOs or directories
// through system calls or TempDir, then asks for them by DOS-style path and compares bytes, names
// and open descriptor counts. The fixture supplies an area, a second directory outside it and one
// PosixFiles, whose listing position FindFirst sets and FindNext moves on. Fetch and List wrap the
// open-read-close and first-next sequences, so many checks come down to one comparison. A derived
// fixture keeps a file of several blocks open for the read-ahead tests. The held-directory tests
// build their own roots instead, because they rename the area itself and put a link in its place.
class PosixFilesTest : public ::testing::Test {
 protected:
  // Plain concatenation: it relies on the area's path ending in a separator.
  std::string In(const std::string& name) const { return area.Path() + name; }

  // Reads in small pieces until Read gives 0 or -1, so a read error shows up as missing bytes, not
  // as a failure here. The handle stays open; closing it is the caller's part.
  std::string ReadAll(FileHandle file) {
    std::string bytes;
    uint8_t buffer[256];
    int64_t n;
    while ((n = files.Read(file, buffer, sizeof buffer)) > 0) {
      bytes.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
    }
    return bytes;
  }

  // What OpenRead gives for a path: the file's bytes, or nullopt.
  std::optional<std::string> Fetch(const std::string& path) {
    const FileHandle file = files.OpenRead(path.c_str());
    if (file == kNoFile) return std::nullopt;
    std::string bytes = ReadAll(file);
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function returning
    // one cannot do.
    EXPECT_TRUE(files.Close(file));
    return bytes;
  }

  // FindFirst starts a new listing on every call, so nothing is carried over from an earlier
  // pattern. Each name is copied into a string because the next call reuses the same entry.
  std::vector<std::string> List(const std::string& pattern) {
    std::vector<std::string> names;
    DirEntry entry;
    for (bool more = files.FindFirst(pattern.c_str(), kSearchFiles, entry); more;
         more = files.FindNext(entry)) {
      names.emplace_back(entry.name);
    }
    return names;
  }

  void MakeDirectory(const std::string& name) const { ASSERT_EQ(::mkdir(In(name).c_str(), 0755), 0); }
  void MakeFifo(const std::string& name) const { ASSERT_EQ(::mkfifo(In(name).c_str(), 0644), 0); }
  // The target goes into the link unchanged, so a relative one is resolved from the area
  // directory, not from the test's working directory.
  void MakeLink(const std::string& target, const std::string& name) const {
    ASSERT_EQ(::symlink(target.c_str(), In(name).c_str()), 0);
  }

  TempDir area;
  TempDir outside;
  // Declared after both directories, so it is destroyed before them.
  PosixFiles files;
};

TEST_F(PosixFilesTest, OpenReadFindsANameWithoutRegardToLetterCase) {
  struct Row {
    const char* onDisk;
    const char* asked;
  } rows[] = {
      {"readme.txt", "README.TXT"},
      {"README.TXT", "readme.txt"},
      {"ReadMe.Txt", "README.TXT"},
      {"data", "DATA"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.asked);
    area.Write(row.onDisk, std::string("bytes of ") + row.onDisk);
    EXPECT_EQ(Fetch(In(row.asked)), std::string("bytes of ") + row.onDisk);
    // The rows are case variants of each other. Were README.TXT from the second row left behind,
    // it would come before ReadMe.Txt in byte order and answer the third row's lookup.
    ASSERT_EQ(::unlink(In(row.onDisk).c_str()), 0);
  }
}

TEST_F(PosixFilesTest, OpenReadOfAMissingNameFails) {
  area.Write("readme.txt", "x");
  // The base name is the same as the file's, so the extension alone must make the lookup fail.
  EXPECT_EQ(files.OpenRead(In("README.DOC").c_str()), kNoFile);
  EXPECT_EQ(files.OpenRead((area.Path() + "nowhere/README.TXT").c_str()), kNoFile);
}

TEST_F(PosixFilesTest, NamesAnEightDotThreeFileSystemCouldNotHoldAreNotFoundEvenWhenTheyExist) {
  // Each breaks one rule: two dots, a space, wildcards, a base over eight characters, an extension
  // over three, a leading dot, a control character, a plus sign, a trailing space.
  const char* names[] = {"a.b.c",      "my file.txt", "*.txt", "?",         "longfilename.txt",
                         "readme.text", ".profile",   "a\tb",  "x+y.txt",   "trail.txt "};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    area.Write(name, "secret");
    // Asked for by the exact name on disk, so the refusal comes from the name rule and not from a
    // failed match.
    EXPECT_EQ(files.OpenRead(In(name).c_str()), kNoFile);
  }
  // The loop deletes nothing, so this single listing covers all ten files at once.
  EXPECT_TRUE(List(In("*.*")).empty());
  EXPECT_EQ(files.OpenRead(area.Path().c_str()), kNoFile);  // no name at all
}

TEST_F(PosixFilesTest, ANameWithATrailingDotIsTheNameWithoutExtension) {
  area.Write("readme", "plain");
  EXPECT_EQ(Fetch(In("README.")), "plain");
}

TEST_F(PosixFilesTest, ADirectoryNamedLikeAFileIsNotFoundAndNotListed) {
  MakeDirectory("SUB.TXT");
  EXPECT_EQ(files.OpenRead(In("SUB.TXT").c_str()), kNoFile);
  EXPECT_TRUE(List(In("*.*")).empty());
}

TEST_F(PosixFilesTest, AFifoNamedLikeAFileIsNotFoundAndOpeningDoesNotBlock) {
  MakeFifo("PIPE.TXT");
  const int before = OpenDescriptors();
  // Opening a FIFO for reading normally waits for a writer, and none exists here: a regression
  // would hang the test at this call instead of failing an expectation.
  EXPECT_EQ(files.OpenRead(In("PIPE.TXT").c_str()), kNoFile);
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_TRUE(List(In("*.*")).empty());
}

TEST_F(PosixFilesTest, ALinkToAFifoInsideTheAreaIsNotFound) {
  MakeFifo("pipe");
  MakeLink("pipe", "PIPE.TXT");
  EXPECT_EQ(files.OpenRead(In("PIPE.TXT").c_str()), kNoFile);
  // The pattern needs the extension, so it singles out the link; the FIFO itself has none.
  EXPECT_TRUE(List(In("*.TXT")).empty());
}

TEST_F(PosixFilesTest, ASocketNamedLikeAFileIsNotFound) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  const std::string path = In("SOCK.TXT");
  // sun_path is a fixed array. Strictly less leaves room for the terminating zero that the copy
  // below includes.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // It is bind that creates the socket's name in the directory; no listen is needed for the lookup
  // to meet it.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(files.OpenRead(path.c_str()), kNoFile);
  EXPECT_TRUE(List(In("*.*")).empty());
  ::close(fd);
}

TEST_F(PosixFilesTest, ADeviceNamedLikeAFileIsNotFound) {
  if (::mknod(In("NULL.DEV").c_str(), S_IFCHR | 0644, makedev(1, 3)) != 0) {
    GTEST_SKIP() << "making a device node needs privileges";
  }
  EXPECT_EQ(files.OpenRead(In("NULL.DEV").c_str()), kNoFile);
  EXPECT_TRUE(List(In("*.*")).empty());
}

TEST_F(PosixFilesTest, ALinkToARegularFileInsideTheAreaIsServedWithItsTargetsSize) {
  // Two dots make this no 8.3 name, so the link is the one way to reach it, and the listing at the
  // end shows the link but not this file.
  area.Write("korvane-1.2.zip", "release");
  MakeLink("korvane-1.2.zip", "LATEST.ZIP");
  area.Write("sub/deep.txt", "deeper");
  MakeLink("sub/deep.txt", "DEEP.TXT");
  MakeLink(In("sub/deep.txt"), "ABS.TXT");  // absolute, but still inside
  EXPECT_EQ(Fetch(In("LATEST.ZIP")), "release");
  EXPECT_EQ(Fetch(In("deep.txt")), "deeper");
  EXPECT_EQ(Fetch(In("ABS.TXT")), "deeper");
  DirEntry entry;
  ASSERT_TRUE(files.FindFirst(In("LATEST.ZIP").c_str(), kSearchFiles, entry));
  EXPECT_STREQ(entry.name, "LATEST.ZIP");
  // Seven is the length of "release". The link's own size would be 15, the length of its target's
  // name.
  EXPECT_EQ(entry.size, 7);
  EXPECT_EQ(List(In("*.*")), (std::vector<std::string>{"ABS.TXT", "DEEP.TXT", "LATEST.ZIP"}));
}

TEST_F(PosixFilesTest, ALinkLeadingOutOfTheAreaIsNotThere) {
  outside.Write("passwd", "root:x:0:0");
  MakeLink(outside.Path() + "passwd", "PASSWD");
  // Cutting five characters removes "/tmp/", so /tmp/x/ gives ../x/passwd, which climbs out of the
  // area by a relative path.
  MakeLink("../" + outside.Path().substr(5) + "passwd", "REL.TXT");  // both in /tmp
  MakeLink("/etc", "ETC");
  MakeLink("missing.txt", "DANGLING.TXT");
  MakeDirectory("sub");
  // This link stays inside the area and is refused for another reason: it ends in a directory, not
  // a regular file.
  MakeLink("sub", "SUB.DIR");
  const int before = OpenDescriptors();
  for (const char* name : {"PASSWD", "REL.TXT", "ETC", "DANGLING.TXT", "SUB.DIR"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(files.OpenRead(In(name).c_str()), kNoFile);
  }
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_TRUE(List(In("*.*")).empty());
  // Without a dot the pattern matches names that have no extension, here PASSWD and ETC.
  EXPECT_TRUE(List(In("*")).empty());
}

// The sysop's own files (korvane.cfg and the texts) may live anywhere, /etc
// say; stations still reach nothing outside an area.
TEST_F(PosixFilesTest, AnOwnFileIsFollowedWhereverItsLinkLeadsButOnlyToARegularFile) {
  outside.Write("korvane.cfg", "config");
  MakeLink(outside.Path() + "korvane.cfg", "korvane.cfg");
  MakeLink(outside.Path() + "missing", "korvane.hlp");
  MakeLink("/etc", "korvane.inf");
  MakeFifo("pipe");
  MakeLink("pipe", "AREA.INF");
  area.Write("NODE.TXT", "plain");
  // Does what Fetch does, but through OpenOwnFile, so the two can be compared on the same link at
  // the end.
  auto own = [&](const char* name) -> std::optional<std::string> {
    const FileHandle file = files.OpenOwnFile(In(name).c_str());
    if (file == kNoFile) return std::nullopt;
    std::string bytes = ReadAll(file);
    EXPECT_TRUE(files.Close(file));
    return bytes;
  };
  const int before = OpenDescriptors();
  EXPECT_EQ(own("korvane.cfg"), "config");
  EXPECT_EQ(own("KORVANE.CFG"), "config");
  EXPECT_EQ(own("node.txt"), "plain");
  EXPECT_EQ(own("korvane.hlp"), std::nullopt);  // dangling
  EXPECT_EQ(own("korvane.inf"), std::nullopt);  // a directory
  EXPECT_EQ(own("AREA.INF"), std::nullopt);     // a FIFO: never opened, never blocks
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(Fetch(In("korvane.cfg")), std::nullopt);  // as a station's file: out of the area
}

// Capitals sort before small letters in byte order: README.TXT precedes ReadMe.txt at the third
// byte, and both precede readme.txt at the first.
TEST_F(PosixFilesTest, OfSeveralCaseVariantsTheFirstInByteOrderStandsForAll) {
  area.Write("README.TXT", "upper");
  area.Write("readme.txt", "lower");
  area.Write("ReadMe.txt", "mixed");
  EXPECT_EQ(Fetch(In("readme.txt")), "upper");
  EXPECT_EQ(List(In("*.*")), std::vector<std::string>{"README.TXT"});
}

TEST_F(PosixFilesTest, ACaseVariantThatIsNoFileLeavesTheOneThatIs) {
  // The directory comes first in byte order, so choosing the first variant before checking its
  // type would find nothing to serve.
  MakeDirectory("README.TXT");
  area.Write("readme.txt", "lower");
  EXPECT_EQ(Fetch(In("README.TXT")), "lower");
  EXPECT_EQ(List(In("*.*")), std::vector<std::string>{"readme.txt"});
}

TEST_F(PosixFilesTest, CreateMakesANewFileOfMode0644UnderTheCanonicalName) {
  // With the mask cleared, the mode found on disk is the one Create asked for; a mask of 077 would
  // turn 0644 into 0600. The mask belongs to the whole process, so it is put back at once.
  const mode_t mask = ::umask(0);
  const FileHandle file = files.Create(In("UPLOAD.BIN").c_str());
  ::umask(mask);
  ASSERT_NE(file, kNoFile);
  const uint8_t bytes[] = {0, 1, 2, 0xFF};
  EXPECT_EQ(files.Write(file, bytes, sizeof bytes), 4);
  // Write may hold bytes back, so the file is closed before its contents are checked by name.
  EXPECT_TRUE(files.Close(file));
  // The explicit length matters: built from the literal alone, the string would stop at the
  // leading zero byte and be empty.
  EXPECT_EQ(area.ReadFile("UPLOAD.BIN"), std::string("\x00\x01\x02\xFF", 4));
  struct stat st;
  ASSERT_EQ(::stat(In("UPLOAD.BIN").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  const FileHandle dotted = files.Create(In("NOTES.").c_str());
  ASSERT_NE(dotted, kNoFile);
  EXPECT_TRUE(files.Close(dotted));
  EXPECT_TRUE(area.Exists("NOTES"));
  EXPECT_FALSE(area.Exists("NOTES."));
}

TEST_F(PosixFilesTest, CreateIsRefusedWhenAnyCaseVariantExistsAndLeavesItUntouched) {
  area.Write("readme.txt", "original");
  MakeDirectory("sub.dir");
  MakeFifo("pipe.txt");
  // A create that followed this link would make new.txt in the other directory, which the last
  // check of the test rules out.
  MakeLink(outside.Path() + "new.txt", "link.txt");  // dangling, leading out
  MakeLink("readme.txt", "alias.txt");
  const int before = OpenDescriptors();
  for (const char* name : {"README.TXT", "readme.txt", "SUB.DIR", "PIPE.TXT", "LINK.TXT",
                           "link.txt", "ALIAS.TXT"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(files.Create(In(name).c_str()), kNoFile);
  }
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(area.ReadFile("readme.txt"), "original");
  EXPECT_FALSE(outside.Exists("new.txt"));
}

TEST_F(PosixFilesTest, CreateRefusesNamesAnEightDotThreeFileSystemCouldNotHold) {
  for (const char* name : {"", "..", "A.B.C", "*.TXT", "MY FILE", "VERYLONGNAME.TXT", "X.TEXT",
                           "C:X.TXT", "NUL\x01"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(files.Create(In(name).c_str()), kNoFile);
  }
  // Counting the directory's entries also catches a file made under an altered or shortened name.
  EXPECT_EQ(EntriesIn(area.Path()), 0) << "nothing was created";
}

TEST_F(PosixFilesTest, RemoveDeletesTheFileCreateMadeAndNothingElse) {
  const FileHandle file = files.Create(In("PART.BIN").c_str());
  ASSERT_NE(file, kNoFile);
  EXPECT_TRUE(files.Close(file));
  EXPECT_TRUE(files.Remove(In("PART.BIN").c_str()));
  EXPECT_FALSE(area.Exists("PART.BIN"));

  area.Write("keep.txt", "keep");
  MakeLink("keep.txt", "LINK.TXT");
  MakeDirectory("DIR.TXT");
  // KEEP.TXT fails because the file is keep.txt: unlike OpenRead, Remove does not fold case. The
  // wildcard is refused too, not expanded.
  for (const char* name : {"KEEP.TXT", "LINK.TXT", "DIR.TXT", "GONE.TXT", "*.*"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(files.Remove(In(name).c_str()));
  }
  EXPECT_EQ(area.ReadFile("keep.txt"), "keep");
  EXPECT_TRUE(area.Exists("LINK.TXT"));
  EXPECT_TRUE(area.Exists("DIR.TXT"));
}

TEST_F(PosixFilesTest, FindFirstMatchesDosWildcardsAndListsInNameOrder) {
  for (const char* name : {"README.TXT", "notes.txt", "DATA", "A.B", "PROG.EXE", "X.TX", "b",
                           "longfilename.txt", "a.b.c", "readme"}) {
    area.Write(name, "x");
  }
  struct Row {
    const char* pattern;
    std::vector<std::string> names;
  } rows[] = {
      {"*.*", {"A.B", "b", "DATA", "notes.txt", "PROG.EXE", "readme", "README.TXT", "X.TX"}},
      {"*", {"b", "DATA", "readme"}},
      {"*.TXT", {"notes.txt", "README.TXT"}},
      {"*.T*", {"notes.txt", "README.TXT", "X.TX"}},
      {"README.*", {"readme", "README.TXT"}},
      {"?", {"b"}},
      {"?.*", {"A.B", "b", "X.TX"}},
      {"????", {"b", "DATA"}},
      {"*.???", {"A.B", "b", "DATA", "notes.txt", "PROG.EXE", "readme", "README.TXT", "X.TX"}},
      {"NOTES.TXT", {"notes.txt"}},
      {"NONE.*", {}},
      {"*.*.*", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pattern);
    EXPECT_EQ(List(In(row.pattern)), row.names);
  }
}

TEST_F(PosixFilesTest, FindFirstGivesTheExactSizeOfALargeFile) {
  const int fd = ::open(In("BIG.ISO").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // The cast comes before the shift because 3 << 30 is 3221225472, more than a 32-bit int holds. A
  // size kept in 32 signed bits anywhere on the way would fail the comparison.
  constexpr int64_t kThreeGiB = int64_t{3} << 30;
  ASSERT_EQ(::ftruncate(fd, kThreeGiB), 0);  // sparse: no disk space taken
  ::close(fd);
  DirEntry entry;
  ASSERT_TRUE(files.FindFirst(In("*.ISO").c_str(), kSearchFiles, entry));
  EXPECT_EQ(entry.size, kThreeGiB);
  EXPECT_FALSE(files.FindNext(entry));
}

TEST_F(PosixFilesTest, FindFirstOfAMissingDirectoryFindsNothing) {
  DirEntry entry;
  EXPECT_FALSE(files.FindFirst((area.Path() + "none/*.*").c_str(), kSearchFiles, entry));
  // After a failed FindFirst there must be nothing to continue with.
  EXPECT_FALSE(files.FindNext(entry));
}

TEST_F(PosixFilesTest, AnAreaPathEndingInABackslashNamesTheDirectoryBeforeIt) {
  area.Write("readme.txt", "hello");
  std::string withBackslash = area.Path();
  // Turns the closing slash into a backslash, so the paths below have the form dir\README.TXT. On
  // Linux a backslash is an ordinary name character, so PosixFiles must do the splitting itself.
  withBackslash.back() = '\\';
  EXPECT_EQ(Fetch(withBackslash + "README.TXT"), "hello");
  EXPECT_EQ(List(withBackslash + "*.*"), std::vector<std::string>{"readme.txt"});
  EXPECT_GT(files.FreeSpace(withBackslash.c_str()), 0);
  const FileHandle file = files.Create((withBackslash + "NEW.TXT").c_str());
  ASSERT_NE(file, kNoFile);
  EXPECT_TRUE(files.Close(file));
  EXPECT_TRUE(area.Exists("NEW.TXT"));
  EXPECT_TRUE(files.Remove((withBackslash + "NEW.TXT").c_str()));
  EXPECT_FALSE(area.Exists("NEW.TXT"));
}

TEST_F(PosixFilesTest, FreeSpaceIsTheUnprivilegedFreeSpaceOfTheDirectorysFileSystem) {
  struct statvfs st;
  ASSERT_EQ(::statvfs(area.Path().c_str(), &st), 0);
  // f_bavail leaves out blocks reserved for privileged users and counts in units of f_frsize.
  const int64_t expected = static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
  const int64_t free = files.FreeSpace(area.Path().c_str());
  EXPECT_GT(free, 0);
  // Other processes may write or delete between the two measurements, hence a tolerance of 1 GiB.
  EXPECT_NEAR(static_cast<double>(free), static_cast<double>(expected), 1024.0 * 1024 * 1024);
}

TEST_F(PosixFilesTest, FreeSpaceOfAMissingDirectoryIsUnknown) {
  // -1 keeps "unknown" apart from 0, which would mean a full disk.
  EXPECT_EQ(files.FreeSpace((area.Path() + "none/").c_str()), -1);
}

TEST_F(PosixFilesTest, ReadGivesZeroAtTheEndAndMinusOneOnABadHandle) {
  area.Write("ONE.TXT", "1");
  const FileHandle file = files.OpenRead(In("ONE.TXT").c_str());
  ASSERT_NE(file, kNoFile);
  uint8_t buffer[4];
  EXPECT_EQ(files.Read(file, buffer, sizeof buffer), 1);
  EXPECT_EQ(files.Read(file, buffer, sizeof buffer), 0);
  EXPECT_TRUE(files.Close(file));
  // The handle is closed by now. The -1 must differ from the 0 above, which means the end of the
  // file.
  EXPECT_EQ(files.Read(file, buffer, sizeof buffer), -1);
  EXPECT_EQ(files.Write(file, buffer, 1), -1);
}

// Bytes that differ from offset to offset, over more than two read-ahead blocks.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  // i * 7 alone repeats every 256 bytes; the quotient breaks that. Offset 0 gives 0, while offset
  // 256 gives 1792 + 1, which is 1 in the low byte.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

class PosixFilesReadAheadTest : public PosixFilesTest {
 protected:
  // Two full blocks and a partial one, so reads cross block borders and also meet a short last
  // block.
  static constexpr size_t kSize = 2 * ReadAhead::kBlock + 1234;

  void SetUp() override {
    content = Pattern(kSize);
    area.Write("BIG.BIN", content);
    file = files.OpenRead(In("BIG.BIN").c_str());
    ASSERT_NE(file, kNoFile);
  }
  void TearDown() override {
    // TearDown runs even when SetUp failed, and then there may be no file to close.
    if (file != kNoFile) {
      EXPECT_TRUE(files.Close(file));
    }
  }

  // Makes a single Read, unlike ReadAll, so a short count stays visible to the test. An error is
  // recorded as a failure and gives an empty string, which also ends a reading loop.
  std::string Take(FileHandle from, size_t count) {
    std::string bytes(count, '\0');
    const int64_t n = files.Read(from, reinterpret_cast<uint8_t*>(bytes.data()), count);
    EXPECT_GE(n, 0);
    bytes.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return bytes;
  }

  std::string content;
  FileHandle file = kNoFile;
};

TEST_F(PosixFilesReadAheadTest, ReadsOfAnySizeGiveTheFileAndAreShortOnlyAtTheEnd) {
  // The sizes run from one byte to just over a block; the last cannot be met from a single block.
  for (const size_t chunk : {size_t{1}, size_t{256}, size_t{1000}, ReadAhead::kBlock, ReadAhead::kBlock + 7}) {
    SCOPED_TRACE(chunk);
    ASSERT_EQ(files.Seek(file, 0), 0);
    std::string got;
    for (std::string piece; !(piece = Take(file, chunk)).empty();) {
      got += piece;
      // A short piece is accepted only if it completes the file. With chunks of 1000, each piece
      // before the last must be exactly 1000 bytes.
      if (got.size() < kSize) {
        EXPECT_EQ(piece.size(), chunk);
      }
    }
    EXPECT_EQ(got, content);
  }
}

TEST_F(PosixFilesReadAheadTest, SeekDuplicateAndWriteSeeTheOffsetTheReaderStandsAt) {
  EXPECT_EQ(Take(file, 300), content.substr(0, 300));
  // Goes back into bytes already read. Read-ahead may have moved the descriptor's own offset well
  // past 300, so the seek must also drop or realign what is buffered.
  ASSERT_EQ(files.Seek(file, 10), 10);
  EXPECT_EQ(Take(file, 5), content.substr(10, 5));
  ASSERT_EQ(files.Seek(file, ReadAhead::kBlock + 3), static_cast<int64_t>(ReadAhead::kBlock + 3));
  EXPECT_EQ(Take(file, 300), content.substr(ReadAhead::kBlock + 3, 300));

  // The copy shares the offset: each read goes on where the other stopped.
  const FileHandle copy = files.Duplicate(file);
  ASSERT_NE(copy, kNoFile);
  // Where the reader stands now: the seek to kBlock + 3 plus the 300 bytes read since.
  const size_t at = ReadAhead::kBlock + 303;
  EXPECT_EQ(Take(copy, 100), content.substr(at, 100));
  EXPECT_EQ(Take(file, 100), content.substr(at + 100, 100));
  EXPECT_EQ(Take(copy, 100), content.substr(at + 200, 100));
  EXPECT_TRUE(files.Close(copy));

  // A file opened for reading takes no write, wherever its reader stands.
  const uint8_t byte = 'x';
  EXPECT_EQ(files.Write(file, &byte, 1), -1);
  // The three reads of 100 ended at at + 300. Reading on from there shows that neither closing the
  // copy nor the refused write moved the offset.
  EXPECT_EQ(Take(file, 100), content.substr(at + 300, 100));
}

TEST_F(PosixFilesReadAheadTest, BytesAddedAfterTheEndAreReadOnceThere) {
  ASSERT_EQ(files.Seek(file, kSize - 10), static_cast<int64_t>(kSize - 10));
  EXPECT_EQ(Take(file, 256), content.substr(kSize - 10));
  // Meets the end once before the file grows: an end remembered by the reader would hide the bytes
  // added next.
  EXPECT_EQ(Take(file, 256), "");
  // Written through a separate descriptor, as another process would do it, so PosixFiles gets no
  // notice of the change.
  const int fd = ::open(In("BIG.BIN").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "more", 4), 4);
  ::close(fd);
  EXPECT_EQ(Take(file, 256), "more");
}

// --- areas held from the start ---

// Whoever may write an area's parent swaps the area for a link to
// elsewhere: a held area is still the directory it was, for every call.
TEST(PosixFilesHeld, AHeldAreaSwappedForALinkIsStillTheDirectoryItWas) {
  TempDir root;
  root.Write("area/MINE.TXT", "mine");
  root.Write("elsewhere/SECRET.TXT", "secret");
  // This string stays the same throughout, while the directory its name leads to changes below.
  const std::string area = root.Path() + "area/";
  PosixFiles files;
  ASSERT_TRUE(files.HoldDirectory(area.c_str()));
  // The hold must come before this. A rename leaves an open descriptor on the same directory, so
  // the held area is now the one called moved.
  ASSERT_EQ(::rename((root.Path() + "area").c_str(), (root.Path() + "moved").c_str()), 0);
  ASSERT_EQ(::symlink((root.Path() + "elsewhere").c_str(), (root.Path() + "area").c_str()), 0);

  DirEntry entry;
  ASSERT_TRUE(files.FindFirst((area + "*.*").c_str(), kSearchFiles, entry));
  EXPECT_STREQ(entry.name, "MINE.TXT");
  EXPECT_FALSE(files.FindNext(entry));
  // Every station's process shares what is held: a listing reads its own
  // opening of the directory and leaves the held one's position as it was.
  EXPECT_EQ(::lseek(files.Held().Find(area), 0, SEEK_CUR), 0);
  EXPECT_EQ(files.OpenRead((area + "SECRET.TXT").c_str()), kNoFile);
  const FileHandle made = files.Create((area + "NEW.TXT").c_str());
  ASSERT_NE(made, kNoFile);
  EXPECT_TRUE(files.Close(made));
  bool taken = false;
  const FileHandle hidden = files.CreateHidden((area + "UP.BIN").c_str(), "UPLOAD", taken);
  ASSERT_NE(hidden, kNoFile);
  // Moved while the handle is still open, since the claim lasts as long as the open file does.
  EXPECT_TRUE(files.MoveIntoPlace((area + "UP.BIN").c_str(), "UPLOAD", taken));
  EXPECT_TRUE(files.Close(hidden));
  EXPECT_GE(files.FreeSpace(area.c_str()), 0);
  // MINE.TXT, NEW.TXT and UP.BIN: a hidden name left behind would make a fourth entry.
  EXPECT_EQ(EntriesIn(root.Path() + "moved"), 3);
  EXPECT_EQ(EntriesIn(root.Path() + "elsewhere"), 1);

  // Unheld, the same path follows the link, as before; a reload's hold
  // takes what the name leads to then.
  files.ReleaseDirectories();
  const FileHandle secret = files.OpenRead((area + "SECRET.TXT").c_str());
  EXPECT_NE(secret, kNoFile);
  if (secret != kNoFile) files.Close(secret);
}

TEST(PosixFilesHeld, AnAreaMissingAtTheStartIsHeldFromItsFirstUse) {
  TempDir root;
  const std::string area = root.Path() + "late/";
  PosixFiles files;
  // The hold fails because the directory does not exist yet, but the path is remembered for a
  // later try.
  EXPECT_FALSE(files.HoldDirectory(area.c_str()));
  root.Write("late/A.TXT", "a");
  // The same name with other contents, so the byte read at the end tells which directory was
  // reached.
  root.Write("elsewhere/A.TXT", "b");
  DirEntry entry;
  // This first use takes the hold, so it has to come before the rename; afterwards the path would
  // lead through the link.
  ASSERT_TRUE(files.FindFirst((area + "*.*").c_str(), kSearchFiles, entry));
  ASSERT_EQ(::rename((root.Path() + "late").c_str(), (root.Path() + "moved").c_str()), 0);
  ASSERT_EQ(::symlink((root.Path() + "elsewhere").c_str(), (root.Path() + "late").c_str()), 0);
  const FileHandle file = files.OpenRead((area + "A.TXT").c_str());
  ASSERT_NE(file, kNoFile);
  uint8_t byte = 0;
  EXPECT_EQ(files.Read(file, &byte, 1), 1);
  // A 'b' here would mean the link was followed.
  EXPECT_EQ(byte, 'a');
  files.Close(file);
}

}  // namespace
}  // namespace korvane
