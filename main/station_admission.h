// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "node/station_gate.h"
#include "node/station_rules.h"
#include "platform/posix/quota_ledger.h"
#include "platform/transfer_log.h"
#include "session/station_rights.h"

namespace korvane {

/// The program's gate in front of every link: node.cfg's callsign rules and
/// max-per-call, each refusal to the log.
class StationAdmission : public StationGate {
 public:
  /// How many sessions a callsign (any SSID) has now.
  using SessionsOf = std::function<int(const std::string& base)>;

  /// sessionsOf: none where one station at a time is served.
  explicit StationAdmission(TransferLog& log, SessionsOf sessionsOf = nullptr)
      : log_(log), sessionsOf_(std::move(sessionsOf)) {}

  /// The rules for the stations from now on.
  void SetRules(const StationRules& rules) { rules_ = rules; }
  const StationRules& Rules() const { return rules_; }
  /// The stations admitted so far are counted by sessionsOf from now on.
  void Taken() { admitted_.clear(); }

  Verdict Admit(const StationCall& call, const std::string& origin) override;
  void Refused(Refusal reason, std::string_view callsign, std::string_view origin,
               std::string_view detail) override;

 private:
  TransferLog& log_;
  SessionsOf sessionsOf_;
  StationRules rules_;
  std::vector<std::string> admitted_;  // not yet counted by sessionsOf
};

/// What node.cfg's rules let a station do in its session.
class RulesPolicy : public StationPolicy {
 public:
  /// statePath: the upload quota's state file; report: told once when it
  /// cannot be used.
  explicit RulesPolicy(const StationRules& rules, std::string statePath = std::string(),
                       QuotaLedger::Report report = nullptr);
  ~RulesPolicy() override;
  void SetRules(const StationRules& rules, const std::string& statePath);
  StationRights RightsOf(const char* station) const override;

 private:
  StationRules rules_;
  std::string statePath_;
  QuotaLedger::Report report_;
  std::unique_ptr<QuotaLedger> ledger_;
  // The quota of the session that asked last.
  mutable std::unique_ptr<UploadQuota> quota_;
};

/// "G4ABC", "G4ABC-7".
std::string CallText(const StationCall& call);

}  // namespace korvane
