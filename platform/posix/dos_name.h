// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// Stations name files as an 8.3 file system would hold them; a Linux file
// system holds far more. These rules keep the two worlds apart: a name that
// DOS could not store is never looked up, created or listed.

/// The name as an 8.3 file system would store it: one to eight characters,
/// optionally a dot and one to three more. A trailing dot is dropped
/// ("README." is README), as DOS drops it. Nothing when DOS could not hold
/// the name: empty, a wildcard, a blank, a control character, a separator,
/// any of "+,;=[]<>|: or more than one dot.
std::optional<std::string> CanonicalDosName(std::string_view name);

/// True for a name on disk that a station can name exactly as it stands:
/// its canonical form is itself.
bool IsStoredDosName(std::string_view name);

/// True when a search pattern is well formed: an 8.3 name in which '*' and
/// '?' may stand anywhere.
bool IsDosPattern(std::string_view pattern);

/// DOS directory-search matching, letter case aside. Name and extension are
/// matched each in its own field: '?' matches any one character or the end
/// of the field, '*' matches the rest of its field, and what follows a '*'
/// within a field is ignored. "*.*" matches every name; "*" only names
/// without an extension; "*.TXT" every TXT file; "README.???" also README.
bool DosPatternMatches(std::string_view pattern, std::string_view name);

/// ASCII letters in capitals, everything else unchanged.
std::string DosUpper(std::string_view text);

}  // namespace korvane
