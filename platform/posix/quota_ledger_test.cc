// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/quota_ledger.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

namespace korvane {
namespace {

// Runs QuotaLedger with a quota of 1000 bytes on a state file in a temporary directory, with a
// clock and a set of running processes that tests change by hand. Ledgers refer to the fixture's
// now and alive, so a change there affects those already built.
class QuotaLedgerTest : public ::testing::Test {
 protected:
  QuotaLedgerTest() {
    // A writable array, because mkdtemp replaces the X's in place.
    char dir[] = "/tmp/korvane-quota-XXXXXX";
    dir_ = ::mkdtemp(dir);
    path_ = dir_ + "/upload-quota.state";
  }
  ~QuotaLedgerTest() override {
    ::unlink(path_.c_str());
    ::rmdir(dir_.c_str());
  }
  QuotaLedger Ledger(const std::string& path) {
    return QuotaLedger(
        path, 1000, [this](const std::string& line) { reports.push_back(line); }, [this] { return now; },
        [this](pid_t pid) { return alive.count(pid) > 0; });
  }

  std::string dir_, path_;
  std::time_t now = 1800000000;
  std::set<pid_t> alive{100, 200};
  std::vector<std::string> reports;
};

TEST_F(QuotaLedgerTest, PlacedUploadsAndHoldsCountPerCallsignForADay) {
  QuotaLedger ledger = Ledger(path_);
  EXPECT_EQ(ledger.Hold("G4ABC", 100), 1000);
  EXPECT_EQ(ledger.Hold("G4ABC", 200), 0) << "the first upload holds what is left";
  ledger.Settle("G4ABC", 200, 0);
  ledger.Settle("G4ABC", 100, 600);
  EXPECT_EQ(ledger.Used("G4ABC"), 600);
  EXPECT_EQ(ledger.Hold("G4ABC", 200), 400);
  EXPECT_EQ(ledger.Hold("M0XYZ", 100), 1000) << "each callsign has its own";
  ledger.Settle("G4ABC", 200, 0);
  // At 86399 seconds the upload still counts; one second more drops it.
  now += QuotaLedger::kDaySeconds - 1;
  EXPECT_EQ(ledger.Used("G4ABC"), 600);
  now += 1;
  EXPECT_EQ(ledger.Used("G4ABC"), 0) << "a day on, it counts no more";
  EXPECT_TRUE(reports.empty());
}

TEST_F(QuotaLedgerTest, TheCountsSurviveARestartAndAHoldOfAProcessGoneIsLetGo) {
  {
    QuotaLedger first = Ledger(path_);
    first.Hold("G4ABC", 100);
    first.Settle("G4ABC", 100, 700);
    EXPECT_EQ(first.Hold("G4ABC", 200), 300);
  }
  // Its hold of 300 is still in the file, and the next Update drops it, so Used gives 700 and not
  // 1000.
  alive.erase(200);  // killed during its upload
  QuotaLedger again = Ledger(path_);
  EXPECT_EQ(again.Used("G4ABC"), 700);
  EXPECT_EQ(again.Hold("G4ABC", 100), 300);
}

TEST_F(QuotaLedgerTest, AStateFileThatCannotBeUsedIsToldOnceAndTheCountsAreKeptInMemory) {
  // O_CREAT makes the file but not the missing directory, so open fails.
  const std::string nowhere = dir_ + "/missing/upload-quota.state";
  QuotaLedger ledger = Ledger(nowhere);
  EXPECT_EQ(ledger.Hold("G4ABC", 100), 1000);
  ledger.Settle("G4ABC", 100, 900);
  // The 900 placed bytes were counted in memory.
  EXPECT_EQ(ledger.Hold("G4ABC", 100), 100);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "node.cfg: upload-quota: " + nowhere +
                            ": No such file or directory; the counts are kept in memory");
}

}  // namespace
}  // namespace korvane
