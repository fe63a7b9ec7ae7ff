// The Debian package on a booted systemd: a Debian 12 container installs
// the package built from this tree, runs a board's service as its owner,
// names a broken board's cause in the journal and in sagelet status,
// refuses a board never enabled, follows a screen moved after enable, keeps
// the board's timer through an upgrade and a removal and install, and
// forgets it on purge.
#include <unistd.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <map>

#include "sagelet/run_records.h"
#include "testsupport/machine_lock.h"
#include "testsupport/missing_tool.h"
#include "testsupport/test_files.h"
#include "testsupport/test_process.h"

namespace {

using namespace testsupport;

namespace fs = std::filesystem;

// The debootstrap tree, made once and kept: each run boots a copy of it.
const std::string cache_directory = "/var/cache/sagelet-tests";
const std::string tree_name = "debian-12";

// What the container does, as root, once booted; each step's output goes
// after a line "@@ NAME" in /root/transcript, and then it powers off.
const char* steps = R"sh(#!/bin/sh
step() { echo "@@ $1"; }
board=/srv/bbs/tips
unit=sagelet@srv-bbs-tips
# A failed run's start returns before its ExecStopPost= has run: the unit's
# lines are read once it has left "deactivating" and the journal has them.
settled() {
  while [ "$(systemctl show -p ActiveState --value "$1")" = deactivating ]; do sleep 0.1; done
  journalctl --sync
}
last_run_of() { settled "$1"; journalctl -o cat _SYSTEMD_INVOCATION_ID="$(systemctl show -p InvocationID --value "$1")"; }
last_run() { settled $unit.service; journalctl -o cat _SYSTEMD_INVOCATION_ID="$(systemctl show -p InvocationID --value $unit.service)" "$@"; }

step install
dpkg -i /root/sagelet.deb >/dev/null 2>&1; echo "status $?"

# A sysop's board, made from the sample for a plain user, as the README says.
step init
useradd --create-home bbs
sagelet init --user bbs $board 2>&1; echo "status $?"
stat -c '%U %n' $board $board/sagelet.cfg $board/sagelet.dat
readlink $board/SGLT10-2.EXE

step enable
sagelet enable $board 2>&1; echo "status $?"
systemctl is-enabled $unit.timer; systemctl is-active $unit.timer
systemctl show -p Persistent --value $unit.timer

step run
systemctl start $unit.service; echo "status $?"
stat -c '%U %n' $board/plain.asc $board/ansi.ans
last_run _UID="$(id -u bbs)"

step status-good
sagelet status; echo "status $?"

step png
sagelet show --png /tmp/tip.png --tip 3 $board 2>&1; echo "status $?"

step broken
mv $board/sagelet.dat /root/
systemctl start $unit.service 2>/dev/null; echo "status $?"
systemctl show -p ExecMainStatus $unit.service
last_run
systemctl status -l --no-pager -n0 $unit.service | sed -n 's/^ *Process: .*\(ExecStopPost\)=.*(\(.*\))$/\1 \2/p'
step status-broken
settled $unit.service
sagelet status; echo "status $?"
step status-json
sagelet status --json; echo "status $?"
step status-user
runuser -u bbs -- sagelet status 2>&1; echo "status $?"
step broken-mended
mv /root/sagelet.dat $board/
systemctl start $unit.service; echo "status $?"

# A board never enabled: its service ends before the pair starts.
step not-enabled
sagelet init --user bbs /srv/bbs/other >/dev/null 2>&1
systemctl start sagelet@srv-bbs-other.service 2>/dev/null; echo "status $?"
systemctl show -p ExecMainStatus sagelet@srv-bbs-other.service
last_run_of sagelet@srv-bbs-other.service | grep 'not enabled'
test -e /srv/bbs/other/plain.asc || echo "no screen"
systemctl reset-failed sagelet@srv-bbs-other.service

# The board's user moves the plain screen with edit: it says that root must
# enable the board again, and until then the run fails and the journal says
# what to run; root's edit enables it again, and the run writes it there.
step moved
mkdir /srv/screens && chown bbs: /srv/screens
cat >/usr/local/bin/move-screen <<'END'
#!/bin/sh
sed -i 's|^plain.asc$|/srv/screens/plain.asc|; t; s|^/srv/screens/plain.asc$|/srv/screens/tips.asc|' "$1"
END
chmod 755 /usr/local/bin/move-screen
runuser -u bbs -- env EDITOR=/usr/local/bin/move-screen sagelet edit --config $board 2>&1; echo "status $?"
systemctl start $unit.service 2>/dev/null; echo "status $?"
last_run | grep sandbox
EDITOR=/usr/local/bin/move-screen sagelet edit --config $board 2>&1; echo "status $?"
systemctl start $unit.service; echo "status $?"
stat -c '%U %n' /srv/screens/tips.asc

step upgrade
dpkg -i /root/sagelet.deb >/dev/null 2>&1; echo "status $?"
systemctl is-enabled $unit.timer; systemctl is-active $unit.timer

step remove
dpkg -r sagelet 2>&1 | grep '^sagelet:'
systemctl is-active $unit.timer
ls /etc/systemd/system/timers.target.wants | grep sagelet
step removed-failed
systemctl --failed --plain --no-legend | grep sagelet

step reinstall
dpkg -i /root/sagelet.deb 2>&1 | grep '^sagelet:'
systemctl is-enabled $unit.timer; systemctl is-active $unit.timer

step purge
# The stamp a Persistent= timer keeps of its last run, as systemd writes it.
touch /var/lib/systemd/timers/stamp-$unit.timer
dpkg -P sagelet 2>&1 | grep '^sagelet:'
find /etc/systemd/system /var/lib/systemd/timers /var/lib/sagelet -name '*sagelet*' 2>/dev/null
step purged-failed
systemctl --failed --plain --no-legend | grep sagelet
step end
)sh";

const char* steps_unit = R"([Unit]
Description=The package's steps
After=multi-user.target

[Service]
Type=oneshot
ExecStart=/bin/sh -c '/root/steps.sh >/root/transcript 2>&1'
ExecStopPost=/bin/systemctl --no-block poweroff
)";

// The transcript cut at its "@@ NAME" lines.
std::map<std::string, std::string> steps_of(const std::string& transcript) {
  std::map<std::string, std::string> found;
  std::string name;
  std::size_t at = 0;
  while (at < transcript.size()) {
    std::size_t end = transcript.find('\n', at);
    if (end == std::string::npos) end = transcript.size();
    std::string line = transcript.substr(at, end - at);
    if (line.rfind("@@ ", 0) == 0)
      found[name = line.substr(3)];
    else
      found[name] += line + "\n";
    at = end + 1;
  }
  return found;
}

// Empty when this machine can boot a container, else why not.
std::string why_no_container() {
  RunResult namespaces = run({"unshare", "--mount", "--pid", "--uts", "--ipc", "--fork", "true"});
  if (namespaces.status != 0) return "the kernel cannot make the namespaces a container needs: " + namespaces.errors;
  if (!fs::exists("/sys/fs/cgroup/cgroup.controllers") && !fs::exists("/sys/fs/cgroup/systemd"))
    return "no control groups for a container's systemd at /sys/fs/cgroup";
  return "";
}

std::string debian_package(const std::string& directory) {
  std::string config = std::string(SAGELET_BINARY_DIR) + "/CPackConfig.cmake";
  RunResult cpack = run({CPACK_COMMAND_PATH, "-G", "DEB", "--config", config, "-B", directory});
  if (cpack.status != 0) return "";
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
    if (entry.path().extension() == ".deb") return entry.path().string();
  }
  return "";
}

TEST(SageletPackageBooted, InstallRunFailUpgradeRemoveAndPurgeOnDebian12) {
  if (::geteuid() != 0) GTEST_SKIP() << "booting a container needs root";
  std::string nspawn = program_on_path("systemd-nspawn");
  if (nspawn.empty()) throw MissingTool("systemd-nspawn (Debian's systemd-container)");
  std::string debootstrap = program_on_path("debootstrap");
  if (debootstrap.empty()) throw MissingTool("debootstrap (Debian's debootstrap)");
  std::string why = why_no_container();
  if (!why.empty()) GTEST_SKIP() << why;

  // One container at a time on the machine, whichever suite boots it: two
  // at once share the control group they are started in, and one's halt
  // waits on the other's processes until its time is up.
  fs::create_directories(cache_directory);
  MachineLock booting(cache_directory + "/boot.lock");

  // The tree is made whole beside its place and then moved there, under a
  // lock, so that suites running at once share one and never see half of it.
  // It comes from the Debian mirror apt is configured with, looked up only
  // when the tree is to be made.
  std::string tree = cache_directory + "/" + tree_name;
  std::string find_mirror = shell_quoted(std::string(SAGELET_SOURCE_DIR) + "/scripts/debian-mirror") + " bookworm";
  std::string make_tree = "[ -d " + tree + " ] || { mirror=$(" + find_mirror + ") && rm -rf " + tree + ".new && " +
                          shell_quoted(debootstrap) + " --variant=minbase --include=systemd,systemd-sysv bookworm " +
                          tree + ".new \"$mirror\" >" + tree + ".log 2>&1 && mv " + tree + ".new " + tree + "; }";
  RunResult made = run({"flock", cache_directory + "/lock", "sh", "-c", make_tree});
  ASSERT_EQ(made.status, 0) << "no Debian 12 tree at " << tree << " (debootstrap's log, if it ran: " << tree
                            << ".log)\n"
                            << made.errors;

  TempDir work;
  std::string package = debian_package(work.path());
  ASSERT_FALSE(package.empty());
  std::string root = work.path() + "/root";
  RunResult copied = run({"cp", "-a", "--reflink=auto", tree, root});
  ASSERT_EQ(copied.status, 0) << copied.errors;
  fs::copy_file(package, root + "/root/sagelet.deb");
  write_file(root + "/root/steps.sh", steps, true);
  write_file(root + "/etc/systemd/system/package-steps.service", steps_unit);
  std::string wants = root + "/etc/systemd/system/multi-user.target.wants";
  fs::create_directories(wants);
  fs::create_symlink("../package-steps.service", wants + "/package-steps.service");

  RunResult boot =
      run({"timeout", "90", nspawn, "--quiet", "--boot", "--register=no", "--keep-unit", "--directory", root});
  std::string transcript = read_file(root + "/root/transcript").value_or("");
  ASSERT_EQ(boot.status, 0) << boot.output << boot.errors;
  std::map<std::string, std::string> step = steps_of(transcript);
  ASSERT_TRUE(step.count("end")) << transcript << "\nThe console:\n" << boot.output;

  EXPECT_EQ(step["install"], "status 0\n");
  EXPECT_EQ(step["init"],
            "/srv/bbs/tips: made, owned by bbs:bbs\n"
            "/srv/bbs/tips/sagelet.cfg: copied from /usr/share/sagelet/example/sagelet.cfg\n"
            "/srv/bbs/tips/sagelet.dat: copied from /usr/share/sagelet/example/sagelet.dat\n"
            "/srv/bbs/tips/SGLT10-2.EXE: a link to /usr/bin/SGLT10-2.EXE\n"
            "No problems found.\n"
            "To run it every quarter hour: sagelet enable /srv/bbs/tips\n"
            "status 0\n"
            "bbs /srv/bbs/tips\nbbs /srv/bbs/tips/sagelet.cfg\nbbs /srv/bbs/tips/sagelet.dat\n"
            "/usr/bin/SGLT10-2.EXE\n");
  EXPECT_EQ(step["enable"],
            "Created symlink /etc/systemd/system/timers.target.wants/sagelet@srv-bbs-tips.timer → "
            "/lib/systemd/system/sagelet@.timer.\n"
            "sagelet@srv-bbs-tips.timer runs the pair in /srv/bbs/tips as bbs:bbs every quarter hour.\n"
            "status 0\nenabled\nactive\nyes\n");
  // The pair ran as the board's owner: its screens are that user's, and its
  // lines in the journal came from that user.
  EXPECT_EQ(step["run"].substr(0, step["run"].find("Sagelet")),
            "status 0\nbbs /srv/bbs/tips/plain.asc\nbbs /srv/bbs/tips/ansi.ans\n");
  EXPECT_NE(step["run"].find("Generating MONO screen.\nGenerating ANSI screen.\n"), std::string::npos) << step["run"];
  // The package only recommends the renderer, and says where it comes from.
  EXPECT_NE(step["png"].find("from Debian's package libansilove1"), std::string::npos) << step["png"];
  EXPECT_NE(step["png"].find("\nstatus 1\n"), std::string::npos) << step["png"];
  // A failed run keeps its status and its quiet end; the check after it
  // names the missing file in the run's journal.
  EXPECT_EQ(step["broken"].substr(0, 27), "status 1\nExecMainStatus=53\n") << step["broken"];
  EXPECT_NE(step["broken"].find("The run failed (exit-code, status 53); sagelet check finds:\n"), std::string::npos)
      << step["broken"];
  EXPECT_NE(step["broken"].find("\nsagelet.dat: error: missing;"), std::string::npos) << step["broken"];
  // The check reports and ends 0: the unit's status is the run's alone.
  EXPECT_NE(step["broken"].find("\nExecStopPost code=exited, status=0/SUCCESS\n"), std::string::npos) << step["broken"];
  // Mended, the board runs again.
  EXPECT_EQ(step["broken-mended"], "status 0\n");
  // sagelet status finds the enabled board, well after the good run, and
  // after the broken one not, with the cause the check named.
  const std::string& good = step["status-good"];
  EXPECT_EQ(good.substr(0, good.find('\n') + 1), "/srv/bbs/tips: well\n") << good;
  for (const char* line : {"  runs as     bbs:bbs\n", ": ended 0\n", "  screen      /srv/bbs/tips/plain.asc: ",
                           "  check       no errors, no warnings\n", "\n1 board: well.\nstatus 0\n"})
    EXPECT_NE(good.find(line), std::string::npos) << line << "\n" << good;
  EXPECT_NE(good.find("timer       enabled; next run "), std::string::npos) << good;
  const std::string& broken = step["status-broken"];
  for (const char* line : {"/srv/bbs/tips: not well\n", ": ended 53 (file not found: sagelet.dat)\n",
                           "  cause       sagelet.dat: error: missing;", "\n1 board: not well.\nstatus 1\n"})
    EXPECT_NE(broken.find(line), std::string::npos) << line << "\n" << broken;
  // The board's user sees it too (its own, enabled), and the cause where
  // the journal lets it, else what it could not read (without D-Bus, as in
  // this container, systemctl answers root alone).
  const std::string& user = step["status-user"];
  EXPECT_EQ(user.substr(0, user.find('\n') + 1), "/srv/bbs/tips: not well\n") << user;
  EXPECT_TRUE(user.find("  cause       sagelet.dat: error: missing;") != std::string::npos ||
              user.find("  not read    the check after the failed run, in the journal:") != std::string::npos ||
              user.find("  not read    the timer and the last run: systemctl answers") != std::string::npos)
      << user;
  const std::string user_tail = "\n1 board: not well.\nstatus 1\n";
  EXPECT_EQ(user.substr(user.size() - std::min(user.size(), user_tail.size())), user_tail) << user;
  const std::string& json = step["status-json"];
  ASSERT_EQ(json.substr(json.find('\n')), "\nstatus 1\n") << json;
  std::optional<sagelet::Fields> board = sagelet::flat_json(json.substr(0, json.find('\n')));
  ASSERT_TRUE(board) << json;
  EXPECT_EQ((*board)["board"], "/srv/bbs/tips");
  EXPECT_EQ((*board)["runs_as"], "bbs:bbs");
  EXPECT_EQ((*board)["enabled"], "true");
  EXPECT_EQ((*board)["last_run_status"], "53");
  EXPECT_EQ((*board)["last_run_ending"], "53 (file not found: sagelet.dat)");
  EXPECT_EQ((*board)["last_run_cause"].substr(0, 22), "sagelet.dat: error: mi");
  EXPECT_EQ((*board)["well"], "false");
  EXPECT_EQ((*board)["unread"], "null");
  // Not enabled, the service ends at once, says so and names the command.
  EXPECT_EQ(step["not-enabled"],
            "status 1\nExecMainStatus=0\n"
            "The board in '/srv/bbs/other' is not enabled: enable it with sudo sagelet enable '/srv/bbs/other'\n"
            "no screen\n");
  EXPECT_EQ(step["moved"],
            "/srv/bbs/tips/sagelet.cfg: saved in the board's form; the old file is kept as "
            "/srv/bbs/tips/sagelet.cfg~\n"
            "The board is enabled: its timer writes the screens where sagelet.cfg now puts them once it is enabled "
            "again: sudo sagelet enable /srv/bbs/tips\n"
            "status 0\n"
            "status 1\n"
            "sagelet.cfg:3: error: plain screen path \"/srv/screens/plain.asc\": it is written in \"/srv/screens\", "
            "which the timer's sandbox may not write: it was set up for the screen directories sagelet.cfg named when "
            "the board was enabled; enable it again (sudo sagelet enable /srv/bbs/tips); until then SGLT10-1 meets "
            "70 \"Permission denied\" and ends without a word: neither screen is written\n"
            "/srv/bbs/tips/sagelet.cfg: saved in the board's form; the old file is kept as "
            "/srv/bbs/tips/sagelet.cfg~\n"
            "The timer's sandbox no longer fits sagelet.cfg: /srv/bbs/tips is enabled again.\n"
            "sagelet@srv-bbs-tips.timer runs the pair in /srv/bbs/tips as bbs:bbs every quarter hour.\n"
            "status 0\n"
            "status 0\n"
            "bbs /srv/screens/tips.asc\n");
  EXPECT_EQ(step["upgrade"], "status 0\nenabled\nactive\n");
  // Removed, the board's timer is stopped and disabled, and nothing fails;
  // installed again, it is enabled again; purged, nothing of the package is
  // left in /etc/systemd/system, nor a timer's stamp.
  EXPECT_EQ(step["remove"],
            "sagelet: sagelet@srv-bbs-tips.timer is stopped and disabled; installed again, the package enables it "
            "again (purge forgets it)\n"
            "inactive\n");
  EXPECT_EQ(step["removed-failed"], "");
  EXPECT_EQ(step["reinstall"],
            "sagelet: sagelet@srv-bbs-tips.timer is enabled again, as before the package was removed\n"
            "enabled\nactive\n");
  EXPECT_EQ(step["purge"],
            "sagelet: sagelet@srv-bbs-tips.timer is stopped and disabled; installed again, the package enables it "
            "again (purge forgets it)\n"
            "sagelet: the boards' timers are forgotten: sagelet enable sets each up anew\n");
  EXPECT_EQ(step["purged-failed"], "");
}

}  // namespace
