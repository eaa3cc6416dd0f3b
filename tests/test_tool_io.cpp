// SPDX-License-Identifier: MIT
// The zyncipher command's input and output, driven as a user drives it (a
// fresh process per command): output to devices, FIFOs, symbolic links and
// existing files, interrupted and failing runs, streaming in chunks with
// the bytes of one CIPHER_Update, keys from files, the progress line and
// the speed command's table.  The front end's block calls that the tool
// replays for AES CBC are checked against the front end itself.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <zyncipher/cipher.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/run_tool.hpp"
#include "tests/support/tool_ciphers.hpp"
#include "support/vectors.hpp"
#include "tool/grouping.hpp"

namespace {

using zyntest::hex;
using zyntool::Bytes;
using zyntool::exists;
using zyntool::path;
using zyntool::read_file;
using zyntool::Result;
using zyntool::show;
using zyntool::tool;
using zyntool::work_dir;
using zyntool::write_file;

// Where two byte strings first differ, for messages about large outputs.
std::string difference(const Bytes &got, const Bytes &want) {
  if (got == want) return "equal";
  const size_t n = std::min(got.size(), want.size());
  size_t i = 0;
  while (i < n && got[i] == want[i]) ++i;
  return "got " + std::to_string(got.size()) + " bytes, expected " +
         std::to_string(want.size()) + "; first difference at byte " +
         std::to_string(i);
}

using zyntool::api;
using zyntool::key_args;
using zyntool::pattern;
using zyntool::tool_ciphers;
using zyntool::ToolCipher;
using zyntool::with;

const ToolCipher &aes128() { return zyntool::cipher("aes-128-cbc"); }

// The temporary files the tool leaves beside name in the work folder.
std::vector<std::string> temporaries(const std::string &name) {
  return zyntool::names_with_prefix(work_dir(), "." + name + ".zyncipher-");
}

mode_t mode_of(const std::string &p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0 ? st.st_mode : 0;
}

// --- the block calls replayed for AES CBC --------------------------------

// A 16-byte descriptor that copies its input and records where each
// block-operation call of the front end begins (in blocks of the message).
struct CallLog {
  std::vector<uint64_t> starts;
  uint64_t blocks = 0;
};
CallLog g_calls;

int log_init(CIPHER_Context *, const uint8_t *, const uint8_t *, int) {
  return 1;
}
int log_process(CIPHER_Context *, uint8_t *out, const uint8_t *in, int len) {
  g_calls.starts.push_back(g_calls.blocks);
  g_calls.blocks += static_cast<uint64_t>(len) / 16;
  memmove(out, in, static_cast<size_t>(len));
  return 1;
}
const CIPHER_Environ kLogEnviron = {16, 0, 0, 0, log_init, log_process, nullptr};

// The calls of one message of len bytes in updates of update bytes (0: one
// update), through the front end.
std::vector<uint64_t> front_end_calls(bool encrypt, size_t len, size_t update) {
  g_calls = CallLog{};
  CIPHER_Context ctx;
  memset(&ctx, 0, sizeof ctx);
  CIPHER_Init(&ctx, &kLogEnviron, nullptr, nullptr, encrypt ? 1 : 0);
  Bytes in(len, 16), out(len + 32);  // all bytes 16: a valid padding block
  const size_t piece = update == 0 ? std::max<size_t>(len, 1) : update;
  int n = 0;
  for (size_t off = 0; off < len; off += piece) {
    CIPHER_Update(&ctx, out.data(), &n, in.data() + off,
                  static_cast<int>(std::min(piece, len - off)));
  }
  CIPHER_Final(&ctx, out.data(), &n);
  return g_calls.starts;
}

// The same calls from the tool's replay: the starts before the last block,
// then CIPHER_Final's call for the last block.
std::vector<uint64_t> replayed_calls(bool encrypt, size_t len, size_t update) {
  const uint64_t last = encrypt ? len / 16 : len / 16 - 1;
  tool::CallStarts starts(update, !encrypt);
  std::vector<uint64_t> calls;
  for (uint64_t b = starts.at_or_after(0); b < last;
       b = starts.at_or_after(b + 1)) {
    calls.push_back(b);
  }
  calls.push_back(last);
  return calls;
}

// Every message length up to 25 blocks, in updates of every size up to 70
// bytes and a few longer ones, both directions.
TEST(ToolGrouping, ReplayedCallsAreTheFrontEnds) {
  std::vector<size_t> updates = {0, 100, 255, 256, 257, 1000};
  for (size_t u = 1; u <= 70; ++u) updates.push_back(u);
  for (bool encrypt : {true, false}) {
    for (size_t update : updates) {
      for (size_t len = encrypt ? 0 : 16; len <= 400; len += encrypt ? 1 : 16) {
        const std::vector<uint64_t> want = front_end_calls(encrypt, len, update);
        const std::vector<uint64_t> got = replayed_calls(encrypt, len, update);
        ASSERT_EQ(got, want) << (encrypt ? "encrypting " : "decrypting ") << len
                             << " bytes in updates of " << update;
      }
    }
  }
}

// --- streaming: the bytes of the front end --------------------------------

// A 3 MiB message (and 7 bytes, so the last block is partial) through every
// cipher, by files, in chunks: the default grouping gives the bytes of one
// CIPHER_Update of all of it, --update-size N those of N-byte updates, in
// both directions; dec --enc-update-size N decrypts N-byte updates' output.
TEST(ToolStream, BytesOfOneUpdateForEveryCipher) {
  const Bytes msg = pattern((size_t{3} << 20) + 7, 1);
  write_file(path("stream.msg"), msg);
  const size_t groupings[] = {0, 16, 4096, 1000003};
  for (const ToolCipher &c : tool_ciphers()) {
    for (size_t n : groupings) {
      const std::vector<std::string> group =
          n == 0 ? std::vector<std::string>{}
                 : std::vector<std::string>{"--update-size", std::to_string(n)};
      SCOPED_TRACE(std::string(c.name) + (n ? ", updates of " + std::to_string(n)
                                            : ", one update"));
      bool ok = false;
      const auto enc = with(with({"enc"}, key_args(c)), group);
      Result r = tool(with(enc, {"-in", path("stream.msg"), "-out", path("stream.ct")}));
      ASSERT_EQ(r.status, 0) << r.err;
      const Bytes ct = read_file(path("stream.ct"));
      const Bytes want_ct = api(c, 1, msg, n, &ok);
      ASSERT_TRUE(ok);
      EXPECT_TRUE(ct == want_ct) << show(enc) << ": " << difference(ct, want_ct);

      const auto dec = with(with({"dec"}, key_args(c)), group);
      r = tool(with(dec, {"-in", path("stream.ct"), "-out", path("stream.back")}));
      const Bytes want_back = api(c, 0, ct, n, &ok);
      EXPECT_EQ(r.status, ok ? 0 : 3) << r.err;
      const Bytes back = read_file(path("stream.back"));
      EXPECT_TRUE(back == want_back) << show(dec) << ": " << difference(back, want_back);
      if (n == 0) {
        EXPECT_TRUE(back == msg) << difference(back, msg);
      }

      if (n > 0) {
        const auto dev = with(with({"dec", "--enc-update-size", std::to_string(n)},
                                   key_args(c)),
                              {"-in", path("stream.ct"), "-out", path("stream.back")});
        r = tool(dev);
        ASSERT_EQ(r.status, 0) << show(dev) << "\n" << r.err;
        const Bytes plain = read_file(path("stream.back"));
        EXPECT_TRUE(plain == msg) << show(dev) << ": " << difference(plain, msg);
      }
    }
  }
  for (const char *name : {"stream.msg", "stream.ct", "stream.back"}) {
    std::remove(path(name).c_str());
  }
}

// Writes data to fd in pieces of uneven sizes, then closes it.
void write_unevenly(int fd, const Bytes &data) {
  const size_t pieces[] = {1, 15, 17, 4095, 65537, 3, 100000, 16};
  size_t off = 0;
  for (size_t i = 0; off < data.size(); ++i) {
    const size_t len = std::min(pieces[i % 8], data.size() - off);
    const ssize_t w = write(fd, data.data() + off, len);
    if (w <= 0) break;
    off += static_cast<size_t>(w);
  }
  close(fd);
}

// Runs the tool on data written to a pipe in uneven pieces, output to a
// file; returns its status and output.
Result through_pipe(const std::vector<std::string> &args, const Bytes &data) {
  signal(SIGPIPE, SIG_IGN);  // should the tool end early, fail, don't die
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return Result{};
  const std::string out = path("pipe.out");
  const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t pid = zyntool::start_tool(args, p[0], fd, 2);
  close(p[0]);
  write_unevenly(p[1], data);
  Result r;
  r.status = zyntool::wait_tool(pid);
  close(fd);
  r.out = read_file(out);
  return r;
}

// A pipe hands the tool its input in pieces of any size: the bytes stay
// those of the grouping asked for.
TEST(ToolStream, PipeInUnevenPieces) {
  const Bytes msg = pattern((size_t{1} << 20) + 3, 2);
  bool ok = false;
  for (size_t n : {size_t{0}, size_t{4096}, size_t{1000}}) {
    SCOPED_TRACE("updates of " + std::to_string(n));
    auto args = with({"enc"}, key_args(aes128()));
    if (n > 0) args = with(args, {"--update-size", std::to_string(n)});
    Result r = through_pipe(args, msg);
    ASSERT_EQ(r.status, 0);
    const Bytes want = api(aes128(), 1, msg, n, &ok);
    EXPECT_TRUE(r.out == want) << difference(r.out, want);
    args = with({"dec"}, key_args(aes128()));
    if (n > 0) args = with(args, {"--enc-update-size", std::to_string(n)});
    r = through_pipe(args, want);
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == msg) << difference(r.out, msg);
  }
  std::remove(path("pipe.out").c_str());
}

// --- output targets ---------------------------------------------------------

// A character device is written in place and stays the device; one that
// refuses the data (/dev/full) gives exit code 2.
TEST(ToolOutput, CharacterDeviceStaysADevice) {
  struct Case {
    const char *device;
    int status;
  };
  const Case cases[] = {{"/dev/null", 0}, {"/dev/full", 2}};
  for (const Case &t : cases) {
    struct stat before, after;
    if (stat(t.device, &before) != 0) continue;  // not on this machine
    const Result r = tool(with({"enc"}, with(key_args(aes128()), {"-out", t.device})),
                          pattern(100000, 3));
    EXPECT_EQ(r.status, t.status) << t.device << ": " << r.err;
    if (t.status != 0) {
      EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
    }
    ASSERT_EQ(stat(t.device, &after), 0) << t.device;
    EXPECT_TRUE(S_ISCHR(after.st_mode)) << t.device << " is no longer a device";
    EXPECT_EQ(after.st_rdev, before.st_rdev) << t.device;
    EXPECT_EQ(after.st_ino, before.st_ino) << t.device << " was replaced";
  }
}

// A reader of a FIFO receives exactly the bytes, and the FIFO stays one.
TEST(ToolOutput, FifoReaderGetsTheBytes) {
  const std::string fifo = path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << strerror(errno);
  const Bytes msg = pattern(300000, 4);
  Bytes got;
  std::thread reader([&] {
    const int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
    uint8_t buf[65536];
    for (ssize_t n; fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0;) {
      got.insert(got.end(), buf, buf + n);
    }
    if (fd >= 0) close(fd);
  });
  const Result r = tool(with({"enc"}, with(key_args(aes128()), {"-out", fifo})), msg);
  // Should the tool never have opened the FIFO, release the reader.
  const int release = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (release >= 0) close(release);
  reader.join();
  EXPECT_EQ(r.status, 0) << r.err;
  bool ok = false;
  const Bytes want = api(aes128(), 1, msg, 0, &ok);
  EXPECT_TRUE(got == want) << difference(got, want);
  EXPECT_TRUE(S_ISFIFO(mode_of(fifo)));
  EXPECT_TRUE(temporaries("fifo").empty());
}

// A symbolic link (here in another folder, relative) stays a link; the file
// it leads to gets the new bytes and keeps its mode.
TEST(ToolOutput, SymlinkStaysALink) {
  mkdir(path("files").c_str(), 0700);
  mkdir(path("links").c_str(), 0700);
  const std::string file = path("files/target"), link = path("links/link");
  write_file(file, {'o', 'l', 'd'});
  chmod(file.c_str(), 0640);
  ASSERT_EQ(symlink("../files/target", link.c_str()), 0) << strerror(errno);
  const Bytes msg = pattern(1000, 5);
  const Result r = tool(with({"enc"}, with(key_args(aes128()), {"-out", link})), msg);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(S_ISLNK(mode_of(link))) << "the link was replaced";
  char dest[256] = {};
  EXPECT_GT(readlink(link.c_str(), dest, sizeof dest - 1), 0);
  EXPECT_STREQ(dest, "../files/target");
  bool ok = false;
  EXPECT_EQ(read_file(file), api(aes128(), 1, msg, 0, &ok));
  EXPECT_EQ(mode_of(file) & 07777, 0640u);
  EXPECT_TRUE(zyntool::names_with_prefix(path("files"), ".target.").empty());
  EXPECT_TRUE(zyntool::names_with_prefix(path("links"), ".link.").empty());
}

// An existing file keeps its mode (and, as root, its owner); a new one gets
// 0666 less the umask, as with cp.
TEST(ToolOutput, ModesAndOwner) {
  struct Case {
    bool existing;
    mode_t mode;  // of the existing file
    mode_t umask;
    mode_t want;
  };
  const Case cases[] = {
      {true, 0600, 022, 0600}, {true, 0640, 077, 0640}, {true, 0755, 022, 0755},
      {true, 0604, 0, 0604},   {false, 0, 022, 0644},   {false, 0, 077, 0600},
      {false, 0, 0, 0666},
  };
  const bool root = geteuid() == 0;
  const Bytes msg = pattern(70000, 6);
  bool ok = false;
  const Bytes want = api(aes128(), 1, msg, 0, &ok);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case &t = cases[i];
    const std::string out = path("mode" + std::to_string(i));
    if (t.existing) {
      write_file(out, {'o', 'l', 'd'});
      chmod(out.c_str(), t.mode);
      if (root) {
        ASSERT_EQ(chown(out.c_str(), 4242, 4343), 0) << strerror(errno);
      }
    }
    const mode_t old_umask = umask(t.umask);
    const Result r = tool(with({"enc"}, with(key_args(aes128()), {"-out", out})), msg);
    umask(old_umask);
    ASSERT_EQ(r.status, 0) << "case " << i << ": " << r.err;
    EXPECT_EQ(read_file(out), want) << "case " << i;
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, t.want) << "case " << i;
    if (root && t.existing) {
      EXPECT_EQ(st.st_uid, 4242u) << "case " << i << ": owner lost";
      EXPECT_EQ(st.st_gid, 4343u) << "case " << i << ": group lost";
    }
    EXPECT_TRUE(temporaries("mode" + std::to_string(i)).empty()) << "case " << i;
  }
}

// What -out refuses to write through: a directory, a symbolic link to a
// missing file; and, for a user other than root, a file it may not write.
TEST(ToolOutput, RefusedTargets) {
  mkdir(path("a-directory").c_str(), 0700);
  const std::string dangling = path("dangling");
  ASSERT_EQ(symlink("no-such-file", dangling.c_str()), 0);
  const std::string readonly = path("readonly");
  write_file(readonly, {'o', 'l', 'd'});
  chmod(readonly.c_str(), 0444);
  struct Case {
    std::string out;
    const char *message;
    bool applies;
  };
  const Case cases[] = {
      {path("a-directory"), "Is a directory", true},
      {dangling, "a symbolic link to a file that does not exist", true},
      {readonly, "Permission denied", geteuid() != 0},  // root may write it
  };
  for (const Case &t : cases) {
    if (!t.applies) continue;
    const Result r = tool({"enc", "-c", "null", "-out", t.out}, {1, 2, 3});
    EXPECT_EQ(r.status, 2) << t.out;
    EXPECT_NE(r.err.find(t.message), std::string::npos) << t.out << ": " << r.err;
  }
  EXPECT_TRUE(S_ISDIR(mode_of(path("a-directory"))));
  EXPECT_TRUE(S_ISLNK(mode_of(dangling)));
  EXPECT_FALSE(exists(path("no-such-file")));
  EXPECT_EQ(read_file(readonly), (Bytes{'o', 'l', 'd'}));
}

// The tool writing to -out with its input from a pipe that the test holds
// open, started once the temporary file exists: the test can then change
// the target, send a signal, or let the run end.
class HeldRun {
 public:
  HeldRun(const std::vector<std::string> &args, const std::string &name)
      : name_(name) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return;
    err_ = open(path(name + ".err").c_str(),
                O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_ = zyntool::start_tool(args, p[0], err_, err_);
    close(p[0]);
    in_ = p[1];
    // More than a chunk, so that some has gone to the temporary file.
    const Bytes some = pattern(70000, 7);
    EXPECT_EQ(write(in_, some.data(), some.size()),
              static_cast<ssize_t>(some.size()));
    for (int i = 0; i < 20000 && !started(); ++i) usleep(1000);
    EXPECT_TRUE(started()) << "no temporary file beside " << name;
  }
  ~HeldRun() {
    if (in_ >= 0) close(in_);
    if (pid_ > 0) zyntool::wait_tool(pid_);
    if (err_ >= 0) close(err_);
  }
  bool started() const {
    return !zyntool::names_with_prefix(work_dir(), "." + name_ + ".zyncipher-")
                .empty();
  }
  pid_t pid() const { return pid_; }
  // Ends the input; the tool's exit code (or 128 + signal) and messages.
  int finish(std::string *messages) {
    close(in_);
    in_ = -1;
    const int status = zyntool::wait_tool(pid_);
    pid_ = -1;
    const Bytes e = read_file(path(name_ + ".err"));
    messages->assign(e.begin(), e.end());
    return status;
  }

 private:
  std::string name_;
  pid_t pid_ = -1;
  int in_ = -1, err_ = -1;
};

// Every signal whose default action ends the tool, sent while it waits for
// more input: the tool dies of it, the temporary file is gone, and the name
// keeps what it had (nothing, or the old file).
TEST(ToolOutput, InterruptedRunLeavesNoTrace) {
  signal(SIGPIPE, SIG_IGN);  // should the tool end early, fail, don't die
  for (int sig : zyntool::kEndingSignals) {
    if (sig == SIGXFSZ) continue;  // ignored while writing: FileSizeLimit
    for (bool existing : {false, true}) {
      SCOPED_TRACE("signal " + std::to_string(sig) +
                   (existing ? ", existing file" : ", new file"));
      const std::string name = "interrupted";
      const std::string out = path(name);
      std::remove(out.c_str());
      if (existing) {
        write_file(out, {'o', 'l', 'd'});
        chmod(out.c_str(), 0640);
      }
      HeldRun run(with({"enc"}, with(key_args(aes128()), {"-out", out})), name);
      kill(run.pid(), sig);
      std::string messages;
      EXPECT_EQ(run.finish(&messages), 128 + sig) << messages;
      EXPECT_TRUE(temporaries(name).empty()) << "temporary file left";
      if (existing) {
        EXPECT_EQ(read_file(out), (Bytes{'o', 'l', 'd'}));
        EXPECT_EQ(mode_of(out) & 07777, 0640u);
      } else {
        EXPECT_FALSE(exists(out));
      }
    }
  }
}

// A file-size limit (ulimit -f) below the output: the write fails, the tool
// says so with exit code 2 instead of dying of SIGXFSZ, and leaves neither
// a temporary file nor a changed name.
TEST(ToolOutput, FileSizeLimitLeavesNoTrace) {
  zyntool::Child limited;
  limited.fsize = 100000;
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing file" : "new file");
    const std::string out = path("limited");
    std::remove(out.c_str());
    if (existing) write_file(out, {'o', 'l', 'd'});
    const Result r =
        tool({"enc", "-c", "null", "-out", out}, pattern(300000, 9), limited);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
    EXPECT_TRUE(temporaries("limited").empty()) << "temporary file left";
    if (existing) {
      EXPECT_EQ(read_file(out), (Bytes{'o', 'l', 'd'}));
    } else {
      EXPECT_FALSE(exists(out));
    }
  }
}

// What the name is when the output is complete decides: the owner and mode
// it has then are kept; a file put in its place meanwhile, or a name that
// was new and has been created meanwhile, is left alone (exit code 2).
TEST(ToolOutput, TargetLookedAtAgainBeforeTheRename) {
  const bool root = geteuid() == 0;
  const std::string name = "looked-at", out = path(name), other = path("other");
  const auto enc = with({"enc"}, with(key_args(aes128()), {"-out", out}));
  std::string messages;
  {  // mode (and, as root, owner) changed while the tool runs
    write_file(out, {'o', 'l', 'd'});
    chmod(out.c_str(), 0600);
    HeldRun run(enc, name);
    chmod(out.c_str(), 0604);
    if (root) {
      ASSERT_EQ(chown(out.c_str(), 4242, 4343), 0) << strerror(errno);
    }
    ASSERT_EQ(run.finish(&messages), 0) << messages;
    EXPECT_NE(read_file(out), (Bytes{'o', 'l', 'd'}));
    EXPECT_EQ(mode_of(out) & 07777, 0604u);
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    if (root) {
      EXPECT_EQ(st.st_uid, 4242u);
      EXPECT_EQ(st.st_gid, 4343u);
    }
  }
  struct Case {
    const char *what;
    bool existing;
  };
  for (const Case &t : {Case{"a file renamed over the name", true},
                        Case{"the new name created", false}}) {
    SCOPED_TRACE(t.what);
    std::remove(out.c_str());
    if (t.existing) write_file(out, {'o', 'l', 'd'});
    HeldRun run(enc, name);
    write_file(other, {'o', 't', 'h', 'e', 'r'});
    ASSERT_EQ(rename(other.c_str(), out.c_str()), 0) << strerror(errno);
    EXPECT_EQ(run.finish(&messages), 2) << messages;
    EXPECT_NE(messages.find("is left as it is"), std::string::npos) << messages;
    EXPECT_EQ(read_file(out), (Bytes{'o', 't', 'h', 'e', 'r'}));
    EXPECT_TRUE(temporaries(name).empty()) << "temporary file left";
  }
}

// --- ACLs and groups ------------------------------------------------------------

// A POSIX ACL in the kernel's extended-attribute form: version 2, then per
// entry the tag, the permissions (4 r, 2 w, 1 x) and the id (user or
// group, -1 for the owner, group, mask and other entries), little-endian,
// in the kernel's order (by tag, then id).
enum AclTag : uint16_t {
  kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20
};
struct AclEntry {
  AclTag tag;
  uint16_t perm;
  uint32_t id;
};
Bytes acl_xattr(std::initializer_list<AclEntry> entries) {
  Bytes x = {2, 0, 0, 0};
  for (const AclEntry &e : entries) {
    const uint32_t words[2] = {uint32_t{e.tag} | uint32_t{e.perm} << 16, e.id};
    for (uint32_t w : words) {
      for (int i = 0; i < 4; ++i) x.push_back(static_cast<uint8_t>(w >> 8 * i));
    }
  }
  return x;
}

// The ACL of path (empty: none).
Bytes acl_of(const std::string &p, const char *which = "system.posix_acl_access") {
  Bytes buf(1024);
  const ssize_t n = getxattr(p.c_str(), which, buf.data(), buf.size());
  buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return buf;
}

// A replaced file keeps its ACL (a named user may read it, its group may
// not), and a file without one gets none, even in a directory whose
// default ACL the temporary file took on.
TEST(ToolOutput, AclKept) {
  constexpr uint32_t kAny = 0xffffffff;
  const Bytes acl = acl_xattr({{kUserObj, 6, kAny}, {kUser, 6, 4242},
                               {kGroupObj, 0, kAny}, {kMask, 6, kAny},
                               {kOther, 0, kAny}});
  const std::string dir = path("acl");
  mkdir(dir.c_str(), 0700);
  const std::string with_acl = dir + "/with-acl", without = dir + "/without";
  write_file(with_acl, {'o', 'l', 'd'});
  write_file(without, {'o', 'l', 'd'});
  chmod(without.c_str(), 0640);
  if (setxattr(with_acl.c_str(), "system.posix_acl_access", acl.data(),
               acl.size(), 0) != 0) {
    ASSERT_TRUE(errno == ENOTSUP || errno == EOPNOTSUPP) << strerror(errno);
    GTEST_SKIP() << "the file system of " << dir << " has no POSIX ACLs";
  }
  // Every new file of the directory: user 4242 may read and write.
  ASSERT_EQ(setxattr(dir.c_str(), "system.posix_acl_default", acl.data(),
                     acl.size(), 0), 0) << strerror(errno);
  ASSERT_EQ(acl_of(with_acl), acl);
  for (const std::string &out : {with_acl, without}) {
    SCOPED_TRACE(out);
    const Result r = tool({"enc", "-c", "null", "-out", out}, {1, 2, 3});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(out), (Bytes{1, 2, 3}));
    EXPECT_TRUE(r.err.empty()) << r.err;
  }
  EXPECT_EQ(acl_of(with_acl), acl) << "the ACL was lost";
  EXPECT_EQ(mode_of(with_acl) & 07777, 0660u);
  EXPECT_TRUE(acl_of(without).empty()) << "an ACL the old file did not have";
  EXPECT_EQ(mode_of(without) & 07777, 0640u);
  EXPECT_TRUE(zyntool::names_with_prefix(dir, ".with-acl.").empty());
  EXPECT_TRUE(zyntool::names_with_prefix(dir, ".without.").empty());
}

// A writer who may not keep the owner keeps the group where it is a member
// of it; where it is not, the new file's group (the writer's) gets none of
// the old group's access.  The writer is another user, so the test runs as
// root.
TEST(ToolOutput, GroupKeptWithoutTheOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to write as another user";
  constexpr long kWriter = 4242, kWriterGroup = 4242, kGroup = 4343;
  if (!zyntool::reachable_by(kWriter, kWriterGroup)) {
    GTEST_SKIP() << "user " << kWriter << " cannot reach " << ZYN_TOOL_PATH
                 << " (a directory on the way is closed to others)";
  }
  // A directory that the writer may write in, outside the test's own.
  char tmpl[] = "/tmp/zyncipher-group-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr) << strerror(errno);
  const std::string dir = tmpl;
  chmod(dir.c_str(), 0777);
  struct Case {
    bool member;  // the writer is a member of the file's group
    mode_t mode, want_mode;
    long want_gid;
    bool warned;
  };
  const Case cases[] = {
      {true, 0660, 0660, kGroup, false},
      {false, 0666, 0606, kWriterGroup, true},
  };
  for (const Case &t : cases) {
    SCOPED_TRACE(t.member ? "member of the group" : "not a member");
    const std::string out = dir + "/file";
    write_file(out, {'o', 'l', 'd'});
    ASSERT_EQ(chown(out.c_str(), 0, kGroup), 0);
    ASSERT_EQ(chmod(out.c_str(), t.mode), 0);
    zyntool::Child writer;
    writer.uid = kWriter;
    writer.gid = kWriterGroup;
    if (t.member) writer.groups = {static_cast<gid_t>(kGroup)};
    const Result r = tool({"enc", "-c", "null", "-out", out}, {1, 2, 3}, writer);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(out), (Bytes{1, 2, 3}));
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, static_cast<uid_t>(kWriter));
    EXPECT_EQ(st.st_gid, static_cast<gid_t>(t.want_gid));
    EXPECT_EQ(st.st_mode & 07777, t.want_mode);
    EXPECT_EQ(r.err.find("cannot keep its group") != std::string::npos, t.warned)
        << r.err;
    std::remove(out.c_str());
  }
  EXPECT_EQ(rmdir(dir.c_str()), 0) << "left in " << dir;
}

// A dec that fails at the end (bad padding) after more than a chunk of
// output: to a file, neither the file nor a temporary one appears, and an
// existing file is untouched; to standard output, what was written is the
// plaintext before the held-back last chunk, and the exit code is 3.
TEST(ToolOutput, FailingDecryptLeavesNoFile) {
  const Bytes msg = pattern(300000, 8);
  bool ok = false;
  Bytes ct = api(aes128(), 1, msg, 0, &ok);
  ct.back() ^= 0x55;  // only the last block's plaintext changes
  write_file(path("damaged"), ct);
  const auto dec = with({"dec"}, key_args(aes128()));
  for (bool existing : {false, true}) {
    const std::string out = path("undecrypted");
    std::remove(out.c_str());
    if (existing) write_file(out, {'o', 'l', 'd'});
    const Result r = tool(with(dec, {"-in", path("damaged"), "-out", out}));
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("bad decrypt"), std::string::npos) << r.err;
    if (existing) {
      EXPECT_EQ(read_file(out), (Bytes{'o', 'l', 'd'}));
    } else {
      EXPECT_FALSE(exists(out));
    }
    EXPECT_TRUE(temporaries("undecrypted").empty());
  }
  const Result r = tool(dec, ct);
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("bad decrypt"), std::string::npos) << r.err;
  EXPECT_GT(r.out.size(), msg.size() - 65536 - 16);
  EXPECT_LT(r.out.size(), msg.size());
  EXPECT_TRUE(std::equal(r.out.begin(), r.out.end(), msg.begin()));
}

// --- keys from files --------------------------------------------------------

// Key and IV files, with the whitespace editors and shells leave around
// them, give the bytes of -K and -iv, for every keyed cipher.
TEST(ToolKeyFiles, SameBytesAsOnTheCommandLine) {
  const Bytes msg = pattern(1000, 9);
  struct Layout {
    const char *before, *after;
  };
  const Layout layouts[] = {{"", "\n"}, {"", ""}, {"  ", " \n\n"}, {"\t", "\r\n"}};
  for (const ToolCipher &c : tool_ciphers()) {
    if (c.key.empty()) continue;
    const Result want = tool(with({"enc"}, key_args(c)), msg);
    ASSERT_EQ(want.status, 0) << want.err;
    for (const Layout &l : layouts) {
      SCOPED_TRACE(std::string(c.name) + ", '" + l.before + "HEX" + l.after + "'");
      const std::string key = l.before + std::string(c.key) + l.after;
      const std::string iv = l.before + std::string(c.iv) + l.after;
      write_file(path("key.hex"), Bytes(key.begin(), key.end()));
      write_file(path("iv.hex"), Bytes(iv.begin(), iv.end()));
      std::vector<std::string> args = {"enc", "-c", c.name, "--key-file", path("key.hex")};
      if (!c.iv.empty()) args = with(args, {"--iv-file", path("iv.hex")});
      const Result r = tool(args, msg);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, want.out);
    }
  }
}

TEST(ToolKeyFiles, BadFilesAreRefused) {
  const std::string k = aes128().key, iv = aes128().iv;
  struct Case {
    std::string key_text;  // written to the key file
    std::vector<std::string> args;  // after enc -c aes-128-cbc
    int status;
    const char *message;
  };
  const std::string file = path("bad.key");
  const Case cases[] = {
      {"", {"--key-file", file, "-iv", iv}, 1, "holds no hex digits"},
      {" \n\t\n", {"--key-file", file, "-iv", iv}, 1, "holds no hex digits"},
      {k.substr(0, 31) + "g\n", {"--key-file", file, "-iv", iv}, 1,
       "'g' at position 32 is not a hex digit"},
      {k.substr(0, 16) + " " + k.substr(16) + "\n", {"--key-file", file, "-iv", iv}, 1,
       "' ' at position 17 is not a hex digit"},
      {k.substr(1) + "\n", {"--key-file", file, "-iv", iv}, 1, "odd number of hex digits"},
      {"0011\n", {"--key-file", file, "-iv", iv}, 1, "wrong key length"},
      {std::string(5000, '0'), {"--key-file", file, "-iv", iv}, 1, "not a key file"},
      {k, {"--key-file", path("no-such-key"), "-iv", iv}, 2, "cannot open --key-file"},
      {k, {"--key-file", work_dir(), "-iv", iv}, 2, "cannot read --key-file"},
      {k, {"-K", k, "--key-file", file, "-iv", iv}, 1, "-K and --key-file exclude each other"},
      {iv, {"-K", k, "--iv-file", file, "-iv", iv}, 1, "--iv-file and -iv exclude each other"},
      {iv, {"-c", "aes-128-ecb", "-K", k, "--iv-file", file}, 1, "uses no IV; drop --iv-file"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case &t = cases[i];
    write_file(file, Bytes(t.key_text.begin(), t.key_text.end()));
    const std::string out = path("never-written");
    const auto args = with(with({"enc", "-c", "aes-128-cbc"}, t.args), {"-out", out});
    const Result r = tool(args, {1, 2, 3});
    EXPECT_EQ(r.status, t.status) << "case " << i << ": " << show(args) << "\n" << r.err;
    EXPECT_NE(r.err.find(t.message), std::string::npos) << "case " << i << ": " << r.err;
    EXPECT_FALSE(exists(out)) << "case " << i;
  }
}

// --- progress and help --------------------------------------------------------

// A large input with standard error on a terminal shows a progress line;
// -q and a small input show none.
TEST(ToolProgress, OnATerminalForLargeInputs) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int term = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(term, 0);
  fcntl(master, F_SETFL, O_NONBLOCK);
  fcntl(master, F_SETFD, FD_CLOEXEC);
  const std::string large = path("large.in");
  const int fd = open(large.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_EQ(ftruncate(fd, (off_t{65} << 20)), 0);  // sparse: reads as zeros
  close(fd);
  write_file(path("small.in"), pattern(1000, 10));
  const int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  struct Case {
    std::string in;
    bool quiet, shown;
  };
  const Case cases[] = {{large, false, true}, {large, true, false},
                        {path("small.in"), false, false}};
  for (const Case &t : cases) {
    auto args = std::vector<std::string>{"enc", "-c", "null", "-in", t.in, "-out", "/dev/null"};
    if (t.quiet) args.push_back("-q");
    const pid_t pid = zyntool::start_tool(args, null_in, term, term);
    EXPECT_EQ(zyntool::wait_tool(pid), 0) << show(args);
    std::string shown;
    char buf[4096];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) shown.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(shown.find("\rzyncipher: enc: ") != std::string::npos, t.shown)
        << show(args) << " showed: " << shown;
    if (t.shown) {
      EXPECT_NE(shown.find("65 MiB of 65 MiB (100%)"), std::string::npos) << shown;
    }
  }
  close(null_in);
  close(term);
  close(master);
  std::remove(large.c_str());
}

TEST(ToolHelp, SaysWhatTheOutputAndKeysDo) {
  for (const char *cmd : {"enc", "dec"}) {
    const Result r = tool({cmd, "--help"});
    const std::string out(r.out.begin(), r.out.end());
    EXPECT_EQ(r.status, 0);
    for (const char *phrase :
         {"--key-file FILE", "--iv-file FILE", "(ps, /proc/PID/cmdline)", "-q",
          "fsync", "never replaced", "SIGINT", "less the umask", "Exit codes: 0 success",
          "130 SIGINT", "POSIX ACL", "SIGKILL"}) {
      EXPECT_NE(out.find(phrase), std::string::npos) << cmd << " --help lacks " << phrase;
    }
  }
}

// --- speed --------------------------------------------------------------------

// Only that the table has its rows; speed is never measured by a test.
TEST(ToolSpeed, RowsAndValidation) {
  const Result r = tool({"speed", "--seconds", "0.01", "--sizes", "16"});
  const std::string out(r.out.begin(), r.out.end());
  ASSERT_EQ(r.status, 0) << out << r.err;
  EXPECT_NE(out.find("1 MB = 10^6 bytes"), std::string::npos) << out;
  EXPECT_NE(out.find("16 B"), std::string::npos) << out;
  for (const ToolCipher &c : tool_ciphers()) {
    for (const char *row : {"front end  encrypt", "front end  decrypt",
                            "block      encrypt", "block      decrypt"}) {
      char line[64];
      std::snprintf(line, sizeof line, "\n%-20s %s", c.name.c_str(), row);
      EXPECT_NE(out.find(line), std::string::npos) << line + 1 << " missing in\n" << out;
    }
  }
  for (const char *row : {"aes-128       encryption key", "aes-128       decryption key",
                          "aes-192       encryption key", "aes-256       decryption key",
                          "des           schedule", "des-ede3      three schedules"}) {
    EXPECT_NE(out.find(std::string("\n") + row), std::string::npos) << row << " missing";
  }

  const std::vector<std::string> bad[] = {
      {"--seconds", "0"},      {"--seconds", "-1"},     {"--seconds", "abc"},
      {"--seconds", "nan"},    {"--seconds", "3601"},   {"--seconds", ""},
      {"--seconds"},           {"--sizes", "0"},        {"--sizes", "16,"},
      {"--sizes", ",16"},      {"--sizes", "16,,64"},   {"--sizes", "-16"},
      {"--sizes", "1k"},       {"--sizes", "16777217"}, {"--sizes"},
      {"--sizes", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17"},
  };
  for (const auto &args : bad) {
    const Result b = tool(with({"speed"}, args));
    EXPECT_EQ(b.status, 1) << show(with({"speed"}, args));
    EXPECT_TRUE(b.out.empty()) << show(with({"speed"}, args));
  }
}

}  // namespace
