#include "tests/fake_agw/fake_agw_tnc.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace korvane::testing {
namespace {

// A bare AGW client: blocking socket, reads with a bounded wait.
class RawClient {
 public:
  explicit RawClient(uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { close(fd_); }
  bool connected() const { return connected_; }

  void Send(const AgwFrame& frame) { SendBytes(EncodeAgwFrame(frame)); }
  void SendBytes(const std::string& bytes) {
    ASSERT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  /// The next frame, or false when none comes within two seconds.
  bool Read(AgwFrame& frame) {
    for (;;) {
      if (reader_.Next(frame) == AgwFrameReader::Result::kFrame) return true;
      pollfd fd{fd_, POLLIN, 0};
      if (poll(&fd, 1, 2000) <= 0) return false;
      char buffer[4096];
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      reader_.Feed(buffer, static_cast<size_t>(n));
    }
  }
  /// True when the server closed the connection (within two seconds).
  bool Closed() {
    pollfd fd{fd_, POLLIN, 0};
    if (poll(&fd, 1, 2000) <= 0) return false;
    char byte;
    return recv(fd_, &byte, 1, 0) == 0;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  AgwFrameReader reader_;
};

uint32_t Le32(const std::string& data) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4 && i < data.size(); ++i) {
    value |= static_cast<uint32_t>(static_cast<uint8_t>(data[i])) << (8 * i);
  }
  return value;
}

const AgwFrame kPoll{0, agw_kind::kOutstanding, 0, "KORVAN", "G4ABC", ""};

TEST(FakeAgwTnc, AnswersRegistrationWithTheScriptedByte) {
  for (bool registered : {true, false}) {
    SCOPED_TRACE(registered ? "registered" : "refused");
    FakeAgwTnc tnc;
    tnc.SetRegisterAnswer(registered);
    RawClient client(tnc.Port());
    client.Send({1, agw_kind::kRegister, 0, "KORVAN-2", "", ""});
    AgwFrame answer;
    ASSERT_TRUE(client.Read(answer));
    EXPECT_EQ(answer, (AgwFrame{1, 'X', 0, "KORVAN-2", "", std::string(1, registered ? 1 : 0)}));
  }
}

TEST(FakeAgwTnc, AnswersOutstandingWithTheScriptedCountPlusHeldData) {
  FakeAgwTnc tnc;
  tnc.SetOutstanding(3);
  tnc.HoldData(true);
  RawClient client(tnc.Port());
  client.Send({0, agw_kind::kData, kAgwPidText, "KORVAN", "G4ABC", "one"});
  client.Send({0, agw_kind::kData, kAgwPidText, "KORVAN", "G4ABC", "two"});
  client.Send(kPoll);
  AgwFrame answer;
  ASSERT_TRUE(client.Read(answer));
  EXPECT_EQ(answer.kind, 'Y');
  EXPECT_EQ(answer.callFrom, "KORVAN");
  EXPECT_EQ(answer.callTo, "G4ABC");
  EXPECT_EQ(answer.data.size(), 4u);
  EXPECT_EQ(Le32(answer.data), 5u);
  tnc.Acknowledge();
  tnc.SetOutstanding(0);
  client.Send(kPoll);
  ASSERT_TRUE(client.Read(answer));
  EXPECT_EQ(Le32(answer.data), 0u);
}

TEST(FakeAgwTnc, LeavesOutstandingUnansweredWhenScriptedSo) {
  FakeAgwTnc tnc;
  tnc.AnswerOutstanding(false);
  RawClient client(tnc.Port());
  client.Send(kPoll);
  client.Send({0, agw_kind::kVersion, 0, "", "", ""});
  AgwFrame answer;
  ASSERT_TRUE(client.Read(answer));
  EXPECT_EQ(answer.kind, 'R');  // the poll got nothing, the next request its answer
  EXPECT_EQ(Le32(answer.data.substr(0, 4)), 2005u);
  EXPECT_EQ(Le32(answer.data.substr(4)), 127u);
}

TEST(FakeAgwTnc, AnswersThePortList) {
  FakeAgwTnc tnc;
  RawClient client(tnc.Port());
  client.Send({0, agw_kind::kPorts, 0, "", "", ""});
  AgwFrame answer;
  ASSERT_TRUE(client.Read(answer));
  EXPECT_EQ(answer.kind, 'G');
  EXPECT_EQ(answer.data.substr(0, 2), "1;");
  EXPECT_EQ(answer.data.back(), '\0');
}

TEST(FakeAgwTnc, RecordsEveryFrameInOrder) {
  FakeAgwTnc tnc;
  RawClient client(tnc.Port());
  const AgwFrame sent[] = {
      {0, 'X', 0, "KORVAN", "", ""},
      {0, 'D', kAgwPidText, "KORVAN", "G4ABC", std::string("\0\r\n\xFF", 4)},
      {0, 'd', 0, "KORVAN", "G4ABC", ""},
      {0, 'x', 0, "KORVAN", "", ""},
  };
  for (const AgwFrame& frame : sent) client.Send(frame);
  ASSERT_TRUE(tnc.WaitForCount('x', 1));
  const std::vector<AgwFrame> got = tnc.Received();
  ASSERT_EQ(got.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(got[i], sent[i]);
  EXPECT_EQ(tnc.Received('D').size(), 1u);
}

TEST(FakeAgwTnc, InjectsConnectDataAndDisconnectAsATncWritesThem) {
  FakeAgwTnc tnc;
  RawClient client(tnc.Port());
  ASSERT_TRUE(tnc.WaitForClient(true));
  tnc.Connect("G4ABC-3", "KORVAN", 1);
  tnc.Data("G4ABC-3", "KORVAN", "W\r", 1);
  tnc.Disconnect("G4ABC-3", "KORVAN", 1);
  AgwFrame frame;
  ASSERT_TRUE(client.Read(frame));
  EXPECT_EQ(frame, (AgwFrame{1, 'C', 0, "G4ABC-3", "KORVAN",
                             std::string("*** CONNECTED To Station G4ABC-3\r\0", 34)}));
  ASSERT_TRUE(client.Read(frame));
  EXPECT_EQ(frame, (AgwFrame{1, 'D', kAgwPidText, "G4ABC-3", "KORVAN", "W\r"}));
  ASSERT_TRUE(client.Read(frame));
  EXPECT_EQ(frame.kind, 'd');
  EXPECT_EQ(frame.data, std::string("*** DISCONNECTED From Station G4ABC-3\r\0", 39));
}

TEST(FakeAgwTnc, DroppedClientIsClosedAndTheNextIsAccepted) {
  FakeAgwTnc tnc;
  {
    RawClient first(tnc.Port());
    ASSERT_TRUE(tnc.WaitForClient(true));
    tnc.DropClient();
    EXPECT_FALSE(tnc.ClientConnected());
    EXPECT_TRUE(first.Closed());
  }
  RawClient second(tnc.Port());
  ASSERT_TRUE(tnc.WaitForClient(true));
  EXPECT_EQ(tnc.Accepted(), 2);
}

TEST(FakeAgwTnc, RefusesConnectsUntilItListensAgainOnTheSamePort) {
  FakeAgwTnc tnc;
  const uint16_t port = tnc.Port();
  tnc.Refuse(true);
  EXPECT_FALSE(RawClient(port).connected());
  tnc.Refuse(false);
  EXPECT_EQ(tnc.Port(), port);
  RawClient client(port);
  EXPECT_TRUE(client.connected());
  EXPECT_TRUE(tnc.WaitForClient(true));
}

TEST(FakeAgwTnc, ClosesAClientThatAnnouncesAHugeFrame) {
  FakeAgwTnc tnc;
  RawClient client(tnc.Port());
  std::string header = EncodeAgwFrame({0, 'D', kAgwPidText, "KORVAN", "G4ABC", ""});
  header[30] = '\x01';  // DataLen 65536
  client.SendBytes(header);
  EXPECT_TRUE(client.Closed());
}

}  // namespace
}  // namespace korvane::testing
