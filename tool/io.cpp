// SPDX-License-Identifier: MIT
// Chunked input, and output that never leaves a partial regular file under
// its name, nor replaces what is not a regular file, nor is steered to
// another file by whoever may rename entries of the directories on the
// way.  POSIX calls (openat, fstatat, readlinkat, renameat, unlinkat,
// fsync, fchmod, fchown, sigaction) and Linux's extended attributes for
// the ACL: the device's C library is uClibc.
#include "tool/io.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tool/util.hpp"

namespace tool {
namespace {

// The temporary file that the signal handler removes: a name in the
// directory g_tmp_dir.  A handler may only make async-signal-safe calls
// (unlinkat is one), so the name lives in a static buffer, and it is set
// and cleared with the signals blocked: the handler never sees half a
// name, and no signal comes between creating the file and recording it,
// or between renaming it and forgetting it.
char g_tmp_name[NAME_MAX + 1];
volatile sig_atomic_t g_tmp_dir = -1;
volatile sig_atomic_t g_tmp_set = 0;
struct sigaction g_default;  // SIG_DFL, for the handler to restore
// The signals whose default action ends the process without a core file
// worth keeping, or which a user sends to stop a command; each removes the
// temporary file before the tool dies of it.
const int kSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,
                        SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE};
// SIGXFSZ while the temporary file exists: ignored, so that a file-size
// limit makes write fail (EFBIG) and the normal path remove the file.
struct sigaction g_xfsz_before;
bool g_xfsz_ignored = false;

void remove_tmp_and_die(int sig) {
  if (g_tmp_set) unlinkat(g_tmp_dir, g_tmp_name, 0);
  // Die of the signal, as without the handler: the default action runs
  // when the handler returns and the signal is unblocked.
  sigaction(sig, &g_default, nullptr);
  raise(sig);
}

sigset_t cleanup_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kSignals) sigaddset(&set, s);
  return set;
}

// Installs the handler once; a signal that is ignored (nohup, a background
// job) stays ignored.
void install_handler() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::memset(&g_default, 0, sizeof g_default);
  g_default.sa_handler = SIG_DFL;
  sigemptyset(&g_default.sa_mask);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = remove_tmp_and_die;
  sa.sa_mask = cleanup_signals();
  for (int s : kSignals) {
    struct sigaction old;
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(s, &sa, nullptr);
  }
}

// Blocks the cleanup signals for its lifetime.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    const sigset_t set = cleanup_signals();
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  SignalsBlocked(const SignalsBlocked &) = delete;
  SignalsBlocked &operator=(const SignalsBlocked &) = delete;

 private:
  sigset_t old_;
};

// Records the temporary file for the handler (signals blocked).
void remember_tmp(int dir) {
  g_tmp_dir = dir;
  g_tmp_set = 1;
  struct sigaction ign;
  std::memset(&ign, 0, sizeof ign);
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  g_xfsz_ignored = sigaction(SIGXFSZ, &ign, &g_xfsz_before) == 0;
}

// The temporary file is gone or renamed (signals blocked).
void forget_tmp() {
  g_tmp_set = 0;
  if (g_xfsz_ignored) sigaction(SIGXFSZ, &g_xfsz_before, nullptr);
  g_xfsz_ignored = false;
}

// Six characters for a temporary name, different per attempt, process and
// moment.  Guessing them gains nothing: the file is created with O_EXCL,
// which fails on any name already there, a planted link included.
void unique_suffix(char *p, unsigned attempt) {
  static const char kDigits[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  struct timespec ts = {};
  clock_gettime(CLOCK_REALTIME, &ts);
  uint64_t x = static_cast<uint64_t>(ts.tv_nsec) ^
               (static_cast<uint64_t>(ts.tv_sec) << 30) ^
               (static_cast<uint64_t>(getpid()) << 16) ^
               (attempt * UINT64_C(0x9e3779b97f4a7c15));
  x ^= x >> 30;  // the splitmix64 finaliser
  x *= UINT64_C(0xbf58476d1ce4e5b9);
  x ^= x >> 27;
  x *= UINT64_C(0x94d049bb133111eb);
  x ^= x >> 31;
  for (int i = 0; i < 6; ++i) {
    p[i] = kDigits[x % 62];
    x /= 62;
  }
}

// A directory, opened to work in by name (openat, renameat): search
// permission is enough where the system has O_PATH.
#ifdef O_PATH
constexpr int kDirFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC;
#endif

// "a/b" -> "a", "b"; "b" -> ".", "b"; "/b" -> "/", "b"; "a/" -> "a", "".
void split_path(const std::string &path, std::string *dir, std::string *base) {
  const size_t slash = path.rfind('/');
  *dir = slash == std::string::npos ? "."
         : slash == 0               ? "/"
                                    : path.substr(0, slash);
  *base = slash == std::string::npos ? path : path.substr(slash + 1);
}

bool same_file(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The POSIX access ACL, as the kernel stores it.
const char kAclName[] = "system.posix_acl_access";

bool is_std_stream(const std::string &path) {
  return path.empty() || path == "-";
}

// write(2) until all of it is out.
bool write_fully(int fd, const uint8_t *p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = EIO;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

// --- input -------------------------------------------------------------------

Input::~Input() {
  if (owned_ && fd_ >= 0) ::close(fd_);
}

bool Input::open(const std::string &path) {
  if (is_std_stream(path)) {
    fd_ = 0;
    shown_ = "standard input";
  } else {
    shown_ = "'" + path + "'";
    fd_ = ::open(path.c_str(), O_RDONLY | O_NOCTTY);
    if (fd_ < 0) {
      const char *why = std::strerror(errno);
      complain("cannot open " + shown_ + ": " + why);
      return false;
    }
    owned_ = true;
  }
  struct stat st;
  if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    size_ = static_cast<uint64_t>(st.st_size);
  }
  return true;
}

long Input::read(uint8_t *buf, size_t cap) {
  for (;;) {
    const ssize_t n = ::read(fd_, buf, cap);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    const char *why = std::strerror(errno);
    complain("cannot read " + shown_ + ": " + why);
    return -1;
  }
}

// --- output ------------------------------------------------------------------

Output::~Output() {
  abandon();
  if (dir_fd_ >= 0) ::close(dir_fd_);
}

bool Output::fail(const std::string &what, int err) {
  complain(what + (err != 0 ? std::string(": ") + std::strerror(err) : ""));
  abandon();
  return false;
}

// A device, FIFO or socket: written in place, never created, truncated or
// replaced.  The object opened must be the one stat found.
bool Output::open_in_place(const std::string &path, const struct stat &st) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) {
    const int err = errno;
    return fail("cannot open " + shown_ +
                    (S_ISSOCK(st.st_mode) ? " (a socket)" : ""),
                err);
  }
  owned_ = true;
  struct stat now;
  if (fstat(fd_, &now) != 0 || !same_file(now, st) || S_ISREG(now.st_mode) ||
      S_ISDIR(now.st_mode)) {
    return fail("cannot write " + shown_ + ": it changed while opening", 0);
  }
  return true;
}

// Finds the directory and name of the regular file that path led to when
// stat gave st, following symbolic links one at a time from the directory
// of each; sets dir_fd_ and name_.  The kernel resolved path for stat (its
// rules for links in sticky directories included); this walk only finds
// where that file is, and agrees with it or refuses.
bool Output::locate(const std::string &path, const struct stat &st) {
  std::string cur = path, dir, base;
  int at = AT_FDCWD;  // what a relative cur is relative to
  for (int hops = 0;; ++hops) {
    split_path(cur, &dir, &base);
    const int dfd = ::openat(at, dir.c_str(), kDirFlags);
    const int err = errno;
    if (at != AT_FDCWD) ::close(at);
    if (dfd < 0) return fail("cannot open the directory of " + shown_, err);
    struct stat lst;
    if (base.empty() ||
        fstatat(dfd, base.c_str(), &lst, AT_SYMLINK_NOFOLLOW) != 0) {
      ::close(dfd);
      return fail("not writing " + shown_ + ": it changed while opening", 0);
    }
    if (S_ISLNK(lst.st_mode)) {
      char target[PATH_MAX];
      const ssize_t n =
          hops < 40 ? readlinkat(dfd, base.c_str(), target, sizeof target) : -1;
      if (n <= 0 || static_cast<size_t>(n) >= sizeof target) {
        const int why = hops >= 40 ? ELOOP : n < 0 ? errno : ENAMETOOLONG;
        ::close(dfd);
        return fail("cannot resolve " + shown_, why);
      }
      cur.assign(target, static_cast<size_t>(n));
      at = dfd;
      continue;
    }
    if (!S_ISREG(lst.st_mode) || !same_file(lst, st)) {
      ::close(dfd);
      return fail("not writing " + shown_ + ": it changed while opening", 0);
    }
    dir_fd_ = dfd;
    name_ = base;
    dir_shown_ = dir;
    return true;
  }
}

bool Output::open(const std::string &path) {
  queue_.reserve(kChunk);
  if (is_std_stream(path)) {
    fd_ = 1;
    shown_ = "standard output";
    return true;
  }
  shown_ = "'" + path + "'";
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return fail("cannot write " + shown_, EISDIR);
    if (!S_ISREG(st.st_mode)) return open_in_place(path, st);
    // A regular file, perhaps through symbolic links: the links stay, the
    // file they lead to is replaced in its own directory.
    if (!locate(path, st)) return false;
    // As cp, refuse a file that this user may not write (root may).
    if (faccessat(dir_fd_, name_.c_str(), W_OK, 0) != 0) {
      const int err = errno;
      return fail("cannot write " + shown_, err);
    }
    existed_ = true;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
  } else if (errno == ENOENT) {
    struct stat lst;
    if (lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
      return fail("not writing through " + shown_ +
                      ": a symbolic link to a file that does not exist",
                  0);
    }
    split_path(path, &dir_shown_, &name_);
    if (name_.empty()) return fail("cannot write " + shown_, EISDIR);
    dir_fd_ = ::openat(AT_FDCWD, dir_shown_.c_str(), kDirFlags);
    if (dir_fd_ < 0) {
      const int err = errno;
      return fail("cannot create a temporary file in '" + dir_shown_ + "'", err);
    }
    umask_ = umask(0);  // the mode a new file gets, as with cp
    umask(umask_);
  } else {
    const int err = errno;
    return fail("cannot write " + shown_, err);
  }

  // The temporary file: in the directory of the file replaced, so that the
  // rename stays within one file system; created with O_EXCL (it never
  // opens something already there, a planted link included) and mode
  // 0600, so nobody else can read it while it is written.  At most 200
  // bytes of the name, so the temporary name fits NAME_MAX.
  const std::string prefix = "." + name_.substr(0, 200) + ".zyncipher-";
  install_handler();
  int err = EEXIST;
  for (unsigned attempt = 0; fd_ < 0 && err == EEXIST && attempt < 100;
       ++attempt) {
    SignalsBlocked blocked;
    std::memcpy(g_tmp_name, prefix.data(), prefix.size());
    unique_suffix(g_tmp_name + prefix.size(), attempt);
    g_tmp_name[prefix.size() + 6] = '\0';
    fd_ = ::openat(dir_fd_, g_tmp_name,
                   O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                   0600);
    err = errno;
    if (fd_ >= 0) remember_tmp(dir_fd_);
  }
  if (fd_ < 0) {
    return fail("cannot create a temporary file in '" + dir_shown_ + "'", err);
  }
  owned_ = true;
  replace_ = true;
  return true;
}

bool Output::flush() {
  if (queue_.empty()) return true;
  if (!write_fully(fd_, queue_.data(), queue_.size())) {
    const int err = errno;
    return fail("cannot write " + shown_, err);
  }
  queue_.clear();
  return true;
}

bool Output::write(const uint8_t *p, size_t n) {
  while (n > 0) {
    const size_t take = n < kChunk - queue_.size() ? n : kChunk - queue_.size();
    queue_.insert(queue_.end(), p, p + take);
    p += take;
    n -= take;
    if (queue_.size() == kChunk && !flush()) return false;
  }
  return true;
}

// Whether name_ leads where open found it: to the same regular file, or,
// for a new name, to nothing.
bool Output::name_unchanged() {
  struct stat now;
  if (fstatat(dir_fd_, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
    return !existed_ && errno == ENOENT;
  }
  return existed_ && S_ISREG(now.st_mode) && now.st_dev == dev_ &&
         now.st_ino == ino_;
}

// Gives the temporary file what cp --preserve=mode,ownership keeps of the
// old file, as it is now (old, and old_fd open on it, or -1): the owner and
// group where permitted, else the group alone, else neither and no access
// for the group; the mode, with set-user-ID and set-group-ID only when
// owner and group are kept; the POSIX ACL, else no access for group and
// others.  Warns of what it could not keep.
void Output::give_attributes(int old_fd, const struct stat &old) {
  mode_t mode = old.st_mode & 07777;
  struct stat tmp;
  const bool have_tmp = fstat(fd_, &tmp) == 0;
  const bool owner = fchown(fd_, old.st_uid, old.st_gid) == 0 ||
                     (have_tmp && tmp.st_uid == old.st_uid &&
                      tmp.st_gid == old.st_gid);
  const bool group = owner || fchown(fd_, static_cast<uid_t>(-1), old.st_gid) == 0 ||
                     (have_tmp && tmp.st_gid == old.st_gid);
  if (!owner) mode &= static_cast<mode_t>(~(S_ISUID | S_ISGID));
  if (!group && (mode & S_IRWXG) != 0) {
    mode &= static_cast<mode_t>(~S_IRWXG);
    complain("warning: " + shown_ + " cannot keep its group (" +
             std::to_string(old.st_gid) +
             "), so its new group gets no access to it");
  }
  // The old file's ACL: its bytes, none (no ACL, or a file system without
  // them), or unknown (it could not be read).
  std::vector<char> acl;
  bool has_acl = false, acl_unknown = old_fd < 0;
  if (old_fd >= 0) {
    const ssize_t size = fgetxattr(old_fd, kAclName, nullptr, 0);
    if (size > 0) {
      acl.resize(static_cast<size_t>(size));
      const ssize_t got = fgetxattr(old_fd, kAclName, acl.data(), acl.size());
      has_acl = got > 0;
      acl_unknown = got <= 0;
      if (got > 0) acl.resize(static_cast<size_t>(got));
    } else if (size < 0 && errno != ENODATA && errno != ENOTSUP &&
               errno != EOPNOTSUPP) {
      acl_unknown = true;
    }
  }
  bool acl_kept = !has_acl && !acl_unknown;
  if (fchmod(fd_, mode) != 0) {
    const char *why = std::strerror(errno);
    complain("warning: cannot set the mode of " + shown_ + ": " + why +
             " (it stays 0600)");
    return;
  }
  if (has_acl && group) {
    acl_kept = fsetxattr(fd_, kAclName, acl.data(), acl.size(), 0) == 0;
  } else if (acl_kept) {
    // An ACL that the temporary file took from its directory's default
    // ACL: the old file had none.
    fremovexattr(fd_, kAclName);
  }
  if (!acl_kept) {
    mode &= static_cast<mode_t>(~(S_IRWXG | S_IRWXO));
    fchmod(fd_, mode);
    complain("warning: cannot copy the ACL of " + shown_ +
             ", so its group and others get no access to it");
  }
}

bool Output::commit() {
  if (!flush()) return false;
  if (!replace_) {
    const int fd = fd_;
    fd_ = -1;
    if (owned_ && ::close(fd) != 0) {
      const int err = errno;
      return fail("cannot write " + shown_, err);
    }
    return true;
  }
  // On the disk before it takes the name.  EINVAL: a file system without
  // fsync (there is nothing to wait for).
  if (fsync(fd_) != 0 && errno != EINVAL) {
    const int err = errno;
    return fail("cannot write " + shown_, err);
  }
  const std::string changed =
      "not writing " + shown_ +
      (existed_ ? ": it was replaced while the output was made"
                : ": it was created while the output was made") +
      ", and is left as it is";
  if (existed_) {
    // The old file as it is now, through a descriptor, for its owner,
    // mode and ACL; a file that this user may write but not read is
    // opened for writing (never truncated).
    int old_fd = ::openat(dir_fd_, name_.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (old_fd < 0 && errno == EACCES) {
      old_fd = ::openat(dir_fd_, name_.c_str(),
                        O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
    struct stat now;
    const bool seen = old_fd >= 0 ? fstat(old_fd, &now) == 0
                                  : fstatat(dir_fd_, name_.c_str(), &now,
                                            AT_SYMLINK_NOFOLLOW) == 0;
    if (!seen || !S_ISREG(now.st_mode) || now.st_dev != dev_ ||
        now.st_ino != ino_) {
      if (old_fd >= 0) ::close(old_fd);
      return fail(changed, 0);
    }
    give_attributes(old_fd, now);
    if (old_fd >= 0) ::close(old_fd);
  } else if (fchmod(fd_, static_cast<mode_t>(0666 & ~umask_)) != 0) {
    const char *why = std::strerror(errno);
    complain("warning: cannot set the mode of " + shown_ + ": " + why +
             " (it stays 0600)");
  }
  const int fd = fd_;
  fd_ = -1;
  int err = 0;
  if (::close(fd) != 0) {
    err = errno;
    return fail("cannot write " + shown_, err);
  }
  // The name is looked at once more just before the rename, which never
  // follows a link: whatever is put there after this look is replaced
  // itself, and no file elsewhere is reached.
  bool unchanged = false;
  {
    SignalsBlocked blocked;
    unchanged = name_unchanged();
    if (unchanged && renameat(dir_fd_, g_tmp_name, dir_fd_, name_.c_str()) == 0) {
      forget_tmp();
      replace_ = false;
    } else {
      err = errno;
    }
  }
  if (!unchanged) return fail(changed, 0);
  if (replace_) {
    return fail("cannot rename the temporary file to " + shown_, err);
  }
  // The new name on the disk too, where the file system allows it (a power
  // cut on a device must not bring the old file back).
  const int dir = ::openat(dir_fd_, ".", O_RDONLY | O_DIRECTORY | O_NOCTTY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    ::close(dir);
  }
  return true;
}

void Output::abandon() {
  queue_.clear();
  if (owned_ && fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (replace_) {
    SignalsBlocked blocked;
    unlinkat(dir_fd_, g_tmp_name, 0);
    forget_tmp();
    replace_ = false;
  }
}

}  // namespace tool
