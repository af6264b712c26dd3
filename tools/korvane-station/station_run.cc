// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/korvane-station/station_run.h"

#include <chrono>
#include <cstdio>

#include "tools/korvane-station/dialogue_text.h"

namespace korvane::station {

namespace {

// Carries one connection from login through the commands to the close, passing exit codes upwards:
// the first one other than kExitOk ends the run. Received bytes gather in inbox_, and printed_ is
// an offset into it that marks what has been shown, so the two must be reset together, as TakeText
// does. Login and AwaitPrompt share one pattern: show what is new, test for the prompt frame, and
// only then read more.
constexpr int kConnectTimeoutMs = 10000;

std::string Seconds(int ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", ms / 1000.0);
  return text;
}

}  // namespace

int StationRun::Fail(int code, const std::string& message) {
  Note(message);
  return code;
}

// Flushing out_ first keeps the server's text ahead of the message when both streams end up on the
// same terminal.
void StationRun::Note(const std::string& message) {
  std::fflush(out_);
  std::fprintf(err_, "korvane-station: %s\n", message.c_str());
  std::fflush(err_);
}

void StationRun::ShowText(std::string_view text) {
  for (char c : text) {
    std::fputc(!options_.raw && c == '\r' ? '\n' : c, out_);
  }
  std::fflush(out_);
}

void StationRun::ShowNew() {
  if (printed_ < inbox_.size()) ShowText(std::string_view(inbox_).substr(printed_));
  printed_ = inbox_.size();
}

void StationRun::TakeText(std::string_view leftover) {
  // The copy is complete before inbox_ is replaced, so leftover may be a view into inbox_ itself.
  // With printed_ back at 0, the next ShowNew shows the leftover.
  inbox_ = std::string(leftover);
  printed_ = 0;
}

bool StationRun::Send(std::string_view bytes, std::string& error) {
  return link_.SendAll(bytes, options_.timeoutMs, error);
}

TcpLink::Read StationRun::Receive(std::string& into, int timeoutMs) {
  return link_.ReadSome(into, timeoutMs);
}

int StationRun::Run() {
  std::string error;
  if (!link_.Connect(options_.address, kConnectTimeoutMs, error)) return Fail(kExitLink, error);
  int code = Login();
  // After a failure the remaining commands are skipped, but the link is still closed below.
  for (size_t i = 0; code == kExitOk && i < options_.commands.size(); ++i) {
    code = Execute(options_.commands[i]);
  }
  link_.Close();
  return code;
}

int StationRun::Login() {
  std::string error;
  if (!Send(options_.callsign + "\r", error)) return Fail(kExitLink, error);
  for (;;) {
    ShowNew();
    // A given prompt replaces only the learnt text: LearnPrompt must still succeed, so the login
    // waits for the welcome in both cases. The buffer must also end with the frame, so text after
    // the prompt keeps the loop reading.
    if (!options_.prompt) {
      if (std::optional<std::string> learnt = LearnPrompt(inbox_)) {
        prompt_ = *learnt;
        if (EndsWithPrompt(inbox_, prompt_)) break;
      }
    } else if (LearnPrompt(inbox_) && EndsWithPrompt(inbox_, *options_.prompt)) {
      prompt_ = *options_.prompt;
      break;
    }
    TcpLink::Read got = Receive(inbox_, options_.timeoutMs);
    if (got == TcpLink::Read::kClosed || got == TcpLink::Read::kError) {
      ShowNew();
      return Fail(kExitLink, "the server closed the connection before its welcome and prompt");
    }
    if (got == TcpLink::Read::kTimeout) {
      return Fail(kExitLink, "no welcome and prompt from the server within " + Seconds(options_.timeoutMs));
    }
  }
  // Drops the login text; otherwise its prompt would at once satisfy the first command's
  // AwaitPrompt.
  TakeText("");
  return kExitOk;
}

// Tests the buffer before reading, because the prompt may have arrived earlier, for instance
// during a pause. The timeout applies to each read, so it limits silence and not the total time of
// a long reply.
int StationRun::AwaitPrompt(std::string& reply, const std::string& during) {
  for (;;) {
    ShowNew();
    if (EndsWithPrompt(inbox_, prompt_)) {
      // WithoutPrompt returns a view into inbox_, so the copy has to be made before TakeText
      // empties it.
      reply = std::string(WithoutPrompt(inbox_, prompt_));
      TakeText("");
      return kExitOk;
    }
    TcpLink::Read got = Receive(inbox_, options_.timeoutMs);
    if (got == TcpLink::Read::kClosed || got == TcpLink::Read::kError) {
      ShowNew();
      return Fail(kExitLink, "the server closed the connection " + during);
    }
    if (got == TcpLink::Read::kTimeout) {
      return Fail(kExitLink, "no prompt from the server " + during + " within " + Seconds(options_.timeoutMs));
    }
  }
}

int StationRun::Execute(const StationCommand& command) {
  using Kind = StationCommand::Kind;
  std::string error, reply;
  switch (command.kind) {
    case Kind::kCmd: return Command(command);
    case Kind::kRaw:
      // Returns without waiting; whatever the server answers is left for a later wait or pause to
      // collect.
      if (!Send(command.text, error)) return Fail(kExitLink, error);
      return kExitOk;
    case Kind::kWait: return AwaitPrompt(reply, "while waiting for the prompt");
    case Kind::kPause: return Pause(command.pauseMs);
    case Kind::kGet: return Get(command);
    case Kind::kPut: return Put(command);
    case Kind::kBye: return Bye();
    case Kind::kDrop:
      link_.Close();
      return kExitOk;
  }
  return kExitUsage;
}

int StationRun::Command(const StationCommand& command) {
  std::string error, reply;
  if (!Send(command.text + "\r", error)) return Fail(kExitLink, error);
  int code = AwaitPrompt(reply, "after '" + command.text + "'");
  if (code != kExitOk) return code;
  // A refusal is recognised only after the whole reply and its prompt have arrived, so the
  // dialogue is back in step by then.
  if (std::optional<std::string> failure = FailureIn(reply)) {
    return Fail(kExitRefused, "'" + command.text + "' was refused: " + *failure);
  }
  return kExitOk;
}

int StationRun::Bye() {
  std::string error;
  if (!Send("B\r", error)) return Fail(kExitLink, error);
  for (;;) {
    TcpLink::Read got = Receive(inbox_, options_.timeoutMs);
    ShowNew();
    // Here a lost connection is the expected end and counts as success; silence is the failure.
    if (got == TcpLink::Read::kClosed || got == TcpLink::Read::kError) return kExitOk;
    if (got == TcpLink::Read::kTimeout) {
      return Fail(kExitLink, "the server did not disconnect within " + Seconds(options_.timeoutMs) + " after B");
    }
  }
}

// Works towards a fixed deadline on the steady clock, so arriving text does not lengthen the
// pause. Each read gets only the time left, and a timeout just leads back to the check that ends
// the loop. The text stays in inbox_, where a later wait can still find a prompt.
int StationRun::Pause(int ms) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return kExitOk;
    TcpLink::Read got = Receive(inbox_, static_cast<int>(left.count()));
    ShowNew();
    if (got == TcpLink::Read::kClosed || got == TcpLink::Read::kError) {
      return Fail(kExitLink, "the server closed the connection during the pause");
    }
  }
}

}  // namespace korvane::station
