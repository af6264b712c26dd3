// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace korvane {

/// The multitasker's give-up-time-slice call.
class Multitasker {
 public:
  virtual ~Multitasker() = default;
  virtual void Yield() = 0;
};

}  // namespace korvane
