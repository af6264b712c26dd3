// SPDX-License-Identifier: GPL-2.0-or-later
// The Debian package that packaging/build-deb built: its name, its files,
// lintian and systemd-analyze on it, and the server unpacked from it serving
// a station from the unpacked /etc/korvane.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "tests/e2e/e2e_server.h"

namespace korvane::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kToolMs = 120000;

// Runs a program found on PATH.
RunResult RunTool(const std::vector<std::string>& words, const std::string& scratch) {
  // env looks the program up on PATH and takes leading NAME=value words as environment settings.
  // The tests below use that to pass MANPATH, SCRATCH and the like in front of the program's name.
  return RunToEnd(ChildSpec{"/usr/bin/env", words, scratch, "", "", {}}, scratch, kToolMs);
}

bool HaveTool(const std::string& name, const std::string& scratch) {
  // command is a shell builtin, so it has to run through sh. The name becomes part of the shell
  // text and must be a plain program name.
  return RunTool({"sh", "-c", "command -v " + name}, scratch).exitCode == 0;
}

// Splits at LF and drops it, but leaves a CR in place. A final LF adds no empty line: "a\nb\n"
// gives two entries, and empty text gives none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The package, unpacked once for every test: data under root, control files
// under control.
class DebPackage : public ::testing::Test {
 protected:
  // Runs once before the first test. Unless exactly one package matches, it returns before
  // unpacking and leaves the report to SetUp, which then fails every test.
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/korvane-deb-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so pattern has to be a writable array and not a
    // pointer to a literal.
    scratch_ = new std::string(mkdtemp(pattern));
    for (const auto& entry : fs::directory_iterator(KORVANE_DEB_DIR)) {
      const std::string name = entry.path().filename().string();
      // rfind with position 0 is a starts-with test. The underscore ends the package name, so a
      // korvane-something_1.0_amd64.deb beside it is not counted.
      if (name.rfind("korvane_", 0) == 0 && entry.path().extension() == ".deb") debs_.push_back(entry.path());
    }
    if (debs_.size() != 1) return;
    // -x unpacks the files to be installed without running a maintainer script, and -e extracts
    // the control files, among them postinst, postrm and conffiles.
    RunTool({"dpkg-deb", "-x", Deb(), Root()}, *scratch_);
    RunTool({"dpkg-deb", "-e", Deb(), Control()}, *scratch_);
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    // The overload with an error_code reports failure through it instead of throwing, so trouble
    // while cleaning up does not fail the run.
    fs::remove_all(*scratch_, ignored);
    delete scratch_;
    debs_.clear();
  }
  // A fatal failure in SetUp keeps the test's body from running, so the bodies can call Deb(),
  // which needs a non-empty debs_.
  void SetUp() override { ASSERT_EQ(debs_.size(), 1u) << "expected one korvane_*.deb in " << KORVANE_DEB_DIR; }

  static std::string Deb() { return debs_.front().string(); }
  static std::string Root() { return *scratch_ + "/root"; }
  static std::string Control() { return *scratch_ + "/control"; }
  static std::string Scratch() { return *scratch_; }
  // A file that cannot be read yields a marker text, so a failed comparison shows that the file
  // was absent.
  static std::string Text(const std::string& path) { return ReadFileBytes(path).value_or("(missing)"); }

  // GoogleTest makes a new fixture object for each test, so what the tests share has to be static.
  static std::string* scratch_;
  static std::vector<fs::path> debs_;
};

std::string* DebPackage::scratch_ = nullptr;
std::vector<fs::path> DebPackage::debs_;

TEST_F(DebPackage, IsNamedForTheVersionAndTheArchitecture) {
  const RunResult arch = RunTool({"dpkg", "--print-architecture"}, Scratch());
  ASSERT_EQ(arch.exitCode, 0);
  // With version 1.0 on an amd64 machine this gives korvane_1.0_amd64.deb. The architecture is
  // that of the machine running the test, so the package has to be built for it.
  const std::string expected = std::string("korvane_") + KORVANE_VERSION + "_" + Lines(arch.out).at(0) + ".deb";
  EXPECT_EQ(debs_.front().filename().string(), expected);
}

TEST_F(DebPackage, HoldsTheProgramsManPagesUnitSamplesAndConfiguration) {
  // dpkg-deb -c: "-rw-r--r-- root/root 161 2026-12-20 11:49 ./etc/korvane/korvane.cfg"
  const RunResult listing = RunTool({"dpkg-deb", "-c", Deb()}, Scratch());
  ASSERT_EQ(listing.exitCode, 0) << listing.err;
  std::vector<std::string> files;
  for (const std::string& line : Lines(listing.out)) {
    std::istringstream fields(line);
    std::string mode, owner, size, date, time, path;
    // Extraction splits at white space, so path receives the sixth field up to the next blank.
    fields >> mode >> owner >> size >> date >> time >> path;
    EXPECT_EQ(owner, "root/root") << line;
    // The owner check above covers directories too, but the list leaves them out. substr(1) drops
    // the leading dot: ./usr/bin/korvane becomes /usr/bin/korvane.
    if (mode.front() != 'd') files.push_back(path.substr(1));
  }
  // The archive's own order does not matter after sorting. The expected list must be kept in byte
  // order, so a new file goes in at its sorted place.
  std::sort(files.begin(), files.end());
  const std::vector<std::string> expected = {
      "/etc/korvane/korvane.cfg",
      "/etc/korvane/korvane.hlp",
      "/etc/korvane/korvane.inf",
      "/etc/korvane/node.cfg",
      "/etc/logrotate.d/korvane",
      "/usr/bin/korvane",
      "/usr/bin/korvane-station",
      "/usr/lib/systemd/system/korvane.service",
      "/usr/share/doc/korvane/changelog.gz",
      "/usr/share/doc/korvane/copyright",
      "/usr/share/doc/korvane/examples/korvane.cfg",
      "/usr/share/doc/korvane/examples/korvane.hlp",
      "/usr/share/doc/korvane/examples/korvane.inf",
      "/usr/share/doc/korvane/examples/node.cfg",
      "/usr/share/man/man1/korvane-station.1.gz",
      "/usr/share/man/man8/korvane.8.gz",
  };
  // The lists must be equal, so a file too many fails the test just as a missing one does.
  EXPECT_EQ(files, expected);
  for (const char* program : {"/usr/bin/korvane", "/usr/bin/korvane-station"}) {
    // Checks the execute bit for others, which an account that is neither root nor in root's group
    // depends on.
    EXPECT_NE(fs::status(Root() + program).permissions() & fs::perms::others_exec, fs::perms::none) << program;
  }
  for (const char* sample : {"korvane.cfg", "korvane.hlp", "korvane.inf", "node.cfg"}) {
    EXPECT_EQ(Text(Root() + "/etc/korvane/" + sample), Text(Root() + "/usr/share/doc/korvane/examples/" + sample))
        << sample;
  }
}

TEST_F(DebPackage, ItsConfigurationServesTheSrvAreasOnLoopback) {
  // The whole text is compared, so the order of the entries counts as well. dpkg treats the files
  // listed here as configuration and does not silently overwrite an administrator's changes to
  // them on upgrade.
  EXPECT_EQ(Text(Control() + "/conffiles"),
            "/etc/korvane/korvane.cfg\n/etc/korvane/korvane.hlp\n/etc/korvane/korvane.inf\n/etc/korvane/node.cfg\n"
            "/etc/logrotate.d/korvane\n");
  const std::string cfg = Text(Root() + "/etc/korvane/korvane.cfg");
  // The leading CR LF ties the match to the start of a line and also shows that korvane.cfg has CR
  // LF line ends.
  EXPECT_NE(cfg.find("\r\nA,/srv/korvane/files/,"), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("\r\nU,/srv/korvane/uploads/,"), std::string::npos) << cfg;
  const std::vector<std::string> node = Lines(Text(Root() + "/etc/korvane/node.cfg"));
  // Whole lines are compared, and Lines keeps a CR, so node.cfg has to have plain LF line ends for
  // these two to match.
  EXPECT_NE(std::find(node.begin(), node.end(), "link = tcp"), node.end());
  EXPECT_NE(std::find(node.begin(), node.end(), "listen = 127.0.0.1:63000"), node.end());
}

TEST_F(DebPackage, ItsScriptsMakeTheUserAndTheAreasAndItsUnitRunsHardened) {
  const std::string postinst = Text(Control() + "/postinst");
  const std::string control = Text(Control() + "/control");
  const std::string unit = Text(Root() + "/usr/lib/systemd/system/korvane.service");
  struct Row {
    const char* what;
    // A reference to one of the three strings above, which outlive the table.
    const std::string& text;
    const char* holds;
  };
  // The unit's rows begin and end with LF, so they match complete lines: the CapabilityBoundingSet
  // row holds only if nothing follows the equals sign, which means no capabilities at all. The two
  // ExecReload lines are one row because their order counts: systemd runs them in turn and stops
  // at a failure, so a configuration that fails --check is not followed by the HUP. The rows for
  // postinst and control match anywhere in the text.
  const Row rows[] = {
      {"postinst", postinst, "adduser --system --group"},
      {"postinst", postinst, "deb-systemd-helper enable korvane.service"},
      {"control", control, "Depends: adduser"},
      {"control", control, "libmicrohttpd12"},
      {"control", control, "Section: hamradio"},
      {"control", control, "libsystemd0"},
      {"unit", unit, "\nType=notify\n"},
      {"unit", unit, "\nExecStart=/usr/bin/korvane --dir /etc/korvane\n"},
      {"unit", unit, "\nExecReload=/usr/bin/korvane --check --dir /etc/korvane\nExecReload=/bin/kill -HUP $MAINPID\n"},
      {"unit", unit, "\nUser=korvane\n"},
      {"unit", unit, "\nRestart=on-failure\n"},
      {"unit", unit, "\nNoNewPrivileges=yes\n"},
      {"unit", unit, "\nProtectSystem=strict\n"},
      {"unit", unit, "\nReadWritePaths=/srv/korvane\n"},
      {"unit", unit, "\nProtectHome=yes\n"},
      {"unit", unit, "\nPrivateTmp=yes\n"},
      {"unit", unit, "\nPrivateDevices=yes\n"},
      {"unit", unit, "\nUMask=0027\n"},
      {"unit", unit, "\nLogsDirectory=korvane\n"},
      {"unit", unit, "\nStateDirectory=korvane\n"},
      {"unit", unit, "\nCapabilityBoundingSet=\n"},
      {"unit", unit, "\nPrivateUsers=yes\n"},
      {"unit", unit, "\nRestrictAddressFamilies=AF_UNIX AF_INET AF_INET6\n"},
      {"unit", unit, "\nSystemCallFilter=@system-service\n"},
      {"unit", unit, "\nProtectClock=yes\n"},
      {"unit", unit, "\nProtectKernelTunables=yes\n"},
      {"unit", unit, "\nStandardOutput=journal\n"},
      {"unit", unit, "\nStandardError=journal\n"},
  };
  for (const Row& row : rows) {
    EXPECT_NE(row.text.find(row.holds), std::string::npos) << row.what << " lacks: " << row.holds;
  }
}

TEST_F(DebPackage, LintianFindsNoErrors) {
  if (!HaveTool("lintian", Scratch())) GTEST_SKIP() << "lintian is not installed";
  // --allow-root lets lintian run when the suite runs as root, which the maintainer script test
  // below needs. With --fail-on error, warnings alone leave the exit code at 0.
  const RunResult run = RunTool({"lintian", "--allow-root", "--fail-on", "error", Deb()}, Scratch());
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  // lintian starts an error's line with "E: ", so this names each error in a failure of its own.
  for (const std::string& line : Lines(run.out)) EXPECT_NE(line.rfind("E: ", 0), 0u) << line;
}

// The unit names /usr/bin/korvane, which exists only once installed: a copy
// names the unpacked one. Empty when the unit does not name it.
std::string UnitCopy(const std::string& root, const std::string& scratch) {
  std::string unit = ReadFileBytes(root + "/usr/lib/systemd/system/korvane.service").value_or("");
  // The equals sign and the trailing blank limit the match to a command line's program, so
  // /usr/bin/korvane-station is not touched.
  const std::string program = "=/usr/bin/korvane ";
  if (unit.find("ExecStart" + program) == std::string::npos) return std::string();
  // In the replaced text root stands between the equals sign and /usr/bin/korvane, so the search,
  // which goes on inside that text, does not find the same place again. With root /tmp/x/root,
  // ExecStart=/usr/bin/korvane becomes ExecStart=/tmp/x/root/usr/bin/korvane.
  for (size_t at = 0; (at = unit.find(program, at)) != std::string::npos; at += program.size()) {
    unit.replace(at, program.size(), "=" + root + "/usr/bin/korvane ");  // ExecStart and ExecReload
  }
  // The copy keeps the unit's file name, since systemd tools take the unit's name from it and the
  // security test looks for korvane.service in the output.
  const std::string copy = scratch + "/korvane.service";
  return WriteFileBytes(copy, unit) ? copy : std::string();
}

TEST_F(DebPackage, SystemdAnalyzeVerifiesTheUnit) {
  if (!HaveTool("systemd-analyze", Scratch())) GTEST_SKIP() << "systemd-analyze is not installed";
  // man finds korvane(8) among the unpacked pages.
  const std::string copy = UnitCopy(Root(), Scratch());
  // An empty path means that the unit has no such ExecStart or that the copy could not be written.
  ASSERT_NE(copy, "");
  std::vector<std::string> words = {"MANPATH=" + Root() + "/usr/share/man", "systemd-analyze", "verify"};
  // verify also looks up the man pages that the unit's Documentation names. Without man that
  // lookup cannot work, so it is turned off.
  if (!HaveTool("man", Scratch())) words.push_back("--man=no");
  words.push_back(copy);
  const RunResult run = RunTool(words, Scratch());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out + run.err, "");  // warnings, too, leave the exit code at 0
}

// systemd-analyze security rates how much of the system the unit leaves
// open, from 0 to 10; up to 2.0 it says OK. --offline (systemd 250 and
// later) rates the file without a running systemd.
TEST_F(DebPackage, TheUnitRatesOkOnSystemdAnalyzeSecurity) {
  if (!HaveTool("systemd-analyze", Scratch())) GTEST_SKIP() << "systemd-analyze is not installed";
  const std::string copy = UnitCopy(Root(), Scratch());
  ASSERT_NE(copy, "");
  const RunResult run = RunTool({"systemd-analyze", "security", "--offline=true", "--no-pager", copy}, Scratch());
  const std::string mark = "Overall exposure level for korvane.service: ";
  const size_t at = run.out.find(mark);
  // A systemd-analyze that does not know --offline prints no rating. That says nothing about the
  // unit, so the test is skipped and not failed.
  if (at == std::string::npos) {
    GTEST_SKIP() << "systemd-analyze cannot rate the unit here (exit code " << run.exitCode << "): " << run.err;
  }
  std::istringstream rating(run.out.substr(at + mark.size()));
  double exposure = 10;
  std::string word;
  // From "1.5 OK" this reads 1.5 and OK. If no number can be read the stream fails, word stays
  // empty and the check for OK fails.
  rating >> exposure >> word;
  EXPECT_LE(exposure, 2.0) << run.out;
  EXPECT_EQ(word, "OK") << run.out;
}

// The maintainer scripts run for real, as dpkg runs them, in a mount
// namespace of their own: a copy of /etc (so the user they make is made
// there) and empty /srv, /var/log, /var/lib and /run. Each step prints the
// owners and modes it leaves.
TEST_F(DebPackage, ItsScriptsSetOwnersAndModesOnlyOnTheFirstInstallAndPurgeKeepsTheUsersFiles) {
  if (::geteuid() != 0) GTEST_SKIP() << "the scripts need root";
  // Tries out the namespace first, because even root may be denied one, for example in a
  // container.
  if (RunTool({"unshare", "-m", "true"}, Scratch()).exitCode != 0) GTEST_SKIP() << "no mount namespace here";
  if (!HaveTool("adduser", Scratch())) GTEST_SKIP() << "adduser is not installed";
  // logrotate is optional: the same flag decides whether the script rotates and whether the
  // expected text has the rotated part.
  const bool logrotate = HaveTool("logrotate", Scratch());
  // The mounts are made private first so that those that follow stay inside the namespace, and
  // /etc is copied before the copy is bound over it. postinst configure without a version is a
  // first install, with 1.0 an upgrade. Between the two the script changes owners and modes as a
  // sysop might, and these must survive the upgrade and the removal. The rotation sets the log
  // directory to 0750 and then back to 0700, so the later listings still match. set -e ends the
  // script at the first failing step.
  const std::string script = R"(set -e
mount --make-rprivate /
cp -a /etc "$SCRATCH/etc"
mount --bind "$SCRATCH/etc" /etc
for d in /srv /var/log /var/lib /run; do mount -t tmpfs tmpfs $d; done
cp "$ROOT/etc/logrotate.d/korvane" /etc/logrotate.d/korvane
show() {
  echo "== $1"
  for d in /srv/korvane /srv/korvane/files /srv/korvane/uploads /var/log/korvane /var/lib/korvane; do
    if [ -e $d ]; then stat -c '%n %U:%G %a' $d; else echo "$d gone"; fi
  done
  getent passwd korvane | cut -d: -f1,6 || echo "no user korvane"
}
sh "$CONTROL/postinst" configure
show "first install"
chmod 2770 /srv/korvane/uploads
chown root:korvane /srv/korvane/files
chmod 0750 /srv/korvane/files
chmod 0700 /var/log/korvane
sh "$CONTROL/postinst" configure 1.0
show "again, after the sysop's changes"
if [ "$LOGROTATE" = yes ]; then
  chmod 0750 /var/log/korvane
  echo "one line" > /var/log/korvane/transfers.log
  logrotate -s "$SCRATCH/logrotate.state" -f /etc/logrotate.d/korvane
  echo "== rotated"
  ls /var/log/korvane
  chmod 0700 /var/log/korvane
fi
touch /srv/korvane/uploads/UP.TXT
install -d -o korvane -g korvane /var/lib/korvane
sh "$CONTROL/postrm" remove
show "removed"
sh "$CONTROL/postrm" purge
show "purged"
ls /srv/korvane/uploads
)";
  ASSERT_TRUE(WriteFileBytes(Scratch() + "/scripts.sh", script));
  // The NAME=value words reach the script as its environment. The mounts disappear with the
  // namespace when the shell ends, while the copy of /etc stays in the scratch directory until the
  // suite is torn down.
  const RunResult run = RunTool({"SCRATCH=" + Scratch(), "ROOT=" + Root(), "CONTROL=" + Control(),
                                 std::string("LOGROTATE=") + (logrotate ? "yes" : "no"), "unshare", "-m", "sh",
                                 Scratch() + "/scripts.sh"},
                                Scratch());
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  // The state after the sysop's changes. It is expected twice, after the second configure and
  // after remove, so a script that resets an owner or a mode shows up in either place.
  const std::string changed =
      "/srv/korvane root:root 755\n"
      "/srv/korvane/files root:korvane 750\n"
      "/srv/korvane/uploads korvane:korvane 2770\n"
      "/var/log/korvane korvane:korvane 700\n";
  std::string want =
      "== first install\n"
      "/srv/korvane root:root 755\n"
      "/srv/korvane/files korvane:korvane 755\n"
      "/srv/korvane/uploads korvane:korvane 755\n"
      "/var/log/korvane korvane:korvane 750\n"
      "/var/lib/korvane gone\n"
      "korvane:/srv/korvane\n"
      "== again, after the sysop's changes\n" +
      changed +
      "/var/lib/korvane gone\n"
      "korvane:/srv/korvane\n";
  if (logrotate) want += "== rotated\ntransfers.log\ntransfers.log.1\n";
  // Remove leaves everything in place. Purge takes the log and state directories but keeps
  // /srv/korvane, the upload in it and the user, whose home it is. UP.TXT at the end comes from
  // the script's last ls.
  want += "== removed\n" + changed +
          "/var/lib/korvane korvane:korvane 755\n"
          "korvane:/srv/korvane\n"
          "== purged\n"
          "/srv/korvane root:root 755\n"
          "/srv/korvane/files root:korvane 750\n"
          "/srv/korvane/uploads korvane:korvane 2770\n"
          "/var/log/korvane gone\n"
          "/var/lib/korvane gone\n"
          "korvane:/srv/korvane\n"
          "UP.TXT\n";
  // The entire standard output is compared, so a maintainer script that prints a line there fails
  // the test too.
  EXPECT_EQ(run.out, want) << run.err;
}

// This test rewrites korvane.cfg in the tree that the suite shares. The tests that compare the
// packaged file are declared before it and have to stay there, as GoogleTest runs a suite's tests
// in the order of their declaration by default.
TEST_F(DebPackage, TheUnpackedServerServesAStationFromTheUnpackedEtc) {
  // The packaged korvane.cfg and node.cfg, with their areas under the
  // temporary root and the listen line on a free port.
  const std::string etc = Root() + "/etc/korvane/";
  std::string cfg = Text(etc + "korvane.cfg");
  // After the insertion at is moved back onto the path just found, and the next search starts one
  // character further on. With root /tmp/x/root (11 characters) and a match at 2, at becomes 13
  // and the search goes on from 14. Without the move it would find the same path again and never
  // end.
  for (size_t at = cfg.find("/srv/korvane/"); at != std::string::npos; at = cfg.find("/srv/korvane/", at + 1)) {
    cfg.insert(at, Root());
    at += Root().size();
  }
  ASSERT_TRUE(WriteFileBytes(etc + "korvane.cfg", cfg));
  // On an installed system postinst makes the areas. It does not run here, so the test makes them
  // itself.
  fs::create_directories(Root() + "/srv/korvane/uploads");
  fs::create_directories(Root() + "/srv/korvane/files");
  ASSERT_TRUE(WriteFileBytes(Root() + "/srv/korvane/files/README.TXT", "From the package.\r\n"));

  E2eServer server;
  server.programDir = etc;
  server.nodeConfigBase = Text(etc + "node.cfg");
  server.launchProgram = Root() + "/usr/bin/korvane";
  server.launchArgs = {"--dir", etc};
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;

  const RunResult run = RunToEnd(ChildSpec{Root() + "/usr/bin/korvane-station",
                                           {"--dir", server.downloadDir, server.address(), "G4ABC", "cmd:W",
                                            "get:A:README.TXT", "bye"},
                                           server.root, "", "", {}},
                                 server.root, 60000);
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Welcome G4ABC to Korvane file server"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Files to download"), std::string::npos) << run.out;
  // Compares bytes, so the CR LF has to come through the transfer unchanged.
  EXPECT_EQ(ReadFileBytes(server.downloadDir + "README.TXT"), "From the package.\r\n");
  EXPECT_EQ(server.Stop(), 0);
}

}  // namespace
}  // namespace korvane::e2e
