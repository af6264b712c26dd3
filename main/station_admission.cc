// SPDX-License-Identifier: GPL-2.0-or-later
#include "main/station_admission.h"

#include <unistd.h>

#include <algorithm>

namespace korvane {

// Decides which calling stations are let in and what each may do in its session. StationAdmission
// asks the callsign rules first and the per-callsign limit second, and passes each refusal through
// Refused to the log. RulesPolicy works out a session's rights and keeps an upload ledger only
// while the rules set a quota. Each class holds its own copy of the rules, so a change has to
// reach both SetRules.
std::string CallText(const StationCall& call) {
  return call.ssid == 0 ? call.base : call.base + "-" + std::to_string(call.ssid);
}

StationGate::Verdict StationAdmission::Admit(const StationCall& call, const std::string& origin) {
  const std::string callsign = CallText(call);
  const std::string keptOut = KeptOutBy(rules_, call);
  if (!keptOut.empty()) {
    Refused(Refusal::kDenied, callsign, origin, keptOut);
    return Verdict::kDenied;
  }
  if (rules_.maxPerCall > 0 && sessionsOf_) {
    const auto waiting = std::count(admitted_.begin(), admitted_.end(), call.base);
    // Admitted stations that sessionsOf_ does not count yet are added in, or several calls
    // arriving together would all pass. With a limit of 2, one session and one waiting give 1 + 1
    // >= 2, so the next is busy.
    if (sessionsOf_(call.base) + waiting >= rules_.maxPerCall) {
      Refused(Refusal::kBusy, callsign, origin,
              "max-per-call " + std::to_string(rules_.maxPerCall) + " reached for " + call.base);
      return Verdict::kBusy;
    }
    admitted_.push_back(call.base);
  }
  return Verdict::kServe;
}

namespace {

// A session's view of the ledger: its callsign without the SSID, its process.
class LedgerQuota : public UploadQuota {
 public:
  LedgerQuota(QuotaLedger& ledger, std::string call) : ledger_(ledger), call_(std::move(call)) {}
  int64_t Hold() override { return ledger_.Hold(call_, ::getpid()); }
  void Settle(int64_t placed) override { ledger_.Settle(call_, ::getpid(), placed); }

 private:
  QuotaLedger& ledger_;
  std::string call_;
};

}  // namespace

RulesPolicy::RulesPolicy(const StationRules& rules, std::string statePath, QuotaLedger::Report report)
    : report_(std::move(report)) {
  SetRules(rules, statePath);
}

RulesPolicy::~RulesPolicy() = default;

void RulesPolicy::SetRules(const StationRules& rules, const std::string& statePath) {
  // Compared before rules_ and statePath_ are overwritten below; afterwards both would always
  // match.
  const bool sameLedger = ledger_ != nullptr && rules.uploadQuota == rules_.uploadQuota && statePath == statePath_;
  rules_ = rules;
  statePath_ = statePath;
  if (sameLedger) return;
  // The quota refers to the ledger, so it goes first. Quota pointers handed out by RightsOf end
  // here too.
  quota_.reset();
  ledger_.reset();
  if (rules_.uploadQuota > 0) ledger_ = std::make_unique<QuotaLedger>(statePath_, rules_.uploadQuota, report_);
}

StationRights RulesPolicy::RightsOf(const char* station) const {
  StationRights rights;
  StationCall call;
  // The link gave the callsign; one it could not have given may do nothing.
  if (!ParseStationCall(station, call)) return StationRights{false};
  rights.mayUpload = MayUpload(rules_, call);
  rights.maxUpload = rules_.maxUpload;
  // This ends the quota lent by the previous call, so only the latest rights may be used.
  quota_.reset();
  if (ledger_ != nullptr) {
    quota_ = std::make_unique<LedgerQuota>(*ledger_, call.base);
    rights.quota = quota_.get();
  }
  return rights;
}

void StationAdmission::Refused(Refusal reason, std::string_view callsign, std::string_view origin,
                               std::string_view detail) {
  const std::string call(callsign), from(origin), why(detail);
  log_.StationRefused(RefusalEvent{reason, call.c_str(), from.c_str(), why.c_str()});
}

}  // namespace korvane
