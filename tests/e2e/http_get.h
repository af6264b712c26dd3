// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <string>

namespace korvane::e2e {

/// An answer of the status page's server, as it came.
struct HttpAnswer {
  std::string statusLine;  // "HTTP/1.1 200 OK"; empty when nothing came
  std::string headers;     // the status line and every header, each ending in CR LF
  std::string body;
};

/// One GET of path from 127.0.0.1:port (HTTP/1.1, the connection closed after it).
HttpAnswer HttpGet(int port, const std::string& path);

}  // namespace korvane::e2e
