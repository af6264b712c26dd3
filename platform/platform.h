#pragma once
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/multitasker.h"
#include "platform/node_host.h"
#include "platform/screen.h"

namespace korvane {

/// Everything the core reaches outside itself, handed to the server at start.
struct Platform {
  NodeHost& node;
  Files& files;
  Keyboard& keyboard;
  Clock& clock;
  Screen& screen;
  Multitasker& multitasker;
};

}  // namespace korvane
