// SPDX-License-Identifier: MIT
// Test support: the zyncipher command run as a user runs it, a fresh
// process per command (under the cross build's emulator when there is one),
// with its exit status, standard output and standard error.  The test
// target defines ZYN_TOOL_PATH, ZYN_TOOL_EMULATOR (the emulator's words
// joined by '|', empty on native builds) and ZYN_TOOL_WORKDIR.  On 32-bit
// targets it needs _FILE_OFFSET_BITS=64: without it readdir fails with
// EOVERFLOW on a host whose directory offsets or inode numbers pass 32 bits
// (as qemu-user shows them), which names_with_prefix reports as a failure.
#ifndef ZYNCIPHER_TESTS_RUN_TOOL_HPP
#define ZYNCIPHER_TESTS_RUN_TOOL_HPP

#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zyntool {

using Bytes = std::vector<uint8_t>;

struct Result {
  int status = -1;  // exit code, or 128 + signal
  Bytes out;
  std::string err;
};

// A fresh directory for this test process's files, under ZYN_TOOL_WORKDIR.
inline std::string work_dir() {
  static std::string dir;
  if (dir.empty()) {
    mkdir(ZYN_TOOL_WORKDIR, 0777);
    std::string tmpl = std::string(ZYN_TOOL_WORKDIR) + "/run-XXXXXX";
    if (mkdtemp(&tmpl[0]) == nullptr) std::abort();
    dir = tmpl;
  }
  return dir;
}

inline std::string path(const std::string &name) {
  return work_dir() + "/" + name;
}

inline Bytes read_file(const std::string &p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f),
               std::istreambuf_iterator<char>());
}

inline void write_file(const std::string &p, const Bytes &data) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char *>(data.data()),
          static_cast<std::streamsize>(data.size()));
}

inline bool exists(const std::string &p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

// The names in dir that begin with prefix.
inline std::vector<std::string> names_with_prefix(const std::string &dir,
                                                  const std::string &prefix) {
  std::vector<std::string> names;
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) {
    ADD_FAILURE() << "cannot list " << dir << ": " << std::strerror(errno);
    return names;
  }
  for (;;) {
    errno = 0;
    const dirent *e = readdir(d);
    if (e == nullptr) {
      if (errno != 0) {
        ADD_FAILURE() << "cannot list " << dir << ": " << std::strerror(errno);
      }
      break;
    }
    const std::string name = e->d_name;
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  closedir(d);
  return names;
}

inline std::vector<std::string> split(const std::string &s, char sep) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : s) {
    if (c == sep) {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

// How the tool's process differs from the test's: another user (uid and
// gid not -1; the test must be root), with these supplementary groups, a
// file-size limit (ulimit -f; fsize not -1, in bytes), and a shared object
// loaded before the tool's own (LD_PRELOAD; not empty).
struct Child {
  long uid = -1, gid = -1;
  std::vector<gid_t> groups;
  long fsize = -1;
  std::string preload;
};

// The signals whose default action ends the tool, which the tests send.
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1,
                                  SIGUSR2, SIGALRM, SIGPIPE, SIGXFSZ};

// Whether the user uid (with group gid) may run the tool: every directory
// on the way to it searchable, the program executable.  A check made in a
// child that becomes that user.
inline bool reachable_by(long uid, long gid) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(gid)) != 0 ||
        setuid(static_cast<uid_t>(uid)) != 0) {
      _exit(2);
    }
    _exit(access(ZYN_TOOL_PATH, X_OK) == 0 ? 0 : 1);
  }
  int st = 0;
  return pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st) &&
         WEXITSTATUS(st) == 0;
}

// Starts "zyncipher args..." with the descriptors in, out and err as its
// standard input, output and error, as from an interactive shell: every
// signal of kEndingSignals at its default action and none blocked, no core
// files.  Descriptors of the test reach the tool only through in, out and
// err, so the test opens its own with O_CLOEXEC (a pipe end left open in
// the tool would keep its input from ending).  Returns the process id, or
// -1.
inline pid_t start_tool(const std::vector<std::string> &args, int in, int out,
                        int err, const Child &child = Child()) {
  std::vector<std::string> argv = split(ZYN_TOOL_EMULATOR, '|');
  argv.push_back(ZYN_TOOL_PATH);
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char *> cargv;
  for (std::string &a : argv) cargv.push_back(&a[0]);
  cargv.push_back(nullptr);

  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    for (int s : kEndingSignals) signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (child.fsize >= 0) {
      const rlim_t n = static_cast<rlim_t>(child.fsize);
      const struct rlimit fsize = {n, n};
      if (setrlimit(RLIMIT_FSIZE, &fsize) != 0) _exit(126);
    }
    if (child.uid >= 0 &&
        (setgroups(child.groups.size(), child.groups.data()) != 0 ||
         setgid(static_cast<gid_t>(child.gid)) != 0 ||
         setuid(static_cast<uid_t>(child.uid)) != 0)) {
      _exit(126);
    }
    if (!child.preload.empty()) {
      // For the tool, not for qemu-user when there is an emulator; and past
      // AddressSanitizer's check that its runtime comes first.
      if (ZYN_TOOL_EMULATOR[0] != '\0') {
        setenv("QEMU_SET_ENV", ("LD_PRELOAD=" + child.preload).c_str(), 1);
      } else {
        setenv("LD_PRELOAD", child.preload.c_str(), 1);
      }
      const char *asan = getenv("ASAN_OPTIONS");
      setenv("ASAN_OPTIONS",
             (std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0").c_str(), 1);
    }
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    execvp(cargv[0], cargv.data());
    _exit(127);
  }
  return pid;
}

// Waits for pid: its exit code, or 128 + the signal that ended it; with
// usage, also its resource usage (ru_maxrss: its peak resident set, KiB).
inline int wait_tool(pid_t pid, struct rusage *usage = nullptr) {
  int st = 0;
  struct rusage ru;
  pid_t got;
  do {
    got = wait4(pid, &st, 0, &ru);
  } while (got < 0 && errno == EINTR);
  if (got != pid) return -1;
  if (usage != nullptr) *usage = ru;
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// Runs "zyncipher args..." with input on standard input (a file) and
// standard output and error captured in files.
inline Result tool(const std::vector<std::string> &args,
                   const Bytes &input = {}, const Child &child = Child()) {
  static int counter = 0;
  const std::string base = path("io" + std::to_string(++counter));
  write_file(base + ".in", input);
  Result r;
  const int in = open((base + ".in").c_str(), O_RDONLY | O_CLOEXEC);
  const int out = open((base + ".out").c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  const int err = open((base + ".err").c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (in >= 0 && out >= 0 && err >= 0) {
    const pid_t pid = start_tool(args, in, out, err, child);
    if (pid > 0) r.status = wait_tool(pid);
  }
  for (int fd : {in, out, err}) {
    if (fd >= 0) close(fd);
  }
  r.out = read_file(base + ".out");
  const Bytes e = read_file(base + ".err");
  r.err.assign(e.begin(), e.end());
  for (const char *ext : {".in", ".out", ".err"}) {
    std::remove((base + ext).c_str());
  }
  return r;
}

// "zyncipher args...", for messages.
inline std::string show(const std::vector<std::string> &args) {
  std::string s = "zyncipher";
  for (const std::string &a : args) s += " " + a;
  return s;
}

}  // namespace zyntool

#endif
