// SPDX-License-Identifier: GPL-2.0-or-later
#include "main/node_registration.h"

#include <cstdio>

namespace korvane {
namespace {

// Checks that the node answers, sets up its port, then enters or withdraws the application by
// command lines sent over the link. Link calls take the port number itself, node calls one less:
// port 1 is unit 0.
uint16_t Unit(int16_t portNumber) { return static_cast<uint16_t>(portNumber - 1); }

}  // namespace

bool CheckNode(NodeHost& node, Screen& screen, int16_t portNumber) {
  if (node.Presence(Unit(portNumber)) != kNodePresent) {
    for (const char* p = kNodeMissing; *p != '\0'; ++p) screen.Put(static_cast<uint8_t>(*p));
    return false;
  }
  node.SetUp(Unit(portNumber), kPortParameters);
  return true;
}

void RegisterApplication(Link& link, int16_t portNumber, int16_t applNumber) {
  // The node reads the number as a 16-bit word: at least two hex digits.
  char appl[sizeof "APPL $FFFF\r"];
  // The cast to 16 bits keeps a negative number within appl: 5 gives $05, 300 gives $12C and -1
  // gives $FFFF.
  std::snprintf(appl, sizeof appl, "APPL $%02X\r",
                static_cast<unsigned>(static_cast<uint16_t>(applNumber)));
  link.PortCommandMode(portNumber);
  link.SendText("ECHO OFF\r");
  link.SendText(appl);
  link.SendText("MONITOR OFF\r");
  link.SendText("CONOK ON\r");
}

void DeregisterApplication(Link& link, int16_t portNumber) {
  link.PortCommandMode(portNumber);
  link.SendText("APPL $00\r");
  link.SendText("CONOK OFF\r");
  link.SendText("ECHO OFF\r");
}

}  // namespace korvane
