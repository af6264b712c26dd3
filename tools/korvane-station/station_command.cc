// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/korvane-station/station_command.h"

#include <cstdlib>

#include "tools/korvane-station/dialogue_text.h"

namespace korvane::station {

namespace {

// Turns command words into StationCommand values without touching the network or the file system.
// ParseStationCommand cuts a word at its first colon and picks the branch by the verb; get and put
// share Transfer, pause uses Milliseconds and raw uses DecodeEscapes. ParseStationCommands applies
// it to the words in order and stops at the first bad one. A failure is an empty optional with the
// reason in error, which stays untouched on success.
std::vector<std::string> SplitColons(std::string_view text) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Running up to and including size() also stores the last part, even an empty one: "A:X:" gives
  // "A", "X" and "", which lets Transfer reject the trailing colon.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ':') {
      parts.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Only '/' separates components, and a path that ends in one gives an empty string.
std::string LastComponent(std::string_view path) {
  size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The second and third parts swap roles: get has the server's name and then the local one, put the
// local file and then the server's name. As every colon splits, no part can contain one.
std::optional<StationCommand> Transfer(StationCommand::Kind kind, std::string_view args,
                                       std::string& error) {
  std::vector<std::string> parts = SplitColons(args);
  bool isGet = kind == StationCommand::Kind::kGet;
  const char* usage = isGet ? "get:AREA:NAME[:LOCAL]" : "put:AREA:LOCAL[:NAME]";
  if (parts.size() < 2 || parts.size() > 3 || parts[0].empty() || parts[1].empty() ||
      (parts.size() == 3 && parts[2].empty())) {
    error = std::string("expected ") + usage;
    return std::nullopt;
  }
  StationCommand command;
  command.kind = kind;
  command.area = parts[0];
  if (isGet) {
    command.name = parts[1];
    if (parts.size() == 3) command.local = parts[2];
  } else {
    command.local = parts[1];
    command.name = parts.size() == 3 ? parts[2] : LastComponent(parts[1]);
    // Reached by a path such as "dir/", whose last component is empty; an explicit third part was
    // already checked above.
    if (command.name.empty()) {
      error = "no name on the server for " + parts[1];
      return std::nullopt;
    }
  }
  return command;
}

std::optional<int> Milliseconds(std::string_view seconds) {
  std::string text(seconds);
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  // strtod has to consume the whole text, so "1.5x" fails. Writing !(value >= 0) also turns away
  // NaN, and the upper limit keeps the result, at most 86400000, within an int.
  if (text.empty() || end != text.c_str() + text.size() || !(value >= 0) || value > 86400) return std::nullopt;
  // Adding 0.5 rounds to the nearest millisecond; 1.5 seconds gives 1500.
  return static_cast<int>(value * 1000 + 0.5);
}

}  // namespace

std::optional<StationCommand> ParseStationCommand(std::string_view word, std::string& error) {
  // Only the first colon separates the verb, so "cmd:a:b" sends "a:b".
  size_t colon = word.find(':');
  std::string_view verb = word.substr(0, colon);
  std::string_view args = colon == std::string_view::npos ? std::string_view() : word.substr(colon + 1);
  // Tells "cmd:", a valid empty line, from "cmd", which is an unknown command; in both cases args
  // is empty.
  bool hasArgs = colon != std::string_view::npos;
  std::optional<StationCommand> command;
  using Kind = StationCommand::Kind;

  if (verb == "cmd" && hasArgs) {
    // A fresh StationCommand already has kind kCmd.
    command = StationCommand{};
    command->text = std::string(args);
  } else if (verb == "raw" && hasArgs) {
    std::optional<std::string> bytes = DecodeEscapes(args);
    if (!bytes) {
      error = "bad escape in raw text (known: \\r \\n \\t \\e \\0 \\\\ \\xHH)";
      return std::nullopt;
    }
    command = StationCommand{};
    command->kind = Kind::kRaw;
    command->text = *bytes;
  } else if (verb == "pause" && hasArgs) {
    std::optional<int> ms = Milliseconds(args);
    if (!ms) {
      error = "expected pause:SECONDS";
      return std::nullopt;
    }
    command = StationCommand{};
    command->kind = Kind::kPause;
    command->pauseMs = *ms;
  } else if (verb == "get" && hasArgs) {
    command = Transfer(Kind::kGet, args, error);
  } else if (verb == "put" && hasArgs) {
    command = Transfer(Kind::kPut, args, error);
  } else if (!hasArgs && (verb == "wait" || verb == "bye" || verb == "drop")) {
    command = StationCommand{};
    command->kind = verb == "wait" ? Kind::kWait : verb == "bye" ? Kind::kBye : Kind::kDrop;
  } else {
    error = "unknown command";
    return std::nullopt;
  }
  // Transfer may have returned nothing, with error already set.
  if (command) command->spelled = std::string(word);
  return command;
}

std::optional<std::vector<StationCommand>> ParseStationCommands(const std::vector<std::string>& words,
                                                                std::string& error) {
  std::vector<StationCommand> commands;
  for (const std::string& word : words) {
    // Checked before the word is parsed, so anything after bye or drop gets this message, even a
    // malformed word.
    if (!commands.empty() && (commands.back().kind == StationCommand::Kind::kBye ||
                              commands.back().kind == StationCommand::Kind::kDrop)) {
      error = "'" + word + "': nothing can follow " + commands.back().spelled;
      return std::nullopt;
    }
    std::string why;
    std::optional<StationCommand> command = ParseStationCommand(word, why);
    if (!command) {
      error = "'" + word + "': " + why;
      return std::nullopt;
    }
    commands.push_back(*command);
  }
  return commands;
}

}  // namespace korvane::station
