// SPDX-License-Identifier: GPL-2.0-or-later
#include "status/status_routes.h"

#include "status/status_json.h"
#include "status/status_metrics.h"
#include "status/status_page.h"

namespace korvane {

// Matches a request's method and exact path to one answer, returned as a value for the HTTP side
// to send. The page, the JSON and the metrics are each rendered from a board snapshot taken for
// that request, while the style and the script are constants.
const char kStatusPolicy[] =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// The method is checked before the path, so a POST to an unknown path gives 405, not 404. HEAD
// gets the same body as GET.
HttpAnswer AnswerRequest(const StatusBoard& board, std::string_view method, std::string_view path) {
  HttpAnswer answer;
  if (method != "GET" && method != "HEAD") {
    answer.status = 405;
    answer.allow = "GET, HEAD";
    answer.body = "only GET and HEAD are answered here\n";
    return answer;
  }
  if (path == "/" || path == "/index.html") {
    answer.contentType = "text/html; charset=utf-8";
    answer.body = StatusPageHtml(board.Snapshot());
  } else if (path == "/status.json") {
    answer.contentType = "application/json";
    answer.body = StatusJson(board.Snapshot());
  } else if (path == "/metrics") {
    answer.contentType = "text/plain; version=0.0.4; charset=utf-8";
    answer.body = StatusMetrics(board.Snapshot());
  } else if (path == "/page.css") {
    answer.contentType = "text/css; charset=utf-8";
    answer.body = kStatusPageCss;
  } else if (path == "/page.js") {
    answer.contentType = "text/javascript; charset=utf-8";
    answer.body = kStatusPageJs;
  } else {
    answer.status = 404;
    answer.body = "not found\n";
  }
  return answer;
}

}  // namespace korvane
