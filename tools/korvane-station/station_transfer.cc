// SPDX-License-Identifier: GPL-2.0-or-later
// The D and U commands of a station run: the dialogue around a YAPP transfer
// and the loops that carry its packets.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/korvane-station/dialogue_text.h"
#include "tools/korvane-station/station_run.h"
#include "tools/korvane-station/yapp_extensions.h"
#include "tools/korvane-station/yapp_receiver.h"
#include "tools/korvane-station/yapp_sender.h"

namespace korvane::station {

namespace {

constexpr std::string_view kReadyText = "\rReady to receive file\r";
constexpr std::string_view kTransferOk = "Transfer OK";

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::optional<std::string> ReadUpTo(int fd, size_t max) {
  std::string chunk(max, '\0');
  size_t have = 0;
  while (have < max) {
    ssize_t n = read(fd, chunk.data() + have, max - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  chunk.resize(have);
  return chunk;
}

std::string Silence(int ms) {
  char text[96];
  std::snprintf(text, sizeof text, "nothing from the server for %.1f s during the transfer", ms / 1000.0);
  return text;
}

// Whether the parser must read a checksum after the data of the packets to come.
bool IncomingChecksums(const YappReceiver& receiver) { return receiver.checksums(); }
bool IncomingChecksums(const YappSender&) { return false; }

// An earlier failure of the transfer, put before the one that ended it.
std::string Also(const std::string& earlier) { return earlier.empty() ? earlier : earlier + "; "; }

// What the download and the upload loop both carry beside their peer: the
// packet parser, the first failure of the link, and whether the cancel the
// operator asked for has gone out.
class TransferLoop {
 public:
  using LinkSend = std::function<bool(std::string_view, std::string&)>;

  explicit TransferLoop(LinkSend linkSend) : linkSend_(std::move(linkSend)) {}

  // Sends bytes; a failure is kept, as the transfer cannot go on without them.
  bool Send(std::string_view bytes) {
    std::string error;
    if (linkSend_(bytes, error)) return true;
    linkFailure_ = error;
    return false;
  }

  // Keeps a lost connection as the link failure; silence as well, where an
  // answer was due within answerDueMs.
  void Note(TcpLink::Read got, std::optional<int> answerDueMs = std::nullopt) {
    if (got == TcpLink::Read::kTimeout && answerDueMs) linkFailure_ = Silence(*answerDueMs);
    if (got == TcpLink::Read::kClosed || got == TcpLink::Read::kError) {
      linkFailure_ = "the server closed the connection during the transfer";
    }
  }

  // The reason for the cancel the operator asked for, once, when done bytes
  // reach its point.
  std::optional<std::string> CancelDue(std::optional<uint64_t> after, uint64_t done) {
    if (!after || cancelled_ || done < *after) return std::nullopt;
    cancelled_ = true;
    return "cancelled after " + std::to_string(done) + " bytes as asked";
  }

  // Feeds bytes to the parser and peer; sends the answers. Stops at the
  // packet that ends the transfer and leaves the bytes after it in wire.
  template <typename Peer>
  Outcome Feed(std::string& wire, Peer& peer) {
    size_t used = 0;
    Outcome outcome = Outcome::kGoing;
    while (used < wire.size() && outcome == Outcome::kGoing) {
      std::optional<Packet> packet = parser_.Feed(static_cast<uint8_t>(wire[used++]));
      if (!packet) continue;
      std::string reply;
      outcome = peer.OnPacket(*packet, reply);
      parser_.ExpectChecksums(IncomingChecksums(peer));
      if (!reply.empty() && !Send(reply)) return Outcome::kFailed;
    }
    wire.erase(0, used);
    return outcome;
  }

  bool failed() const { return !linkFailure_.empty(); }
  const std::string& linkFailure() const { return linkFailure_; }

 private:
  LinkSend linkSend_;
  PacketParser parser_;
  std::string linkFailure_;
  bool cancelled_ = false;
};

}  // namespace

std::string SafeLocalName(std::string_view name) {
  size_t cut = name.find_last_of("/\\:");
  std::string_view last = cut == std::string_view::npos ? name : name.substr(cut + 1);
  if (last == "." || last == "..") return {};
  for (char c : last) {
    if (static_cast<unsigned char>(c) < 0x20) return {};
  }
  return std::string(last);
}

std::string StationRun::DownloadPath(const StationCommand& command, std::string_view headerName) const {
  if (!command.local.empty()) {
    return command.local.front() == '/' ? command.local : options_.dir + "/" + command.local;
  }
  std::string name = SafeLocalName(headerName);
  if (name.empty()) name = SafeLocalName(command.name);
  if (name.empty()) name = "download";
  return options_.dir + "/" + name;
}

int StationRun::AwaitTransferStart(std::string_view mark, const StationCommand& command) {
  bool keepMark = mark.size() == 1;  // a lead byte belongs to the packet it starts
  std::string line = command.kind == StationCommand::Kind::kGet ? "D" : "U";
  line += " " + command.area + " " + command.name;
  for (;;) {
    size_t at = inbox_.find(mark);
    if (at != std::string::npos) {
      size_t textEnd = keepMark ? at : at + mark.size();
      if (printed_ < textEnd) ShowText(std::string_view(inbox_).substr(printed_, textEnd - printed_));
      TakeText(std::string_view(inbox_).substr(textEnd));
      printed_ = inbox_.size();  // what is left is YAPP, never shown
      return kExitOk;
    }
    ShowNew();
    if (EndsWithPrompt(inbox_, prompt_)) {
      std::optional<std::string> failure = FailureIn(WithoutPrompt(inbox_, prompt_));
      TakeText("");
      return Fail(kExitRefused, "'" + line + "' was refused: " + failure.value_or("no transfer started"));
    }
    TcpLink::Read got = Receive(inbox_, options_.timeoutMs);
    if (got == TcpLink::Read::kClosed || got == TcpLink::Read::kError) {
      ShowNew();
      return Fail(kExitLink, "the server closed the connection after '" + line + "'");
    }
    if (got == TcpLink::Read::kTimeout) return Fail(kExitLink, "no answer from the server to '" + line + "'");
  }
}

// Without --resume a download goes to a temporary file that replaces the
// local one only once the whole file has arrived. With it, and a sender that
// offers the extensions, the data goes straight into the local file, after
// what it already holds, and stays there when the transfer breaks.
int StationRun::Get(const StationCommand& command) {
  std::string temp = options_.dir + "/.korvane-station-XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return Fail(kExitTransfer, "cannot create a file in " + options_.dir + ": " + std::strerror(errno));
  mode_t mask = umask(0);  // a download gets the usual mode, not the private one of a temporary file
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  int direct = -1;
  std::string directPath;
  auto discard = [&] {
    if (fd >= 0) close(fd);
    fd = -1;
    unlink(temp.c_str());
    if (direct >= 0) close(direct);
    direct = -1;
  };
  std::string error;
  if (!Send("D " + command.area + " " + command.name + "\r", error)) {
    discard();
    return Fail(kExitLink, error);
  }
  if (int code = AwaitTransferStart("\x05", command); code != kExitOk) {
    discard();
    return code;
  }
  std::string wire;
  wire.swap(inbox_);
  TakeText("");
  auto open = [&](const HeaderInfo& header, bool resumable) -> std::optional<uint64_t> {
    if (!options_.resume || !resumable) return 0;
    std::string path = DownloadPath(command, header.name);
    int target = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    struct stat info {};
    if (target < 0 || fstat(target, &info) != 0 || !S_ISREG(info.st_mode)) {
      if (target >= 0) close(target);
      return std::nullopt;
    }
    direct = target;
    directPath = path;
    return static_cast<uint64_t>(info.st_size);
  };
  YappReceiver receiver([&](std::string_view data) { return WriteAll(direct >= 0 ? direct : fd, data); },
                        ReceiverWishes{options_.yappC, options_.resume}, open);
  TransferLoop loop([this](std::string_view bytes, std::string& why) { return Send(bytes, why); });
  Outcome outcome = Outcome::kGoing;
  for (;;) {
    outcome = loop.Feed(wire, receiver);
    if (outcome != Outcome::kGoing || loop.failed()) break;
    if (std::optional<std::string> why = loop.CancelDue(options_.cancelAfter, receiver.received())) {
      if (!loop.Send(receiver.Cancel(*why))) break;
    }
    if (!wire.empty()) continue;
    loop.Note(Receive(wire, options_.timeoutMs), options_.timeoutMs);
    if (loop.failed()) break;
  }
  bool stored = close(fd) == 0;
  fd = -1;
  if (direct >= 0) {
    stored = close(direct) == 0 && stored;
    direct = -1;
  }
  if (std::optional<uint64_t> at = receiver.resumedAt()) {
    Note("resumed the download of " + command.name + " at byte " + std::to_string(*at));
  }
  std::string what = "download of " + command.name + " failed: ";
  std::string kept = directPath.empty() ? std::string()
                                        : "; " + std::to_string(receiver.received()) + " bytes are kept in " +
                                              directPath + " to resume";
  if (loop.failed()) {
    discard();
    return Fail(kExitTransfer, what + Also(receiver.error()) + loop.linkFailure() + kept);
  }
  TakeText(wire);
  std::string reply;
  int code = AwaitPrompt(reply, "after the transfer");
  if (outcome != Outcome::kDone) {
    discard();
    return Fail(kExitTransfer, what + receiver.error() + kept);
  }
  if (code != kExitOk || !HasLine(reply, kTransferOk)) {
    discard();
    return Fail(kExitTransfer, what + "the server did not report Transfer OK" + kept);
  }
  std::string path = DownloadPath(command, receiver.header().name);
  if (!stored || (directPath.empty() && rename(temp.c_str(), path.c_str()) != 0)) {
    int why = errno;
    discard();
    return Fail(kExitTransfer, what + "cannot store it as " + path + ": " + std::strerror(why));
  }
  discard();  // the temporary file was not used or has been renamed
  return kExitOk;
}

int StationRun::Put(const StationCommand& command) {
  int fd = open(command.local.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    int why = fd < 0 ? errno : EINVAL;
    if (fd >= 0) close(fd);
    return Fail(kExitTransfer, "cannot read " + command.local + ": " + std::strerror(why));
  }
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  std::string error;
  if (!Send("U " + command.area + " " + command.name + "\r", error)) return Fail(kExitLink, error);
  if (int code = AwaitTransferStart(kReadyText, command); code != kExitOk) return code;
  std::string wire;
  wire.swap(inbox_);
  TakeText("");
  SenderWishes wishes;
  if (options_.yappC) wishes.date = DosDateTime(info.st_mtime);
  wishes.followResume = options_.yappC || options_.resume;
  YappSender sender(
      command.name, static_cast<uint64_t>(info.st_size), [fd](size_t max) { return ReadUpTo(fd, max); }, wishes,
      [fd](uint64_t offset) { return lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset); });
  TransferLoop loop([this](std::string_view bytes, std::string& why) { return Send(bytes, why); });
  Outcome outcome = Outcome::kGoing;
  loop.Send(sender.Start());
  while (!loop.failed()) {
    outcome = loop.Feed(wire, sender);
    if (outcome != Outcome::kGoing || loop.failed()) break;
    if (!sender.WantsToSend()) {
      loop.Note(Receive(wire, options_.timeoutMs), options_.timeoutMs);
      continue;
    }
    std::string out;
    if (std::optional<std::string> why = loop.CancelDue(options_.cancelAfter, sender.sent())) {
      out = sender.Cancel(*why);
    } else {
      sender.SendNext(out);
    }
    if (!loop.Send(out)) break;
    loop.Note(Receive(wire, options_.packetDelayMs));  // the pause between packets; silence is fine
  }
  if (std::optional<uint64_t> at = sender.resumedAt()) {
    Note("resumed the upload of " + command.local + " at byte " + std::to_string(*at));
  }
  std::string what = "upload of " + command.local + " failed: ";
  if (loop.failed()) return Fail(kExitTransfer, what + Also(sender.error()) + loop.linkFailure());
  // No prompt comes while the server waits for the data; the run ends and the link with it.
  if (sender.resumeOffered()) return Fail(kExitTransfer, what + sender.error());
  TakeText(wire);
  std::string reply;
  int code = AwaitPrompt(reply, "after the transfer");
  if (outcome != Outcome::kDone) return Fail(kExitTransfer, what + sender.error());
  if (code != kExitOk || !HasLine(reply, kTransferOk)) {
    return Fail(kExitTransfer, what + "the server did not report Transfer OK");
  }
  return kExitOk;
}

}  // namespace korvane::station
