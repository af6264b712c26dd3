// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/fake_agw/agw_server.h"

#include <thread>

#include "node/tcp/tcp_link.h"

namespace korvane::testing {
namespace {

constexpr int kReplyMs = 10000;

}  // namespace

// Runs after the members are built, so every AgwServer has its areas and texts on disk before
// Start launches the program.
AgwServer::AgwServer() { files.WriteStandardFiles(); }

std::string AgwServer::NodeConfig(const std::vector<std::string>& extra) const {
  std::string text = "# written by the test\nlink = agw\nagw = " + tnc.Address() + "\nappl2 = " + kCall +
                     "\nappl4 = " + kSecondCall + "\n";
  for (const std::string& line : extra) text += line + "\n";
  if (files.fullJournal) text += "journal = full\n";
  return text;
}

bool AgwServer::Start(std::string& error, const std::vector<std::string>& extra) {
  e2e::WriteFileBytes(files.programDir + "node.cfg", NodeConfig(extra));
  // files.env and files.fullJournal are read during Start, so a test has to set them before
  // calling it.
  const e2e::ChildSpec launch{files.ProgramPath(), {}, files.root, files.root + "/stdout.txt",
                            files.root + "/stderr.txt", files.env};
  if (!files.server.Start(launch, error)) return false;
  // One 'X' frame is due for each of the two callsigns in node.cfg. The requests are counted, not
  // the answers, so Start also succeeds on a TNC that refuses them.
  const bool registered = tnc.WaitFor(
      [](const std::vector<AgwFrame>& frames) {
        int calls = 0;
        for (const AgwFrame& frame : frames) calls += frame.kind == agw_kind::kRegister;
        return calls >= 2;
      },
      std::chrono::seconds(10));
  if (!registered) {
    error = "the server did not register within 10 s; stdout: " + files.Stdout() + " stderr: " + files.Stderr();
    return false;
  }
  return true;
}

e2e::StationSocket AgwServer::Login(const std::string& call, std::string& welcome) {
  e2e::StationSocket station;
  if (!station.Connect(bridge.Port())) {
    welcome = "(no connection to the station bridge)";
    return station;
  }
  station.Send(call + "\r");
  welcome = station.ReadUntil(e2e::PromptFrame(), kReplyMs);
  return station;
}

e2e::StationSocket AgwServer::LoginWhenFree(const std::string& call, std::string& welcome) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    e2e::StationSocket station = Login(call, welcome);
    // Only the exact busy text leads to another try. The time is checked after an attempt, so
    // there is at least one; when time runs out, welcome still holds the busy text.
    if (welcome != TcpLink::kBusyText || std::chrono::steady_clock::now() >= until) return station;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::vector<AgwFrame> FramesTo(const std::vector<AgwFrame>& frames, char kind, const std::string& remote) {
  std::vector<AgwFrame> out;
  for (const AgwFrame& frame : frames) {
    if (frame.kind == kind && frame.callTo == remote) out.push_back(frame);
  }
  return out;
}

std::string AgwWelcome(const std::string& call) {
  return "\rWelcome " + call + " to " + e2e::E2eServer::kSystemName + "\r" + e2e::PromptFrame();
}

std::optional<DownloadBurst> FindDownloadBurst(const std::vector<AgwFrame>& frames, const std::string& remote) {
  std::vector<size_t> at;  // the 'D' frames to remote
  for (size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].kind == agw_kind::kData && frames[i].callTo == remote) at.push_back(i);
  }
  // Counts positions among the frames to remote; at[] turns them back into positions in the
  // caller's list.
  const auto data = [&](size_t i) -> const std::string& { return frames[at[i]].data; };
  size_t header = 0;
  while (header < at.size() && !(data(header).size() > 1 && data(header)[0] == '\x01')) ++header;
  size_t etx = header + 1;
  // A frame shorter than two bytes ends the search as well, as when paclen cuts ETX 01 in two.
  // Without a header, etx starts past the end and the result is nullopt.
  while (etx < at.size() && data(etx).size() >= 2 && data(etx).compare(data(etx).size() - 2, 2, "\x03\x01") != 0) {
    ++etx;
  }
  if (etx >= at.size()) return std::nullopt;
  DownloadBurst burst{at[header], at[etx], etx - header, 0};
  for (size_t i = header + 1; i <= etx; ++i) burst.bytes += data(i).size();
  return burst;
}

// The division rounds up: 5000 bytes need 20 packets, so 5000 + 40 + 2 = 5042.
size_t DownloadBurstBytes(size_t size) { return size + 2 * ((size + 255) / 256) + 2; }

}  // namespace korvane::testing
