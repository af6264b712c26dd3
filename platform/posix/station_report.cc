#include "platform/posix/station_report.h"

#include <cstdlib>
#include <vector>

namespace korvane {

namespace {

std::string Field(std::string_view text) {
  std::string field(text);
  for (char& c : field) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return field;
}

std::vector<std::string_view> Split(std::string_view text) {
  std::vector<std::string_view> fields;
  for (;;) {
    const size_t tab = text.find('\t');
    fields.push_back(text.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    text.remove_prefix(tab + 1);
  }
}

bool Number(std::string_view text, int64_t& value) {
  if (text.empty() || text.size() > 19) return false;
  const std::string digits(text);
  char* end = nullptr;
  value = std::strtoll(digits.c_str(), &end, 10);
  return end == digits.c_str() + digits.size();
}

}  // namespace

std::string EncodeStatusReport(const StationStatus& status) {
  return "S" + Field(status.activity) + "\t" + Field(status.file) + "\t" + Field(status.direction) + "\t" +
         Field(status.state) + "\t" + std::to_string(status.bytes) + "\t" + std::to_string(status.size) + "\n";
}

std::string EncodeLineReport(std::string_view line) { return "L" + Field(line) + "\n"; }

bool DecodeReport(std::string_view report, StationStatus& status, std::string& line, bool& isLine) {
  if (report.empty()) return false;
  const char kind = report.front();
  report.remove_prefix(1);
  if (kind == 'L') {
    isLine = true;
    line = std::string(report);
    return true;
  }
  if (kind != 'S') return false;
  const std::vector<std::string_view> fields = Split(report);
  if (fields.size() != 6) return false;
  StationStatus read;
  read.activity = fields[0];
  read.file = fields[1];
  read.direction = fields[2];
  read.state = fields[3];
  if (!Number(fields[4], read.bytes) || !Number(fields[5], read.size)) return false;
  status = std::move(read);
  isLine = false;
  return true;
}

std::string PrintableText(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    if (c < 0x20 || c > 0x7E) c = '?';
  }
  return shown;
}

}  // namespace korvane
