// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace korvane::station {

/// The prompt the server sends after its welcome line: the text between the
/// empty line that follows "Welcome ..." and the next CR. Nothing until the
/// whole prompt has arrived.
std::optional<std::string> LearnPrompt(std::string_view received);

/// True once the text ends with the prompt frame that closes every reply.
bool EndsWithPrompt(std::string_view received, std::string_view prompt);

/// The reply without its closing prompt frame.
std::string_view WithoutPrompt(std::string_view received, std::string_view prompt);

/// The server's failure line in a reply ("File 'X' not found !!"), if any.
std::optional<std::string> FailureIn(std::string_view reply);

/// True when the reply holds a line that is exactly the given text.
bool HasLine(std::string_view reply, std::string_view line);

/// Decodes \r \n \t \e \0 \\ and \xHH; nothing on a malformed escape.
std::optional<std::string> DecodeEscapes(std::string_view text);

}  // namespace korvane::station
