// SPDX-License-Identifier: GPL-2.0-or-later
#include "status/status_http_server.h"

#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/posix/listen_socket.h"
#include "status/status_routes.h"

namespace korvane {

namespace {

// GET and HEAD are answered once the whole request is in, so the library
// can keep the connection for the next (a browser's page asks every
// second); any other method at once, and the connection closed.
MHD_Result Handle(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                  const char*, size_t* uploadSize, void** context) {
  static int headersIn;
  const std::string_view name(method);
  if (name == "GET" || name == "HEAD") {
    if (*context == nullptr) {
      *context = &headersIn;
      return MHD_YES;
    }
    if (*uploadSize != 0) {
      *uploadSize = 0;  // a body nobody asked for is read and dropped
      return MHD_YES;
    }
  }
  return static_cast<StatusHttpServer*>(cls)->OnRequest(connection, url, method) != 0 ? MHD_YES : MHD_NO;
}

MHD_Result Admit(void* cls, const sockaddr*, socklen_t) {
  return static_cast<StatusHttpServer*>(cls)->Admit() ? MHD_YES : MHD_NO;
}

void Notify(void* cls, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code) {
  static_cast<StatusHttpServer*>(cls)->OnConnection(connection, code == MHD_CONNECTION_NOTIFY_STARTED);
}

// The library would print its complaints about clients on standard error,
// which is the journal: a client's faults are its own.
void Quiet(void*, const char*, va_list) {}

int Listen(const std::string& host, uint16_t port, uint16_t& bound, std::string& error) {
  std::string reason;
  const int fd = ListenOnTcp(host, port, bound, reason);
  if (fd < 0) error = "http: cannot listen on " + host + ":" + std::to_string(port) + ": " + reason;
  return fd;
}

void AddHeader(MHD_Response* response, const char* name, const std::string& value) {
  MHD_add_response_header(response, name, value.c_str());
}

}  // namespace

StatusHttpServer::StatusHttpServer(const StatusBoard& board, NowMs now) : board_(board), now_(std::move(now)) {}

StatusHttpServer::~StatusHttpServer() {
  if (daemon_ != nullptr) MHD_stop_daemon(daemon_);
}

bool StatusHttpServer::Start(const std::string& host, uint16_t port, std::string& error) {
  const int fd = Listen(host, port, port_, error);
  if (fd < 0) return false;
  // No thread and no internal loop: the epoll descriptor joins the
  // process's own poll, and MHD_run does what is ready without blocking.
  // One over the limit is accepted to be closed at once (Admit): at its own
  // limit the library would leave clients waiting in the backlog instead.
  daemon_ = MHD_start_daemon(MHD_USE_EPOLL | MHD_USE_ERROR_LOG, 0, &korvane::Admit, this, &Handle, this,
                             MHD_OPTION_LISTEN_SOCKET, fd,
                             MHD_OPTION_CONNECTION_LIMIT, kConnections + 1,
                             MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,
                             MHD_OPTION_CONNECTION_MEMORY_LIMIT, kRequestBytes,
                             MHD_OPTION_NOTIFY_CONNECTION, &Notify, this,
                             // Browsers and scrapers send what HTTP/1.1 asks (Host, no blanks
                             // in the path): anything else is refused as malformed.
                             MHD_OPTION_STRICT_FOR_CLIENT, 1,
                             MHD_OPTION_EXTERNAL_LOGGER, &Quiet, nullptr,
                             MHD_OPTION_END);
  if (daemon_ == nullptr) {
    ::close(fd);
    error = "http: the HTTP server could not start on " + host + ":" + std::to_string(port);
    return false;
  }
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_EPOLL_FD);
  epollFd_ = info != nullptr ? info->epoll_fd : -1;
  return true;
}

void StatusHttpServer::AddPollFds(std::vector<pollfd>& fds) {
  if (epollFd_ >= 0) fds.push_back(pollfd{epollFd_, POLLIN, 0});
}

void StatusHttpServer::Service() {
  if (daemon_ == nullptr) return;
  CloseOverdue();
  MHD_run(daemon_);
}

void StatusHttpServer::ServiceReady(const pollfd* ready, size_t count) {
  if (daemon_ == nullptr) return;
  const bool readable = count > 0 && ready[0].revents != 0;
  if (readable || NextDueMs() <= now_()) Service();
}

int64_t StatusHttpServer::NextDueMs() {
  if (daemon_ == nullptr) return kNeverDue;
  int64_t due = kNeverDue;
  MHD_UNSIGNED_LONG_LONG timeout = 0;
  if (MHD_get_timeout(daemon_, &timeout) == MHD_YES) {
    due = now_() + static_cast<int64_t>(std::min<MHD_UNSIGNED_LONG_LONG>(timeout, 60000));
  }
  for (const auto& [connection, fromMs] : requestFrom_) due = std::min(due, fromMs + kRequestLimitMs);
  return due;
}

// The library's own time-out counts from a client's last byte; a client
// that sends a byte now and then is closed here, by the clock of its
// request. Shut down, its socket reports the end, and the library closes it.
void StatusHttpServer::CloseOverdue() {
  const int64_t now = now_();
  for (const auto& [connection, fromMs] : requestFrom_) {
    if (now - fromMs < kRequestLimitMs) continue;
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (info != nullptr) ::shutdown(info->connect_fd, SHUT_RDWR);
  }
}

bool StatusHttpServer::Admit() const { return requestFrom_.size() < kConnections; }

void StatusHttpServer::OnConnection(MHD_Connection* connection, bool started) {
  if (started) {
    requestFrom_[connection] = now_();
  } else {
    requestFrom_.erase(connection);
  }
}

int StatusHttpServer::OnRequest(MHD_Connection* connection, const char* url, const char* method) {
  // The next request on this connection gets its own time.
  requestFrom_[connection] = now_();
  const HttpAnswer answer = AnswerRequest(board_, method, url);
  MHD_Response* response =
      MHD_create_response_from_buffer(answer.body.size(), const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return 0;
  AddHeader(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.contentType);
  AddHeader(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
  AddHeader(response, MHD_HTTP_HEADER_CONTENT_SECURITY_POLICY, kStatusPolicy);
  AddHeader(response, "X-Content-Type-Options", "nosniff");
  AddHeader(response, "Referrer-Policy", "no-referrer");
  if (!answer.allow.empty()) AddHeader(response, MHD_HTTP_HEADER_ALLOW, answer.allow);
  // A request that was refused may still carry a body: the connection
  // ends with the answer rather than read it.
  if (answer.status == 405) AddHeader(response, MHD_HTTP_HEADER_CONNECTION, "close");
  const MHD_Result queued = MHD_queue_response(connection, answer.status, response);
  MHD_destroy_response(response);
  return queued == MHD_YES ? 1 : 0;
}

}  // namespace korvane
