// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace korvane {

/// The bytes a station sent that the server has not read yet, up to a limit,
/// with the line-end LFs a TCP station's software adds taken out.
class StationInput {
 public:
  StationInput(size_t limit, bool dropLfAfterCr) : limit_(limit), dropLfAfterCr_(dropLfAfterCr) {}

  /// A new station: nothing held. dropFirstLf: a LF as the very first byte
  /// still belongs to the callsign line's CR; afterCr: the last byte before
  /// was a CR (dropLfAfterCr).
  void Reset(bool dropFirstLf, bool afterCr = false);
  void Take(const uint8_t* data, size_t size);
  /// Moves up to size unread bytes into data; the count.
  size_t Read(uint8_t* data, size_t size);
  /// Takes every unread byte at once.
  std::string TakeAll();

  size_t Unread() const { return held_.size() - next_; }
  /// How many more bytes may come before the limit.
  size_t Room() const { return Unread() < limit_ ? limit_ - Unread() : 0; }
  /// Bytes in memory, the ones already read included.
  size_t Held() const { return held_.size(); }
  bool DropFirstLf() const { return dropFirstLf_; }
  bool AfterCr() const { return afterCr_; }

 private:
  size_t limit_;
  bool dropLfAfterCr_;
  bool dropFirstLf_ = false;
  bool afterCr_ = false;
  std::string held_;
  size_t next_ = 0;
};

}  // namespace korvane
