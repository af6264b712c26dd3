// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include "platform/clock.h"
#include "platform/configuration_check.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/multitasker.h"
#include "platform/node_host.h"
#include "platform/screen.h"
#include "platform/transfer_log.h"

namespace korvane {

/// Everything the core reaches outside itself, handed to the server at start.
struct Platform {
  NodeHost& node;
  Files& files;
  Keyboard& keyboard;
  Clock& clock;
  Screen& screen;
  Multitasker& multitasker;
  /// Who came and what moved; none keeps nothing.
  TransferLog* transferLog = nullptr;

  /// Told what is wrong with the configuration at start; none: nobody.
  ConfigurationCheck* configurationCheck = nullptr;

  TransferLog& log() const { return LogOrSilent(transferLog); }
};

}  // namespace korvane
