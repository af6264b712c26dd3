// SPDX-License-Identifier: GPL-2.0-or-later
// The status server over real loopback sockets, driven by the test's own
// poll loop as the program's loop drives it.
#include "status/status_http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {
namespace {

// The fixture runs a StatusHttpServer on a loopback port and talks raw HTTP to it from the same
// thread, so a client is served only while a test calls Round. Round polls the server's descriptor
// beside the client's and passes the result to ServiceReady; Exchange repeats it around one
// request until the server hangs up. The server's request clock is now_, which stands still until
// a test moves it, while the polls wait in real time. Tests that keep a connection open or a
// request unfinished use Connect and Round directly.
class StatusHttpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // Port 0 lets the system choose a free one, so tests running side by side do not collide;
    // Port() then tells which it was.
    ASSERT_TRUE(server_.Start("127.0.0.1", 0, error)) << error;
    ASSERT_NE(server_.Port(), 0);
  }

  int Connect() {
    // Non-blocking, because client and server share one thread: a client blocked in recv would
    // keep the server from ever answering.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(server_.Port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
  }

  /// One round of the loop: the server's descriptors and the client's, at
  /// most waitMs.
  void Round(int clientFd, int waitMs, bool& clientReadable) {
    std::vector<pollfd> fds;
    server_.AddPollFds(fds);
    // The server's entries come first and the client's last. Only the first serverCount go to
    // ServiceReady, which looks at the first entry for readiness.
    const size_t serverCount = fds.size();
    fds.push_back(pollfd{clientFd, POLLIN, 0});
    ::poll(fds.data(), fds.size(), waitMs);
    server_.ServiceReady(fds.data(), serverCount);
    // These are the events from before the server was serviced, so an answer written in this round
    // shows in the next. Any event counts, a hang-up as well as data. With a clientFd of -1 poll
    // ignores the entry and this is false.
    clientReadable = fds.back().revents != 0;
  }

  /// Sends the request while serving, then reads until the server closes
  /// (or timeoutMs): everything the client received.
  std::string Exchange(std::string_view request, int timeoutMs = 5000) {
    const int fd = Connect();
    std::string got;
    bool closed = false;
    // Counts rounds rather than time: 5000 allows 500 rounds of at most 10 ms each.
    for (int waited = 0; waited < timeoutMs && !closed; waited += 10) {
      if (!request.empty()) {
        const ssize_t n = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        // A long request may not fit the socket's buffer at once; the rest goes out in later
        // rounds, after the server has read some.
        if (n > 0) request.remove_prefix(static_cast<size_t>(n));
        if (n < 0 && errno != EAGAIN) request = {};  // closed on us: read what it said
      }
      bool readable = false;
      Round(fd, 10, readable);
      if (!readable) continue;
      char bytes[65536];
      const ssize_t n = ::recv(fd, bytes, sizeof bytes, 0);
      if (n > 0) got.append(bytes, static_cast<size_t>(n));
      // A reset counts as closed too: it can take the place of an orderly end when the server
      // closes with input still unread.
      if (n == 0 || (n < 0 && errno != EAGAIN)) closed = true;
    }
    ::close(fd);
    // The request must be one the server closes after, such as HTTP/1.0 or a refused one. A
    // connection kept open would run out the rounds and fail here.
    EXPECT_TRUE(closed) << "the server never closed";
    return got;
  }

  // The order matters: server_ refers to board_ and its clock reads now_, so it is declared last
  // and destroyed first.
  int64_t now_ = 1000000;
  StatusBoard board_{1, "Test BBS", "1.0"};
  StatusHttpServer server_{board_, [this] { return now_; }};
};

std::string StatusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

TEST_F(StatusHttpServerTest, AnswersGetWithThePolicyAndHeadWithoutABody) {
  const std::string get = Exchange("GET /status.json HTTP/1.0\r\n\r\n");
  EXPECT_EQ(StatusLine(get), "HTTP/1.1 200 OK");
  EXPECT_NE(get.find("\r\nContent-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self';"),
            std::string::npos)
      << get;
  EXPECT_NE(get.find("\r\nContent-Type: application/json\r\n"), std::string::npos);
  EXPECT_NE(get.find("\r\n\r\n{\"areas\":"), std::string::npos) << get;

  const std::string head = Exchange("HEAD /status.json HTTP/1.0\r\n\r\n");
  EXPECT_EQ(StatusLine(head), "HTTP/1.1 200 OK");
  // Nothing follows the blank line that ends the headers, so no body was sent.
  EXPECT_TRUE(head.ends_with("\r\n\r\n")) << head;
}

TEST_F(StatusHttpServerTest, WithoutAClientThereIsNoTimeLimitToWakeFor) {
  EXPECT_EQ(server_.NextDueMs(), kNeverDue);
  const int fd = Connect();
  bool readable = false;
  // The client gets its time limit only once the server has accepted it, which takes a round or
  // more.
  for (int i = 0; i < 50 && server_.NextDueMs() == kNeverDue; ++i) Round(fd, 10, readable);
  EXPECT_NE(server_.NextDueMs(), kNeverDue) << "a connected client has a time limit";
  ::close(fd);
  // The server has to notice the hang-up in its own rounds before it forgets the client; -1 stands
  // in for the client that is gone.
  for (int i = 0; i < 50 && server_.NextDueMs() != kNeverDue; ++i) Round(-1, 10, readable);
  EXPECT_EQ(server_.NextDueMs(), kNeverDue) << "none once it has gone";
}

TEST_F(StatusHttpServerTest, BadRequestsAreAnsweredOrClosed) {
  // Both this line and the headers below, about 109,000 bytes of them, are well over kRequestBytes
  // (16384), and each has its own status.
  const std::string longLine = "GET /" + std::string(40000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n";
  std::string manyHeaders = "GET / HTTP/1.1\r\nHost: x\r\n";
  for (int i = 0; i < 5000; ++i) manyHeaders += "X-Header-" + std::to_string(i) + ": value\r\n";
  manyHeaders += "\r\n";
  const struct {
    const char* name;
    std::string request;
    const char* statusLine;  // empty: closed without an answer is right too
  } rows[] = {
      {"post", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", "HTTP/1.1 405 Method Not Allowed"},
      {"delete", "DELETE /status.json HTTP/1.0\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
      {"made-up method", "BREW /metrics HTTP/1.0\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
      {"unknown path", "GET /admin HTTP/1.0\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"no host in 1.1", "GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"garbage", "\x01\x02\x03 nonsense\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"overlong line", longLine, "HTTP/1.1 414 URI Too Long"},
      {"thousands of headers", manyHeaders, "HTTP/1.1 431 Request Header Fields Too Large"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string answer = Exchange(row.request);
    EXPECT_EQ(StatusLine(answer), row.statusLine) << answer.substr(0, 300);
  }
  // And the next client is served as ever.
  EXPECT_EQ(StatusLine(Exchange("GET / HTTP/1.0\r\n\r\n")), "HTTP/1.1 200 OK");
}

TEST_F(StatusHttpServerTest, AClientThatNeverFinishesItsRequestIsClosedAtTheRequestsTimeLimit) {
  const int fd = Connect();
  ASSERT_EQ(::send(fd, "GET / HT", 8, MSG_NOSIGNAL), 8);
  bool readable = false;
  for (int i = 0; i < 20; ++i) Round(fd, 10, readable);
  EXPECT_FALSE(readable) << "closed before its time";
  // Exactly the limit is already too late: the request began at 1000000, so it is due at 1015000,
  // which is now. ServiceReady then acts on the due time alone, although the client sends nothing
  // more.
  now_ += StatusHttpServer::kRequestLimitMs;
  EXPECT_LE(server_.NextDueMs(), now_);
  for (int i = 0; i < 100 && !readable; ++i) Round(fd, 10, readable);
  char byte;
  EXPECT_TRUE(readable);
  EXPECT_LE(::recv(fd, &byte, 1, 0), 0) << "the connection should be at its end";
  ::close(fd);
}

TEST_F(StatusHttpServerTest, AConnectionKeptForRequestAfterRequestGetsTheTimeLimitForEach) {
  const int fd = Connect();
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const std::string request = "GET /status.json HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::string got;
    bool readable = false;
    for (int round = 0; round < 200 && got.find("\"version\"") == std::string::npos; ++round) {
      Round(fd, 10, readable);
      char bytes[65536];
      // Without anything to read, -1 stands for "not yet", so that 0 can only mean that the server
      // closed the connection.
      const ssize_t n = readable ? ::recv(fd, bytes, sizeof bytes, 0) : -1;
      ASSERT_NE(n, 0) << "closed after " << i << " answers";
      if (n > 0) got.append(bytes, static_cast<size_t>(n));
    }
    EXPECT_EQ(StatusLine(got), "HTTP/1.1 200 OK") << got.substr(0, 400);
    // 14 of the 15 seconds pass between requests. If the time ran from the connection instead of
    // the last answer, the third request, 28 seconds in, would find it closed.
    now_ += StatusHttpServer::kRequestLimitMs - 1000;  // all four together well past one limit
  }
  ::close(fd);
}

TEST_F(StatusHttpServerTest, ConnectionsOverTheLimitAreClosedAndTheOthersServed) {
  std::vector<int> held;
  bool readable = false;
  for (unsigned i = 0; i < StatusHttpServer::kConnections; ++i) {
    held.push_back(Connect());
    ::send(held.back(), "GET", 3, MSG_NOSIGNAL);
    // A round for each client lets the server accept it, so that all eight places are taken before
    // the extra one comes.
    Round(held.back(), 10, readable);
  }
  const int extra = Connect();
  for (int i = 0; i < 100 && !readable; ++i) Round(extra, 10, readable);
  char byte;
  EXPECT_TRUE(readable);
  EXPECT_LE(::recv(extra, &byte, 1, 0), 0) << "one more than the limit is closed";
  ::close(extra);
  for (const int fd : held) ::close(fd);
  // The places come free only when the server has seen the clients go; until then the next one
  // would be turned away too.
  for (int i = 0; i < 20; ++i) Round(-1, 10, readable);
  EXPECT_EQ(StatusLine(Exchange("GET / HTTP/1.0\r\n\r\n")), "HTTP/1.1 200 OK");
}

// A plain TEST needs a suite name other than the fixture's, as GoogleTest does not let one suite
// mix TEST and TEST_F.
TEST(StatusHttpServer, AnAddressThatCannotBeHadIsAnError) {
  StatusBoard board(1, "Test", "1.0");
  StatusHttpServer first(board);
  std::string error;
  ASSERT_TRUE(first.Start("127.0.0.1", 0, error)) << error;
  StatusHttpServer second(board);
  // The first server still holds the port, so the second cannot have it; the reason in the text is
  // the system's own.
  EXPECT_FALSE(second.Start("127.0.0.1", first.Port(), error));
  EXPECT_EQ(error, "http: cannot listen on 127.0.0.1:" + std::to_string(first.Port()) + ": Address already in use");
}

}  // namespace
}  // namespace korvane
