// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <string>
#include <string_view>

#include "status/status_board.h"

namespace korvane {

/// One answer of the status server, before HTTP puts it on the wire.
struct HttpAnswer {
  unsigned status = 200;
  std::string contentType = "text/plain; charset=utf-8";
  std::string body;
  /// For 405: the methods that are allowed.
  std::string allow;
};

/// What the server answers to method and path (without a query): the
/// page, its style and script, /status.json and /metrics for GET and HEAD;
/// 405 for every other method, 404 for every other path.
HttpAnswer AnswerRequest(const StatusBoard& board, std::string_view method, std::string_view path);

/// The Content-Security-Policy of every answer: the page's own script,
/// style and JSON, nothing else.
extern const char kStatusPolicy[];

}  // namespace korvane
