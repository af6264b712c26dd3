// SPDX-License-Identifier: GPL-2.0-or-later
#include "node/node_config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

namespace korvane {

namespace {

// Returns a view into the caller's text, valid only as long as that text is. CR is cut at the end
// only, which makes CR LF files read like LF ones.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// Changes A to Z only, whatever the locale; other bytes pass unchanged.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// Also reads the small counts below. Five digits keep the value at 99999 or less, so the sum
// cannot overflow before the range check. Leading zeros are fine within that length (00080 is 80),
// and port is written only on success.
bool ParsePort(std::string_view digits, uint16_t& port) {
  if (digits.empty() || digits.size() > 5) return false;
  uint32_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

// One row per key: how its value is read. Other links add their rows here.
struct KeyRule {
  // Must be lower-case: ParseNodeConfig lowers the key from the file before comparing.
  const char* key;
  // On false, why holds the reason alone; ParseNodeConfig puts the line number in front.
  bool (*apply)(std::string_view value, NodeConfig& config, std::string& why);
};

bool ApplyLink(std::string_view value, NodeConfig& config, std::string& why) {
  const std::string link = Lower(value);
  if (link != "tcp" && link != "agw") {
    why = "unknown link '" + std::string(value) + "' (known: tcp, agw)";
    return false;
  }
  // Stored in lower case, because ParseNodeConfig later compares it with "agw" exactly. The
  // message above quotes the value as it was typed.
  config.link = link;
  return true;
}

bool ApplyListen(std::string_view value, NodeConfig& config, std::string& why) {
  // Host and port are written together or not at all, so a bad value leaves both as they were.
  if (!ParseListenAddress(value, config.listenHost, config.listenPort)) {
    why = "bad listen address '" + std::string(value) + "' (expected ADDRESS:PORT, port 1 to 65535)";
    return false;
  }
  return true;
}

bool ApplyLfAfterCr(std::string_view value, NodeConfig& config, std::string& why) {
  const std::string choice = Lower(value);
  if (choice != "drop" && choice != "keep") {
    why = "lf-after-cr must be drop or keep, not '" + std::string(value) + "'";
    return false;
  }
  config.dropLfAfterCr = choice == "drop";
  return true;
}

bool ApplyStations(std::string_view value, NodeConfig& config, std::string& why) {
  uint16_t count = 0;
  // ParsePort brings the rules for digits and refuses 0; the second test narrows the range to
  // kMaxStations.
  if (!ParsePort(value, count) || count > kMaxStations) {
    why = "stations must be a number from 1 to " + std::to_string(kMaxStations) + ", not '" +
          std::string(value) + "'";
    return false;
  }
  config.stations = count;
  return true;
}

bool ApplyAgwAddress(std::string_view value, NodeConfig& config, std::string& why) {
  // ParseListenAddress lets * through as every address, which can be listened on but is no host to
  // connect to.
  if (!ParseListenAddress(value, config.agw.host, config.agw.port) || config.agw.host == "*") {
    why = "bad AGW TNC address '" + std::string(value) + "' (expected HOST:PORT, port 1 to 65535)";
    return false;
  }
  return true;
}

bool ApplyYapp(std::string_view value, NodeConfig& config, std::string& why) {
  const std::string choice = Lower(value);
  if (choice != "plain" && choice != "extended") {
    why = "yapp must be plain or extended, not '" + std::string(value) + "'";
    return false;
  }
  config.yappExtended = choice == "extended";
  return true;
}

bool ApplyJournal(std::string_view value, NodeConfig& config, std::string& why) {
  const std::string choice = Lower(value);
  if (choice != "quiet" && choice != "full") {
    why = "journal must be quiet or full, not '" + std::string(value) + "'";
    return false;
  }
  config.journalFull = choice == "full";
  return true;
}

constexpr int32_t kKeepPartialHoursMost = 8760;  // a year

bool ApplyKeepPartialHours(std::string_view value, NodeConfig& config, std::string& why) {
  int32_t hours = 0;
  // Four digits hold hours to 9999 at most, so the sum cannot overflow. Unlike a port, 0 is a
  // valid value here.
  bool ok = !value.empty() && value.size() <= 4;
  for (const char c : value) {
    // Once ok is false it stays false, so digits after a bad character are not added.
    ok = ok && c >= '0' && c <= '9';
    if (ok) hours = hours * 10 + (c - '0');
  }
  if (!ok || hours > kKeepPartialHoursMost) {
    why = "keep-partial-hours must be a number of hours from 0 to 8760, not '" + std::string(value) + "'";
    return false;
  }
  config.keepPartialHours = hours;
  return true;
}

constexpr uint32_t kFinalPauseSecondsMost = 5;

bool ApplyFinalPause(std::string_view value, NodeConfig& config, std::string& why) {
  uint32_t seconds = 0;
  bool ok = !value.empty() && value.size() <= 3;
  for (const char c : value) {
    ok = ok && c >= '0' && c <= '9';
    if (ok) seconds = seconds * 10 + static_cast<uint32_t>(c - '0');
  }
  if (!ok || seconds > kFinalPauseSecondsMost) {
    why = "final-pause must be a number of seconds from 0 to 5, not '" + std::string(value) + "'";
    return false;
  }
  // Given in seconds and kept in milliseconds: 5 becomes 5000.
  config.finalPauseMs = seconds * 1000;
  return true;
}

bool ApplyLog(std::string_view value, NodeConfig& config, std::string& why) {
  if (value.empty()) {
    why = "log needs a file path";
    return false;
  }
  // Kept as written; LogFilePath resolves a relative path when the file is needed.
  config.logPath = std::string(value);
  return true;
}

bool ApplyHttp(std::string_view value, NodeConfig& config, std::string& why) {
  // Port 0 is refused here, so any accepted address also makes HttpEnabled true.
  if (!ParseListenAddress(value, config.httpHost, config.httpPort)) {
    why = "bad http address '" + std::string(value) + "' (expected ADDRESS:PORT, port 1 to 65535)";
    return false;
  }
  return true;
}

// The list is a template argument because the table holds plain function pointers, which cannot
// carry it. One body thus serves deny, allow and upload-allow.
template <CallsignPatterns StationRules::*kList>
bool ApplyPatterns(std::string_view value, NodeConfig& config, std::string& why) {
  return (config.rules.*kList).Parse(value, why);
}

bool ApplyMaxPerCall(std::string_view value, NodeConfig& config, std::string& why) {
  uint16_t count = 0;
  if (!ParsePort(value, count) || count > kMaxStations) {
    why = "max-per-call must be a number from 1 to " + std::to_string(kMaxStations) + ", not '" +
          std::string(value) + "'";
    return false;
  }
  config.rules.maxPerCall = count;
  return true;
}

bool ApplyAllowFrom(std::string_view value, NodeConfig& config, std::string& why) {
  return config.addressRules.allowFrom.Parse(value, why);
}

constexpr int kConnectLimitMost = 10000;

bool ApplyConnectLimit(std::string_view value, NodeConfig& config, std::string& why) {
  int count = 0;
  bool ok = !value.empty() && value.size() <= 5;
  // The same digit loop as for the hours; five digits keep count at 99999 or less before the range
  // check.
  for (const char c : value) {
    ok = ok && c >= '0' && c <= '9';
    if (ok) count = count * 10 + (c - '0');
  }
  if (!ok || count < 1 || count > kConnectLimitMost) {
    why = "connect-limit must be a number of connections a minute from 1 to " + std::to_string(kConnectLimitMost) +
          ", not '" + std::string(value) + "'";
    return false;
  }
  config.addressRules.connectLimit = count;
  return true;
}

// Bytes, or with K, M or G (powers of 1024), from 1 byte to 1 TiB.
bool ParseSize(std::string_view value, int64_t& bytes) {
  // 2 to the power of 40, the same as 1024G.
  constexpr int64_t kMost = int64_t{1} << 40;
  int shift = 0;
  if (!value.empty()) {
    switch (value.back()) {
      case 'K': case 'k': shift = 10; break;
      case 'M': case 'm': shift = 20; break;
      case 'G': case 'g': shift = 30; break;
      default: break;
    }
    // A suffix alone, such as K, leaves nothing and is refused by the next check.
    if (shift != 0) value.remove_suffix(1);
  }
  // 1 TiB in bytes, 1099511627776, has 13 digits. Any number of that length fits easily in 64
  // bits, so the loop cannot overflow.
  if (value.empty() || value.size() > 13) return false;
  int64_t number = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  // The limit is shifted down rather than the number up, so the comparison itself cannot overflow.
  // For G the limit becomes 1024: 1024G passes and 1025G does not.
  if (number < 1 || number > (kMost >> shift)) return false;
  bytes = number << shift;
  return true;
}

bool ApplyUploadQuota(std::string_view value, NodeConfig& config, std::string& why) {
  // ParseSize writes the quota only on success, so a bad value leaves it unchanged.
  if (!ParseSize(value, config.rules.uploadQuota)) {
    why = "upload-quota must be a size in bytes, or with K, M or G, from 1 to 1024G, not '" + std::string(value) + "'";
    return false;
  }
  return true;
}

bool ApplyStateDir(std::string_view value, NodeConfig& config, std::string& why) {
  if (value.empty()) {
    why = "state-dir needs a directory";
    return false;
  }
  // Kept as written; StateFilePath resolves a relative path and adds the closing slash.
  config.stateDir = std::string(value);
  return true;
}

bool ApplyMaxUpload(std::string_view value, NodeConfig& config, std::string& why) {
  if (!ParseSize(value, config.rules.maxUpload)) {
    why = "max-upload must be a size in bytes, or with K, M or G, from 1 to 1024G, not '" + std::string(value) + "'";
    return false;
  }
  return true;
}

// The AGW link's other keys; the link reads their values itself.
constexpr const char* kAgwKeys[] = {"radio-port", "paclen", "maxframe", "appl1", "appl2", "appl3", "appl4",
                                    "appl5",      "appl6",  "appl7",    "appl8", "ahead", "baud"};

// A KeyRule function is not told which key it was called for, so the index is built into the type:
// each instance looks up its own name in kAgwKeys.
template <size_t kIndex>
bool ApplyAgwKey(std::string_view value, NodeConfig& config, std::string& why) {
  // ApplyAgwSetting needs somewhere to put this; the result is not read, as the key comes from the
  // fixed list.
  bool known = false;
  return ApplyAgwSetting(config.agw, kAgwKeys[kIndex], value, known, why);
}

// A key that is not listed here is reported as unknown. In the AGW rows both indexes must be the
// same, or a key would set another one's value, and a name added to kAgwKeys needs its own row.
constexpr KeyRule kRules[] = {
    {"link", &ApplyLink},
    {"listen", &ApplyListen},
    {"lf-after-cr", &ApplyLfAfterCr},
    {"stations", &ApplyStations},
    {"agw", &ApplyAgwAddress},
    {"yapp", &ApplyYapp},
    {"keep-partial-hours", &ApplyKeepPartialHours},
    {"final-pause", &ApplyFinalPause},
    {"log", &ApplyLog},
    {"journal", &ApplyJournal},
    {"http", &ApplyHttp},
    {"deny", &ApplyPatterns<&StationRules::deny>},
    {"allow", &ApplyPatterns<&StationRules::allow>},
    {"upload-allow", &ApplyPatterns<&StationRules::uploadAllow>},
    {"max-per-call", &ApplyMaxPerCall},
    {"allow-from", &ApplyAllowFrom},
    {"connect-limit", &ApplyConnectLimit},
    {"max-upload", &ApplyMaxUpload},
    {"upload-quota", &ApplyUploadQuota},
    {"state-dir", &ApplyStateDir},
    {kAgwKeys[0], &ApplyAgwKey<0>},
    {kAgwKeys[1], &ApplyAgwKey<1>},
    {kAgwKeys[2], &ApplyAgwKey<2>},
    {kAgwKeys[3], &ApplyAgwKey<3>},
    {kAgwKeys[4], &ApplyAgwKey<4>},
    {kAgwKeys[5], &ApplyAgwKey<5>},
    {kAgwKeys[6], &ApplyAgwKey<6>},
    {kAgwKeys[7], &ApplyAgwKey<7>},
    {kAgwKeys[8], &ApplyAgwKey<8>},
    {kAgwKeys[9], &ApplyAgwKey<9>},
    {kAgwKeys[10], &ApplyAgwKey<10>},
    {kAgwKeys[11], &ApplyAgwKey<11>},
    {kAgwKeys[12], &ApplyAgwKey<12>},
};

}  // namespace

std::string LogFilePath(const NodeConfig& config, const std::string& programDirectory) {
  if (config.logPath.empty()) return std::string();
  // The two are joined as they stand, so programDirectory must end in a slash: /srv/node/ and
  // logs/a.log give /srv/node/logs/a.log.
  return config.logPath[0] == '/' ? config.logPath : programDirectory + config.logPath;
}

std::string StateFilePath(const NodeConfig& config, const std::string& programDirectory, const std::string& name) {
  // An empty stateDir means the program directory, an absolute one stands by itself, and a
  // relative one is put behind the program directory.
  std::string directory = config.stateDir.empty()          ? programDirectory
                          : config.stateDir.front() == '/' ? config.stateDir
                                                           : programDirectory + config.stateDir;
  // back() needs a non-empty string, so programDirectory must not be empty when stateDir is. With
  // the slash added, state and state/ name the same place.
  if (directory.back() != '/') directory += '/';
  return directory + name;
}

std::string QuotaStatePath(const NodeConfig& config, const std::string& programDirectory) {
  return StateFilePath(config, programDirectory, "upload-quota.state");
}

std::string HoursStatePath(const NodeConfig& config, const std::string& programDirectory) {
  return StateFilePath(config, programDirectory, "traffic-hours.state");
}

bool ParseListenAddress(std::string_view text, std::string& host, uint16_t& port) {
  // The last colon is the one before the port, so [::1]:8080 splits into [::1] and 8080.
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  std::string_view address = text.substr(0, colon);
  // The brackets are dropped, leaving ::1 as the host.
  if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
    address = address.substr(1, address.size() - 2);
  } else if (address.find(':') != std::string_view::npos) {
    return false;  // an IPv6 address needs its brackets
  }
  // Catches an empty host, as in :8080 and []:8080, and blanks inside it.
  if (address.empty() || address.find_first_of(" \t") != std::string_view::npos) return false;
  uint16_t number;
  // The port is checked before either output is written, so a failure changes neither.
  if (!ParsePort(text.substr(colon + 1), number)) return false;
  host = std::string(address);
  port = number;
  return true;
}

// Values go into config line by line, so after a false return it may already hold those of the
// lines before the fault. Keys that are not in the text keep what config held on entry.
bool ParseNodeConfig(std::string_view text, NodeConfig& config, std::string& error) {
  std::map<std::string, int> seen;
  int lineNumber = 0;
  while (!text.empty()) {
    // Counted before blank and comment lines are skipped, so the number agrees with what an editor
    // shows.
    ++lineNumber;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // The comment is cut before the line is split, so no value can contain a #: log = a#b sets the
    // path a.
    const size_t hash = line.find('#');
    if (hash != std::string_view::npos) line = line.substr(0, hash);
    line = Trim(line);
    if (line.empty()) continue;
    const std::string where = "node.cfg line " + std::to_string(lineNumber) + ": ";
    // The first = divides key and value, so a value may contain more of them.
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      error = where + "expected key = value, got '" + std::string(line) + "'";
      return false;
    }
    const std::string key = Lower(Trim(line.substr(0, equals)));
    const std::string_view value = Trim(line.substr(equals + 1));
    const KeyRule* rule = nullptr;
    for (const KeyRule& candidate : kRules) {
      if (key == candidate.key) rule = &candidate;
    }
    if (rule == nullptr) {
      error = where + "unknown key '" + key + "'";
      return false;
    }
    // Checked before the value is applied, so a second line never replaces the first one's
    // setting.
    if (const auto earlier = seen.find(key); earlier != seen.end()) {
      error = where + "'" + key + "' given twice (first on line " + std::to_string(earlier->second) + ")";
      return false;
    }
    seen[key] = lineNumber;
    std::string why;
    if (!rule->apply(value, config, why)) {
      error = where + why;
      return false;
    }
  }
  std::string why;
  // Settings that depend on each other can be checked only after the last line, since keys may
  // come in any order. With another link the AGW settings are not checked as a whole.
  if (config.link == "agw" && !CheckAgwSettings(config.agw, why)) {
    // The fault belongs to no single AGW key, so the message points to the line that chose the
    // link. As the default is tcp, a config that started from the defaults has such a line.
    error = "node.cfg line " + std::to_string(seen["link"]) + ": " + why;
    return false;
  }
  return true;
}

bool LoadNodeConfig(const std::string& path, NodeConfig& config, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Only a file that does not exist counts as no configuration; one that cannot be opened for
  // another reason, such as its permissions, is an error.
  if (fd < 0 && errno == ENOENT) return true;  // no node.cfg: the defaults
  std::string text;
  // Saved at once, because later calls, close among them, may change errno before the message is
  // built.
  int reason = errno;
  bool ok = fd >= 0;
  while (ok) {
    char chunk[4096];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    // A read interrupted by a signal has failed for no lasting reason and is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      reason = errno;
      // Zero is the end of the file and a success; a negative count is a real error, and its
      // reason was just saved.
      ok = n == 0;
      break;
    }
    text.append(chunk, static_cast<size_t>(n));
  }
  if (fd >= 0) ::close(fd);
  if (!ok) {
    error = "cannot read " + path + ": " + std::strerror(reason);
    return false;
  }
  if (ParseNodeConfig(text, config, error)) return true;
  // A fault names the file by its whole path, as the sysop finds it.
  constexpr std::string_view kName = "node.cfg";
  if (std::string_view(error).starts_with(kName)) error = path + error.substr(kName.size());
  return false;
}

}  // namespace korvane
