// The real server without korvane.cfg: it starts silently, idles, and stops.
#include <gtest/gtest.h>

#include <csignal>

#include "tests/e2e/e2e_server.h"

namespace korvane::e2e {
namespace {

TEST(NoConfiguration, TheServerStartsSilentlyIdlesAndEndsOnSigterm) {
  E2eServer server;
  std::string error;
  ASSERT_TRUE(server.Start(error, false)) << error;
  EXPECT_EQ(server.Stderr(), "");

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
  EXPECT_EQ(server.Stderr(), "");
}

}  // namespace
}  // namespace korvane::e2e
