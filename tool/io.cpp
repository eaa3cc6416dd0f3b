// SPDX-License-Identifier: MIT
// Chunked input, and output that never leaves a partial regular file under
// its name nor replaces what is not a regular file.  POSIX calls only
// (open, read, write, fsync, fchmod, fchown, rename, realpath, sigaction):
// the device's C library is uClibc.
#include "tool/io.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "tool/util.hpp"

namespace tool {
namespace {

// The temporary file that the signal handler removes.  A handler may only
// make async-signal-safe calls, so the path lives in a static buffer, and
// it is set and cleared with the signals blocked: the handler never sees
// half a path, and no signal comes between creating the file and
// recording it, or between renaming it and forgetting it.
char g_tmp[PATH_MAX];
volatile sig_atomic_t g_tmp_set = 0;
struct sigaction g_default;  // SIG_DFL, for the handler to restore
const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void remove_tmp_and_die(int sig) {
  if (g_tmp_set) unlink(g_tmp);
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

// Blocks SIGINT, SIGTERM and SIGHUP for its lifetime.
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

bool Output::fail(const std::string &what, int err) {
  complain(what + (err != 0 ? std::string(": ") + std::strerror(err) : ""));
  abandon();
  return false;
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
    if (!S_ISREG(st.st_mode)) {
      // A device, FIFO or socket: written in place, never created,
      // truncated or replaced.
      fd_ = ::open(path.c_str(), O_WRONLY | O_NOCTTY);
      if (fd_ < 0) {
        const int err = errno;
        return fail("cannot open " + shown_ +
                        (S_ISSOCK(st.st_mode) ? " (a socket)" : ""),
                    err);
      }
      owned_ = true;
      if (fstat(fd_, &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
        return fail("cannot write " + shown_ + ": it changed while opening", 0);
      }
      return true;
    }
    // A regular file, perhaps through symbolic links: the links stay, the
    // file they lead to is replaced in its own directory.
    char real[PATH_MAX];
    if (realpath(path.c_str(), real) == nullptr) {
      const int err = errno;
      return fail("cannot resolve " + shown_, err);
    }
    target_ = real;
    existed_ = true;
    old_ = st;
    // As cp, refuse a file that this user may not write (root may).
    if (access(real, W_OK) != 0) {
      const int err = errno;
      return fail("cannot write " + shown_, err);
    }
  } else if (errno == ENOENT) {
    struct stat lst;
    if (lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
      return fail("not writing through " + shown_ +
                      ": a symbolic link to a file that does not exist",
                  0);
    }
    target_ = path;
    umask_ = umask(0);  // the mode a new file gets, as with cp
    umask(umask_);
  } else {
    const int err = errno;
    return fail("cannot write " + shown_, err);
  }

  // The temporary file: in the target's directory, so that rename stays
  // within one file system; mkstemp creates it with O_CREAT | O_EXCL (it
  // never opens something already there, a planted link included) and
  // mode 0600, so nobody else can read it while it is written.
  const size_t slash = target_.rfind('/');
  dir_ = slash == std::string::npos ? "."
         : slash == 0               ? "/"
                                    : target_.substr(0, slash);
  const std::string &dir = dir_;
  const std::string base =
      slash == std::string::npos ? target_ : target_.substr(slash + 1);
  if (base.empty()) return fail("cannot write " + shown_, EISDIR);
  // At most 200 bytes of the name, so the temporary name fits NAME_MAX.
  const std::string tmpl =
      dir + "/." + base.substr(0, 200) + ".zyncipher-XXXXXX";
  if (tmpl.size() >= sizeof g_tmp) {
    return fail("cannot create a temporary file beside " + shown_,
                ENAMETOOLONG);
  }
  install_handler();
  int err = 0;
  {
    SignalsBlocked blocked;
    std::memcpy(g_tmp, tmpl.c_str(), tmpl.size() + 1);
    fd_ = mkstemp(g_tmp);
    err = errno;
    if (fd_ >= 0) g_tmp_set = 1;
  }
  if (fd_ < 0) {
    return fail("cannot create a temporary file in '" + dir + "'", err);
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
  // The final mode: an existing file's, with its owner and group where
  // this user may set them (root may); set-user-ID and set-group-ID only
  // with the owner kept.  A new file: 0666 less the umask.
  mode_t mode = static_cast<mode_t>(0666 & ~umask_);
  if (existed_) {
    mode = old_.st_mode & 07777;
    struct stat now;
    const bool owner_kept =
        fchown(fd_, old_.st_uid, old_.st_gid) == 0 ||
        (fstat(fd_, &now) == 0 && now.st_uid == old_.st_uid &&
         now.st_gid == old_.st_gid);
    if (!owner_kept) mode &= static_cast<mode_t>(~(S_ISUID | S_ISGID));
  }
  if (fchmod(fd_, mode) != 0) {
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
  {
    SignalsBlocked blocked;
    if (rename(g_tmp, target_.c_str()) == 0) {
      g_tmp_set = 0;
      replace_ = false;
    } else {
      err = errno;
    }
  }
  if (replace_) {
    return fail("cannot rename the temporary file to '" + target_ + "'", err);
  }
  // The new name on the disk too, where the file system allows it (a power
  // cut on a device must not bring the old file back).
  const int dir = ::open(dir_.c_str(), O_RDONLY | O_NOCTTY);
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
    unlink(g_tmp);
    g_tmp_set = 0;
    replace_ = false;
  }
}

}  // namespace tool
