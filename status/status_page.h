// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <ctime>
#include <string>
#include <string_view>

#include "status/status_board.h"

namespace korvane {

/// The page at /: the whole snapshot as HTML, complete without script;
/// /page.js then keeps it up to date from /status.json.
std::string StatusPageHtml(const StatusSnapshot& snapshot);

/// Text made safe for HTML, in an element or a quoted attribute.
std::string HtmlEscaped(std::string_view text);

/// A UTC time as 2027-01-02T05:14:19Z.
std::string UtcText(std::time_t utc);

/// The page's style sheet and script, served from the binary.
extern const char kStatusPageCss[];
extern const char kStatusPageJs[];

}  // namespace korvane
