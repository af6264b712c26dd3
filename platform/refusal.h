// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace korvane {

/// Why a station, a connection or an upload was turned away. Each has one
/// name, for the log line and for whoever counts refusals.
enum class Refusal {
  kDenied,              // deny, or not on allow: the station may not use the server
  kUploadNotAllowed,    // not on upload-allow
  kTooLarge,            // past max-upload
  kQuota,               // past upload-quota
  kAddressRefused,      // not on allow-from
  kTooManyConnections,  // past connect-limit
  kBusy,                // every place taken (max-per-call included)
  kNotAccepting,        // no application registered: nobody is let in
};

constexpr const char* RefusalName(Refusal refusal) {
  switch (refusal) {
    case Refusal::kDenied: return "denied";
    case Refusal::kUploadNotAllowed: return "upload-not-allowed";
    case Refusal::kTooLarge: return "too-large";
    case Refusal::kQuota: return "quota";
    case Refusal::kAddressRefused: return "address-refused";
    case Refusal::kTooManyConnections: return "too-many-connections";
    case Refusal::kBusy: return "busy";
    case Refusal::kNotAccepting: return "not-accepting";
  }
  return "refused";
}

/// One refusal as the log records it. The texts are the caller's and need
/// only live for the call; any may be empty.
struct RefusalEvent {
  Refusal reason = Refusal::kDenied;
  const char* callsign = "";  // empty before a station gave one
  const char* origin = "";    // where it came from, when known
  const char* detail = "";    // which rule, which file
};

}  // namespace korvane
