// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <string>
#include <vector>

#include "node/station_link.h"

namespace korvane {

/// A link for tests of the port: stations and their bytes come from the
/// test, packets written are recorded, congestion is switched by hand.
class FakeStationLink : public StationLink {
 public:
  // Driving API.
  void Arrive(const std::string& base, int ssid = 0) {
    arrival = StationCall{base, ssid};
    arrived = true;
    connected = true;
  }
  void Deliver(const std::string& bytes) { received += bytes; }
  void Drop() { connected = false; }
  /// Every byte written, and the packets one by one.
  std::string Sent() const {
    std::string all;
    for (const std::string& packet : packets) all += packet;
    return all;
  }

  bool Start(std::string& error) override {
    error = startError;
    return startError.empty();
  }
  void Service() override { ++services; }
  void AddPollFds(std::vector<pollfd>&) override {}
  int64_t DueMs() const override { return dueMs; }
  void SetAdmission(Admission value) override { admission = value; }
  void SetApplications(uint32_t mask, bool on) override {
    applMask = mask;
    conok = on;
    ++applicationChanges;
  }
  bool TakeArrival(StationCall& call) override {
    if (!arrived || admission != Admission::kOpen) return false;
    arrived = false;
    call = arrival;
    return true;
  }
  bool StationConnected() const override { return connected; }
  size_t Read(uint8_t* data, size_t size) override {
    const size_t count = std::min(size, received.size());
    received.copy(reinterpret_cast<char*>(data), count);
    received.erase(0, count);
    return count;
  }
  size_t PacketLength() const override { return packetLength; }
  bool Writable() const override { return writable; }
  void Write(const uint8_t* data, size_t size) override {
    packets.emplace_back(reinterpret_cast<const char*>(data), size);
  }
  void Push() override { ++pushes; }
  void Disconnect() override {
    ++disconnects;
    sentAtDisconnect = Sent();
    connected = false;
  }
  void Finish(int) override { ++finishes; }

  std::string startError;
  Admission admission = Admission::kClosed;
  uint32_t applMask = 0;
  bool conok = false;
  int applicationChanges = 0;
  bool arrived = false;
  StationCall arrival;
  bool connected = false;
  std::string received;
  size_t packetLength = 8;
  bool writable = true;
  std::vector<std::string> packets;
  std::string sentAtDisconnect;
  int disconnects = 0;
  int pushes = 0;
  int services = 0;
  int finishes = 0;
  /// Due at once by default, so that no wait of a test blocks.
  int64_t dueMs = 0;
};

}  // namespace korvane
