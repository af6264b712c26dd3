// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/station_transcript.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <sstream>

namespace korvane::testing {

namespace {

// Turns a written conversation into turns of bytes and plays the station's and operator's part
// against a server. ParseTranscript splits the lines and ParseBytes decodes each one's bytes,
// which Bytes also offers on its own. TranscriptStation then checks each byte passed to Send
// against the joined server turns and plays whatever has fallen due. Begin has to be called once
// the station can take deliveries, or turns written before the first server turn wait until the
// server sends something. A wrong or surplus byte sets strayed_, which is not reset and stops all
// further turns.
const std::map<std::string, uint8_t>& ControlNames() {
  static const std::map<std::string, uint8_t> names = {
      {"NUL", 0x00}, {"SOH", 0x01}, {"STX", 0x02}, {"ETX", 0x03}, {"EOT", 0x04},
      {"ENQ", 0x05}, {"ACK", 0x06}, {"BEL", 0x07}, {"BS", 0x08},  {"DLE", 0x10},
      {"NAK", 0x15}, {"CAN", 0x18}, {"ESC", 0x1B},
  };
  return names;
}

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Reads the bytes of one line after its first word; false with error set on
// anything it cannot read.
bool ParseBytes(const std::string& line, size_t at, const std::string& fileBytes,
                std::string& out, std::string& error) {
  while (at < line.size()) {
    const char c = line[at];
    if (c == ' ' || c == '\t') {
      ++at;
    } else if (c == '#') {
      return true;
    } else if (c == '\'') {
      const size_t end = line.find('\'', at + 1);
      if (end == std::string::npos) {
        error = "unclosed quote in: " + line;
        return false;
      }
      // Copied as it stands, so a '#' or a blank between the quotes is data and does not start a
      // comment or end a token.
      out += line.substr(at + 1, end - at - 1);
      at = end + 1;
    } else if (line.compare(at, 5, "data(") == 0 || line.compare(at, 4, "sum(") == 0) {
      const bool sum = line[at] == 's';
      size_t offset = 0, count = 0;
      int used = 0;
      const char* format = sum ? "sum(%zu,%zu)%n" : "data(%zu,%zu)%n";
      // The %n count is not part of sscanf's result, and it is stored only after the closing
      // parenthesis has matched. So used == 0 catches "data(1,2" even though both numbers were
      // read. Otherwise used tells how far to advance in the line.
      if (std::sscanf(line.c_str() + at, format, &offset, &count, &used) != 2 || used == 0 ||
          offset + count > fileBytes.size()) {
        error = std::string("bad ") + (sum ? "sum" : "data") + "() in: " + line;
        return false;
      }
      const std::string part = fileBytes.substr(offset, count);
      if (sum) {
        // Eight bits wide, so the sum wraps: FF, 02 and 7F add up to 180 hex and leave 80. A count
        // of zero gives 00.
        uint8_t total = 0;
        for (const char c : part) total = static_cast<uint8_t>(total + static_cast<uint8_t>(c));
        out.push_back(static_cast<char>(total));
      } else {
        out += part;
      }
      at += static_cast<size_t>(used);
    } else {
      size_t end = at;
      while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
      const std::string token = line.substr(at, end - at);
      // Names are tried before hex digits and are case-sensitive, while hex digits may be in
      // either case.
      const auto found = ControlNames().find(token);
      if (found != ControlNames().end()) {
        out.push_back(static_cast<char>(found->second));
      } else if (token.size() == 2 && IsHex(token[0]) && IsHex(token[1])) {
        out.push_back(static_cast<char>(std::stoi(token, nullptr, 16)));
      } else {
        error = "cannot read '" + token + "' in: " + line;
        return false;
      }
      at = end;
    }
  }
  return true;
}

}  // namespace

std::string Bytes(const std::string& notation, std::string* error, const std::string& fileBytes) {
  std::string out, problem;
  // Bytes decoded before the error are dropped, so a caller does not get half a line. On success
  // problem is empty, which also resets an error left by an earlier call.
  if (!ParseBytes(notation, 0, fileBytes, out, problem)) out.clear();
  if (error != nullptr) *error = problem;
  return out;
}

std::string Transcript::ServerBytes() const {
  std::string bytes;
  for (const Turn& turn : turns) {
    if (turn.who == Turn::kServer) bytes += turn.bytes;
  }
  return bytes;
}

Transcript ParseTranscript(const std::string& text, const std::string& fileBytes) {
  Transcript transcript;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] == '#') continue;
    const size_t wordEnd = line.find_first_of(" \t", at);
    const std::string word = line.substr(at, wordEnd - at);
    Turn turn{Turn::kServer, {}};
    if (word == "server") {
      turn.who = Turn::kServer;
    } else if (word == "station") {
      turn.who = Turn::kStation;
    } else if (word == "key") {
      turn.who = Turn::kKey;
    } else if (word == "stop") {
      turn.who = Turn::kStop;
    } else {
      transcript.error = "a line must start with server, station, key or stop: " + line;
      return transcript;
    }
    // A line with only its first word, such as "stop", is a turn without bytes. On a bad line
    // parsing ends here, and the turns read before it stay in the result.
    if (wordEnd != std::string::npos &&
        !ParseBytes(line, wordEnd, fileBytes, turn.bytes, transcript.error)) {
      return transcript;
    }
    transcript.turns.push_back(turn);
  }
  return transcript;
}

// A quote mark is opened or closed only where text and non-text meet, so a run of text shares one
// pair. The quote character itself counts as non-text and comes out as 27, which keeps the output
// readable by ParseBytes.
std::string Escaped(const std::string& bytes) {
  std::string out;
  bool inText = false;
  for (char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    const bool printable = byte >= 0x20 && byte < 0x7F && byte != '\'';
    if (printable != inText) {
      out += inText ? "'" : (out.empty() ? "'" : " '");
      inText = printable;
    }
    if (printable) {
      out.push_back(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, out.empty() ? "%02X" : " %02X", byte);
      out += hex;
    }
  }
  if (inText) out += "'";
  return out;
}

std::string FileBytes(size_t size) {
  std::string bytes(size, '\0');
  // 37 is odd, so multiplying by it modulo 256 repeats no value within 256 steps: any 256
  // consecutive bytes hold every value once. The file starts 0B, 30, 55.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 37 + 11) & 0xFF);
  return bytes;
}

// The turns and the expected bytes are copied, so the transcript may be a temporary; the station,
// keyboard and clock are held by reference and must outlive this object.
TranscriptStation::TranscriptStation(sim::SimStation& station, sim::SimKeyboard& keyboard,
                                     sim::SimClock& clock, const Transcript& transcript)
    : StationInFront(station), keyboard_(keyboard), clock_(clock), turns_(transcript.turns),
      expected_(transcript.ServerBytes()) {}

void TranscriptStation::Begin() { PlayDueTurns(); }

bool TranscriptStation::Finished() const {
  return next_ == turns_.size() && !strayed_ && station_.Sent() == expected_;
}

void TranscriptStation::Send(uint16_t unit, uint8_t byte) {
  // Forwarded first because the check below reads the byte back from Sent(). Comparing the last
  // byte is enough, as earlier ones were checked when they came, and the size test keeps the index
  // within expected_.
  station_.Send(unit, byte);
  sendTimes_.push_back(clock_.Now());
  const std::string& sent = station_.Sent();
  if (sent.size() > expected_.size() || sent.back() != expected_[sent.size() - 1]) {
    strayed_ = true;
  }
  PlayDueTurns();
}

// Station and key turns are played once the server has sent every byte that
// the transcript puts before them.
void TranscriptStation::PlayDueTurns() {
  while (!strayed_ && next_ < turns_.size()) {
    const Turn& turn = turns_[next_];
    if (turn.who == Turn::kServer) {
      // Sent() counts from the start of the conversation, so the turn's length is added to that of
      // the server turns before it. After a first turn of 2 bytes, a second of 3 is complete at 5.
      // The total grows only when the turn is complete, so returning here and trying again counts
      // nothing twice.
      if (station_.Sent().size() < expectedSoFar_ + turn.bytes.size()) return;
      expectedSoFar_ += turn.bytes.size();
    } else if (turn.who == Turn::kStation) {
      station_.Deliver(turn.bytes, clock_.Now());
    } else if (turn.who == Turn::kKey) {
      for (char key : turn.bytes) keyboard_.Press({static_cast<uint8_t>(key), 0}, clock_.Now());
    } else {
      keyboard_.Press({0, kScanStop}, clock_.Now());
    }
    ++next_;
  }
}

}  // namespace korvane::testing
