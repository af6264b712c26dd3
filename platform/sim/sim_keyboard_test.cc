// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/sim/sim_keyboard.h"

#include <gtest/gtest.h>

namespace korvane::sim {
namespace {

TEST(SimKeyboard, AKeyWaitsFromItsTimeOn) {
  SimClock clock;
  SimKeyboard keyboard(clock);
  keyboard.Press({'a', 30}, 100);
  clock.Advance(99);
  EXPECT_FALSE(keyboard.KeyWaiting());
  EXPECT_EQ(clock.Now(), 99u);  // a look takes no time, as on the real platform
  // The limit lies far beyond the key, so stopping at 100 shows that the key ended the wait and
  // not the limit.
  clock.Idle(TicksAt(60000));
  EXPECT_EQ(clock.Now(), 100u) << "an idle wait ends at the key";
  EXPECT_TRUE(keyboard.KeyWaiting());
  EXPECT_TRUE(keyboard.KeyWaiting());  // looking takes nothing
  const Key key = keyboard.ReadKey();
  EXPECT_EQ(key.ascii, 'a');
  EXPECT_EQ(key.scan, 30);
  EXPECT_EQ(keyboard.Waiting(), 0u);
}

// The loop never moves the clock itself except through Yield. Equal figures for time and polls
// mean one millisecond per failed look here, so the key at 5000 is met exactly.
TEST(SimKeyboard, ALoopPollingOnlyTheKeyboardReachesALateKey) {
  SimClock clock;
  SimKeyboard keyboard(clock);
  keyboard.PressAltX(5000);
  int polls = 0;
  while (!keyboard.KeyWaiting()) {
    ++polls;
    clock.Yield();
  }
  EXPECT_EQ(clock.Now(), 5000u);
  EXPECT_EQ(polls, 5000);
}

TEST(SimKeyboard, AltXAndEscCarryTheirBiosCodes) {
  SimClock clock;
  SimKeyboard keyboard(clock);
  keyboard.PressAltX();
  keyboard.PressEsc();
  Key altX = keyboard.ReadKey();
  Key esc = keyboard.ReadKey();
  EXPECT_EQ(altX.ascii, 0);
  EXPECT_EQ(altX.scan, 45);
  EXPECT_EQ(esc.ascii, 27);
  EXPECT_EQ(esc.scan, 1);
}

TEST(SimKeyboard, KeysComeInTimeOrderWhateverTheOrderOfPressing) {
  SimClock clock;
  SimKeyboard keyboard(clock);
  keyboard.Press({'c', 0}, 30);
  // These go in front of the 'c' already queued for 30, while the later 'd' lands behind it
  // because equal times keep their order of pressing.
  keyboard.Type("ab", 10);
  keyboard.Press({'d', 0}, 30);
  clock.Advance(30);
  std::string got;
  while (keyboard.KeyWaiting()) got.push_back(static_cast<char>(keyboard.ReadKey().ascii));
  EXPECT_EQ(got, "abcd");
}

TEST(SimKeyboard, ReadKeyBeforeAKeyIsDueTakesNothing) {
  SimClock clock;
  SimKeyboard keyboard(clock);
  keyboard.Press({'x', 0}, 10);
  // The clock still stands at 0 and the key is due at 10, so an empty Key comes back and the press
  // stays queued.
  const Key key = keyboard.ReadKey();
  EXPECT_EQ(key.ascii, 0);
  EXPECT_EQ(key.scan, 0);
  EXPECT_EQ(keyboard.Waiting(), 1u);
}

}  // namespace
}  // namespace korvane::sim
