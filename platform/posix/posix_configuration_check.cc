// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/posix/posix_configuration_check.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/posix/dos_name.h"
#include "platform/posix/hidden_name.h"

namespace korvane {
namespace {

// A name as a message shows it: printable ASCII only.
std::string Shown(std::string_view name) {
  std::string out;
  for (const char c : name) out += c >= ' ' && c < 0x7F ? c : '?';
  return out;
}

// The directory an area path names, without the separator that ends it.
std::string AreaDirectory(const char* path) {
  // "/srv/files\" and "/srv/files//" both become "/srv/files". The loop stops at one character, so
  // "/" stays the root.
  std::string directory(path);
  while (directory.size() > 1 && (directory.back() == '\\' || directory.back() == '/')) directory.pop_back();
  return directory.empty() ? std::string("/") : directory;
}

// What stations would find, as a regular file, under the entry.
bool IsFileEntry(const std::string& directory, const std::string& name) {
  struct stat st;
  // stat follows links, so a link to a regular file counts and a dangling one does not.
  return ::stat((directory + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The files of a directory whose names an 8.3 listing leaves out, sorted;
// the server's own hidden upload files are none of the sysop's business.
std::vector<std::string> NamesNotEightDotThree(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(directory.c_str());
  // An unreadable directory gives the same empty list as one with nothing to report; CheckArea has
  // tested the read right before it asks.
  if (dir == nullptr) return names;
  char name[13], tag[kHiddenTagMax + 1];
  while (const dirent* entry = ::readdir(dir)) {
    const std::string onDisk = entry->d_name;
    if (onDisk == "." || onDisk == ".." || IsStoredDosName(onDisk)) continue;
    if (ParseHiddenName(onDisk, name, tag)) continue;
    if (IsFileEntry(directory, onDisk)) names.push_back(onDisk);
  }
  ::closedir(dir);
  // readdir promises no order; sorting keeps the names shown the same from one start to the next.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

void PosixConfigurationCheck::Say(const char* path, int line, const std::string& text) {
  // Calling an empty std::function would throw. SayFault has counted the fault by now, so Faults()
  // holds even without an output.
  if (!out_) return;
  std::string where = path;
  if (line > 0) where += " line " + std::to_string(line);
  out_(where + ": " + text);
}

void PosixConfigurationCheck::Fault(const char* path, int line, const char* text) {
  SayFault(path, line, std::string(text));
}

void PosixConfigurationCheck::Unopened(const char* path) {
  struct stat st;
  const bool exists = ::stat(path, &st) == 0;
  // The order matters: each strerror(errno) must describe the call that has just failed, stat for
  // a missing file and access for a forbidden one.
  const std::string why = !exists                  ? std::strerror(errno)
                          : !S_ISREG(st.st_mode)   ? "not a regular file"
                          : ::access(path, R_OK) != 0 ? std::strerror(errno)
                                                      : "it cannot be opened";
  SayFault(path, 0,
      "cannot be read (" + why + "), so the server starts with no areas and stations are not let in; " +
          (exists ? "let the server's user read it" : "create it (see the example korvane.cfg)"));
}

// The first three checks each end the call, as nothing further can be learned about such an area.
// A missing write right does not, so an upload area can give two lines: that fault and the names
// left out.
void PosixConfigurationCheck::CheckArea(const char* path, int line, char letter, const char* configured,
                                        bool uploads) {
  const std::string directory = AreaDirectory(configured);
  const std::string area = std::string("area ") + letter + ": ";
  struct stat st;
  if (::stat(directory.c_str(), &st) != 0) {
    SayFault(path, line,
        area + "directory " + Shown(directory) + " cannot be found (" + std::strerror(errno) +
            "), so the area is empty; create it or correct the path");
    return;
  }
  if (!S_ISDIR(st.st_mode)) {
    SayFault(path, line, area + Shown(directory) + " is not a directory, so the area is empty; correct the path");
    return;
  }
  // Listing needs the read right and reaching the entries needs the search right. AT_EACCESS asks
  // for the effective user, the one whose rights opening a file goes by.
  if (::faccessat(AT_FDCWD, directory.c_str(), R_OK | X_OK, AT_EACCESS) != 0) {
    SayFault(path, line,
        area + "directory " + Shown(directory) + " cannot be read (" + std::strerror(errno) +
            "), so the area is empty; let the server's user read it");
    return;
  }
  if (uploads && ::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    SayFault(path, line,
        area + "uploads are allowed but directory " + Shown(directory) + " cannot be written (" +
            std::strerror(errno) + "), so every upload fails; let the server's user write it or set the upload flag to N");
  }
  const std::vector<std::string> skipped = NamesNotEightDotThree(directory);
  if (skipped.empty()) return;
  std::string names;
  // With four names left out, three are quoted and ", ..." stands for the fourth, while the count
  // in the message still says 4.
  for (size_t i = 0; i < skipped.size() && i < kNamesShown; ++i) {
    names += (i == 0 ? "'" : ", '") + Shown(skipped[i]) + "'";
  }
  if (skipped.size() > kNamesShown) names += ", ...";
  // Say, not SayFault: this line must leave the fault count alone.
  Say(path, line,
      area + std::to_string(skipped.size()) + (skipped.size() == 1 ? " file is" : " files are") +
          " not offered to stations, as their names are not 8.3 names (up to 8 characters, a dot, up to 3): " +
          names + "; rename them to offer them");
}

}  // namespace korvane
