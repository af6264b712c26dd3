// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "platform/configuration_check.h"

namespace korvane {

/// The Linux side of the start-up checks: each fault as one line
/// ("PATH line N: what, and what to do") to a line output, standard error
/// in the program. The areas are looked at with the server's own rights.
class PosixConfigurationCheck : public ConfigurationCheck {
 public:
  /// Takes one line without its line end.
  using LineOut = std::function<void(std::string_view)>;
  /// How many names of files that are not 8.3 a line shows.
  static constexpr size_t kNamesShown = 3;

  explicit PosixConfigurationCheck(LineOut out) : out_(std::move(out)) {}

  void Fault(const char* path, int line, const char* text) override;
  void Unopened(const char* path) override;
  void CheckArea(const char* path, int line, char letter, const char* directory, bool uploads) override;

  /// The lines said that name a fault. Files left out of a listing for their
  /// names are said but are none: the server serves the rest as it should.
  int Faults() const { return faults_; }

 private:
  void Say(const char* path, int line, const std::string& text);
  void SayFault(const char* path, int line, const std::string& text) {
    ++faults_;
    Say(path, line, text);
  }

  LineOut out_;
  int faults_ = 0;
};

}  // namespace korvane
