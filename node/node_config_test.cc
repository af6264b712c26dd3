// SPDX-License-Identifier: GPL-2.0-or-later
#include "node/node_config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace korvane {
namespace {

// Feeds configuration text to the parser and checks both the settings and the exact fault
// messages; the last two tests load real files instead. In the table tests, a row that parses text
// starts from a fresh NodeConfig, so nothing set by one row can satisfy the next. Faults in plain
// text start with "node.cfg line N:", while faults in a loaded file carry its path. Rewording a
// parser message therefore means changing the expected text here too.
TEST(NodeConfig, DefaultsAreTheTcpLinkOnLoopbackPort63000) {
  NodeConfig config;
  std::string error;
  // Empty text is not a fault: parsing succeeds and leaves the defaults, so these values are what
  // a node without any settings runs with.
  ASSERT_TRUE(ParseNodeConfig("", config, error));
  EXPECT_EQ(config.link, "tcp");
  EXPECT_EQ(config.listenHost, "127.0.0.1");
  EXPECT_EQ(config.listenPort, 63000);
}

TEST(NodeConfig, KeyValueLinesWithCommentsAndCrLfAreRead) {
  NodeConfig config;
  std::string error;
  // One text covers a comment line, a blank line, a key in capitals, spaces around the value, a
  // trailing comment and a line without spaces. A CR left on the last line would turn the port
  // into "6300\r", which is no more a number than the "6x" refused below.
  const char* text =
      "# the node substitute\r\n"
      "\r\n"
      "  LINK =  tcp   # the only one here\r\n"
      "listen=0.0.0.0:6300\r\n";
  ASSERT_TRUE(ParseNodeConfig(text, config, error)) << error;
  EXPECT_EQ(config.listenHost, "0.0.0.0");
  EXPECT_EQ(config.listenPort, 6300);
}

TEST(NodeConfig, ListenAddressForms) {
  struct Row {
    const char* text;
    bool ok;
    const char* host;
    uint16_t port;
  };
  // An IPv6 address needs brackets because its own colons would hide where the port begins; the
  // brackets are not part of the host returned. Port 0 is refused here although TcpLinkOptions
  // accepts it, as the node substitute's tests do to get a free port.
  const Row rows[] = {
      {"127.0.0.1:63000", true, "127.0.0.1", 63000},
      {"localhost:1", true, "localhost", 1},
      {"[::1]:63000", true, "::1", 63000},
      {"*:63000", true, "*", 63000},
      {"::1:63000", false, "", 0},
      {"127.0.0.1", false, "", 0},
      {"127.0.0.1:", false, "", 0},
      {"127.0.0.1:0", false, "", 0},
      {"127.0.0.1:65536", false, "", 0},
      {"127.0.0.1:6x", false, "", 0},
      {":63000", false, "", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::string host;
    uint16_t port = 0;
    // ASSERT ends the whole test at the first wrong row, so host and port are compared only when
    // the result was the expected one. What they hold after a refusal is not checked.
    ASSERT_EQ(ParseListenAddress(row.text, host, port), row.ok);
    if (row.ok) {
      EXPECT_EQ(host, row.host);
      EXPECT_EQ(port, row.port);
    }
  }
}

TEST(NodeConfig, MalformedLinesAreRefusedNamingTheLine) {
  struct Row {
    const char* text;
    const char* error;
  };
  const Row rows[] = {
      {"link tcp\n", "node.cfg line 1: expected key = value, got 'link tcp'"},
      {"# ok\nspeed = 9600\n", "node.cfg line 2: unknown key 'speed'"},
      {"link = kiss\n", "node.cfg line 1: unknown link 'kiss' (known: tcp, agw)"},
      {"\n\nlisten = nowhere\n",
       "node.cfg line 3: bad listen address 'nowhere' (expected ADDRESS:PORT, port 1 to 65535)"},
      {"listen = 127.0.0.1:1\nlisten = 127.0.0.1:2\n", "node.cfg line 2: 'listen' given twice (first on line 1)"},
      {"= tcp\n", "node.cfg line 1: unknown key ''"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    NodeConfig config;
    std::string error;
    EXPECT_FALSE(ParseNodeConfig(row.text, config, error));
    EXPECT_EQ(error, row.error);
  }
}

TEST(NodeConfig, TheStatusPageIsOffUnlessHttpNamesAnAddress) {
  NodeConfig config;
  std::string error;
  ASSERT_TRUE(ParseNodeConfig("link = tcp\n", config, error)) << error;
  EXPECT_FALSE(config.HttpEnabled());
  // The same config is parsed into again: http was just shown to be off, so HttpEnabled() can only
  // have turned true through this text.
  ASSERT_TRUE(ParseNodeConfig("http = 127.0.0.1:8073\n", config, error)) << error;
  EXPECT_TRUE(config.HttpEnabled());
  EXPECT_EQ(config.httpHost, "127.0.0.1");
  EXPECT_EQ(config.httpPort, 8073);
  NodeConfig bad;
  // A bare port is not enough: http takes the same ADDRESS:PORT form as listen, and the message
  // names the key that was wrong.
  EXPECT_FALSE(ParseNodeConfig("http = 8073\n", bad, error));
  EXPECT_EQ(error, "node.cfg line 1: bad http address '8073' (expected ADDRESS:PORT, port 1 to 65535)");
}

TEST(NodeConfig, LfAfterCrIsDropOrKeep) {
  struct Row {
    const char* text;
    bool ok;
    bool drop;
  };
  const Row rows[] = {
      {"", true, false},
      {"lf-after-cr = drop\n", true, true},
      {"LF-AFTER-CR = Drop\n", true, true},
      {"lf-after-cr = keep\n", true, false},
      {"lf-after-cr = yes\n", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    NodeConfig config;
    std::string error;
    EXPECT_EQ(ParseNodeConfig(row.text, config, error), row.ok);
    // Checked for the refused row too: a bad value must leave the setting at its default of false.
    EXPECT_EQ(config.dropLfAfterCr, row.drop);
    if (!row.ok) {
      // The message is fixed to 'yes' because only one row fails; another failing row would need
      // an error column, as in the YAPP table.
      EXPECT_EQ(error, "node.cfg line 1: lf-after-cr must be drop or keep, not 'yes'");
    }
  }
}

TEST(NodeConfig, YappIsPlainByDefaultAndKeepsBrokenUploadsADayWhenExtended) {
  struct Row {
    const char* text;
    bool ok;
    bool extended;
    int32_t hours;
    const char* error;
  };
  // The limit of 8760 hours is 365 days of 24 hours, so 8760 passes and 8761 is the first value
  // refused. Zero is valid, and the hours may be set while yapp is plain. An empty value is
  // refused, not taken as zero.
  const Row rows[] = {
      {"", true, false, 24, ""},
      {"yapp = extended\n", true, true, 24, ""},
      {"YAPP = Plain\nkeep-partial-hours = 0\n", true, false, 0, ""},
      {"yapp = extended\nkeep-partial-hours = 8760\n", true, true, 8760, ""},
      {"yapp = yapp-c\n", false, false, 24, "node.cfg line 1: yapp must be plain or extended, not 'yapp-c'"},
      {"keep-partial-hours = 8761\n", false, false, 24,
       "node.cfg line 1: keep-partial-hours must be a number of hours from 0 to 8760, not '8761'"},
      {"keep-partial-hours = -1\n", false, false, 24,
       "node.cfg line 1: keep-partial-hours must be a number of hours from 0 to 8760, not '-1'"},
      {"keep-partial-hours =\n", false, false, 24,
       "node.cfg line 1: keep-partial-hours must be a number of hours from 0 to 8760, not ''"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    NodeConfig config;
    std::string error;
    EXPECT_EQ(ParseNodeConfig(row.text, config, error), row.ok);
    // Rows that parse expect an empty string, so a successful parse must leave error untouched.
    EXPECT_EQ(error, row.error);
    // The extended and hours columns of a refused row are not compared; they only fill the table.
    if (row.ok) {
      EXPECT_EQ(config.yappExtended, row.extended);
      EXPECT_EQ(config.keepPartialHours, row.hours);
    }
  }
}

TEST(NodeConfig, FinalPauseIsFiveSecondsUnlessSetFromZeroToFive) {
  // The text is in seconds and the setting in milliseconds, so 2 becomes 2000. "03" is read as
  // decimal 3, and 1.5 is refused instead of being cut to 1. Refused rows expect 5000, the
  // default, because a fault must not change the pause.
  const struct {
    const char* text;
    bool ok;
    uint32_t ms;
  } rows[] = {
      {"", true, 5000},          {"final-pause = 0\n", true, 0},   {"Final-Pause=2\n", true, 2000},
      {"final-pause = 5\n", true, 5000}, {"final-pause = 6\n", false, 5000}, {"final-pause = -1\n", false, 5000},
      {"final-pause = 1.5\n", false, 5000}, {"final-pause = 03\n", true, 3000}, {"final-pause =\n", false, 5000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    NodeConfig config;
    std::string error;
    EXPECT_EQ(ParseNodeConfig(row.text, config, error), row.ok);
    EXPECT_EQ(config.finalPauseMs, row.ms);
    if (!row.ok) {
      // The match stops at the opening quote because the refused value after it differs from row
      // to row.
      EXPECT_NE(error.find("node.cfg line 1: final-pause must be a number of seconds from 0 to 5, not '"),
                std::string::npos);
    }
  }
}

TEST(NodeConfig, StationsAtOnceAreOneToSixteen) {
  struct Row {
    const char* text;
    bool ok;
    int stations;
  };
  // Both ends of the range are tried with their neighbours: 1 and 16 pass, 0 and 17 do not.
  // Refused rows expect the default of 1.
  const Row rows[] = {
      {"", true, 1},           {"stations = 1\n", true, 1},   {"stations = 16\n", true, 16},
      {"Stations=4\n", true, 4}, {"stations = 0\n", false, 1},  {"stations = 17\n", false, 1},
      {"stations = -2\n", false, 1}, {"stations = four\n", false, 1}, {"stations =\n", false, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    NodeConfig config;
    std::string error;
    EXPECT_EQ(ParseNodeConfig(row.text, config, error), row.ok);
    EXPECT_EQ(config.stations, row.stations);
    if (!row.ok) {
      EXPECT_NE(error.find("node.cfg line 1: stations must be a number from 1 to 16"), std::string::npos);
    }
  }
}

TEST(NodeConfig, CallsignRulesAreReadAndAFaultyPatternNamesItsLine) {
  NodeConfig config;
  std::string error;
  // Patterns in a list may be separated by a comma or by spaces alone; deny uses the first form
  // and allow the second.
  ASSERT_TRUE(ParseNodeConfig("deny = M0BAD, 2E0*\nallow = G* M*\nupload-allow = G4ABC\nmax-per-call = 2\n",
                              config, error))
      << error;
  // M0BAD-3 matches both the deny pattern M0BAD, which has no SSID and so covers this one, and the
  // allow pattern M*; that overlap is what shows which list wins. G8XYZ matches G* in allow but is
  // missing from upload-allow, so being served does not bring the right to upload.
  StationCall bad, good, other;
  ASSERT_TRUE(ParseStationCall("M0BAD-3", bad));
  ASSERT_TRUE(ParseStationCall("G4ABC-1", good));
  ASSERT_TRUE(ParseStationCall("G8XYZ", other));
  EXPECT_EQ(KeptOutBy(config.rules, bad), "on the deny list") << "deny wins over allow";
  EXPECT_EQ(KeptOutBy(config.rules, good), "");
  EXPECT_TRUE(MayUpload(config.rules, good));
  EXPECT_FALSE(MayUpload(config.rules, other));
  EXPECT_EQ(config.rules.maxPerCall, 2);

  NodeConfig defaults;
  EXPECT_EQ(KeptOutBy(defaults.rules, bad), "") << "without rules everyone is served";
  EXPECT_TRUE(MayUpload(defaults.rules, bad));
  // The default of 0 cannot be written in the file: max-per-call accepts 1 to 16, as the last row
  // below shows.
  EXPECT_EQ(defaults.rules.maxPerCall, 0);

  struct Row {
    const char* text;
    const char* error;
  };
  // One impossible pattern refuses the whole line, even beside a good one such as G4ABC.
  const Row rows[] = {
      {"\ndeny = G4ABC TOOLONGCALL\n",
       "node.cfg line 2: 'TOOLONGCALL' can match no callsign (1 to 6 letters or digits, optional -SSID 0 to 15, * "
       "and ?)"},
      {"allow =\n", "node.cfg line 1: needs one or more callsign patterns"},
      {"max-per-call = 0\n", "node.cfg line 1: max-per-call must be a number from 1 to 16, not '0'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    NodeConfig faulty;
    EXPECT_FALSE(ParseNodeConfig(row.text, faulty, error));
    // error is shared by all rows and still holds the previous message, so each fault must replace
    // the text, not append to it.
    EXPECT_EQ(error, row.error);
  }
}

TEST(NodeConfig, MaxUploadIsASizeInBytesOrKMGInPowersOf1024) {
  struct Row {
    const char* value;
    int64_t bytes;  // -1: a fault
  };
  // Suffixes multiply by powers of 1024: 10K is 10 * 1024 = 10240. The rows for 1G and 1024G shift
  // an int64_t because 1 << 40 does not fit an int. The suffix must follow the digits directly, so
  // "10 K" is refused, and 1025G is just past the limit.
  const Row rows[] = {
      {"1", 1}, {"1000", 1000}, {"10K", 10240}, {"10k", 10240}, {"2M", 2 << 20},
      {"1G", int64_t{1} << 30}, {"1024G", int64_t{1} << 40}, {"0", -1}, {"1025G", -1},
      {"1.5M", -1}, {"K", -1}, {"10T", -1}, {"-1", -1}, {"10 K", -1}, {"99999999999999K", -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    NodeConfig config;
    std::string error;
    const bool ok = ParseNodeConfig(std::string("max-upload = ") + row.value + "\n", config, error);
    EXPECT_EQ(ok, row.bytes >= 0) << error;
    if (ok) {
      EXPECT_EQ(config.rules.maxUpload, row.bytes);
    } else {
      EXPECT_EQ(error, std::string("node.cfg line 1: max-upload must be a size in bytes, or with K, M or G, from 1 to "
                                   "1024G, not '") + row.value + "'");
    }
  }
  NodeConfig defaults;
  // This -1 is the setting's own default, not the fault mark of the rows. The smallest size
  // accepted is 1, so no text can produce it.
  EXPECT_EQ(defaults.rules.maxUpload, -1);
}

TEST(NodeConfig, TheJournalIsQuietUnlessFull) {
  struct Row {
    const char* text;
    bool ok;
    bool full;
  };
  const Row rows[] = {
      {"", true, false},
      {"journal = quiet\n", true, false},
      {"JOURNAL = Full\n", true, true},
      {"journal = loud\n", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    NodeConfig config;
    std::string error;
    EXPECT_EQ(ParseNodeConfig(row.text, config, error), row.ok);
    // The refused row is checked as well: an unknown word must leave the journal quiet.
    EXPECT_EQ(config.journalFull, row.full);
    if (!row.ok) {
      EXPECT_EQ(error, "node.cfg line 1: journal must be quiet or full, not 'loud'");
    }
  }
}

// A fault read from a file names that file by the path it was read from.
TEST(NodeConfig, AFaultOfAFileNamesItsWholePath) {
  // mkdtemp writes the final name over the X's, so this must be a writable array and not a pointer
  // to a literal.
  char dir[] = "/tmp/korvane-node-cfg-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/node.cfg";
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before it is loaded.
  std::ofstream(path) << "link = tcp\nbogus = 1\n";
  NodeConfig config;
  std::string error;
  EXPECT_FALSE(LoadNodeConfig(path, config, error));
  EXPECT_EQ(error, path + " line 2: unknown key 'bogus'");
  // rmdir removes only an empty directory, so the file has to go first.
  std::remove(path.c_str());
  ::rmdir(dir);
}

TEST(NodeConfig, AMissingFileGivesTheDefaultsAndAnUnreadableOneAnError) {
  NodeConfig config;
  std::string error;
  // A missing file counts as success, so a node can run without one.
  EXPECT_TRUE(LoadNodeConfig("/nonexistent/node.cfg", config, error));
  EXPECT_EQ(config.listenPort, 63000);
  char dir[] = "/tmp/korvane-node-cfg-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  // A directory exists but cannot be read as a file. Unlike a file without read permission, it
  // gives the error even when the tests run as root.
  const std::string asDirectory = std::string(dir);
  EXPECT_FALSE(LoadNodeConfig(asDirectory, config, error));
  EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
  const std::string path = asDirectory + "/node.cfg";
  std::ofstream(path) << "listen = 127.0.0.1:6400\n";
  EXPECT_TRUE(LoadNodeConfig(path, config, error));
  EXPECT_EQ(config.listenPort, 6400);
  std::remove(path.c_str());
  ::rmdir(dir);
}

}  // namespace
}  // namespace korvane
