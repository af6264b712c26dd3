// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/service_notifier.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/notify_socket.h"

namespace korvane {
namespace {

using std::chrono::milliseconds;

// Checks the status text on its own, then the messages ServiceNotifier sends for a sequence of
// states. The text is tested from a table whose states give stopping, waitingFor, admitting,
// served and stations in that order; rows where several conditions hold at once pin which of them
// wins. The notifier tests point NOTIFY_SOCKET at a test socket, feed states through Update and
// compare the complete list of messages, so a surplus message fails as surely as a lost one.
TEST(ServiceStatusText, SaysWhatTheSysopShouldKnowFirst) {
  struct Row {
    const char* name;
    ServiceState state;
    const char* text;
  };
  const Row rows[] = {
      {"several stations", {false, "", true, 2, 4}, "serving 2 of 4 stations"},
      {"one station", {false, "", true, 0, 1}, "serving 0 of 1 station"},
      {"a link that waits", {false, "the TNC at 127.0.0.1:8000", true, 0, 1}, "waiting for the TNC at 127.0.0.1:8000"},
      {"nobody let in", {false, "", false, 0, 4}, "no usable korvane.cfg: serving nobody"},
      {"nobody let in, whatever the link", {false, "the TNC at 127.0.0.1:8000", false, 0, 1},
       "no usable korvane.cfg: serving nobody"},
      {"stopping", {true, "the TNC at 127.0.0.1:8000", false, 1, 1}, "stopping"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ServiceStatusText(row.state), row.text);
  }
}

// googletest builds a new fixture for each test, so notifier_ starts without having said READY=1.
// The variable belongs to the whole process and must be unset again, or later tests would notify
// this socket.
class ServiceNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(socket_.Ok());
    ::setenv("NOTIFY_SOCKET", socket_.Path().c_str(), 1);
  }
  void TearDown() override { ::unsetenv("NOTIFY_SOCKET"); }
  const std::vector<std::string>& Told() { return socket_.Messages(milliseconds(200)); }

  testing::NotifySocket socket_;
  ServiceNotifier notifier_;
};

TEST_F(ServiceNotifierTest, ReadyComesWithTheFirstStateThenOnlyChangesAreSent) {
  const ServiceState idle{false, "", true, 0, 4};
  ServiceState two = idle;
  two.served = 2;
  notifier_.Update(idle);
  notifier_.Update(idle);
  notifier_.Update(two);
  notifier_.Update(two);
  // Idle was sent before, but Update compares only with the last state, here two, so it is sent
  // again: five calls, three messages.
  notifier_.Update(idle);
  EXPECT_EQ(Told(), (std::vector<std::string>{"READY=1\nSTATUS=serving 0 of 4 stations",
                                              "STATUS=serving 2 of 4 stations", "STATUS=serving 0 of 4 stations"}));
}

TEST_F(ServiceNotifierTest, StoppingIsTheLastWord) {
  notifier_.Update(ServiceState{false, "", true, 1, 1});
  notifier_.Update(ServiceState{true, "", true, 1, 1});
  // This state differs from the last one, so only the check of last_.stopping keeps it from being
  // sent.
  notifier_.Update(ServiceState{false, "", false, 0, 1});  // the deregistration on the way out
  EXPECT_EQ(Told(), (std::vector<std::string>{"READY=1\nSTATUS=serving 1 of 1 station", "STOPPING=1\nSTATUS=stopping"}));
}

}  // namespace
}  // namespace korvane
