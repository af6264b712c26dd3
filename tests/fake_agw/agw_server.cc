#include "tests/fake_agw/agw_server.h"

namespace korvane::testing {

AgwServer::AgwServer() { files.WriteStandardFiles(); }

std::string AgwServer::NodeConfig(const std::vector<std::string>& extra) const {
  std::string text = "# written by the test\nlink = agw\nagw = " + tnc.Address() + "\nappl2 = " + kCall +
                     "\nappl4 = " + kSecondCall + "\n";
  for (const std::string& line : extra) text += line + "\n";
  return text;
}

bool AgwServer::Start(std::string& error, const std::vector<std::string>& extra) {
  e2e::WriteFileBytes(files.programDir + "node.cfg", NodeConfig(extra));
  const e2e::ChildSpec launch{files.ProgramPath(), {}, files.root, files.root + "/stdout.txt",
                            files.root + "/stderr.txt", {}};
  if (!files.server.Start(launch, error)) return false;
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

std::vector<AgwFrame> FramesTo(const std::vector<AgwFrame>& frames, char kind, const std::string& remote) {
  std::vector<AgwFrame> out;
  for (const AgwFrame& frame : frames) {
    if (frame.kind == kind && frame.callTo == remote) out.push_back(frame);
  }
  return out;
}

}  // namespace korvane::testing
