// SPDX-License-Identifier: GPL-2.0-or-later
// korvane-station: a packet station for a Korvane server over TCP.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/korvane-station/station_run.h"

namespace {

using korvane::station::StationOptions;

// Reads the command line into StationOptions and hands it to StationRun, whose result becomes the
// exit status. Options may stand anywhere among the other words, because words that are not
// options are collected separately and given their meaning by position afterwards. Every check,
// including the parsing of the commands, happens before StationRun is built, so a mistake in the
// last word is reported before any connection is opened. The help is a raw string literal so that
// escapes such as \r are printed as typed.
constexpr const char* kUsage = R"(Usage: korvane-station [OPTIONS] HOST:PORT CALLSIGN [COMMAND ...]

Connects to a Korvane server, gives CALLSIGN as the first line, waits for the
welcome and the prompt, then carries out the commands in order. The server's
text goes to standard output (CR as a line end); messages go to standard error.
After each command the station waits for the prompt before the next one.

Commands:
  cmd:TEXT               send the line TEXT (a CR is added) and show the reply
                         (cmd:W, "cmd:W A", cmd:H, cmd:V ...)
  get:AREA:NAME[:LOCAL]  download NAME from AREA with YAPP ("D AREA NAME");
                         saved in --dir as LOCAL, or under the name that the
                         server announces; an existing local file is replaced
                         only once the whole file has arrived (or see --resume)
  put:AREA:LOCAL[:NAME]  upload the local file LOCAL to AREA with YAPP
                         ("U AREA NAME"; NAME defaults to LOCAL's file name)
  raw:TEXT               send TEXT as it is, without a CR and without waiting;
                         \r \n \t \e \0 \\ and \xHH stand for bytes
  wait                   wait for the next prompt (after raw:)
  pause:SECONDS          stay silent for SECONDS, showing what arrives
  bye                    send B and wait until the server disconnects
  drop                   close the connection at once
Without bye or drop the connection is closed after the last command.

Options:
  --dir DIR              where downloads go (default: the current directory)
  --prompt TEXT          the server's prompt (default: learnt from the welcome)
  --timeout SECONDS      longest silence while an answer is due (default 30)
  --raw                  show the server's bytes unchanged (no CR conversion)
  --packet-delay MS      pause between the data packets of an upload
  --cancel-after BYTES   cancel each transfer once BYTES data bytes have moved
  --yapp-c               the extensions of today's station programs: on a
                         download whose header carries the file's date, ask
                         for a checksum on every data packet and check it;
                         on an upload, send the local file's date, send
                         checksums when the server asks for them, and go on
                         from where the server says an earlier, broken
                         upload stopped (its resume answer)
  --resume               on a download whose header carries the date, go on
                         from the end of the existing local file: the data
                         goes straight into it and stays there when the
                         transfer breaks, for the next --resume; on an
                         upload, follow the server's resume answer (without
                         either option such an answer ends the run, and the
                         server keeps its data)
  --help                 show this text

Exit status: 0 all commands done; 1 bad options or commands; 2 no connection,
no welcome or prompt, or the connection was lost; 3 the server answered a
command with a failure text ("File 'X' not found !!", "Unrecognised command
...", ...); 4 a transfer failed (cancelled, refused, timed out, cut off).
)";

// Accepts a number only if strtod uses up the whole text and the result lies between 0 and limit,
// both included; NaN fails these comparisons. value is overwritten even when the answer is false,
// so callers must test the result first.
bool Number(const std::string& text, double limit, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return !text.empty() && end == text.c_str() + text.size() && value >= 0 && value <= limit;
}

// Returns the exit code so that main can report and leave in one statement.
int Usage(const std::string& message) {
  std::fprintf(stderr, "korvane-station: %s\nTry korvane-station --help\n", message.c_str());
  return korvane::station::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  StationOptions options;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    // Lists the options whose value may be the following word. A new option with a value has to be
    // added here as well, or that word would be taken for an option or a positional argument.
    bool takesValue = arg == "--dir" || arg == "--prompt" || arg == "--timeout" || arg == "--packet-delay" ||
                      arg == "--cancel-after";
    size_t eq = arg.find('=');
    // Handles --name=value. The cut is at the first '=', so "--prompt=a=b" gives the value "a=b";
    // words without the leading dashes, such as "cmd:a=b", are left whole.
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      takesValue = false;
    } else if (takesValue) {
      if (i + 1 == argc) return Usage(arg + " needs a value");
      // Moving i on consumes the value, which is taken as it stands even if it begins with dashes.
      value = argv[++i];
    }
    double number = 0;
    if (arg == "--help") {
      // Help ends the program at once with status 0; later words are not looked at.
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--raw") {
      options.raw = true;
    } else if (arg == "--yapp-c") {
      options.yappC = true;
    } else if (arg == "--resume") {
      options.resume = true;
    } else if (arg == "--dir") {
      options.dir = value;
    } else if (arg == "--prompt") {
      // An empty value still fills the optional, so "--prompt=" means an empty prompt and not one
      // to be learnt.
      options.prompt = value;
    } else if (arg == "--timeout") {
      // Zero passes Number and is refused separately. The limit of 86400 seconds makes at most
      // 86400000 ms, which fits an int; 2.5 gives 2500.
      if (!Number(value, 86400, number) || number <= 0) return Usage("--timeout takes seconds above 0");
      options.timeoutMs = static_cast<int>(number * 1000);
    } else if (arg == "--packet-delay") {
      if (!Number(value, 60000, number)) return Usage("--packet-delay takes milliseconds");
      options.packetDelayMs = static_cast<int>(number);
    } else if (arg == "--cancel-after") {
      // The limit lies below the largest uint64_t, about 1.8e19, which keeps the conversion
      // defined. Exponents work too: "1e6" means 1000000 bytes.
      if (!Number(value, 1e18, number)) return Usage("--cancel-after takes a byte count");
      options.cancelAfter = static_cast<uint64_t>(number);
    } else if (arg.rfind("--", 0) == 0) {
      // Comes after all known options. Words with a single dash do not get here and count as
      // positional.
      return Usage("unknown option " + arg);
    } else {
      positional.push_back(arg);
    }
  }
  // Also guarantees that begin() + 2 below is a valid position. With exactly two words the command
  // list is empty, and the run only logs in and closes.
  if (positional.size() < 2) return Usage("expected HOST:PORT and CALLSIGN");
  options.address = positional[0];
  options.callsign = positional[1];
  std::string error;
  auto commands = korvane::station::ParseStationCommands({positional.begin() + 2, positional.end()}, error);
  if (!commands) return Usage(error);
  options.commands = *commands;
  // The server's text and the tool's own messages go to separate streams, so the text can be
  // redirected alone.
  return korvane::station::StationRun(options, stdout, stderr).Run();
}
