// SPDX-License-Identifier: MIT
// -out in a directory where another user may rename entries (sticky and
// world-writable, as /tmp): while the tool writes to a name there, again
// and again, that user swaps the name between a file of its own (mode
// 0666) and a symbolic link to the victim, a file elsewhere (root's, mode
// 0600, when the test runs as root; else the test user's own).  Whatever
// the timing, the victim keeps its owner and mode; where the kernel refuses
// to follow such a link (fs.protected_symlinks), its contents too.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "support/run_tool.hpp"

namespace {

using zyntool::Bytes;
using zyntool::Result;

constexpr int kRuns = 300;
constexpr long kAttacker = 4242;  // when the test runs as root

// Whether the kernel refuses, for the tool, links that the attacker owns
// in a sticky world-writable directory of root's.
bool links_refused(bool root) {
  std::ifstream f("/proc/sys/fs/protected_symlinks");
  int v = 0;
  return root && (f >> v) && v != 0;
}

// The attacker: makes its file and the link, then swaps them under the
// name until killed.  RENAME_EXCHANGE where the file system has it, else
// a fresh file and a fresh link renamed over the name in turn.
[[noreturn]] void swap_forever(const std::string &dir, const std::string &victim,
                               bool root) {
  if (root && (setgroups(0, nullptr) != 0 || setgid(kAttacker) != 0 ||
               setuid(kAttacker) != 0)) {
    _exit(3);
  }
  const std::string name = dir + "/out", link = dir + "/link",
                    spare = dir + "/spare";
  auto make_file = [](const std::string &p) {
    const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0 || fchmod(fd, 0666) != 0) _exit(4);
    close(fd);
  };
  make_file(name);
  if (symlink(victim.c_str(), link.c_str()) != 0) _exit(5);
  for (;;) {
    if (renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, link.c_str(),
                  RENAME_EXCHANGE) == 0) {
      continue;
    }
    if (errno != EINVAL && errno != ENOSYS) _exit(6);
    unlink(spare.c_str());
    if (symlink(victim.c_str(), spare.c_str()) != 0) _exit(7);
    rename(spare.c_str(), name.c_str());
    make_file(spare);
    rename(spare.c_str(), name.c_str());
  }
}

TEST(ToolOutputRace, NameSwappedBetweenOwnFileAndLink) {
  const bool root = geteuid() == 0;
  char tmpl[] = "/tmp/zyncipher-race-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr) << strerror(errno);
  const std::string dir = tmpl;
  ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
  const std::string victim = zyntool::path("victim");
  const Bytes secret = {'s', 'e', 'c', 'r', 'e', 't'};
  zyntool::write_file(victim, secret);
  ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
  struct stat before;
  ASSERT_EQ(stat(victim.c_str(), &before), 0);
  const bool refused = links_refused(root);

  std::fflush(nullptr);
  const pid_t attacker = fork();
  if (attacker == 0) swap_forever(dir, victim, root);
  ASSERT_GT(attacker, 0);
  for (int i = 0; i < 1000 && !zyntool::exists(dir + "/link"); ++i) usleep(1000);

  int written = 0, declined = 0;
  for (int i = 0; i < kRuns && !HasFailure(); ++i) {
    const Result r = zyntool::tool({"enc", "-c", "null", "-out", dir + "/out"},
                                   {'r', 'u', 'n'});
    EXPECT_TRUE(r.status == 0 || r.status == 2) << r.status << ": " << r.err;
    (r.status == 0 ? written : declined) += 1;
    struct stat now;
    ASSERT_EQ(stat(victim.c_str(), &now), 0) << "run " << i;
    EXPECT_EQ(now.st_uid, before.st_uid) << "run " << i << ": victim's owner changed";
    EXPECT_EQ(now.st_gid, before.st_gid) << "run " << i << ": victim's group changed";
    EXPECT_EQ(now.st_mode, before.st_mode) << "run " << i << ": victim's mode changed";
    if (refused) {
      EXPECT_EQ(zyntool::read_file(victim), secret) << "run " << i;
    }
  }
  kill(attacker, SIGKILL);
  int st = 0;
  ASSERT_EQ(waitpid(attacker, &st, 0), attacker);
  EXPECT_TRUE(WIFSIGNALED(st)) << "the attacker stopped early, exit "
                               << WEXITSTATUS(st);
  std::printf("%d runs wrote the name, %d declined; links %s\n", written,
              declined, refused ? "refused by the kernel" : "followed");
  EXPECT_TRUE(zyntool::names_with_prefix(dir, ".out.zyncipher-").empty());
  EXPECT_TRUE(zyntool::names_with_prefix(dir, ".link.zyncipher-").empty());
  EXPECT_TRUE(
      zyntool::names_with_prefix(zyntool::work_dir(), ".victim.zyncipher-").empty());
  for (const char *n : {"/out", "/link", "/spare"}) unlink((dir + n).c_str());
  EXPECT_EQ(rmdir(dir.c_str()), 0) << "left in " << dir;
}

}  // namespace
