// SPDX-License-Identifier: GPL-2.0-or-later
// The real server without korvane.cfg: it starts, says that it has none on
// standard error (and nothing else), idles, and stops.
#include <gtest/gtest.h>

#include <csignal>

#include "tests/e2e/e2e_server.h"

namespace korvane::e2e {
namespace {

TEST(NoConfiguration, TheServerStartsSayingSoIdlesAndEndsOnSigterm) {
  E2eServer server;
  std::string error;
  ASSERT_TRUE(server.Start(error, false)) << error;
  const std::string told = "korvane: " + server.programDir +
                           "korvane.cfg: cannot be read (No such file or directory), so the server starts with no "
                           "areas and stations are not let in; create it (see the example korvane.cfg)\n";
  EXPECT_EQ(server.Stderr(), told);

  // A station that calls is not served: nothing is registered on the link's port.
  if (server.Listening()) {
    StationSocket station = server.Connect();
    station.Send("G4ABC\r");
    bool closed = false;
    std::string told = station.ReadUntilClosed(10000, closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(Escaped(told), Escaped(std::string(kLoginPrompt) + kClosedText));
  }
  EXPECT_TRUE(server.server.Running());

  EXPECT_EQ(server.Stop(), 0);
  EXPECT_EQ(server.Stderr(), told);
}

}  // namespace
}  // namespace korvane::e2e
