// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The AGW link against the fake TNC: a fixture for the link's tests and for
// the tests of what runs over it.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "node/agw/agw_link.h"
#include "tests/fake_agw/fake_agw_tnc.h"

namespace korvane::testing {

// Kinds and callsigns of frames, one line each, for comparing sequences.
inline std::string Summary(const std::vector<AgwFrame>& frames) {
  std::string out;
  for (const AgwFrame& f : frames) {
    out += std::string(1, f.kind) + " " + std::to_string(f.port) + " " + f.callFrom + ">" + f.callTo;
    out += "\n";
  }
  return out;
}

class AgwLinkFixture : public ::testing::Test {
 protected:
  AgwLinkFixture() {
    settings.port = tnc.Port();
    settings.appl[0] = StationCall{"KORVAN", 0};
    settings.appl[1] = StationCall{"KORVAN", 1};
  }

  void StartLink() {
    link = std::make_unique<AgwLink>(
        settings, [this] { return nowMs; }, [this](const std::string& line) { reports.push_back(line); },
        [this](std::vector<pollfd>& fds, int timeoutMs) {
          if (finishWait) {
            finishWait(fds, timeoutMs);
          } else {
            poll(fds.data(), fds.size(), timeoutMs);
          }
        },
        handOver);
    link->SetAdmission(Admission::kOpen);
    std::string reason;
    ASSERT_TRUE(link->Start(reason)) << reason;
    ASSERT_TRUE(tnc.WaitForClient(true));
  }

  // Pumps the link until the condition holds, waiting on its socket between
  // pumps; gives up after two seconds of real time.
  bool PumpUntil(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
      ServiceAll();
      if (condition()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      WaitOnLink(5);
    }
  }

  // Pumps until the fake has received count frames of kind in all.
  bool PumpUntilReceived(char kind, size_t count) {
    return PumpUntil([&] { return tnc.Received(kind).size() >= count; });
  }

  // Pumps a while without time going on; frames due now have gone by then.
  void Settle() {
    tnc.Settle();
    for (int i = 0; i < 20; ++i) {
      ServiceAll();
      WaitOnLink(2);
    }
  }

  void WaitOnLink(int ms) {
    std::vector<pollfd> fds;
    link->AddPollFds(fds);
    AddOtherPollFds(fds);
    poll(fds.data(), fds.size(), ms);
  }

  // What runs beside the link in every pump (a relay over it).
  virtual void ServiceOthers() {}
  virtual void AddOtherPollFds(std::vector<pollfd>& fds) { (void)fds; }

  void ServiceAll() {
    link->Service();
    ServiceOthers();
  }

  // Takes what the station sent so far.
  std::string Take() {
    std::string out;
    uint8_t buffer[100];
    size_t n;
    while ((n = link->Read(buffer, sizeof buffer)) > 0) out.append(reinterpret_cast<char*>(buffer), n);
    return out;
  }

  void Write(const std::string& bytes) {
    link->Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }

  // As the TNC port sets the applications and admission.
  void SetAccepting(uint32_t mask, bool conok) {
    link->SetApplications(mask, conok);
    link->SetAdmission(mask != 0 && conok ? Admission::kOpen : Admission::kClosed);
  }

  void ConnectStation(const std::string& remote = "G4ABC-7", const std::string& own = "KORVAN") {
    tnc.Connect(remote, own, settings.radioPort);
    StationCall call;
    ASSERT_TRUE(PumpUntil([&] { return link->TakeArrival(call); }));
    ASSERT_TRUE(link->StationConnected());
    EXPECT_EQ(call, link->Station());
  }

  // Lets time pass (ms, or until the link's next request is due) and the
  // TNC answer the request that follows.
  void AnswerRound(uint64_t ms = 0) {
    const size_t asked = tnc.Received('Y').size();
    if (ms == 0) {
      UntilDue();
    } else {
      nowMs += ms;
    }
    ASSERT_TRUE(PumpUntilReceived('Y', asked + 1));
    Settle();
  }

  // Lets time pass until the link has something to do (a request due).
  void UntilDue() {
    const uint64_t due = link->NextDueMs();
    ASSERT_NE(due, UINT64_MAX) << "nothing is due";
    nowMs = std::max(nowMs, due);
  }

  void Accepting() {
    SetAccepting(0x01, true);
    ASSERT_TRUE(PumpUntilReceived('X', 1));
  }

  FakeAgwTnc tnc;
  AgwSettings settings;
  uint64_t nowMs = 1000000;
  std::vector<std::string> reports;
  std::unique_ptr<AgwLink> link;
  AgwLink::Wait finishWait;
  size_t handOver = 0;  // the link's handOverStations
};

}  // namespace korvane::testing
