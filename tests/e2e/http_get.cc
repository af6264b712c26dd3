// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/e2e/http_get.h"

#include "tests/e2e/station_socket.h"

namespace korvane::e2e {

// Sends one request over a station socket and splits the reply at its first blank line; without
// one, every field stays empty.
HttpAnswer HttpGet(int port, const std::string& path) {
  constexpr int kAnswerMs = 10000;
  StationSocket client;
  HttpAnswer answer;
  if (!client.Connect(port)) return answer;
  client.Send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  bool closed = false;
  const std::string got = client.ReadUntilClosed(kAnswerMs, closed);
  const size_t end = got.find("\r\n\r\n");
  if (end == std::string::npos) return answer;
  answer.statusLine = got.substr(0, got.find("\r\n"));
  // end + 2 keeps the last header's CR LF; end + 4 below skips the blank line.
  answer.headers = got.substr(0, end + 2);
  answer.body = got.substr(end + 4);
  return answer;
}

}  // namespace korvane::e2e
