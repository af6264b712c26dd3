// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstdint>

#include "link/link.h"
#include "platform/node_host.h"
#include "platform/screen.h"

namespace korvane {

/// What the screen shows, with no line end, when the node does not answer.
constexpr char kNodeMissing[] = "BPQ Code not loaded";

/// True when the node answers the presence check; the port is then set up.
/// Otherwise kNodeMissing goes on the screen and nothing more to the node.
bool CheckNode(NodeHost& node, Screen& screen, int16_t portNumber);

/// Makes the node hand stations that ask for applNumber to the port.
void RegisterApplication(Link& link, int16_t portNumber, int16_t applNumber);

/// Withdraws the application: no more stations come.
void DeregisterApplication(Link& link, int16_t portNumber);

}  // namespace korvane
