// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// For the fuzz targets: a property that does not hold is a finding. It is
// reported and the run aborts, so that libFuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

namespace korvane::fuzzing {

inline void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace korvane::fuzzing
