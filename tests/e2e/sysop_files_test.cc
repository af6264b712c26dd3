// SPDX-License-Identifier: GPL-2.0-or-later
// The sysop's own files on the real server: links to them are followed,
// and korvane.cfg may have Linux line ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/e2e/e2e_server.h"

namespace korvane::e2e {
namespace {

constexpr int kReplyMs = 10000;

// korvane.cfg, korvane.hlp, korvane.inf and node.cfg live in etc/, as in
// /etc/korvane, and the program directory holds links to them.
TEST(SysopFiles, LinksToTheSysopsOwnFilesAreFollowed) {
  E2eServer server;
  server.WriteStandardFiles();
  const std::string etc = server.root + "/etc/";
  std::filesystem::create_directories(etc);
  for (const char* name : {"korvane.cfg", "korvane.hlp", "korvane.inf", "node.cfg"}) {
    SCOPED_TRACE(name);
    const std::string link = server.programDir + name;
    if (std::filesystem::exists(link)) std::filesystem::rename(link, etc + name);
    ASSERT_EQ(::symlink((etc + name).c_str(), link.c_str()), 0);
  }
  // With LF line ends, as an editor on Linux writes it.
  std::string config = *ReadFileBytes(etc + "korvane.cfg");
  std::erase(config, '\r');
  ASSERT_TRUE(WriteFileBytes(etc + "korvane.cfg", config));
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;  // node.cfg is written through its link

  std::string welcome;
  StationSocket station = server.Login("G4ABC", welcome);
  ASSERT_EQ(Escaped(welcome), Escaped(Welcome("G4ABC")));
  ASSERT_TRUE(station.Send("H\r"));
  EXPECT_EQ(Escaped(station.ReadUntil(PromptFrame(), kReplyMs)),
            Escaped("\r\rCommands:\rW - list the areas\r\rB - bye\r" + PromptFrame()));
  ASSERT_TRUE(station.Send("I\r"));
  EXPECT_EQ(Escaped(station.ReadUntil(PromptFrame(), kReplyMs)),
            Escaped("\r\rKorvane test server\rIt runs inside a test.\r" + PromptFrame()));
  ASSERT_TRUE(station.Send("D A README.TXT\r"));
  EXPECT_NE(station.ReadUntil("\x05\x01", kReplyMs).find("\x05\x01"), std::string::npos) << "no download began";
  station.Close();
  EXPECT_EQ(server.Stop(), 0);
  EXPECT_EQ(server.Stderr(), "");
}

}  // namespace
}  // namespace korvane::e2e
