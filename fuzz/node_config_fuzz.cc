// SPDX-License-Identifier: GPL-2.0-or-later
// node.cfg text as the fuzz input. Checked: a refusal names its line, an
// accepted file gives settings the link can use, and CR LF line ends read
// exactly as LF ones.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "node/node_config.h"

using namespace korvane;
using namespace korvane::fuzzing;

namespace {

// Parses the input as configuration text, then holds the outcome to one of two sets of rules:
// accepted settings go through CheckAccepted, a refusal must have an error with the right
// beginning. Text without any CR is then parsed a second time with CR LF line ends, and
// acceptance, error text and settings must all come out equal. The settings are compared after a
// refusal too, so what a failed parse leaves behind has to match as well. A field missing from
// SameSettings would go uncompared.
bool SameSettings(const NodeConfig& a, const NodeConfig& b) {
  bool same = a.link == b.link && a.listenHost == b.listenHost && a.listenPort == b.listenPort &&
              a.dropLfAfterCr == b.dropLfAfterCr && a.agw.host == b.agw.host && a.agw.port == b.agw.port &&
              a.agw.radioPort == b.agw.radioPort && a.agw.paclen == b.agw.paclen &&
              a.agw.maxframe == b.agw.maxframe && a.agw.ahead == b.agw.ahead && a.agw.baud == b.agw.baud &&
              a.finalPauseMs == b.finalPauseMs;
  // The bound has to keep to the length of appl, or slots past it go uncompared.
  for (int i = 0; i < 8; ++i) same = same && a.agw.appl[i] == b.agw.appl[i];
  return same;
}

void CheckAccepted(const NodeConfig& config) {
  Check(config.link == "tcp" || config.link == "agw", "the link is tcp or agw");
  Check(config.listenPort != 0 && config.agw.port != 0, "ports are 1 to 65535");
  Check(!config.listenHost.empty() && !config.agw.host.empty(), "addresses are not empty");
  Check(config.agw.paclen >= 1 && config.agw.paclen <= kAgwMaxPaclen, "paclen is in range");
  Check(config.agw.maxframe >= 1 && config.agw.maxframe <= kAgwMaxMaxframe, "maxframe is in range");
  // Tests what Ahead() works out, while SameSettings compares the ahead field itself.
  Check(config.agw.Ahead() >= 0 && config.agw.Ahead() <= kAgwMaxAhead, "ahead is in range");
  Check(config.agw.baud >= kAgwMinBaud && config.agw.baud <= kAgwMaxBaud, "baud is in range");
  Check(config.finalPauseMs <= 5000, "the final pause is 0 to 5 seconds");
  for (const auto& call : config.agw.appl) {
    if (!call) continue;
    Check(!call->base.empty() && call->base.size() <= 6 && call->ssid >= 0 && call->ssid <= 15,
          "an application callsign is a callsign");
  }
  std::string why;
  // The ranges above hold for either link; this further test applies only when agw is chosen, and
  // the text in why is not looked at.
  if (config.link == "agw") Check(CheckAgwSettings(config.agw, why), "an AGW link has a callsign");
  // The address reads back as it was written.
  const std::string host = config.listenHost.find(':') != std::string::npos ? "[" + config.listenHost + "]"
                                                                            : config.listenHost;
  // A host with a colon was put in brackets, so ::1 with port 8000 is parsed as [::1]:8000;
  // without them the port could not be told from the address. The brackets must be gone again from
  // againHost.
  std::string againHost;
  uint16_t againPort = 0;
  Check(ParseListenAddress(host + ":" + std::to_string(config.listenPort), againHost, againPort) &&
            againHost == config.listenHost && againPort == config.listenPort,
        "the listen address reads back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  NodeConfig config;
  std::string error;
  const bool accepted = ParseNodeConfig(text, config, error);
  if (accepted) {
    CheckAccepted(config);
  } else {
    // rfind from position 0 can match only at the very start, so the words further on in the
    // message do not count.
    Check(error.rfind("node.cfg line ", 0) == 0, "a refusal names its line");
  }
  // Text that already has a CR is left out: its CR LF would turn into CR CR LF, which is a
  // different input.
  if (text.find('\r') == std::string::npos) {
    std::string crlf;
    for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    NodeConfig again;
    std::string againError;
    Check(ParseNodeConfig(crlf, again, againError) == accepted, "CR LF line ends read as LF ones");
    // Since the error names a line, equal texts also show that CR LF counts as one line end, not
    // two.
    Check(againError == error && SameSettings(again, config), "CR LF line ends give the same settings");
  }
  return 0;
}
