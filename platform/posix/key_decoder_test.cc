// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane {
namespace {

// Each key as "ascii/scan".
std::vector<std::string> Decode(const std::string& bytes, int64_t settleAfterMs = 1000) {
  KeyDecoder decoder;
  for (const char c : bytes) decoder.Feed(static_cast<uint8_t>(c), 0);
  // The default of 1000 ms is far past kEscWaitMs, so a trailing ESC has become a key and an open
  // sequence is gone before the queue is read.
  decoder.Settle(settleAfterMs);
  std::vector<std::string> keys;
  while (decoder.KeyReady()) {
    const Key key = decoder.Take();
    // to_string writes numbers, not characters: Enter reads "13/28".
    keys.push_back(std::to_string(key.ascii) + "/" + std::to_string(key.scan));
  }
  return keys;
}

struct Case {
  const char* name;
  std::string bytes;
  std::vector<std::string> keys;
};

TEST(KeyDecoder, TerminalBytesGiveBiosKeys) {
  // Some literals are split because a hex escape takes in every hex digit after it: "\x1ba" would
  // be one escape, not ESC and a. The NUL row gives its length, as a plain C string would end at
  // its first byte.
  const Case cases[] = {
      {"plain letters", "ab", {"97/0", "98/0"}},
      {"ESC alone after the wait", "\x1b", {"27/1"}},
      {"ESC x is Alt-X", "\x1bx", {"0/45"}},
      {"ESC X is Alt-X", "\x1bX", {"0/45"}},
      {"the meta byte of x is Alt-X", "\xf8", {"0/45"}},
      {"ESC and another letter is that Alt key", "\x1b" "a", {"0/30"}},
      {"ESC ESC is two ESCs", "\x1b\x1b", {"27/1", "27/1"}},
      {"ESC and a digit is ESC then the digit", "\x1b" "5", {"27/1", "53/0"}},
      {"CR is Enter", "\r", {"13/28"}},
      {"LF is Enter", "\n", {"13/28"}},
      {"the LF of CR LF is dropped", "\r\n", {"13/28"}},
      {"LF LF is two Enters", "\n\n", {"13/28", "13/28"}},
      {"DEL is Backspace", "\x7f", {"8/14"}},
      {"BS is Backspace", "\b", {"8/14"}},
      {"TAB", "\t", {"9/15"}},
      {"cursor up", "\x1b[A", {"0/72"}},
      {"cursor left in SS3 form", "\x1bOD", {"0/75"}},
      {"F1", "\x1bOP", {"0/59"}},
      {"delete key", "\x1b[3~", {"0/83"}},
      {"page down", "\x1b[6~", {"0/81"}},
      {"ctrl+right counts as right", "\x1b[1;5C", {"0/77"}},
      {"an unknown sequence is dropped", "\x1b[99~z", {"122/0"}},
      {"UTF-8 e acute gives its CP437 byte", "\xc3\xa9", {"130/0"}},
      {"UTF-8 pound sign", "\xc2\xa3", {"156/0"}},
      {"a character CP437 lacks is dropped", "\xe2\x82\xac" "a", {"97/0"}},
      {"a stray continuation byte is dropped", "\x80" "a", {"97/0"}},
      {"NUL is dropped", std::string("\0a", 2), {"97/0"}},
      {"control letters pass", "\x03", {"3/0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decode(c.bytes), c.keys);
  }
}

TEST(KeyDecoder, EscWaitsUntilNothingFollowsForTheWait) {
  KeyDecoder decoder;
  decoder.Feed(0x1B, 1000);
  // At 1049 ms the ESC is 49 ms old and still held; at 1050 it has waited the full 50, so the
  // limit itself counts as over.
  decoder.Settle(1000 + KeyDecoder::kEscWaitMs - 1);
  EXPECT_FALSE(decoder.KeyReady());
  EXPECT_TRUE(decoder.Holding());
  decoder.Settle(1000 + KeyDecoder::kEscWaitMs);
  ASSERT_TRUE(decoder.KeyReady());
  EXPECT_EQ(decoder.Take().ascii, kAsciiEsc);
}

TEST(KeyDecoder, AltXArrivingInTwoReadsWithinTheWaitIsStillAltX) {
  KeyDecoder decoder;
  decoder.Feed(0x1B, 0);
  // Settling at 25 ms must leave the ESC held, or the x would arrive as a plain letter.
  decoder.Settle(KeyDecoder::kEscWaitMs / 2);
  decoder.Feed('x', KeyDecoder::kEscWaitMs / 2);
  ASSERT_TRUE(decoder.KeyReady());
  const Key key = decoder.Take();
  EXPECT_EQ(key.ascii, 0);
  EXPECT_EQ(key.scan, kScanAltX);
  EXPECT_FALSE(decoder.KeyReady());
}

TEST(KeyDecoder, AnUnfinishedSequenceIsDroppedAfterTheWait) {
  KeyDecoder decoder;
  decoder.Feed(0x1B, 0);
  decoder.Feed('[', 0);
  // More than a lone ESC is held here, so the time-out gives no key at all, not even the ESC.
  decoder.Settle(KeyDecoder::kEscWaitMs);
  EXPECT_FALSE(decoder.KeyReady());
  EXPECT_FALSE(decoder.Holding());
}

}  // namespace
}  // namespace korvane
