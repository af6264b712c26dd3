// SPDX-License-Identifier: GPL-2.0-or-later
#include "node/agw/agw_settings.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

struct Applied {
  bool ok;
  bool known;
  std::string error;
};

Applied Apply(AgwSettings& settings, const char* key, const char* value) {
  Applied result{};
  result.ok = ApplyAgwSetting(settings, key, value, result.known, result.error);
  return result;
}

TEST(AgwSettings, DefaultsAreTheLocalTncPortZeroPaclen128Maxframe4) {
  const AgwSettings settings;
  EXPECT_EQ(settings.host, "127.0.0.1");
  EXPECT_EQ(settings.port, 8000);
  EXPECT_EQ(settings.radioPort, 0);
  EXPECT_EQ(settings.paclen, 128);
  EXPECT_EQ(settings.maxframe, 4);
  EXPECT_EQ(settings.Ahead(), 4) << "a window ahead";
  EXPECT_EQ(settings.FramesHeld(), 8);
  EXPECT_EQ(settings.baud, 1200);
  for (const auto& call : settings.appl) EXPECT_FALSE(call);
}

TEST(AgwSettings, TakesEveryKeyOfTheLink) {
  AgwSettings settings;
  EXPECT_TRUE(Apply(settings, "radio-port", "2").ok);
  EXPECT_TRUE(Apply(settings, "paclen", "256").ok);
  EXPECT_TRUE(Apply(settings, "maxframe", "7").ok);
  EXPECT_TRUE(Apply(settings, "appl1", "korvan").ok);
  EXPECT_TRUE(Apply(settings, "appl8", "G4ABC-9").ok);
  EXPECT_EQ(settings.radioPort, 2);
  EXPECT_EQ(settings.paclen, 256);
  EXPECT_EQ(settings.maxframe, 7);
  EXPECT_EQ(settings.appl[0], (StationCall{"KORVAN", 0}));
  EXPECT_EQ(settings.appl[7], (StationCall{"G4ABC", 9}));
  EXPECT_FALSE(settings.appl[1]);
}

TEST(AgwSettings, AheadFollowsMaxframeUnlessGivenAndZeroHoldsOneWindow) {
  const struct {
    const char* maxframe;
    const char* ahead;
    int held;
  } rows[] = {{"7", nullptr, 14}, {"7", "0", 7}, {"4", "12", 16}, {"1", "127", 128}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.maxframe) + " + " + (row.ahead ? row.ahead : "unset"));
    AgwSettings settings;
    EXPECT_TRUE(Apply(settings, "maxframe", row.maxframe).ok);
    if (row.ahead) {
      EXPECT_TRUE(Apply(settings, "ahead", row.ahead).ok);
    }
    EXPECT_EQ(settings.FramesHeld(), row.held);
  }
  AgwSettings settings;
  EXPECT_TRUE(Apply(settings, "baud", "9600").ok);
  EXPECT_EQ(settings.baud, 9600);
}

TEST(AgwSettings, BadValuesGiveAnErrorNamingKeyAndValue) {
  struct Row {
    const char* key;
    const char* value;
    const char* error;
  };
  const Row rows[] = {
      {"radio-port", "256", "radio-port must be a number from 0 to 255, not '256'"},
      {"radio-port", "", "radio-port must be a number from 0 to 255, not ''"},
      {"paclen", "0", "paclen must be a number from 1 to 256, not '0'"},
      {"paclen", "257", "paclen must be a number from 1 to 256, not '257'"},
      {"paclen", "12x", "paclen must be a number from 1 to 256, not '12x'"},
      {"maxframe", "0", "maxframe must be a number from 1 to 127, not '0'"},
      {"maxframe", "-4", "maxframe must be a number from 1 to 127, not '-4'"},
      {"ahead", "128", "ahead must be a number from 0 to 127, not '128'"},
      {"ahead", "-1", "ahead must be a number from 0 to 127, not '-1'"},
      {"baud", "0", "baud must be a number from 50 to 1000000, not '0'"},
      {"baud", "9k6", "baud must be a number from 50 to 1000000, not '9k6'"},
      {"baud", "1000001", "baud must be a number from 50 to 1000000, not '1000001'"},
      {"appl1", "G4ABC-16",
       "appl1 must be a callsign (1 to 6 letters or digits, -SSID 0 to 15), not 'G4ABC-16'"},
      {"appl3", "TOOLONG",
       "appl3 must be a callsign (1 to 6 letters or digits, -SSID 0 to 15), not 'TOOLONG'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.key) + " = " + row.value);
    AgwSettings settings;
    const Applied result = Apply(settings, row.key, row.value);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.known);
    EXPECT_EQ(result.error, row.error);
  }
}

TEST(AgwSettings, OtherKeysAreLeftToTheirOwner) {
  for (const char* key : {"link", "listen", "agw", "appl0", "appl9", "appl", "Paclen"}) {
    SCOPED_TRACE(key);
    AgwSettings settings;
    const Applied result = Apply(settings, key, "1");
    EXPECT_TRUE(result.ok);
    EXPECT_FALSE(result.known);
  }
}

TEST(AgwSettings, LinkWithoutAnyCallsignIsRefused) {
  AgwSettings settings;
  std::string error;
  EXPECT_FALSE(CheckAgwSettings(settings, error));
  EXPECT_EQ(error,
            "link = agw needs the callsign to register: appl1 = CALL (appl2 ... appl8 for further APPL bits)");
  settings.appl[4] = StationCall{"KORVAN", 0};
  EXPECT_TRUE(CheckAgwSettings(settings, error));
}

}  // namespace
}  // namespace korvane
